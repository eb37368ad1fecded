// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "app/BuildHandover.h"
#include "app/FileTreeModel.h"
#include "app/RunProgressPanel.h"
#include "app/SettingsControls.h"
#include "app/TerminationSignals.h"
#include "app/VersionListModel.h"
#include "foundation/FoundationTexts.h"
#include "foundation/LoginName.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "run/RevisionRun.h"
#include "ui/DesignedTabWidget.h"
#include "ui/DesktopNotification.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <exception>
#include <utility>

MainWindow::MainWindow(FileSystem &fs, const QString &commandLine, QWidget *parent)
    : QMainWindow(parent), m_fs(fs), m_commandLine(commandLine)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(versionIcon(QStringLiteral("version")));
    m_ui.setupLayout(this);
    m_ui.setupMenus(this);

    m_treeModel = new FileTreeModel(m_tree);
    m_treeModel->attachView(m_ui.fileView);
    m_versionModel = new VersionListModel(m_versions);
    m_versionModel->attachView(m_ui.versionView);
    m_runPanel = new RunProgressPanel(m_ui, this);
    connectCommands();
    connect(&m_buildJob, &BackgroundJob::failed, this, [this](const QString &reason) {
        BuildOutcome outcome;
        outcome.result = BuildResult::Failed;
        outcome.error = reason;
        finishBuild(FileTree(), outcome);
    });
    connect(&m_probeJob, &BackgroundJob::failed, this, [this] { m_probing = false; });  // the line stays as it was
    connect(&m_selectJob, &BackgroundJob::failed, this, [this](const QString &reason) {
        endSelecting();
        m_ui.statusLabel->setText(QString());
        showMessage(this, MsgIcon::Critical, QStringLiteral("Dateistruktur"),
                    QStringLiteral("Die geänderten Dateien konnten nicht ermittelt werden: %1").arg(reason));
    });
    if (TerminationSignals::wakeFd() >= 0) {
        auto *notifier = new QSocketNotifier(TerminationSignals::wakeFd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &MainWindow::stopOnSignal);
    }

    // Load handling.
    setTreeCommandsEnabled(false);
    loadSettings();
    setWindowTitle(windowTitleFor(m_ui.sourcePathEdit->text()));
}

MainWindow::~MainWindow()
{
    // No thread outlives the window: a build is cancelled, a run stopped (it
    // finishes the files being copied and marks what is missing), and both
    // are joined before anything they report to goes.
    m_buildJob.cancel();
    if (m_run)
        m_run->requestStop();
    m_runJob.cancel();
    m_probeJob.cancel();
    m_selectJob.cancel();
    m_buildJob.wait();
    m_runJob.wait();
    m_probeJob.wait();
    m_selectJob.wait();
    // The models listen to members that die with this window.
    delete m_treeModel;
    m_treeModel = nullptr;
    delete m_versionModel;
    m_versionModel = nullptr;
}

void MainWindow::setTreeCommandsEnabled(bool enabled)
{
    // The menu itself stays open to the search and the deleted files, which
    // read the repository only (Ctrl+F works from the start); the rest of it
    // works on the tree and follows the files tab.
    m_ui.selectMenu->menuAction()->setEnabled(enabled);
    for (QAction *a : {m_ui.selectAllAction, m_ui.selectNoneAction, m_ui.selectChangedAction, m_ui.selectBySizeAction,
                       m_ui.selectByNameAction, m_ui.expandAllAction, m_ui.collapseAllAction})
        a->setEnabled(enabled);
}

ProjectContext MainWindow::context() const
{
    ProjectContext c;
    static_cast<StoredSettings &>(c) = m_settings;
    SettingsControls::read(m_ui.optionsPage, c);
    c.pathSource = m_ui.sourcePathEdit->text();
    c.user = m_ui.userEdit->text();
    c.nextVersion = m_ui.nextVersionEdit->text();
    c.comment = m_ui.commentEdit->text();
    c.pathRevision = m_ui.revisionNameEdit->text();
    return c;
}

// ---------------------------------------------------------------- settings

