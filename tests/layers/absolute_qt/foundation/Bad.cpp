// SPDX-License-Identifier: GPL-3.0-or-later
// An absolute path into the widget headers.
#include "@QT_INCLUDE_ROOT@/QtWidgets/qwidget.h"
