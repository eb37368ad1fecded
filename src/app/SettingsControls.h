// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Optionen tab's side of the settings table: each setting's control,
// found by the objectName its row names, shows and gives back its value.
#include "foundation/Settings.h"

#include <QList>

class QWidget;

namespace SettingsControls {

// The controls of the settings, in the table's order; a row without a control
// has none here.
QList<QWidget *> controls(const QWidget *page);
// Each control shows its setting's value.
void show(const QWidget *page, const StoredSettings &values);
// Each setting that has a control takes the control's value; the others keep theirs.
void read(const QWidget *page, StoredSettings &values);

}  // namespace SettingsControls
