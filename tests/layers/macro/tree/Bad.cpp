// SPDX-License-Identifier: GPL-3.0-or-later
// A header named through a macro.
#define WIDGET_HEADER <QWidget>
#include WIDGET_HEADER
