#pragma once
// The controls the two properties dialogs share, at the same places in both.
#include "ui/DialogLayout.h"
#include "foundation/FileSystem.h"
#include "foundation/TextHelpers.h"

#include <QLineEdit>

#include <optional>

struct PropertiesControls {
    QLineEdit *txtPath = nullptr;
    QLabel *lblSize = nullptr;
    QLabel *lblCreated = nullptr;
    QLabel *lblChanged = nullptr;
};

// The designer caption of both dialogs; it ends in a blank, and the name is added after one more.
inline QString propertiesCaption()
{
    return QStringLiteral("Eigenschaften von ");
}

inline PropertiesControls makePropertiesControls(QDialog *dialog)
{
    PropertiesControls c;
    QLabel *place = makeLabel(dialog, QStringLiteral("Label1"), QStringLiteral("Ort:"), 120, 120, 732, 252);
    c.txtPath = makeLockedText(dialog, QStringLiteral("txtPath"), QPalette::Button);
    place->setBuddy(c.txtPath);  // names the box for a screen reader
    placeTwips(c.txtPath, 960, 120, 3732, 288);
    makeLabel(dialog, QStringLiteral("Label2"), QStringLiteral("Größe:"), 120, 480, 732, 252);
    c.lblSize = makeLabel(dialog, QStringLiteral("lblSize"), QStringLiteral("0 KB"), 960, 480, 3732, 372);
    c.lblSize->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    makeLine(dialog, QStringLiteral("Line1"), 120, 4680, 960);
    makeLabel(dialog, QStringLiteral("Label3"), QStringLiteral("Erstellt:"), 120, 1200, 1212, 252);
    c.lblCreated =
        makeLabel(dialog, QStringLiteral("lblCreated"), QStringLiteral("01.01.2000 00:00:00"), 1440, 1200, 3252, 252);
    makeLabel(dialog, QStringLiteral("Label4"), QStringLiteral("Geändert am:"), 120, 1560, 1212, 252);
    c.lblChanged =
        makeLabel(dialog, QStringLiteral("lblChanged"), QStringLiteral("01.01.2000 00:00:00"), 1440, 1560, 3252, 252);
    return c;
}

// Fills the shared controls for the item at path: its place, size (when
// known), dates, and the caption with the item's name.
inline void fillPropertiesControls(QDialog *dialog, const PropertiesControls &c, FileSystem &fs, const QString &path,
                                   const std::optional<qint64> &size, const QString &name)
{
    auto dateText = [](const std::optional<qint64> &seconds) {
        return seconds ? formatDateTime(*seconds) : QStringLiteral("unbekannt");
    };
    c.txtPath->setText(displayText(path));
    c.txtPath->setToolTip(c.txtPath->text());  // the box is narrower than most paths
    c.txtPath->setCursorPosition(0);
    c.lblSize->setText(size ? formatSize(*size) : QStringLiteral("unbekannt"));
    c.lblCreated->setText(dateText(fs.createdTime(path)));
    c.lblChanged->setText(dateText(fs.modifiedTime(path)));
    dialog->setWindowTitle(dialog->windowTitle() + QLatin1Char(' ') + displayText(name));
}
