// The main window's commands that work with versions and the two selection
// dialogs: each dialog is opened fresh and modal, or a message says why not.
#include "app/MainWindow.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/FileHistoryDialog.h"
#include "dialogs/RestoreDialog.h"
#include "dialogs/VersionSearchDialog.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/VersionComparison.h"
#include "ui/MessageBox.h"

void MainWindow::compareVersionWithPrevious()
{
    if (!selectedVersionOrMessage())
        return;
    const int selected = m_versions.selected();
    const VersionItem &newer = m_versions.item(selected);
    const std::optional<int> previous = previousVersionIndex(m_versions, selected);
    if (!previous) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Die Version %1 ist die älteste Version dieses Projekts. Es gibt keinen "
                                   "Vorgänger, mit dem sie verglichen werden kann.")
                        .arg(newer.text));
        return;
    }
    const VersionItem &older = m_versions.item(*previous);
    CompareVersionsDialog dialog(m_fs, older.tag, older.text, newer.tag, newer.text, this);
    runDialog(dialog);
}

void MainWindow::restoreFromVersion()
{
    const int selected = selectedNode();
    if (selected < 0)
        return;
    std::vector<RestoreSource> sources = RestoreDialog::sourcesOf(scanVersionsOf(m_versions));
    if (sources.empty()) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return;
    }
    RestoreDialog dialog(m_fs, std::move(sources), getSourcePath(context()), m_tree.fullPath(selected), this);
    runDialog(dialog);
}

bool MainWindow::versionsOrMessage()
{
    if (m_versions.count() > 0)
        return true;
    showMessage(this, MsgIcon::Information, QString(),
                QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
    return false;
}

void MainWindow::showFileHistory()
{
    const int selected = selectedNode();
    // A file node only: a folder has no versions of its own to list.
    if (selected < 0 || m_phase == Phase::Building || m_tree.node(selected).tag != NodeTag::Size)
        return;
    if (!versionsOrMessage())
        return;
    FileHistoryDialog dialog(m_fs, scanVersionsOf(m_versions), getSourcePath(context()), m_tree.fullPath(selected),
                             this);
    runDialog(dialog);
}

void MainWindow::searchInVersions()
{
    if (!versionsOrMessage())
        return;
    VersionSearchDialog dialog(VersionSearchDialog::Mode::Search, m_fs, scanVersionsOf(m_versions),
                               getSourcePath(context()), this);
    runDialog(dialog);
}

void MainWindow::showDeletedFiles()
{
    if (!versionsOrMessage())
        return;
    VersionSearchDialog dialog(VersionSearchDialog::Mode::Deleted, m_fs, scanVersionsOf(m_versions),
                               getSourcePath(context()), this);
    runDialog(dialog);
}

void MainWindow::checkBySize()
{
    CheckBySizeDialog dialog(m_tree, this);
    runDialog(dialog);
    if (dialog.result() == QDialog::Accepted)
        afterBulkTicks();  // size and marker as after the user's own ticks
}

void MainWindow::checkByName()
{
    CheckByNameDialog dialog(m_tree, this);
    runDialog(dialog);
    if (dialog.result() == QDialog::Accepted)
        afterBulkTicks();
}
