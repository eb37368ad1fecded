// The main window's commands that work with versions and the two selection
// dialogs: each dialog is opened fresh and modal, or a message says why not.
#include "app/CompleteVersionDialog.h"
#include "app/MainWindow.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/RestoreDialog.h"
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

void MainWindow::completeSelectedVersion()
{
    const std::optional<QString> version = selectedVersionOrMessage();
    if (!version || busy())
        return;
    CompleteVersionDialog dialog(m_fs, context(), *version, this);
    if (const std::optional<RunSummary> refused = dialog.refusal()) {
        showNotice(this, *refused);
        return;
    }
    runDialog(dialog);
}

void MainWindow::restoreFromVersion()
{
    const int selected = selectedNode();
    if (selected < 0)
        return;
    std::vector<RestoreSource> sources;
    for (int i = 0; i < m_versions.count(); ++i) {
        const VersionItem &v = m_versions.item(i);
        QString label = v.text + QStringLiteral(" – ") + v.subItems[0];
        if (!v.subItems[1].isEmpty())
            label += QStringLiteral(" – ") + v.subItems[1];
        label += QStringLiteral(" (") + v.subItems[2] + QLatin1Char(')');
        sources.push_back({displayText(label), v.tag});
    }
    if (sources.empty()) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return;
    }
    RestoreDialog dialog(m_fs, std::move(sources), getSourcePath(context()), m_tree.fullPath(selected), this);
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