void MainWindow::loadSettings()
{
    Result<StoredSettings> loaded = Settings::load(m_fs);
    // A file that cannot be read: said once the window shows, and left as it
    // is at the close (the defaults would replace the user's settings).
    m_settingsProblem = loaded ? QString() : loaded.error();
    m_settings = loaded ? std::move(*loaded) : Settings::defaults();
    SettingsControls::show(m_ui.optionsPage, m_settings);
    m_ui.sourcePathEdit->setText(m_commandLine.isEmpty() ? Settings::defaultSourcePath() : m_commandLine);
    m_ui.userEdit->setText(loginName());
}

void MainWindow::saveSettings()
{
    if (!m_settingsProblem.isEmpty())
        return;
    StoredSettings values = m_settings;
    SettingsControls::read(m_ui.optionsPage, values);
    const Result<void> saved = Settings::save(m_fs, values);
    if (!saved)
        qWarning("Ablagor: %s", qPrintable(saved.error()));
}

// ---------------------------------------------------------------- activation

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_phase == Phase::Starting) {
        m_phase = Phase::Idle;
        QTimer::singleShot(0, this, [this] {
            if (applicationEnded())
                return;
            if (!m_settingsProblem.isEmpty())
                showMessage(this, MsgIcon::Warning, QStringLiteral("Einstellungen"),
                            m_settingsProblem + QStringLiteral("\n\n") + FoundationTexts::settingsDefaultsUsed());
            activate();
        });
    }
}

ListResult MainWindow::refreshVersions()
{
    const QCursor saved = cursor();
    setCursor(Qt::WaitCursor);
    const ListResult result = refreshVersionList(m_versions, m_versionState, context(), didRevisionize(), m_fs);
    // A repository that cannot be read gives no number: it is not a new project.
    m_ui.nextVersionEdit->setText(m_versionState.nextVersion > 0 ? QString::number(m_versionState.nextVersion)
                                                                 : QString());
    showVersionListProblem(result ? QString() : RepositoryTexts::listUnreachable().arg(result.error()));
    setCursor(saved);
    return result;
}

void MainWindow::showVersionListProblem(const QString &text)
{
    QLabel *label = m_ui.versionsUnreachableLabel;
    label->setText(text);
    m_ui.versionView->setAccessibleDescription(text);
    if (text.isEmpty()) {
        label->hide();
        return;
    }
    label->setGeometry(m_ui.versionView->viewport()->rect().adjusted(12, 12, -12, -12));
    label->show();
}

void MainWindow::activate()
{
    setCursor(Qt::WaitCursor);
    // Disabling the button moves the focus on; it comes back with the button.
    QWidget *focused = focusWidget();
    m_ui.startButton->setEnabled(false);
    repaint();
    (void)refreshVersions();
    updateRevisionPath();
    showTargetFacts();
    // A build under way keeps the button until it is done, and a tree that
    // could not be read keeps it disabled: such a run would copy nothing.
    const bool working = busy();
    if (!working && m_phase != Phase::BuildFailed) {
        m_ui.startButton->setEnabled(true);
        if (focused == m_ui.startButton)
            m_ui.startButton->setFocus();
    }
    if (working)
        setCursor(Qt::WaitCursor);  // the long work goes on after the dialog
    else
        unsetCursor();
    Q_EMIT activated();
}

void MainWindow::showTargetFacts()
{
    const ProjectContext c = context();
    const QString repository = hasProjectRepository(c) ? getRepositoryPath(c) : QString();
    if (repository == m_shownTarget)
        return;
    m_shownTarget = repository;
    m_ui.targetLabel->clear();
    if (repository.isEmpty() || !isAbsolutePath(c.pathRevisionRoot))
        return;
    if (const std::optional<TargetFacts> facts = m_targetProbe.known(repository)) {
        m_ui.targetLabel->setText(targetFactsLine(*facts));
        return;
    }
    // One probe at a time, never waited for on this thread (a share that
    // hangs would hang the window): the end of one still running looks again.
    if (m_probing)
        return;
    m_probing = true;
    m_probeJob.start([this, repository] {
        const TargetFacts facts = m_targetProbe.factsFor(m_fs, repository);
        m_probeJob.post([this, repository, facts] {
            m_probing = false;
            if (repository == m_shownTarget) {
                m_ui.targetLabel->setText(targetFactsLine(facts));
                return;
            }
            m_shownTarget.clear();  // the roots changed meanwhile
            showTargetFacts();
        });
    });
}

