// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: the popups, the open commands, the
// changed-date selection, and the dialogs, each opened fresh and modal (or a
// message box says why it cannot be).
#include "app/FileTreeModel.h"
#include "app/KeyboardAccess.h"
#include "app/MainWindow.h"
#include "app/RunProgressPanel.h"
#include "app/VersionListModel.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/CompareFilesDialog.h"
#include "dialogs/FileDetailsDialog.h"
#include "dialogs/FolderDetailsDialog.h"
#include "foundation/TextHelpers.h"
#include "repository/ReferenceCopies.h"
#include "repository/Repository.h"
#include "ui/DesignedTabWidget.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>

#include <memory>

namespace {

// A file URL from the exact bytes of the path, so names that are not UTF-8 still open.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + toNativePath(path).toPercentEncoding("/"));
}

}  // namespace

void MainWindow::connectCommands()
{
    const MainWindowUi &ui = m_ui;
    ui.sourcePathEdit->installEventFilter(this);
    ui.fileView->viewport()->installEventFilter(this);
    ui.versionView->viewport()->installEventFilter(this);
    connect(m_treeModel, &FileTreeModel::nodeCheckedByUser, this, &MainWindow::nodeCheck);
    connect(ui.versionView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                m_versions.setSelected(current.isValid() ? current.row() : -1);
                showSelectedVersionInMenu();
            });
    connect(m_versionModel, &QAbstractItemModel::modelReset, this, [this] {
        m_versions.setSelected(-1);
        showSelectedVersionInMenu();
    });

    connect(ui.startButton, &QPushButton::clicked, this, &MainWindow::startRevision);
    connect(m_runPanel, &RunProgressPanel::cancelRequested, this, &MainWindow::askToStopRun);
    connect(ui.cancelButton, &QPushButton::clicked, this, [this] {
        // During a run the button reads "Abbrechen" and stops the run.
        if (m_phase == Phase::Copying)
            askToStopRun();
        else
            endApplication(true);
    });
    connect(ui.commentEdit, &QLineEdit::textChanged, this, [this] { updateRevisionPath(); });
    // Another root is another repository: its target is probed once it is typed.
    for (const char *root : {"txtPathSourceRoot", "txtPathRevisionRoot"}) {
        if (auto *edit = ui.optionsPage->findChild<QLineEdit *>(QLatin1String(root)))
            connect(edit, &QLineEdit::editingFinished, this, &MainWindow::showTargetFacts);
    }
    connect(ui.tabs, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = m_currentTab;
        m_currentTab = index;
        onTabChanged(previous);
    });

    // Ctrl+O opens the selected file while the tree has the focus.
    ui.openFileAction->setShortcutContext(Qt::WidgetShortcut);
    ui.fileView->addAction(ui.openFileAction);

    KeyboardAccess::Handlers keys;
    keys.treePopup = [this](const QPoint &at) { popupTreeMenu(at); };
    keys.versionPopup = [this](const QPoint &at) { popupVersionMenu(at); };
    keys.treeEnter = [this] {
        // A folder's Enter stays with the default button, and so does the
        // Enter on the node that is only current after the build: the user
        // has not chosen it yet.
        const int selected = selectedNode();
        if (selected < 0 || m_tree.node(selected).tag != NodeTag::Size
            || !m_ui.fileView->selectionModel()->isSelected(m_ui.fileView->currentIndex()))
            return false;
        openSelectedFile();
        return true;
    };
    keys.versionEnter = [this] {
        if (!m_ui.versionView->currentIndex().isValid() || !getSelectedVersionPath(m_versions))
            return false;
        openSelectedVersion();
        return true;
    };
    using Controls = QVector<QWidget *>;
    const QVector<Controls> mainControls{Controls{ui.commentEdit, ui.sourcePathEdit}, Controls{ui.fileView},
                                         Controls{ui.versionView}, ui.optionsControls()};
    new KeyboardAccess(ui.tabs, ui.fileView, ui.versionView, mainControls, std::move(keys), this);

    const auto bulk = [this](auto command) {
        return [this, command] {
            command();
            afterBulkTicks();
        };
    };
    connect(ui.exitAction, &QAction::triggered, this, [this] { endApplication(true); });
    connect(ui.selectAllAction, &QAction::triggered, this, bulk([this] { setAllChecked(m_tree, true); }));
    connect(ui.selectNoneAction, &QAction::triggered, this, bulk([this] { setAllChecked(m_tree, false); }));
    connect(ui.selectChangedAction, &QAction::triggered, this, &MainWindow::selectChangedDate);
    connect(ui.selectBySizeAction, &QAction::triggered, this, &MainWindow::checkBySize);
    connect(ui.selectByNameAction, &QAction::triggered, this, &MainWindow::checkByName);
    connect(ui.expandAllAction, &QAction::triggered, ui.fileView, &QTreeView::expandAll);
    connect(ui.collapseAllAction, &QAction::triggered, ui.fileView, &QTreeView::collapseAll);
    connect(ui.openFileAction, &QAction::triggered, this, &MainWindow::openSelectedFile);
    connect(ui.fileDetailsAction, &QAction::triggered, this, &MainWindow::showFileDetails);
    connect(ui.compareFileAction, &QAction::triggered, this, &MainWindow::compareSelectedFile);
    connect(ui.fileCheckParentsAction, &QAction::triggered, this,
            bulk([this] { checkParentsOfSelected(m_tree, selectedNode()); }));
    connect(ui.selectOnlyAction, &QAction::triggered, this,
            bulk([this] { checkOnlySelected(m_tree, selectedNode()); }));
    connect(ui.folderCheckParentsAction, &QAction::triggered, this,
            bulk([this] { checkParentsOfSelected(m_tree, selectedNode()); }));
    for (auto [action, value] : {std::pair{ui.checkChildrenAction, true}, std::pair{ui.uncheckChildrenAction, false}}) {
        connect(action, &QAction::triggered, this, bulk([this, value = value] {
                    setCursor(Qt::WaitCursor);
                    checkChildrenOfSelected(m_tree, selectedNode(), value);
                    unsetCursor();
                }));
    }
    connect(ui.openVersionAction, &QAction::triggered, this, &MainWindow::openSelectedVersion);
    connect(ui.versionDetailsAction, &QAction::triggered, this, &MainWindow::showVersionDetails);
    connect(ui.compareVersionAction, &QAction::triggered, this, &MainWindow::compareVersionWithPrevious);
    connect(ui.completeVersionAction, &QAction::triggered, this, &MainWindow::completeSelectedVersion);
    connect(ui.compareWithProjectAction, &QAction::triggered, this, &MainWindow::compareVersionWithProject);
    connect(ui.compareWithVersionAction, &QAction::triggered, this, &MainWindow::compareVersionWithOther);
    connect(ui.projectStateAction, &QAction::triggered, this, &MainWindow::showProjectState);
    connect(ui.restoreFileAction, &QAction::triggered, this, &MainWindow::restoreFromVersion);
    connect(ui.restoreFolderAction, &QAction::triggered, this, &MainWindow::restoreFromVersion);
    connect(ui.aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui.fileHistoryAction, &QAction::triggered, this, &MainWindow::showFileHistory);
    connect(ui.searchVersionsAction, &QAction::triggered, this, &MainWindow::searchInVersions);
    connect(ui.deletedFilesAction, &QAction::triggered, this, &MainWindow::showDeletedFiles);
    connect(ui.versionDeletedFilesAction, &QAction::triggered, this, &MainWindow::showDeletedFiles);
}

