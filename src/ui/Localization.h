// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German face of the program beyond its own texts: Qt's translations for
// the standard dialogs and menus, and the font the windows were drawn for.
#include <QFont>

class QCoreApplication;

// Loads Qt's German translations (qtbase_de) into app; false when they are not installed.
bool installGermanTranslations(QCoreApplication &app);

// Arial (Liberation Sans, of the same widths, where fontconfig maps it) in
// the given size: the fixed places of the windows fit its text widths.
QFont designedFont(qreal pointSize = 8.0);

// The same font set narrower. The fixed places were drawn for a form font
// (8 point MS Sans Serif) whose letters are about a pixel narrower than
// Arial's at 11 pixels: "Prüfe Dateien mit geänderten Datum..." takes 188
// pixels in Arial, some 160 in that font, and its box is 168. A label whose
// texts fill their box (the status line of the files tab) uses this.
// Horizontal stretch in percent; QFont synthesizes it where the family has
// no narrow face.
inline constexpr int kFormFontStretch = 85;
QFont designedNarrowFont(qreal pointSize = 8.0);
