// SPDX-License-Identifier: GPL-3.0-or-later
// Lower-case widget headers, which QtCore does not have.
#include <qwidget.h>
