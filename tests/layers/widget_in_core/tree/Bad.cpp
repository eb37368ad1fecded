// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture for the layer check: a core file that wants a widget.
#include <QString>
#include <QWidget>
