// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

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
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>

#include <utility>

MainWindow::MainWindow(FileSystem &fs, const QString &commandLine, QWidget *parent)
    : QMainWindow(parent), m_fs(fs), m_commandLine(commandLine)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(versionIcon(QStringLiteral("version")));
    m_ui.setupLayout(this);
    m_ui.setupMenus(this, menuTable());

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
    // Nothing the run calls should throw; if it does (out of memory, say),
    // the window stays usable and no success is claimed.
    connect(&m_runJob, &BackgroundJob::failed, this, [this](const QString &reason) {
        endRun(RunEnd{nullptr, nullptr,
                      QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1").arg(reason)});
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