void MainWindow::showFileDetails()
{
    const QString path = selectedProjectFile();
    if (path.isEmpty())
        return;
    const QString problem = FileDetailsDialog::problemWith(m_fs, path);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    FileDetailsDialog dialog(m_fs, path, this);
    runDialog(dialog);
}

void MainWindow::compareSelectedFile()
{
    const int selected = selectedNode();
    if (selected < 0)
        return;
    if (!referenceVersionOrMessage())
        return;
    const QString fullPath = m_tree.fullPath(selected);
    const QString projectFile = joinPath(getSourcePath(context()), fullPath);
    // The predecessor of this file: the newest version that saved it.
    const std::optional<QString> reference = referenceVersionFor(m_fs, m_versions, fullPath);
    const QString problem = CompareFilesDialog::problemWith(m_fs, *reference, projectFile);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    CompareFilesDialog dialog(m_fs, joinPath(*reference, fullPath), projectFile, this);
    runDialog(dialog);
}

void MainWindow::showVersionDetails()
{
    const std::optional<QString> version = selectedVersionOrMessage();
    if (!version)
        return;
    const QString problem = FolderDetailsDialog::problemWith(m_fs, *version);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    FolderDetailsDialog dialog(m_fs, *version, this);
    runDialog(dialog);
}

void MainWindow::showAbout()
{
    AboutDialog dialog(this);
    runDialog(dialog);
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

void MainWindow::popupTreeMenu(const QPoint &globalPos)
{
    const int selected = selectedNode();
    // No tree commands while the tree is still being read, or the project for
    // the changed-date selection (a copy takes no input at all).
    if (selected < 0 || m_phase == Phase::Building || m_phase == Phase::Selecting)
        return;
    if (m_tree.childCount(selected) > 0)
        m_ui.folderPopup->popup(globalPos);
    else
        m_ui.filePopup->popup(globalPos);
}

void MainWindow::showSelectedVersionInMenu()
{
    const int selected = m_versions.selected();
    m_ui.projectStateAction->setText(projectStateCaption(
        selected >= 0 && selected < m_versions.count() ? m_versions.item(selected).text : QString()));
}

void MainWindow::popupVersionMenu(const QPoint &globalPos)
{
    // Only a version whose run is over can be completed, and not while this window copies.
    const int selected = m_versions.selected();
    m_ui.completeVersionAction->setEnabled(selected >= 0 && m_versions.item(selected).incomplete
                                           && !m_versions.item(selected).live && !busy());
    m_ui.versionPopup->popup(globalPos);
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

void MainWindow::openSelectedFile()
{
    const QString path = selectedProjectFile();
    if (!path.isEmpty() && !QDesktopServices::openUrl(fileUrl(path)))
        showMessage(this, MsgIcon::Warning, QString(),
                    QStringLiteral("Die Datei „%1“ konnte nicht geöffnet werden: Es ist kein Programm eingerichtet, "
                                   "das Dateien öffnet.")
                        .arg(displayText(path)));
}

void MainWindow::openSelectedVersion()
{
    const std::optional<QString> version = selectedVersionOrMessage();
    if (version && !QDesktopServices::openUrl(fileUrl(*version)))
        showMessage(this, MsgIcon::Warning, QString(),
                    QStringLiteral("Der Versions-Ordner „%1“ konnte nicht geöffnet werden: Es ist kein Dateimanager "
                                   "eingerichtet.")
                        .arg(displayText(*version)));
}

std::optional<QString> MainWindow::selectedVersionOrMessage()
{
    if (m_versions.count() == 0) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return std::nullopt;
    }
    const std::optional<QString> path = getSelectedVersionPath(m_versions);
    if (!path)
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Bitte wählen Sie zuerst eine Version in der Liste aus."));
    return path;
}

std::optional<QString> MainWindow::referenceVersionOrMessage()
{
    const std::optional<QString> path = getReferenceVersionPath(m_versions);
    if (!path)
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Es gibt noch keine frühere Version dieses Projekts, mit der verglichen werden "
                                   "kann."));
    return path;
}

void MainWindow::runDialog(QDialog &dialog)
{
    dialog.exec();
    if (!applicationEnded())
        activate();
}
