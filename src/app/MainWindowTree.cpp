// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Dateien tab: the tab change, the tree's build on its thread
// and its end, the size and the partial-backup marker after ticks, and the
// changed-date selection, which reads the project on a thread of its own.
#include "app/BuildHandover.h"
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "app/SettingsControls.h"
#include "foundation/TextHelpers.h"
#include "repository/ReferenceCopies.h"
#include "ui/DesignedTabWidget.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <utility>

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

void MainWindow::selectChangedDate()
{
    if (busy() || !treeBuilt() || !referenceVersionOrMessage())
        return;
    // A file edited since the tree was read must count as it is now: the
    // project's sizes and times are read again, on a thread of their own and
    // into a copy of the tree (a large project or a slow share keeps the
    // window painting). Meanwhile nothing here changes a tick; the end writes
    // the sizes, times and ticks found into this thread's tree.
    m_selectingFrom = m_phase;
    m_phase = Phase::Selecting;
    m_startWasEnabled = m_ui.startButton->isEnabled();
    m_startHadFocus = m_ui.startButton->hasFocus();
    m_ui.startButton->setEnabled(false);
    m_focusWhileBusy = focusWidget();
    setTreeCommandsEnabled(false);
    m_treeModel->setUserChecks(false);
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Prüfe Dateien mit geänderten Datum..."));
    auto working = std::make_shared<FileTree>(m_tree);
    working->setListener(nullptr);
    m_selectJob.start([this, fs = &m_fs, working, source = m_ui.sourcePathEdit->text(),
                       versions = referenceVersionsOf(m_versions)] {
        auto found =
            std::make_shared<ChangedNow>(findChangedNow(*working, *fs, source, versions, &m_selectJob.cancelFlag()));
        m_selectJob.post([this, found] { finishChangedDate(*found); });
    });
}

void MainWindow::finishChangedDate(const ChangedNow &found)
{
    m_selectJob.wait();  // this was its last word
    const int count = applyChangedNow(m_tree, found);
    endSelecting();
    m_ui.statusLabel->setText(changedFilesStatusText(count));
    afterBulkTicks();
}

void MainWindow::endSelecting()
{
    m_phase = m_selectingFrom;
    m_treeModel->setUserChecks(true);
    unsetCursor();
    m_ui.startButton->setEnabled(m_startWasEnabled);
    if (m_startWasEnabled)
        giveFocusBackToStart();
    setTreeCommandsEnabled(m_ui.tabs->currentIndex() == 1);
}

int MainWindow::selectedNode() const
{
    return m_treeModel->selectedNode();
}

QString MainWindow::selectedProjectFile() const
{
    const int selected = selectedNode();
    if (selected < 0)
        return QString();
    return joinPath(m_ui.sourcePathEdit->text(), m_tree.fullPath(selected));
}
