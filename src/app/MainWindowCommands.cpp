// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's wiring of its buttons, edits and keys, the open
// commands, and the dialogs about a file or a version, each opened fresh and
// modal (or a message box says why it cannot be).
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
#include "ui/MessageBox.h"

#include <QDesktopServices>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>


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

    connectMenus();
}

void MainWindow::showFileDetails()
{
    const QString path = selectedProjectFile();
    if (path.isEmpty())
        return;
    // The dialog is built only if this returns an empty text; otherwise the text is the message
    // shown in its place.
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
    // Serves only as the check, with its message, that there is an earlier version at all. The
    // path it returns is dropped, because the version to compare with is chosen below for this
    // particular file.
    if (!referenceVersionOrMessage())
        return;
    // This path is relative to the project folder, so it fits under both roots: "src/a.txt" is
    // compared as that file below the reference version and below the source path.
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

// Without a selection nothing happens, not even a message. The URL gets the path itself, while the
// message gets displayText(path), which is for reading only.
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
    // An empty result has already been explained by its own box, so only a failed opening is
    // reported here.
    if (version && !QDesktopServices::openUrl(fileUrl(*version)))
        showMessage(this, MsgIcon::Warning, QString(),
                    QStringLiteral("Der Versions-Ordner „%1“ konnte nicht geöffnet werden: Es ist kein Dateimanager "
                                   "eingerichtet.")
                        .arg(displayText(*version)));
}

// Returns nothing only after telling the user why, so callers just return. The empty list is asked
// about first, because a request to select a version would be of no use when there is none.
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

// Like selectedVersionOrMessage(), this has shown its message whenever it returns nothing, so
// callers add none of their own.
std::optional<QString> MainWindow::referenceVersionOrMessage()
{
    const std::optional<QString> path = getReferenceVersionPath(m_versions);
    if (!path)
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Es gibt noch keine frühere Version dieses Projekts, mit der verglichen werden "
                                   "kann."));
    return path;
}

// The dialog is the caller's local object and must live until this returns. exec() runs an event
// loop of its own, so the application can end while the dialog is open; after that no widget may
// be touched and activate() is left out. Otherwise it refreshes the version list, the next folder
// name and the start button, which may be outdated by then.
void MainWindow::runDialog(QDialog &dialog)
{
    dialog.exec();
    if (!applicationEnded())
        activate();
}
