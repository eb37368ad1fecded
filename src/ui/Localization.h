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
