// SPDX-License-Identifier: GPL-3.0-or-later
// A directive continued on the next line.
#include \
    <QWidget>
