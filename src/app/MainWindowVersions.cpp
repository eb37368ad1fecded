// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands that work with versions and the two selection
// dialogs: each dialog is opened fresh and modal, or a message says why not.
#include "app/CompleteVersionDialog.h"
#include "app/MainWindow.h"
#include "app/ProjectStateDialog.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/FileHistoryDialog.h"
#include "dialogs/RestoreDialog.h"
#include "dialogs/VerifyVersionDialog.h"
#include "dialogs/VersionSearchDialog.h"
#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/ProjectState.h"
#include "repository/Repository.h"
#include "repository/VersionComparison.h"
#include "run/RunTexts.h"
#include "run/ScriptedState.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// A version as the choosers name it: "003 – Anna – Kommentar (01.02.2024 10:00:00)".
QString versionLabel(const VersionItem &v)
{
    // Three sub-items are read without a check, so an item must have them all: user, comment and
    // date, in the order of the example above.
    QString label = v.text + QStringLiteral(" – ") + v.subItems[0];
    // An empty comment is left out together with its dash, giving "003 – Anna (01.02.2024
    // 10:00:00)".
    if (!v.subItems[1].isEmpty())
        label += QStringLiteral(" – ") + v.subItems[1];
    label += QStringLiteral(" (") + v.subItems[2] + QLatin1Char(')');
    return displayText(label);
}

}  // namespace

void MainWindow::compareVersionWithPrevious()
{
    // Only the check matters here; the value is dropped because the search for the predecessor
    // needs the list index, not the path. Past this point the selected index can be used with
    // item().
    if (!selectedVersionOrMessage())
        return;
    const int selected = m_versions.selected();
    const VersionItem &newer = m_versions.item(selected);
    const std::optional<int> previous = previousVersionIndex(m_versions, selected);
    // This asks whether an index exists, not whether it is nonzero: index 0 is a valid
    // predecessor.
    if (!previous) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Die Version %1 ist die älteste Version dieses Projekts. Es gibt keinen "
                                   "Vorgänger, mit dem sie verglichen werden kann.")
                        .arg(newer.text));
        return;
    }
    const VersionItem &older = m_versions.item(*previous);
    // The older version goes first and the newer second, each as a pair of path and displayed
    // number.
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
    // It writes into a version of the history: only when the user says so.
    if (!askYesNo(this, RunTexts::completionQuestionTitle(), dialog.questionText()))
        return;
    runDialog(dialog);
}

void MainWindow::verifySelectedVersion()
{
    if (!selectedVersionOrMessage())
        return;
    VerifyVersionDialog dialog(m_fs, m_targetProbe, m_versions.item(m_versions.selected()).folder, loginName(),
                               hostName(), this);
    runDialog(dialog);
}

void MainWindow::compareVersionWithProject()
{
    if (!selectedVersionOrMessage())
        return;
    const VersionItem &version = m_versions.item(m_versions.selected());
    const QString project = m_ui.sourcePathEdit->text();
    // The project stands on the newer side, with its folder in place of a version's path and a
    // fixed name in place of a number.
    CompareVersionsDialog dialog(m_fs, version.tag, version.text, project, CompareVersionsDialog::projectName(), this);
    // The wording must be replaced before runDialog, which shows the dialog.
    dialog.describeAs(
        QStringLiteral("Version - Vergleich mit dem Projekt"),
        QStringLiteral("Version %1 verglichen mit dem Projekt, wie es jetzt ist").arg(displayText(version.text)));
    runDialog(dialog);
}

void MainWindow::compareVersionWithOther()
{
    if (!selectedVersionOrMessage())
        return;
    const int selected = m_versions.selected();
    const auto choiceOf = [](const VersionItem &v) {
        // The number comes from the text, so "003" gives 3; toInt gives 0 for a text that is not a
        // number.
        return CompareChoice{v.tag, v.text, v.text.toInt(), versionLabel(v)};
    };
    std::vector<CompareChoice> others;
    // The selected version is skipped, so later entries move up by one: with index 1 selected,
    // list index 2 is at position 1 of others.
    for (int i = 0; i < m_versions.count(); ++i) {
        if (i != selected)
            others.push_back(choiceOf(m_versions.item(i)));
    }
    if (others.empty()) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Es gibt keine andere Version dieses Projekts, mit der die Version %1 verglichen "
                                   "werden kann.")
                        .arg(m_versions.item(selected).text));
        return;
    }
    // The predecessor first, as "Vergleich zum Vorgänger" would take it.
    if (const std::optional<int> previous = previousVersionIndex(m_versions, selected)) {
        // Because of that shift the predecessor is looked up by its path and not by its index.
        const QString path = m_versions.item(*previous).tag;
        // The stable form keeps the remaining versions in order. If 003 is selected and others
        // holds 005, 004, 002, 001, the result is 002, 005, 004, 001.
        std::stable_partition(others.begin(), others.end(), [&](const CompareChoice &c) { return c.path == path; });
    }
    CompareVersionsDialog dialog(m_fs, choiceOf(m_versions.item(selected)), std::move(others), this);
    runDialog(dialog);
}

void MainWindow::showProjectState()
{
    if (!selectedVersionOrMessage())
        return;
    const int number = m_versions.item(m_versions.selected()).text.toInt();
    ProjectStateDialog dialog(m_fs, versionFoldersOf(m_versions), number,
                              defaultStateFolder(QDir::homePath(), m_ui.sourcePathEdit->text(), number),
                              stateForbiddenRoots(context(), m_versions), this);
    runDialog(dialog);
}

void MainWindow::restoreFromVersion()
{
    const int selected = selectedNode();
    if (selected < 0)
        return;
    std::vector<RestoreSource> sources = RestoreDialog::sourcesOf(versionFoldersOf(m_versions));
    if (sources.empty()) {
        showNoVersions();
        return;
    }
    RestoreDialog dialog(m_fs, std::move(sources), getSourcePath(context()), m_tree.fullPath(selected), this);
    runDialog(dialog);
}

void MainWindow::showNoVersions()
{
    // A repository that could not be read is no project without versions.
    if (const QString problem = m_ui.versionsUnreachableLabel->text(); !problem.isEmpty()) {
        showMessage(this, MsgIcon::Warning, QString(), problem);
        return;
    }
    showMessage(this, MsgIcon::Information, QString(),
                QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
}

bool MainWindow::versionsOrMessage()
{
    if (m_versions.count() > 0)
        return true;
    showNoVersions();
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
    FileHistoryDialog dialog(m_fs, versionFoldersOf(m_versions), getSourcePath(context()), m_tree.fullPath(selected),
                             this);
    runDialog(dialog);
}

void MainWindow::searchInVersions()
{
    if (!versionsOrMessage())
        return;
    VersionSearchDialog dialog(VersionSearchDialog::Mode::Search, m_fs, versionFoldersOf(m_versions),
                               getSourcePath(context()), this);
    runDialog(dialog);
}

void MainWindow::showDeletedFiles()
{
    if (!versionsOrMessage())
        return;
    VersionSearchDialog dialog(VersionSearchDialog::Mode::Deleted, m_fs, versionFoldersOf(m_versions),
                               getSourcePath(context()), this);
    runDialog(dialog);
}

void MainWindow::checkBySize()
{
    CheckBySizeDialog dialog(m_tree, this);
    runDialog(dialog);
    // The outcome is read from the dialog after it has closed. A cancelled dialog skips the update
    // of size and marker.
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
