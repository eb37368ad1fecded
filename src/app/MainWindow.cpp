#include "app/MainWindow.h"

#include "app/FileTreeModel.h"
#include "app/VersionListModel.h"
#include "foundation/LoginName.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "run/RevisionRun.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <exception>

namespace {

MsgIcon iconOf(Severity severity)
{
    switch (severity) {
    case Severity::Information: return MsgIcon::Information;
    case Severity::Warning: return MsgIcon::Warning;
    case Severity::Critical: return MsgIcon::Critical;
    }
    return MsgIcon::None;
}

// A file URL from the exact bytes of the path, so names that are not UTF-8 still open.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + toNativePath(path).toPercentEncoding("/"));
}

}  // namespace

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
    m_ui.versionView->setModel(m_versionModel);
    for (int c = 0; c < m_versionModel->columnCount(); ++c)
        m_ui.versionView->setColumnWidth(c, VersionListModel::columnWidth(c));
    // The number column must show its icon and a three-digit number whole, the
    // date column its date; the list still scrolls sideways for the rest.
    const QFontMetrics metrics = m_ui.versionView->fontMetrics();
    m_ui.versionView->setColumnWidth(
        0, qMax(VersionListModel::columnWidth(0), metrics.horizontalAdvance(QStringLiteral("0000")) + 30));
    m_ui.versionView->setColumnWidth(
        3, qMax(VersionListModel::columnWidth(3), metrics.horizontalAdvance(QStringLiteral("88.88.8888 88:88:88")) + 12));
    connectCommands();

    // Load handling.
    setFilesMenuEnabled(false);
    loadSettings();
    setWindowTitle(windowTitleFor(m_ui.sourcePathEdit->text()));
}

MainWindow::~MainWindow()
{
    // The models listen to members that die with this window.
    delete m_treeModel;
    m_treeModel = nullptr;
    delete m_versionModel;
    m_versionModel = nullptr;
}

void MainWindow::connectCommands()
{
    const MainWindowUi &ui = m_ui;
    ui.sourcePathEdit->installEventFilter(this);
    ui.fileView->viewport()->installEventFilter(this);
    ui.versionView->viewport()->installEventFilter(this);
    connect(m_treeModel, &FileTreeModel::nodeCheckedByUser, this, &MainWindow::nodeCheck);
    connect(ui.versionView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { m_versions.setSelected(current.isValid() ? current.row() : -1); });
    connect(m_versionModel, &QAbstractItemModel::modelReset, this, [this] { m_versions.setSelected(-1); });

    connect(ui.startButton, &QPushButton::clicked, this, &MainWindow::startRevision);
    connect(ui.cancelButton, &QPushButton::clicked, this, [this] { endApplication(true); });
    connect(ui.commentEdit, &QLineEdit::textChanged, this, [this] { updateRevisionPath(); });
    connect(ui.tabs, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = m_currentTab;
        m_currentTab = index;
        onTabChanged(previous);
    });

    // Ctrl+O opens the selected file while the tree has the focus.
    ui.openFileAction->setShortcutContext(Qt::WidgetShortcut);
    ui.fileView->addAction(ui.openFileAction);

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
    connect(ui.selectOnlyAction, &QAction::triggered, this, bulk([this] { checkOnlySelected(m_tree, selectedNode()); }));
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
    connect(ui.aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::setFilesMenuEnabled(bool enabled)
{
    // The items' shortcuts follow the menu.
    m_ui.filesMenu->menuAction()->setEnabled(enabled);
    for (QAction *a : {m_ui.selectAllAction, m_ui.selectNoneAction, m_ui.selectChangedAction, m_ui.selectBySizeAction,
                       m_ui.selectByNameAction, m_ui.expandAllAction, m_ui.collapseAllAction})
        a->setEnabled(enabled);
}

ProjectContext MainWindow::context() const
{
    ProjectContext c;
    c.pathSource = m_ui.sourcePathEdit->text();
    c.pathSourceRoot = m_ui.sourceRootEdit->text();
    c.pathRevisionRoot = m_ui.revisionRootEdit->text();
    c.excludeFolder = m_ui.excludeUnderscoreBox->isChecked() ? 1 : 0;
    c.user = m_ui.userEdit->text();
    c.nextVersion = m_ui.nextVersionEdit->text();
    c.comment = m_ui.commentEdit->text();
    c.pathRevision = m_ui.revisionNameEdit->text();
    return c;
}

// ---------------------------------------------------------------- settings

void MainWindow::loadSettings()
{
    const StoredSettings stored = Settings::load();
    m_ui.revisionRootEdit->setText(stored.revisionRoot);
    m_ui.sourceRootEdit->setText(stored.sourceRoot);
    m_ui.excludeUnderscoreBox->setChecked(stored.excludeUnderscore);
    m_ui.sourcePathEdit->setText(m_commandLine.isEmpty() ? Settings::defaultSourcePath() : m_commandLine);
    m_ui.userEdit->setText(loginName());
}

void MainWindow::saveSettings()
{
    const Result<void> saved = Settings::save(
        {m_ui.revisionRootEdit->text(), m_ui.sourceRootEdit->text(), m_ui.excludeUnderscoreBox->isChecked()});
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
            if (!applicationEnded())
                activate();
        });
    }
}