void MainWindow::updateRevisionPath()
{
    // After the run it names the folder the run made, whatever changes since.
    if (m_phase == Phase::Done)
        return;
    // No number (a repository that cannot be read): no name either.
    const QString next = m_ui.nextVersionEdit->text();
    m_ui.revisionNameEdit->setText(
        next.isEmpty() ? QString() : makeRevisionPath(next, m_ui.userEdit->text(), m_ui.commentEdit->text()));
}

// ---------------------------------------------------------------- tabs and tree

void MainWindow::onTabChanged(int previousTab)
{
    const int current = m_ui.tabs->currentIndex();
    if (previousTab == current)
        return;
    if (current != 1) {
        setTreeCommandsEnabled(false);
        return;
    }
    // Back on the tab while its build or a selection runs: its end enables the menu.
    if (m_phase == Phase::Building || m_phase == Phase::Selecting)
        return;
    // The options are what the tree is built from; they stay as they are now.
    for (QWidget *control : SettingsControls::controls(m_ui.optionsPage))
        control->setEnabled(false);
    if (treeBuilt())
        setTreeCommandsEnabled(true);
    else
        showFileTree();  // its end enables the menu
}

void MainWindow::showFileTree()
{
    if (treeBuilt() || m_phase == Phase::Building)
        return;
    m_buildRetried = m_phase == Phase::BuildFailed;
    m_startWasEnabled = m_ui.startButton->isEnabled();
    m_startHadFocus = m_ui.startButton->hasFocus();
    m_ui.startButton->setEnabled(false);
    m_focusWhileBusy = focusWidget();
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Dateistruktur wird aufgebaut..."));

    m_phase = Phase::Building;
    m_treeModel->setUserChecks(false);  // a tick now would be measured against a half-built total
    m_treeModel->beginBatch();
    // The build fills a tree of its own. Every buildYieldMs, once the view has
    // taken the last one, it hands this thread what it added since, which
    // shows it with the folder being filled open.
    adoptTree(FileTree());
    const auto viewReady = std::make_shared<std::atomic<bool>>(true);
    const ProjectContext shown = context();
    m_buildJob.start([this, fs = &m_fs, source = m_ui.sourcePathEdit->text(), exclude = shown.excludeFolder,
                      root = shown.pathRevisionRoot, yieldMs = buildYieldMs, viewReady] {
        auto tree = std::make_shared<FileTree>();
        BuildHandoverSender sender;
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto showSoFar = [&](int fillingFolder) {
            if (m_buildJob.cancelled())
                return false;  // the window closes: nothing more is read
            if (sinceShown.elapsed() >= yieldMs && viewReady->exchange(false)) {
                auto handover = std::make_shared<BuildHandover>(sender.take(*tree, fillingFolder));
                m_buildJob.post([this, handover, viewReady] {
                    applyBuildHandover(m_tree, *handover);
                    m_treeModel->followBuild(handover->fillingFolder);
                    viewReady->store(true);
                });
                sinceShown.restart();
            }
            return true;
        };
        const BuildOutcome outcome = buildFileTree(*tree, *fs, source, exclude, showSoFar, root);
        m_buildJob.post([this, tree, outcome] { finishBuild(std::move(*tree), outcome); });
    });
}

void MainWindow::adoptTree(FileTree &&tree)
{
    FileTreeListener *view = m_tree.listener();
    m_tree = std::move(tree);
    m_tree.setListener(view);
    m_tree.notifyNodesAdded();  // one reset of the view
}

