#pragma once
// The main window: start-up and settings, the tabs, menus and popup menus,
// the tab change that builds the file tree, the revision run and shutdown.
// It binds widgets to the GUI-free logic and holds the run's state.
#include "foundation/FileTree.h"
#include "foundation/ProjectContext.h"
#include "foundation/VersionList.h"
#include "repository/modVersions.h"
#include "tree/modSystemTree.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeView;
class FileTreeModel;
class FileTreeView;
class VersionListModel;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // commandLine: the program's arguments joined by single blanks.
    explicit frmMain(const QString &commandLine, QWidget *parent = nullptr);
    ~frmMain() override;

    // The built-in defaults with a leading "~" expanded.
    static QString defaultRevisionRoot();
    static QString defaultSourceRoot();
    static QString defaultSourcePath();
    // $XDG_CONFIG_HOME/backup.ini, or ~/.config/backup.ini.
    static QString settingsFilePath();
    // Title rule: the project folder's name, first letter upper-cased, "_" as blanks, " - Ablagor".
    static QString titleFor(const QString &projectPath);

    // The ProjectContext as the widgets hold it now.
    ProjectContext context() const;
    FileTree &fileTree() { return m_tree; }
    VersionList &versionList() { return m_versions; }
    bool didRevisionize() const { return gDidRevisionize; }
    bool applicationEnded() const { return gApplicationEnded; }
    bool treeBuilt() const { return gTreeBuilt; }

    // Start-up and settings.
    void loadSettings();
    void saveSettings();
    // The activation handling: list, next version folder name, start button.
    void activate();
    void updateRevisionPath();
    void tabMain_Click(int previousTab);
    BuildResult showFileTree();
    void updateSizeAll();
    void nodeCheck(int id);

    // Revision run.
    bool isInputComplete() const;
    void cmdStart_Click();
    void runRevision();

    // Commands of the menus.
    void endApplication(bool unloadMain);
    void mnuFilesSelectChangedDate_Click();
    void mnuFileOpen_Click();
    void mnuVersionOpen_Click();
    void mnuFileDetails_Click();
    void mnuFileCompare_Click();
    void mnuVersionDetails_Click();
    void mnuVersionCompare_Click();
    void mnuFilesCheckBySize_Click();
    void mnuFilesCheckByName_Click();
    void mnuHelpAbout_Click();
    void popupTreeMenu(const QPoint &globalPos);
    void popupVersionMenu(const QPoint &globalPos);

    // How often a long loop lets the window handle its events (0: at every folder).
    int buildYieldMs = 20;
    int copyRepaintMs = 50;

    // Widgets, named as the controls they stand for.
    QTabWidget *tabMain = nullptr;
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdCancel = nullptr;
    // tab 0
    QLineEdit *txtPathSource = nullptr;
    QLineEdit *txtPathRevision = nullptr;
    QLineEdit *txtUser = nullptr;
    QLabel *lblNextVersion = nullptr;
    QLineEdit *txtNextVersion = nullptr;
    QLineEdit *txtComment = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    // tab 1
    FileTreeView *trvFiles = nullptr;
    QLabel *lblSizeAll = nullptr;
    QLabel *lblStatus = nullptr;
    // tab 2
    QTreeView *lstVersions = nullptr;
    // tab 3
    QLineEdit *txtPathSourceRoot = nullptr;
    QLineEdit *txtPathRevisionRoot = nullptr;
    QCheckBox *chkExcludeFolder = nullptr;

    // Menus.
    QMenu *mnuProgram = nullptr;
    QAction *mnuProgramExit = nullptr;
    QMenu *mnuFiles = nullptr;
    QMenu *mnuFilesSelect = nullptr;
    QAction *mnuFilesSelectAll = nullptr;
    QAction *mnuFilesSelectNone = nullptr;
    QAction *mnuFilesSelectChangedDate = nullptr;
    QAction *mnuFilesCheckBySize = nullptr;
    QAction *mnuFilesCheckByName = nullptr;
    QAction *mnuFilesExpandAll = nullptr;
    QAction *mnuFilesCollapseAll = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuFileOpen = nullptr;
    QAction *mnuFileDetails = nullptr;
    QAction *mnuFileCompare = nullptr;
    QAction *mnuFileCheckAllParents = nullptr;
    QAction *mnuFileSelectUnique = nullptr;
    QMenu *mnuFolder = nullptr;
    QAction *mnuFolderCheckAllParents = nullptr;
    QAction *mnuFolderSelectChildrenAll = nullptr;
    QAction *mnuFolderSelectChildrenNone = nullptr;
    QMenu *mnuVersion = nullptr;
    QAction *mnuVersionOpen = nullptr;
    QAction *mnuVersionDetails = nullptr;
    QAction *mnuVersionCompare = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHelpAbout = nullptr;

Q_SIGNALS:
    // Emitted at the end of each activation handling (tests wait for it).
    void activated();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void buildMenus();
    void setFilesMenuEnabled(bool enabled);
    ListResult refreshVersions(bool reportError = true);
    // Shows a dialog modally, then runs the activation handling.
    void runDialog(QDialog &dialog);
    // The selected tree node's file, or a message and an empty text.
    QString selectedProjectFile();
    std::optional<QString> selectedVersionOrMessage();
    std::optional<QString> referenceVersionOrMessage();
    void showCopyReport(const CopyReport &report, int number, const ListResult &listed);

    FileTree m_tree;
    VersionList m_versions;
    FileTreeModel *m_treeModel = nullptr;
    VersionListModel *m_versionModel = nullptr;
    VersionListState m_versionState;
    QString m_commandLine;
    QString sFullSizeCaption;
    int m_currentTab = 0;
    bool gDidRevisionize = false;
    bool gApplicationEnded = false;
    bool gTreeBuilt = false;
    bool m_building = false;  // a tree build is yielding to window events
    bool m_running = false;   // a revision run is copying
    bool m_firstShow = true;
    bool m_buildFailed = false;     // the last build could not read the project folder
    bool m_closeRequested = false;  // the window was closed while the copy ran
    int m_madeVersion = 0;  // the number this run of the program made
};