ListResult MainWindow::refreshVersions(bool reportError)
{
    const QCursor saved = cursor();
    setCursor(Qt::WaitCursor);
    const ListResult result = refreshVersionList(m_versions, m_versionState, context(), didRevisionize(), m_fs);
    m_ui.nextVersionEdit->setText(QString::number(m_versionState.nextVersion));
    setCursor(saved);
    if (!result && reportError)
        showMessage(this, MsgIcon::Critical, QStringLiteral("Versionen"), result.error());
    return result;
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
    // A build that is yielding keeps the button until it is done, and a tree
    // that could not be read keeps it disabled: such a run would copy nothing.
    const bool busy = m_phase == Phase::Building || m_phase == Phase::Copying;
    if (!busy && m_phase != Phase::BuildFailed) {
        m_ui.startButton->setEnabled(true);
        if (focused == m_ui.startButton)
            m_ui.startButton->setFocus();
    }
    if (busy)
        setCursor(Qt::WaitCursor);  // the long work goes on after the dialog
    else
        unsetCursor();
    Q_EMIT activated();
}

void MainWindow::updateRevisionPath()
{
    m_ui.revisionNameEdit->setText(
        makeRevisionPath(m_ui.nextVersionEdit->text(), m_ui.userEdit->text(), m_ui.commentEdit->text()));
}

// ---------------------------------------------------------------- tabs and tree

void MainWindow::onTabChanged(int previousTab)
{
    const int current = m_ui.tabs->currentIndex();
    if (previousTab == current)
        return;
    if (current != 1) {
        setFilesMenuEnabled(false);
        return;
    }
    // Back on the tab while its build yields: the build enables the menu when done.
    if (m_phase == Phase::Building)
        return;
    // The options are what the tree is built from; they stay as they are now.
    m_ui.sourceRootEdit->setEnabled(false);
    m_ui.revisionRootEdit->setEnabled(false);
    m_ui.excludeUnderscoreBox->setEnabled(false);
    if (showFileTree() == BuildResult::Aborted)
        return;  // the window is gone; touch nothing
    setFilesMenuEnabled(m_ui.tabs->currentIndex() == 1);
}