void MainWindow::finishBuild(FileTree &&built, const BuildOutcome &outcome)
{
    m_buildJob.wait();  // this was its last word
    if (outcome.result == BuildResult::Aborted)
        return;  // only a closing window cancels the build, and then nothing is shown
    adoptTree(std::move(built));
    m_treeModel->endBatch();
    m_treeModel->endBuild();
    m_treeModel->setUserChecks(true);
    std::optional<PendingRun> run = std::exchange(m_pendingRun, std::nullopt);

    if (outcome.result == BuildResult::Failed) {
        m_phase = Phase::BuildFailed;
        unsetCursor();
        // Short enough for the status box; the box below gives the reason.
        m_ui.statusLabel->setText(QStringLiteral("Projektordner nicht lesbar."));
        // The start button stays disabled: a tree that was never built would copy nothing.
        showMessage(this, MsgIcon::Critical, QStringLiteral("Dateistruktur"),
                    QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden.\n\n%2")
                        .arg(displayText(m_ui.sourcePathEdit->text()), outcome.error));
        setTreeCommandsEnabled(m_ui.tabs->currentIndex() == 1);
        return;  // a run that waited for the tree makes nothing
    }
    m_phase = Phase::Built;
    updateSizeAll();
    m_ui.statusLabel->setText(QStringLiteral("Auswahl, was kopiert werden soll."));
    unsetCursor();
    const bool enable = m_startWasEnabled || m_buildRetried;
    m_ui.startButton->setEnabled(enable);
    if (enable)
        giveFocusBackToStart();
    if (outcome.unreadableFolders > 0) {
        showMessage(this, MsgIcon::Warning, QStringLiteral("Dateistruktur"),
                    QStringLiteral("%1 nicht gelesen werden. Die betroffenen Ordner sind in der Dateiliste "
                                   "markiert; ihr Inhalt kann nicht gesichert werden.")
                        .arg(outcome.unreadableFolders == 1
                                 ? QStringLiteral("Ein Ordner konnte")
                                 : QStringLiteral("%1 Ordner konnten").arg(outcome.unreadableFolders)));
    }
    setTreeCommandsEnabled(m_ui.tabs->currentIndex() == 1);
    if (run && !applicationEnded())
        beginCopy(run->start, run->mayCreateRoot);
}

void MainWindow::updateSizeAll()
{
    m_includedSize.recompute(m_tree);
    m_ui.sizeLabel->setText(sizeAllCaption(m_includedSize.total()));
}

void MainWindow::nodeCheck(int id)
{
    m_includedSize.nodeToggled(m_tree, id);
    m_ui.sizeLabel->setText(sizeAllCaption(m_includedSize.total()));
    updatePartialMarker();
}

void MainWindow::afterBulkTicks()
{
    // As after the user's own tick: a size that does not match the ticks
    // would be wrong, and the version's name must tell at once that it holds
    // only part of the project.
    updateSizeAll();
    updatePartialMarker();
}

void MainWindow::updatePartialMarker()
{
    // After the run the comment names the version that was made.
    if (m_phase == Phase::Done)
        return;
    m_ui.commentEdit->setText(applyPartialBackupMarker(m_ui.commentEdit->text(), !isFullSelection(m_tree)));
}

// ---------------------------------------------------------------- revision run

void MainWindow::startRevision()
{
    if (busy() || !m_ui.startButton->isEnabled())
        return;
    RevisionRun check(m_fs, context());
    bool rootAllowed = false;
    if (check.needsRootQuestion(m_madeVersion)) {
        // Nein makes nothing: a share that is not mounted is never recreated here.
        if (!askYesNo(this, QStringLiteral("Backup"), check.rootQuestionText()))
            return;
        check.allowRootCreation();
        rootAllowed = true;
    }
    if (const std::optional<RunSummary> refused = check.refusal(m_madeVersion)) {
        showNotice(this, *refused);
        return;
    }
    runRevision(rootAllowed);
}

void MainWindow::runRevision(bool mayCreateRoot)
{
    if (busy())
        return;
    const ProjectContext start = context();
    if (!treeBuilt()) {
        // The copy waits for the tree; a build that fails, or a window that
        // closes meanwhile, makes nothing.
        m_pendingRun = PendingRun{start, mayCreateRoot};
        if (m_ui.tabs->currentIndex() != 1)
            m_ui.tabs->setCurrentIndex(1);  // builds the tree the first time
        else
            showFileTree();  // the tab was current already but its build had failed: once more
        if (m_phase != Phase::Building)
            m_pendingRun.reset();
        return;
    }
    m_ui.tabs->setCurrentIndex(1);
    beginCopy(start, mayCreateRoot);
}

