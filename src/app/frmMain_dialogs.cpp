// The main window's dialog commands: each opens a fresh modal dialog, or
// says in a message box why it cannot.
#include "app/frmMain.h"

#include "app/messageBox.h"
#include "dialogs/frmAbout.h"
#include "dialogs/frmCheckByName.h"
#include "dialogs/frmCheckBySize.h"
#include "dialogs/frmCompareFiles.h"
#include "dialogs/frmCompareVersions.h"
#include "dialogs/frmFileDetails.h"
#include "dialogs/frmFolderDetails.h"
#include "foundation/FileSystem.h"
#include "foundation/modMisc.h"
#include "repository/modAblagor.h"

// An empty path means selectedProjectFile() has already told the user why, so the return stays
// silent to avoid a second message.
void frmMain::mnuFileDetails_Click()
{
    const QString path = selectedProjectFile();
    if (path.isEmpty())
        return;
    FileSystem fs;
    const QString problem = frmFileDetails::problemWith(fs, path);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    frmFileDetails dialog(path, this);
    // runDialog() is modal, so the dialog can live on the stack. Afterwards it runs the activation
    // handling.
    runDialog(dialog);
}

void frmMain::mnuFileCompare_Click()
{
    // A negative id means no node is selected. This test comes first, so
    // referenceVersionOrMessage() cannot show its message without a selection.
    const int selected = m_tree.selected();
    if (selected < 0)
        return;
    const std::optional<QString> reference = referenceVersionOrMessage();
    if (!reference)
        return;
    // The same tree path is joined to both roots: with node path "src/a.txt" and reference
    // "/rev/3", the dialog gets "/rev/3/src/a.txt" and that path below the source folder.
    const QString fullPath = m_tree.fullPath(selected);
    const QString projectFile = joinPath(getSourcePath(context()), fullPath);
    FileSystem fs;
    const QString problem = frmCompareFiles::problemWith(fs, *reference, projectFile);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    // fs is declared before the dialog it is passed to, so it is destroyed after it. Keep that
    // order.
    frmCompareFiles dialog(fs, joinPath(*reference, fullPath), projectFile, this);
    runDialog(dialog);
}

void frmMain::mnuVersionDetails_Click()
{
    // No value means the message was already shown; otherwise the version is checked before the
    // dialog is built.
    const std::optional<QString> version = selectedVersionOrMessage();
    if (!version)
        return;
    FileSystem fs;
    const QString problem = frmFolderDetails::problemWith(fs, *version);
    if (!problem.isEmpty()) {
        showMessage(this, MsgIcon::Information, QString(), problem);
        return;
    }
    frmFolderDetails dialog(*version, this);
    runDialog(dialog);
}

void frmMain::mnuVersionCompare_Click()
{
    // Needs no selection here, so it opens without a check.
    frmCompareVersions dialog(this);
    runDialog(dialog);
}

void frmMain::mnuFilesCheckBySize_Click()
{
    frmCheckBySize dialog(this);
    runDialog(dialog);
}

void frmMain::mnuFilesCheckByName_Click()
{
    frmCheckByName dialog(this);
    runDialog(dialog);
}

void frmMain::mnuHelpAbout_Click()
{
    frmAbout dialog(this);
    runDialog(dialog);
}
