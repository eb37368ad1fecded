// SPDX-License-Identifier: GPL-3.0-or-later
// The revision run as the window sees it: its start (the checks, a build it
// waits for, the copy on the run's thread), what the thread reports on the
// way, and its one end, endRun, which every way a run ends goes through.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "app/RunProgressPanel.h"
#include "app/TerminationSignals.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "run/RevisionRun.h"
#include "ui/DesignedTabWidget.h"
#include "ui/DesktopNotification.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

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
    // they are now, and the copy states it writes there are its own until
    // it hands the tree back at its end.
    auto runTree = std::make_shared<FileTree>(m_tree);
    runTree->setListener(nullptr);
    const QString repository = m_run->repositoryPath();
    if (const std::optional<TargetFacts> facts = m_targetProbe.known(repository)) {
        checkNamesAndCopy(runTree, *facts);
        return;
    }
    // The Optionen tab's probe has not answered yet: the facts are found on
    // the run's thread (waiting for that probe, never on this thread), and
    // the names are looked at here before anything of the run is handed over.
    m_runJob.start([this, runTree, repository] {
        const TargetFacts facts = m_targetProbe.factsFor(m_fs, repository);
        m_runJob.post([this, runTree, facts] { checkNamesAndCopy(runTree, facts); });
    });
}

void MainWindow::checkNamesAndCopy(const std::shared_ptr<FileTree> &runTree, const TargetFacts &facts)
{
    m_runJob.wait();  // a probe that ran there has said its last word
    // A signal while the facts were found stops the run before it made anything.
    if (!m_run || m_runPanel->stopRequested()) {
        endRun(RunEnd{});
        return;
    }
    // Before the version folder is made: what the target cannot store is shown first.
    const std::vector<UnstorableName> names = m_run->markUnstorableNames(*runTree, facts);
    if (!names.empty() && !askAboutUnstorable(*runTree, names)) {
        endRun(RunEnd{});  // nothing was made, and the user knows why
        return;
    }
    startCopyJob(runTree);
}

void MainWindow::startCopyJob(const std::shared_ptr<FileTree> &runTree)
{
    // Once handed over, the run and its tree are the run's thread's until
    // its end: it reports batches of progress, at most one on the way at a
    // time unless every change is to be shown, and the end once.
    const auto windowReady = std::make_shared<std::atomic<bool>>(true);
    m_runJob.start([this, run = m_run.get(), runTree, windowReady, batchMs = copyRepaintMs] {
        const Result<VersionReservation> reserved = run->reserve(runTree.get());
        if (!reserved) {
            m_runJob.post([this, error = reserved.error()] {
                endRun(RunEnd{nullptr, nullptr, RevisionRun::reservationFailedText(error)});
            });
            return;
        }
        // At once: a stop is asked about only once the number is shown, and
        // the first progress may come after the first folder's files.
        m_runJob.post([this, reservation = *reserved] { showReservation(reservation); });
        CopyBatch batch;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        const CopyReport report = run->copy(*runTree, [&](const CopyProgress &progress) {
            if (progress.node >= 0)
                batch.states.emplace_back(progress.node, progress.state);
            batch.progress = progress;
            const bool due = batchMs <= 0 || (sinceBatch.elapsed() >= batchMs && windowReady->load());
            if (!progress.syncing && !due)
                return;
            windowReady->store(false);
            m_runJob.post([this, windowReady, sent = std::make_shared<CopyBatch>(std::move(batch))] {
                showCopyProgress(*sent);
                windowReady->store(true);
            });
            batch = CopyBatch();
            sinceBatch.restart();
        });
        // The states not sent yet are in the tree handed back.
        m_runJob.post([this, end = RunEnd{runTree, std::make_shared<const CopyReport>(report), {}}] { endRun(end); });
    });
}

bool MainWindow::askAboutUnstorable(const FileTree &runTree, const std::vector<UnstorableName> &names)
{
    m_tree.clearUnstorable();
    for (const UnstorableName &name : names)
        m_tree.setUnstorable(name.node, name.reason);
    m_treeModel->followCopy(names.front().node);
    m_treeModel->syncView();
    const bool goOn =
        askChoice(this, MsgIcon::Warning, QStringLiteral("Backup"),
                  unstorableIntro(int(names.size())) + QStringLiteral("\n\n") + unstorableList(runTree, names)
                      + QStringLiteral("\n\nSie sind in der Dateiliste markiert. Ohne sie bleibt die "
                                       "Version unvollständig."),
                  QStringLiteral("Revisionieren ohne diese"), QStringLiteral("Abbrechen"));
    // A signal during the question stops the run as "Abbrechen" does.
    return goOn && m_run && !m_runPanel->stopRequested();
}

void MainWindow::showReservation(const VersionReservation &reserved)
{
    if (reserved.number != m_ui.nextVersionEdit->text().toInt()) {
        // Someone took the number meanwhile: show the one this run really uses.
        m_versionState.nextVersion = reserved.number;
        m_ui.nextVersionEdit->setText(QString::number(reserved.number));
    }
    m_ui.revisionNameEdit->setText(reserved.name);
    m_runPanel->setVersion(reserved.name.section(QLatin1Char('_'), 0, 0));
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

void MainWindow::endRun(const RunEnd &end)
{
    if (m_runPanel->asking()) {
        // The stop question is open: its answer comes first, then this end.
        m_finishAfterQuestion = [this, end] { endRun(end); };
        return;
    }
    const int number = m_run ? m_run->reservation().number : 0;
    if (m_runPanel->running())
        m_runPanel->end();
    releaseRun();
    if (end.report) {
        // The run also sets states it does not report one by one (a name the
        // target changed, a folder whose attributes failed): its tree has the last word.
        const FileTree &runTree = *end.runTree;
        for (int id = 0, n = m_tree.count(); id < n; ++id) {
            if (m_tree.node(id).copyState != runTree.node(id).copyState)
                m_tree.setCopyState(id, runTree.node(id).copyState);
        }
    }
    if (m_treeModel->inBatch())
        m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);
    if (end.report)
        showMadeVersion(number, *end.report);
    else
        showNothingMade(end.problem);
    if (m_closing == Closing::AfterRun)
        close();  // asked for while the run went on
}

void MainWindow::showMadeVersion(int number, const CopyReport &report)
{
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
    const RunSummary summary = RevisionRun::summarize(report, number, listed);
    // The user went elsewhere during a long run: the desktop tells how it ended.
    if (m_runClock.isValid() && m_runClock.elapsed() >= notifyAfterMs && !isActiveWindow()) {
        notifyDesktop(this, summary.title,
                      summary.text.section(QStringLiteral("\n\n"), 0, 0) + QStringLiteral("\n")
                          + displayText(getLastPathPart(m_ui.sourcePathEdit->text())),
                      summary.severity == Severity::Critical);
    }
    showNotice(this, summary);
}

void MainWindow::showNothingMade(const QString &problem)
{
    // The window stays as before the run.
    m_phase = Phase::Built;
    m_ui.startButton->setEnabled(true);
    giveFocusBackToStart();
    unsetCursor();
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung abgebrochen."));
    if (!problem.isEmpty())
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"), problem);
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