// What the run's thread hands over at a time: the copy states since the last
// batch, in order, and where the run stands now.
struct MainWindow::CopyBatch {
    std::vector<std::pair<int, CopyState>> states;
    CopyProgress progress;
};

void MainWindow::beginCopy(const ProjectContext &start, bool mayCreateRoot)
{
    repaint();
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung läuft..."));
    m_ui.statusLabel->repaint();

    m_run = std::make_unique<RevisionRun>(m_fs, start);
    m_runClock.start();
    if (mayCreateRoot)
        m_run->allowRootCreation();
    m_startHadFocus = m_ui.startButton->hasFocus();
    m_phase = Phase::Copying;
    m_treeModel->setUserChecks(false);
    m_treeModel->beginBatch();
    m_runPanel->begin(*m_run);  // disables the start button
    m_focusWhileBusy = focusWidget();
    // A signal stops the workers at once, even while they copy a large file.
    TerminationSignals::setStopFlag(&m_run->stopFlag());

    // The run copies from a copy of the tree: its ticks and names stay as
    // they are now, and the copy states it writes there are its own. This
    // thread alone writes the window's tree, from the batches the run sends.
    auto runTree = std::make_shared<FileTree>(m_tree);
    runTree->setListener(nullptr);
    startCopyJob(runTree, true);
}

void MainWindow::startCopyJob(const std::shared_ptr<FileTree> &runTree, bool checkNames)
{
    m_runJob.start([this, run = m_run.get(), runTree, checkNames, batchMs = copyRepaintMs] {
        try {
            if (checkNames) {
                // Before the version folder is made: what the target cannot
                // store is shown first (the probe is the one the Optionen tab
                // started, or waited for when it still runs).
                const TargetFacts facts = m_targetProbe.factsFor(m_fs, run->repositoryPath());
                std::vector<UnstorableName> names = run->markUnstorableNames(*runTree, facts);
                if (!names.empty()) {
                    m_runJob.post([this, runTree, names = std::move(names)] { askAboutUnstorable(runTree, names); });
                    return;
                }
            }
            const Result<VersionReservation> reserved = run->reserve(runTree.get());
            m_runJob.post([this, reserved] { showReservation(reserved); });
            if (!reserved)
                return;
            auto batch = std::make_shared<CopyBatch>();
            QElapsedTimer sinceBatch;
            sinceBatch.start();
            const auto send = [&] {
                m_runJob.post([this, batch] { showCopyProgress(*batch); });
                batch = std::make_shared<CopyBatch>();
                sinceBatch.restart();
            };
            const CopyReport report = run->copy(*runTree, [&](const CopyProgress &progress) {
                if (progress.node >= 0)
                    batch->states.emplace_back(progress.node, progress.state);
                batch->progress = progress;
                if (progress.syncing || batchMs <= 0 || sinceBatch.elapsed() >= batchMs)
                    send();
            });
            if (!batch->states.empty())
                send();
            m_runJob.post([this, runTree, report] { finishRun(*runTree, report); });
        } catch (...) {
            // Nothing the run calls should throw; if it does (out of memory,
            // say), the window stays usable and no success is claimed.
            m_runJob.post([this, error = exceptionText(std::current_exception())] { failRun(error); });
        }
    });
}

