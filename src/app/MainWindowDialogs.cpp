// The main window's dialog commands: each opens a fresh modal dialog, or
// says in a message box why it cannot.
#include "app/MainWindow.h"

#include "ui/MessageBox.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareFilesDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/FileDetailsDialog.h"
#include "dialogs/FolderDetailsDialog.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"

void MainWindow::showFileDetails()
{
    const QString path = selectedProjectFile();
    // An empty path ends the command silently; a message appears only for a file that was found
    // but cannot be shown.
    if (path.isEmpty())
        return;
    const QString problem = FileDetailsDialog::problemWith(m_fs, path);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    // The dialog is a local object, destroyed when this method returns, so nothing may keep a
    // pointer to it beyond runDialog.
    FileDetailsDialog dialog(m_fs, path, this);
    runDialog(dialog);
}

void MainWindow::compareSelectedFile()
{
    const int selected = selectedNode();
    if (selected < 0)
        return;
    // This helper and selectedVersionOrMessage below return an empty optional when there is
    // nothing to work on, so the caller just stops and adds no second message.
    const std::optional<QString> reference = referenceVersionOrMessage();
    if (!reference)
        return;
    const QString fullPath = m_tree.fullPath(selected);
    // The tree path is relative to the project and is joined to two roots: with "a/b.txt" the
    // files compared are <reference>/a/b.txt and <source>/a/b.txt.
    const QString projectFile = joinPath(getSourcePath(context()), fullPath);
    const QString problem = CompareFilesDialog::problemWith(m_fs, *reference, projectFile);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    // problemWith was given the version's folder itself, but the constructor takes the file inside
    // it, so the two calls are not interchangeable.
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

void MainWindow::compareVersionWithPrevious()
{
    CompareVersionsDialog dialog(this);
    runDialog(dialog);
}

void MainWindow::checkBySize()
{
    CheckBySizeDialog dialog(this);
    runDialog(dialog);
}

void MainWindow::checkByName()
{
    CheckByNameDialog dialog(this);
    runDialog(dialog);
}

void MainWindow::showAbout()
{
    AboutDialog dialog(this);
    runDialog(dialog);
}