BuildResult MainWindow::showFileTree()
{
    // Built already, or a build is under way (we are inside its yield).
    if (treeBuilt() || m_phase == Phase::Building)
        return BuildResult::Done;
    const bool retried = m_phase == Phase::BuildFailed;
    const bool startWasEnabled = m_ui.startButton->isEnabled();
    const bool startHadFocus = m_ui.startButton->hasFocus();
    m_ui.startButton->setEnabled(false);
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Dateistruktur wird aufgebaut..."));
    const QString source = m_ui.sourcePathEdit->text();

    m_phase = Phase::Building;
    m_treeModel->setUserChecks(false);  // a tick now would be measured against a half-built total
    m_treeModel->beginBatch();
    QElapsedTimer sinceYield;
    sinceYield.start();
    auto yield = [this, &sinceYield](int fillingFolder) {
        if (applicationEnded())
            return false;
        if (sinceYield.elapsed() >= buildYieldMs) {
            m_treeModel->followBuild(fillingFolder);
            QCoreApplication::processEvents();
            sinceYield.restart();
        }
        return !applicationEnded();
    };
    const BuildOutcome outcome = buildFileTree(m_tree, m_fs, source, m_ui.excludeUnderscoreBox->isChecked(), yield);
    if (outcome.result == BuildResult::Aborted) {
        // Closed during the build: end the program without touching a widget.
        QCoreApplication::quit();
        return outcome.result;
    }
    m_treeModel->endBatch();
    m_treeModel->endBuild();
    m_treeModel->setUserChecks(true);

    if (outcome.result == BuildResult::Failed) {
        m_phase = Phase::BuildFailed;
        unsetCursor();
        m_ui.statusLabel->setText(QStringLiteral("Projektordner konnte nicht gelesen werden."));
        // The start button stays disabled: a tree that was never built would copy nothing.
        showMessage(this, MsgIcon::Critical, QStringLiteral("Dateistruktur"),
                    QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden.\n\n%2")
                        .arg(displayText(source), outcome.error));
        return outcome.result;
    }
    m_phase = Phase::Built;
    updateSizeAll();
    m_ui.statusLabel->setText(QStringLiteral("Auswahl, was kopiert werden soll."));
    unsetCursor();
    const bool enable = startWasEnabled || retried;
    m_ui.startButton->setEnabled(enable);
    if (enable && startHadFocus)
        m_ui.startButton->setFocus();
    if (outcome.unreadableFolders > 0) {
        showMessage(this, MsgIcon::Warning, QStringLiteral("Dateistruktur"),
                    QStringLiteral("%1 konnte nicht gelesen werden. Die betroffenen Ordner sind in der Dateiliste "
                                   "markiert; ihr Inhalt kann nicht gesichert werden.")
                        .arg(outcome.unreadableFolders == 1
                                 ? QStringLiteral("Ein Ordner")
                                 : QStringLiteral("%1 Ordner").arg(outcome.unreadableFolders)));
    }
    return outcome.result;
}

void MainWindow::updateSizeAll()
{
    m_ui.sizeLabel->setText(sizeAllCaption(computeSizeAll(m_tree)));
}

void MainWindow::nodeCheck(int)
{
    if (m_fullSizeCaption.isEmpty())
        m_fullSizeCaption = m_ui.sizeLabel->text();
    updateSizeAll();
    m_ui.commentEdit->setText(
        applyPartialBackupMarker(m_ui.commentEdit->text(), m_ui.sizeLabel->text(), m_fullSizeCaption));
}

void MainWindow::afterBulkTicks()
{
    // The size label keeps its caption until the user's next tick.
}

void MainWindow::selectChangedDate()
{
    const std::optional<QString> reference = referenceVersionOrMessage();
    if (!reference)
        return;
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Prüfe Dateien mit geänderten Datum..."));
    m_ui.statusLabel->repaint();
    const int count = selectChangedFiles(m_tree, m_fs, getSourcePath(context()), *reference);
    m_ui.statusLabel->setText(changedFilesStatusText(count));
    unsetCursor();
}

// ---------------------------------------------------------------- revision run

