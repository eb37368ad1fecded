// SPDX-License-Identifier: GPL-3.0-or-later
// Comments within or before the directive stand for a blank.
#/* a */include <QWidget>
