#pragma once
// The main window: binds the widgets to the core. It starts the tree build
// and the revision run and shows what they report; the work itself lives in
// the core (tree/, run/), and every file access goes through the injected
// FileSystem.
#include "app/MainWindowUi.h"
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/ProjectContext.h"
#include "foundation/VersionList.h"
#include "repository/VersionScan.h"
#include "tree/FileSelection.h"

#include <QMainWindow>
#include <optional>

class QDialog;
class FileTreeModel;
class RunProgressPanel;
class VersionListModel;
struct CopyReport;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Where the window stands. Every handler asks this one thing, so that
    // nothing re-enters a build or a run through the event loop.
    enum class Phase {
        Starting,     // not shown yet
        Idle,         // shown; the file tree is not built
        Building,     // the tree build is yielding to window events
        BuildFailed,  // the project folder could not be read
        Built,        // the tree is there, a run can start
        Copying,      // the revision run is copying
        Done          // this session made its version
    };
    enum class Closing {
        No,
        AfterRun,  // a stop asked the window to close once the run is done
        Ended      // shutdown has run; nothing touches a widget any more
    };

    // commandLine: the program's arguments joined by single blanks. fs must outlive the window.
    MainWindow(FileSystem &fs, const QString &commandLine, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The ProjectContext as the widgets hold it now.
    ProjectContext context() const;
    FileTree &fileTree() { return m_tree; }
    VersionList &versionList() { return m_versions; }
    Phase phase() const { return m_phase; }
    bool didRevisionize() const { return m_phase == Phase::Done; }
    bool treeBuilt() const { return m_phase == Phase::Built || m_phase == Phase::Copying || m_phase == Phase::Done; }
    bool applicationEnded() const { return m_closing == Closing::Ended; }

    void loadSettings();
    void saveSettings();
    // The activation handling: list, next version folder name, start button.
    void activate();
    void updateRevisionPath();
    void onTabChanged(int previousTab);
    BuildResult showFileTree();
    void updateSizeAll();
    void nodeCheck(int id);

    void startRevision();
    // The run itself, after the checks of startRevision; mayCreateRoot: the
    // user agreed to make the missing revision root.
    void runRevision(bool mayCreateRoot = false);
    void endApplication(bool unloadMain);
    // The one way to stop a running copy: the files being copied are
    // finished, nothing more is started, and the version is marked with what
    // is missing. closeWhenDone: the window closes once the run has ended
    // (for a stop that no one asked for in the window). Without a copy
    // running it does nothing.
    void requestStop(bool closeWhenDone = false);
    // SIGTERM, SIGINT or SIGHUP came: a run stops as after Ja, otherwise the program closes.
    void stopOnSignal();

    // How often a long loop lets the window handle its events (0: at every folder).
    int buildYieldMs = 20;
    int copyRepaintMs = 100;
    RunProgressPanel &runPanel() { return *m_runPanel; }

Q_SIGNALS:
    // Emitted at the end of each activation handling (tests wait for it).
    void activated();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectCommands();
    // Esc, the close box and "Abbrechen" during the copy: the question, and on Ja the stop.
    void askToStopRun();
    void setFilesMenuEnabled(bool enabled);
    ListResult refreshVersions(bool reportError = true);
    void showRunSummary(const CopyReport &report, int number, const ListResult &listed);
    void popupTreeMenu(const QPoint &globalPos);
    void popupVersionMenu(const QPoint &globalPos);
    // After a command or a selection dialog changed ticks: size and marker as after a user's tick.
    void afterBulkTicks();
    void updatePartialMarker();

    // Commands of the menus (MainWindowDialogs.cpp holds those that open dialogs).
    void selectChangedDate();
    void openSelectedFile();
    void openSelectedVersion();
    void showFileDetails();
    void compareSelectedFile();
    void showVersionDetails();
    // MainWindowVersions.cpp: the version comparison, the restore and the selection dialogs.
    void compareVersionWithPrevious();
    void restoreFromVersion();
    void checkBySize();
    void checkByName();
    void showAbout();

    // Shows a dialog modally, then runs the activation handling.
    void runDialog(QDialog &dialog);
    int selectedNode() const;
    // The selected tree node's file, or an empty text.
    QString selectedProjectFile() const;
    std::optional<QString> selectedVersionOrMessage();
    std::optional<QString> referenceVersionOrMessage();

    FileSystem &m_fs;
    MainWindowUi m_ui;
    FileTree m_tree;
    VersionList m_versions;
    FileTreeModel *m_treeModel = nullptr;
    VersionListModel *m_versionModel = nullptr;
    RunProgressPanel *m_runPanel = nullptr;
    VersionListState m_versionState;
    QString m_commandLine;
    StoredSettings m_settings;  // as loaded; one without a control on the Optionen tab keeps it
    IncludedSize m_includedSize;
    int m_currentTab = 0;
    int m_madeVersion = 0;  // the number this session made
    Phase m_phase = Phase::Starting;
    Closing m_closing = Closing::No;
};
