// SPDX-License-Identifier: GPL-3.0-or-later
// The include variants the compiler also takes.
#include_next <QWidget>
