// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileDetailsDialog.h"

#include "dialogs/PropertiesLayout.h"
#include "foundation/TextHelpers.h"

FileDetailsDialog::FileDetailsDialog(FileSystem &fs, const QString &filePath, QWidget *parent) : QDialog(parent)
{
    load(fs, filePath);
}

void FileDetailsDialog::load(FileSystem &fs, const QString &filePath)
{
    setupFixedDialog(this, QStringLiteral("frmFileDetails"), propertiesCaption(), 4800, 1908);
    // The struct is local, but the pointers to its controls are kept in members.
    const PropertiesControls c = makePropertiesControls(this);
    m_pathEdit = c.pathEdit;
    m_sizeLabel = c.sizeLabel;
    m_createdLabel = c.createdLabel;
    m_changedLabel = c.changedLabel;

    fillPropertiesControls(this, c, fs, filePath, fs.fileSize(filePath), getFileName(filePath));
}

QString FileDetailsDialog::problemWith(FileSystem &fs, const QString &filePath)
{
    switch (fs.kindOf(filePath)) {
    case EntryKind::File: return QString();
    case EntryKind::Folder:
        return displayText(filePath) + QStringLiteral(" ist ein Ordner und keine Datei. ")
               + QStringLiteral("Eigenschaften werden nur für Dateien angezeigt.");
    case EntryKind::Missing:
    case EntryKind::Symlink:  // a link that leads nowhere
        return QStringLiteral("Die Datei ") + displayText(filePath) + QStringLiteral(" existiert nicht mehr.");
    // Leaves the switch for the last message, which also covers a value outside the listed kinds.
    case EntryKind::Special: break;
    }
    return displayText(filePath) + QStringLiteral(" ist keine gewöhnliche Datei.");
}
