// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: binds the widgets to the core. It starts the tree build
// and the revision run and shows what they report; the work itself lives in
// the core (tree/, run/), and every file access goes through the injected
// FileSystem.
//
// The build and the run work on threads of their own (BackgroundJob), so the
// window keeps painting. Who owns what meanwhile: the window's FileTree is
// written and read on this thread alone. The build fills a tree of its own
// and hands over what it added (BuildHandover), then the whole tree. The run
// is handed over once, after the question about the names its target cannot
// store was answered here: it copies from a copy of the window's tree taken
// at its start (ticks and names are fixed for the run), sends the copy states
// in batches (at most one on the way at a time), which this thread writes
// into the window's tree and paints, and hands its tree and report back once
// at its end. The
// changed-date selection reads the project into a copy of the tree as well,
// and this thread writes the sizes, times and ticks it found.
#include "app/MainWindowUi.h"
#include "app/MenuTable.h"
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/ProjectContext.h"
#include "repository/Repository.h"
#include "repository/TargetProbe.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "run/NameCheck.h"
#include "tree/FileSelection.h"
#include "ui/BackgroundJob.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class FileTreeModel;
class RevisionRun;
class RunProgressPanel;
class VersionListModel;
struct CopyReport;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Where the window stands. Every handler asks this one thing: while the
    // build or the run works on its thread, the window's events go on.
    enum class Phase {
        Starting,     // not shown yet
        Idle,         // shown; the file tree is not built
        Building,     // the tree build is under way
        BuildFailed,  // the project folder could not be read
        Built,        // the tree is there, a run can start
        Selecting,    // "Nur bei geändertem Datum" reads the project (from Built or Done)
        Copying,      // the revision run reserves its number and copies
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
    bool treeBuilt() const
    {
        return m_phase == Phase::Built || m_phase == Phase::Selecting || m_phase == Phase::Copying
               || m_phase == Phase::Done;
    }
    bool applicationEnded() const { return m_closing == Closing::Ended; }
    // The build, the changed-date selection or the run is under way (tests
    // wait for the end of each).
    bool busy() const { return m_phase == Phase::Building || m_phase == Phase::Selecting || m_phase == Phase::Copying; }
    // The target probe of the Optionen tab still runs (it makes and removes a
    // folder in the repository).
    bool probing() const { return m_probing; }

    void loadSettings();
    void saveSettings();
    // The activation handling: list, next version folder name, start button.
    void activate();
    void updateRevisionPath();
    void onTabChanged(int previousTab);
    // Starts the build the first time (and again after a failed one); it
    // ends on this thread later, with the status text and the size.
    void showFileTree();
    void updateSizeAll();
    void nodeCheck(int id);

    void startRevision();
    // The run itself, after the checks of startRevision; mayCreateRoot: the
    // user agreed to make the missing revision root. A tree that is not built
    // yet is built first; the run goes on when the build is done.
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

    // How often the build shows the tree so far (0: after every folder), and
    // how often the run's progress reaches the window (0: at every change).
    int buildYieldMs = 20;
    int copyRepaintMs = 50;
    // A run at least this long that ends while the window is not active is
    // told by a desktop notification.
    int notifyAfterMs = 10000;
    RunProgressPanel &runPanel() { return *m_runPanel; }
    // What the repositories' targets can store, found once each.
    TargetProbe &targetProbe() { return m_targetProbe; }
    // The run's thread: what it posts to this one arrives by its mailArrived
    // (tests count what crosses).
    const BackgroundJob &runJob() const { return m_runJob; }
    // Finds (off this thread) what the repository's target can store, and
    // shows it on the Optionen tab once it is known.
    void showTargetFacts();

    // The menus and their entries (MainWindowMenus.cpp).
    static const MenuTable &menuTable();

Q_SIGNALS:
    // Emitted at the end of each activation handling (tests wait for it).
    void activated();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PendingRun {
        ProjectContext start;
        bool mayCreateRoot = false;
    };
    struct CopyBatch;
    // How a run ended. A report: the copy ran and made a version (whole, or
    // stopped), and the run's tree has its items' last states. None: nothing
    // was made, and problem says why.
    struct RunEnd {
        std::shared_ptr<const FileTree> runTree;
        std::shared_ptr<const CopyReport> report;
        QString problem;
    };

    void connectCommands();
    // Every command of the menu table to its handler.
    void connectMenus();
    // Enables or disables the entries that follow the rule.
    void setEnabledByRule(Enabling rule, bool enabled);
    // The build's end on this thread: the tree, the status, the size, a run waiting for it.
    void finishBuild(FileTree &&built, const BuildOutcome &outcome);
    // Takes the tree the build handed over, keeping the view's listener.
    void adoptTree(FileTree &&tree);
    // Reserves and copies on the run's thread, from a copy of the tree, once
    // the target's facts are known (found on the run's thread first when the
    // Optionen tab's probe has not told them yet).
    void beginCopy(const ProjectContext &start, bool mayCreateRoot);
    // This thread: the check of the names and its question, then the run handed over.
    void checkNamesAndCopy(const std::shared_ptr<FileTree> &runTree, const TargetFacts &facts);
    // The run's thread: the reservation and the copy.
    void startCopyJob(const std::shared_ptr<FileTree> &runTree);
    // Names the target cannot store: marked in the tree, and the box. True
    // for its "Revisionieren ohne diese" (the run goes on without them);
    // "Abbrechen" makes nothing.
    bool askAboutUnstorable(const FileTree &runTree, const std::vector<UnstorableName> &names);
    void showReservation(const VersionReservation &reserved);
    void showCopyProgress(const CopyBatch &batch);
    // The one end of every run, whichever way it ended: the window back to
    // input, what the run made or why it made nothing, and the close asked
    // for while it ran. With the stop question open it waits for the answer.
    void endRun(const RunEnd &end);
    void showMadeVersion(int number, const CopyReport &report);
    // problem: the box's text ("": none, the user chose to make nothing).
    void showNothingMade(const QString &problem);
    // Joins the run's thread and lets go of the run.
    void releaseRun();
    // After a build or a run that did not start: the start button gets the focus it had.
    void giveFocusBackToStart();
    // Esc, the close box and "Abbrechen" during the copy: the question, and on Ja the stop.
    void askToStopRun();
    // The commands of the "Dateien" menu that work on the file tree.
    void setTreeCommandsEnabled(bool enabled);
    ListResult refreshVersions();
    // The version list's text instead of versions ("": the list as it is).
    void showVersionListProblem(const QString &text);
    void popupTreeMenu(const QPoint &globalPos);
    void popupVersionMenu(const QPoint &globalPos);
    // The state command's caption names the selected version.
    void showSelectedVersionInMenu();
    // After a command or a selection dialog changed ticks: size and marker as after a user's tick.
    void afterBulkTicks();
    void updatePartialMarker();

    // The handlers of the menu table that are no more than a call
    // (MainWindowMenus.cpp); after the ticking ones, the size and the marker
    // as after a user's tick.
    void exitProgram();
    void expandTree();
    void collapseTree();
    void selectAllFiles();
    void selectNoFiles();
    void checkParentsOfSelectedNode();
    void selectOnlySelectedNode();
    void checkChildrenOfSelectedNode();
    void uncheckChildrenOfSelectedNode();
    void setChildrenOfSelectedChecked(bool checked);

    // The other commands (MainWindowCommands.cpp, MainWindowTree.cpp).
    // "Nur bei geändertem Datum": reads the project's sizes and times on a
    // thread of its own; its end ticks what changed (finishChangedDate).
    void selectChangedDate();
    void finishChangedDate(const ChangedNow &found);
    // Back to the phase before the selection, the window as it was.
    void endSelecting();
    void openSelectedFile();
    void openSelectedVersion();
    void showFileDetails();
    void compareSelectedFile();
    void showVersionDetails();
    // MainWindowVersions.cpp: the version comparison, the restore and the selection dialogs.
    void compareVersionWithPrevious();
    void completeSelectedVersion();
    void verifySelectedVersion();
    void compareVersionWithProject();
    void compareVersionWithOther();
    void showProjectState();
    void restoreFromVersion();
    // The repository's questions: a file's versions, search, deleted files.
    void showFileHistory();
    void searchInVersions();
    void showDeletedFiles();
    // False, with a message, for a project without versions.
    bool versionsOrMessage();
    // The message: no versions yet, or why the repository could not be read.
    void showNoVersions();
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
    // Why backup.ini could not be read ("" when it could): the window then
    // runs on the built-in defaults and never writes the file.
    QString m_settingsProblem;
    IncludedSize m_includedSize;
    int m_currentTab = 0;
    int m_madeVersion = 0;     // the number this session made
    QElapsedTimer m_runClock;  // since the copy began
    Phase m_phase = Phase::Starting;
    Phase m_selectingFrom = Phase::Built;  // where Selecting goes back to
    Closing m_closing = Closing::No;
    // What the build's end does with the start button.
    bool m_startWasEnabled = false;
    bool m_startHadFocus = false;
    const QWidget *m_focusWhileBusy = nullptr;  // where the focus went then; compared, never used
    bool m_buildRetried = false;
    std::optional<PendingRun> m_pendingRun;  // a run waiting for the build
    // The run; the run's thread uses it until releaseRun().
    std::unique_ptr<RevisionRun> m_run;
    // The run's end while its stop question is open waits for the answer.
    std::function<void()> m_finishAfterQuestion;
    TargetProbe m_targetProbe;
    QString m_shownTarget;   // the repository whose facts the Optionen tab shows or awaits
    bool m_probing = false;  // the probe job runs
    // Last members: they end first, joining their threads before anything
    // those threads report to is gone.
    BackgroundJob m_buildJob;
    BackgroundJob m_runJob;
    BackgroundJob m_probeJob;
    BackgroundJob m_selectJob;
};
