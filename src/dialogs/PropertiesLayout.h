// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controls the two properties dialogs share, at the same places in both.
#include "foundation/FileSystem.h"
#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"

#include <QLineEdit>

#include <optional>

struct PropertiesControls {
    QLineEdit *pathEdit = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *createdLabel = nullptr;
    QLabel *changedLabel = nullptr;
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
    c.pathEdit = makeLockedText(dialog, QStringLiteral("txtPath"), QPalette::Button);
    place->setBuddy(c.pathEdit);  // names the box for a screen reader
    placeTwips(c.pathEdit, 960, 120, 3732, 288);
    makeLabel(dialog, QStringLiteral("Label2"), QStringLiteral("Größe:"), 120, 480, 732, 252);
    c.sizeLabel = makeLabel(dialog, QStringLiteral("lblSize"), QStringLiteral("0 KB"), 960, 480, 3732, 372);
    c.sizeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    makeLine(dialog, QStringLiteral("Line1"), 120, 4680, 960);
    makeLabel(dialog, QStringLiteral("Label3"), QStringLiteral("Erstellt:"), 120, 1200, 1212, 252);
    c.createdLabel =
        makeLabel(dialog, QStringLiteral("lblCreated"), QStringLiteral("01.01.2000 00:00:00"), 1440, 1200, 3252, 252);
    makeLabel(dialog, QStringLiteral("Label4"), QStringLiteral("Geändert am:"), 120, 1560, 1212, 252);
    c.changedLabel =
        makeLabel(dialog, QStringLiteral("lblChanged"), QStringLiteral("01.01.2000 00:00:00"), 1440, 1560, 3252, 252);
    return c;
}

// The size label's text: the size, or "unbekannt" when it could not be found.
inline QString propertiesSizeText(const Result<qint64> &size)
{
    return size ? formatSize(*size) : QStringLiteral("unbekannt");
}

// Fills the shared controls for the item at path: its place, size (none
// while it is still being found), dates, and the caption with the item's name.
inline void fillPropertiesControls(QDialog *dialog, const PropertiesControls &c, FileSystem &fs, const QString &path,
                                   const std::optional<Result<qint64>> &size, const QString &name)
{
    auto dateText = [](const Result<qint64> &seconds) {
        return seconds ? formatDateTime(*seconds) : QStringLiteral("unbekannt");
    };
    c.pathEdit->setText(displayText(path));
    c.pathEdit->setToolTip(c.pathEdit->text());  // the box is narrower than most paths
    c.pathEdit->setCursorPosition(0);
    c.sizeLabel->setText(size ? propertiesSizeText(*size) : QStringLiteral("wird ermittelt …"));
    c.createdLabel->setText(dateText(fs.createdTime(path)));
    c.changedLabel->setText(dateText(fs.modifiedTime(path)));
    dialog->setWindowTitle(dialog->windowTitle() + QLatin1Char(' ') + displayText(name));
}
