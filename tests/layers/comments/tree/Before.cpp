// SPDX-License-Identifier: GPL-3.0-or-later
/* a */ #include <QWidget>
