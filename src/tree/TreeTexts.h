// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German texts of the tree layer that the user sees, in one place; a
// text with %1 gets its value where it is used.
#include <QString>

namespace TreeTexts {

inline QString folderUnreadable()
{
    return QStringLiteral("Der Ordner kann nicht gelesen werden.");
}
inline QString sizeCaption()
{
    return QStringLiteral("Größe: ");
}
inline QString noFiles()
{
    return QStringLiteral("Keine Dateien");
}
inline QString oneFile()
{
    return QStringLiteral("1 Datei");
}
// Starts with a space, so a number can stand directly in front.
inline QString filesAfterCount()
{
    return QStringLiteral(" Dateien");
}
inline QString withChangedDate()
{
    return QStringLiteral(" mit geänderten Datum.");
}
inline QString partialBackupMarker()
{
    return QStringLiteral("Teilbackup ");
}
// Matched without regard to case, so "Über" is accepted too.
inline QString above()
{
    return QStringLiteral("über");
}
inline QString below()
{
    return QStringLiteral("unter");
}
inline QString chooseComparison()
{
    return QStringLiteral("Bitte wählen Sie als Vergleich „über“ oder „unter“.");
}
// parseSizeFilter puts the trimmed input in place of %1.
inline QString notASize()
{
    return QStringLiteral("„%1“ ist keine gültige Größe. Bitte geben Sie eine Zahl ein, zum Beispiel 100.");
}
inline QString unitByte()
{
    return QStringLiteral("Byte");
}
inline QString unitKilobyte()
{
    return QStringLiteral("Kilobyte");
}
inline QString unitMegabyte()
{
    return QStringLiteral("Megabyte");
}
inline QString chooseUnit()
{
    return QStringLiteral("Bitte wählen Sie als Einheit „Byte“, „Kilobyte“ oder „Megabyte“.");
}
inline QString sizeTooLarge()
{
    return QStringLiteral("„%1“ ist als Größe zu groß.");
}
inline QString enterNamePart()
{
    return QStringLiteral("Bitte geben Sie einen Teil des Namens ein, nach dem gefiltert werden soll.");
}

}  // namespace TreeTexts