void MainWindow::askAboutUnstorable(const std::shared_ptr<FileTree> &runTree, const std::vector<UnstorableName> &names)
{
    m_tree.clearUnstorable();
    for (const UnstorableName &name : names)
        m_tree.setUnstorable(name.node, name.reason);
    m_treeModel->followCopy(names.front().node);
    m_treeModel->syncView();
    const bool goOn =
        askChoice(this, MsgIcon::Warning, QStringLiteral("Backup"),
                  unstorableIntro(int(names.size())) + QStringLiteral("\n\n") + unstorableList(*runTree, names)
                      + QStringLiteral("\n\nSie sind in der Dateiliste markiert. Ohne sie bleibt die "
                                       "Version unvollständig."),
                  QStringLiteral("Revisionieren ohne diese"), QStringLiteral("Abbrechen"));
    // A signal during the question stops the run as "Abbrechen" does.
    if (goOn && m_run && !m_runPanel->stopRequested()) {
        startCopyJob(runTree, false);
        return;
    }
    // Nothing was made: the window stays as before the run.
    m_runPanel->end();
    releaseRun();
    m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);
    m_phase = Phase::Built;
    m_ui.startButton->setEnabled(true);
    giveFocusBackToStart();
    unsetCursor();
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung abgebrochen."));
    if (m_closing == Closing::AfterRun)
        close();
}

void MainWindow::showReservation(const Result<VersionReservation> &reserved)
{
    if (!reserved) {
        m_runPanel->end();
        releaseRun();
        m_treeModel->endBatch();
        m_treeModel->setUserChecks(true);
        m_phase = Phase::Built;
        m_ui.startButton->setEnabled(true);  // nothing was made: the window stays as before the run
        giveFocusBackToStart();
        unsetCursor();
        m_ui.statusLabel->setText(QStringLiteral("Revisionierung abgebrochen."));
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    RevisionRun::reservationFailedText(reserved.error()));
        return;
    }
    if (reserved->number != m_ui.nextVersionEdit->text().toInt()) {
        // Someone took the number meanwhile: show the one this run really uses.
        m_versionState.nextVersion = reserved->number;
        m_ui.nextVersionEdit->setText(QString::number(reserved->number));
    }
    m_ui.revisionNameEdit->setText(reserved->name);
    m_runPanel->setVersion(reserved->name.section(QLatin1Char('_'), 0, 0));
}

void MainWindow::showCopyProgress(const CopyBatch &batch)
{
    for (const auto &[node, state] : batch.states)
        m_tree.setCopyState(node, state);
    // The view follows the last item taken up; only that one could be seen.
    for (auto it = batch.states.rbegin(); it != batch.states.rend(); ++it) {
        if (it->second == CopyState::Busy) {
            m_treeModel->followCopy(it->first);
            break;
        }
    }
    m_runPanel->show(batch.progress);
    m_treeModel->syncView();
}

void MainWindow::finishRun(const FileTree &runTree, const CopyReport &report)
{
    if (m_runPanel->asking()) {
        // The stop question is open: its answer comes first, then this end.
        m_finishAfterQuestion = [this, runTree, report] { finishRun(runTree, report); };
        return;
    }
    const int number = m_run->reservation().number;
    m_runPanel->end();
    releaseRun();
    // The run also sets states it does not report one by one (a name the
    // target changed, a folder whose attributes failed): its tree has the last word.
    for (int id = 0, n = m_tree.count(); id < n; ++id) {
        if (m_tree.node(id).copyState != runTree.node(id).copyState)
            m_tree.setCopyState(id, runTree.node(id).copyState);
    }
    m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);
    m_treeModel->showUnsaved();  // the orange nodes in sight, not hidden in closed folders

    m_phase = Phase::Done;
    m_madeVersion = number;
    m_versionState.nextVersion = number;
    const ListResult listed = refreshVersions();
    unsetCursor();
    m_ui.statusLabel->setText(report.stopped ? QStringLiteral("Revisionierung abgebrochen.")
                                             : QStringLiteral("Revisionierung beendet."));
    m_ui.nextVersionLabel->setText(QStringLiteral("Aktuelle Version:"));
    m_ui.startButton->setEnabled(false);
    m_ui.commentEdit->setEnabled(false);
    // The user went elsewhere during a long run: the desktop tells how it ended.
    if (m_runClock.isValid() && m_runClock.elapsed() >= notifyAfterMs && !isActiveWindow()) {
        const RunSummary summary = RevisionRun::summarize(report, number, listed);
        notifyDesktop(this, summary.title,
                      summary.text.section(QStringLiteral("\n\n"), 0, 0) + QStringLiteral("\n")
                          + displayText(getLastPathPart(m_ui.sourcePathEdit->text())),
                      summary.severity == Severity::Critical);
    }
    showRunSummary(report, number, listed);
    if (m_closing == Closing::AfterRun)
        close();  // asked for while the copy ran
}

