// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-module headers of modules other than QtCore.
#include <QtGui>
