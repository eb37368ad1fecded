// SPDX-License-Identifier: GPL-3.0-or-later
/* a comment
   over two lines */ #include <QWidget>
