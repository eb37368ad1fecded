/*
 * Shows the properties of one file in a fixed dialog whose controls come from shared layout
 * helpers. Both constructors hand over to load, which builds and fills the controls; problemWith
 * is static in use and tells a caller beforehand why a path has no properties to show.
 */
#include "dialogs/frmFileDetails.h"

#include "dialogs/propertiesLayout.h"
#include "foundation/modMisc.h"

#include <QKeyEvent>

frmFileDetails::frmFileDetails(const QString &filePath, QWidget *parent)
    : QDialog(parent)
{
    FileSystem fs;
    load(fs, filePath);
}

frmFileDetails::frmFileDetails(FileSystem &fs, const QString &filePath, QWidget *parent)
    : QDialog(parent)
{
    load(fs, filePath);
}

void frmFileDetails::load(FileSystem &fs, const QString &filePath)
{
    setupFixedDialog(this, QStringLiteral("frmFileDetails"), propertiesCaption(), 4800, 1908);
    const PropertiesControls c = makePropertiesControls(this);
    txtPath = c.txtPath;
    lblSize = c.lblSize;
    lblCreated = c.lblCreated;
    lblChanged = c.lblChanged;

    // The controls must exist before this call, and the labels are widened after it because their
    // texts decide the width needed.
    fillPropertiesControls(this, c, fs, filePath, fs.fileSize(filePath), getFileName(filePath));
    widenClippedLabels(this);
}

// An empty string means the path can be shown. Links are followed, so a link to a regular file
// counts as a file.
QString frmFileDetails::problemWith(FileSystem &fs, const QString &filePath)
{
    switch (fs.kindOf(filePath)) {
    case EntryKind::File:
        return QString();
    case EntryKind::Folder:
        return displayText(filePath) + QStringLiteral(" ist ein Ordner und keine Datei. ")
               + QStringLiteral("Eigenschaften werden nur für Dateien angezeigt.");
    case EntryKind::Missing:
    case EntryKind::Symlink:  // a link that leads nowhere
        return QStringLiteral("Die Datei ") + displayText(filePath) + QStringLiteral(" existiert nicht mehr.");
    case EntryKind::Special:
        break;
    }
    return displayText(filePath) + QStringLiteral(" ist keine gewöhnliche Datei.");
}

void frmFileDetails::keyPressEvent(QKeyEvent *event)
{
    // Swallows Escape, which QDialog would take as a reject, so the key does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