void MainWindow::startRevision()
{
    if (m_phase == Phase::Building || m_phase == Phase::Copying || !m_ui.startButton->isEnabled())
        return;
    const RevisionRun check(m_fs, context());
    if (const std::optional<RunSummary> refused = check.refusal(m_madeVersion)) {
        showMessage(this, iconOf(refused->severity), refused->title, refused->text);
        return;
    }
    try {
        runRevision();
    } catch (const std::exception &e) {
        // Nothing the run calls should throw; if it does (out of memory, say),
        // the window stays usable and no success is claimed.
        if (m_treeModel->inBatch())
            m_treeModel->endBatch();
        m_treeModel->setUserChecks(true);
        if (m_phase == Phase::Copying)
            m_phase = Phase::Built;
        unsetCursor();
        m_ui.statusLabel->setText(QStringLiteral("Revisionierung abgebrochen."));
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1")
                        .arg(QString::fromLocal8Bit(e.what())));
    }
}

void MainWindow::runRevision()
{
    const ProjectContext start = context();
    if (m_ui.tabs->currentIndex() != 1) {
        m_ui.tabs->setCurrentIndex(1);  // builds the tree the first time
        if (applicationEnded() || !treeBuilt())
            return;  // closed during the build, or the build failed and said so
    } else if (!treeBuilt()) {
        // The tab was current already but its build had failed: try once more.
        if (showFileTree() != BuildResult::Done)
            return;
    }
    repaint();
    setCursor(Qt::WaitCursor);
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung läuft..."));
    m_ui.statusLabel->repaint();

    RevisionRun run(m_fs, start);
    const Result<VersionReservation> reserved = run.reserve();
    if (!reserved) {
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

    m_phase = Phase::Copying;
    m_treeModel->setUserChecks(false);
    m_treeModel->beginBatch();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    const CopyReport report = run.copy(m_tree, [this, &sinceRepaint](const CopyProgress &progress) {
        if (progress.state == CopyState::Busy)
            m_treeModel->showNode(progress.node);
        // The window shows the progress but takes no input during the copy.
        if (sinceRepaint.elapsed() >= copyRepaintMs) {
            m_treeModel->syncView();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sinceRepaint.restart();
        }
    });
    m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);

    m_phase = Phase::Done;
    m_madeVersion = reserved->number;
    m_versionState.nextVersion = reserved->number;
    const ListResult listed = refreshVersions(false);
    unsetCursor();
    m_ui.statusLabel->setText(QStringLiteral("Revisionierung beendet."));
    m_ui.nextVersionLabel->setText(QStringLiteral("Aktuelle Version:"));
    m_ui.startButton->setEnabled(false);
    m_ui.commentEdit->setEnabled(false);
    showRunSummary(report, reserved->number, listed);
    if (m_closing == Closing::AfterRun)
        close();  // asked for while the copy ran
}

void MainWindow::showRunSummary(const CopyReport &report, int number, const ListResult &listed)
{
    const RunSummary summary = RevisionRun::summarize(report, number, listed);
    showMessage(this, iconOf(summary.severity), summary.title, summary.text);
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_phase == Phase::Copying) {
        // The copy run takes no input; the window closes once it is done.
        m_closing = Closing::AfterRun;
        event->ignore();
        return;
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

void MainWindow::popupTreeMenu(const QPoint &globalPos)
{
    const int selected = selectedNode();
    if (selected < 0 || m_phase == Phase::Building || m_phase == Phase::Copying)
        return;
    if (!m_tree.node(selected).children.empty())
        m_ui.folderPopup->popup(globalPos);
    else
        m_ui.filePopup->popup(globalPos);
}

void MainWindow::popupVersionMenu(const QPoint &globalPos)
{
    m_ui.versionPopup->popup(globalPos);
}

// ---------------------------------------------------------------- open commands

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
    if (!path.isEmpty())
        QDesktopServices::openUrl(fileUrl(path));
}

void MainWindow::openSelectedVersion()
{
    const std::optional<QString> version = selectedVersionOrMessage();
    if (version)
        QDesktopServices::openUrl(fileUrl(*version));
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