void MainWindow::failRun(const QString &error)
{
    if (m_runPanel->running())
        m_runPanel->end();
    releaseRun();
    if (m_treeModel->inBatch())
        m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);
    m_phase = Phase::Built;
    unsetCursor();
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung abgebrochen."));
    showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1").arg(error));
}

void MainWindow::giveFocusBackToStart()
{
    // Disabling the button moved the focus on; it comes back unless the user
    // has put it elsewhere meanwhile.
    if (m_startHadFocus && focusWidget() == m_focusWhileBusy)
        m_ui.startButton->setFocus();
}

void MainWindow::releaseRun()
{
    m_runJob.wait();  // the run has said its last word; its thread is ending
    TerminationSignals::setStopFlag(nullptr);
    TerminationSignals::rearm();  // handled by this stop; the next one closes the program
    m_run.reset();
}

void MainWindow::askToStopRun()
{
    if (m_phase == Phase::Copying && m_runPanel->confirmStop())
        requestStop();
    if (m_finishAfterQuestion)
        std::exchange(m_finishAfterQuestion, nullptr)();
}

void MainWindow::requestStop(bool closeWhenDone)
{
    if (m_phase != Phase::Copying || !m_runPanel->running())
        return;
    if (closeWhenDone)
        m_closing = Closing::AfterRun;
    m_runPanel->stop();
}

void MainWindow::showRunSummary(const CopyReport &report, int number, const ListResult &listed)
{
    showNotice(this, RevisionRun::summarize(report, number, listed));
}

// ---------------------------------------------------------------- shutdown, keys, mouse

void MainWindow::endApplication(bool unloadMain)
{
    saveSettings();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible())
            w->close();
    }
    m_closing = Closing::Ended;
    if (unloadMain)
        close();
}

void MainWindow::stopOnSignal()
{
    TerminationSignals::drain();
    if (TerminationSignals::count() == 0)
        return;  // one that a run's stop took already
    if (m_phase == Phase::Copying) {
        // As after Ja; a stop question still open no longer matters (the
        // only modal window a run lets open).
        requestStop();
        if (QWidget *question = QApplication::activeModalWidget())
            question->close();
        return;  // the run ends with its box, the window stays
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_phase == Phase::Copying) {
        // As the cancel button: the question, and on Ja a stop; the window stays.
        event->ignore();
        askToStopRun();
        return;
    }
    if (m_phase == Phase::Building) {
        // The build ends at its next folder; nothing of it is shown, and a run
        // that waited for it makes nothing.
        m_pendingRun.reset();
        m_buildJob.cancel();
        m_buildJob.wait();
        m_phase = Phase::Idle;
    }
    if (m_phase == Phase::Selecting) {
        // The ticks stay as they were.
        m_selectJob.cancel();
        m_selectJob.wait();
        endSelecting();
    }
    endApplication(false);
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the default button, Esc the cancel button, wherever the
    // focus is (a focused button takes Enter itself).
    const bool plain = event->modifiers() == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain || event->modifiers() == Qt::KeypadModifier) {
            if (m_ui.startButton->isEnabled())
                m_ui.startButton->click();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (plain) {
            m_ui.cancelButton->click();
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.sourcePathEdit && event->type() == QEvent::FocusOut) {
        m_ui.sourcePathEdit->setText(trimTrailingSeparators(m_ui.sourcePathEdit->text()));
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool right = mouse->button() == Qt::RightButton;
        const bool release = event->type() == QEvent::MouseButtonRelease;
        if (watched == m_ui.fileView->viewport() && right) {
            // The popup acts on the selected node, not on the one under the pointer.
            if (release)
                popupTreeMenu(mouse->globalPosition().toPoint());
            return true;
        }
        if (watched == m_ui.versionView->viewport() && right && release) {
            popupVersionMenu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
