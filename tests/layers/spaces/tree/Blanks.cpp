// SPDX-License-Identifier: GPL-3.0-or-later
// Blanks and tabs inside the directive, and a comment after it.
#  include <QWidget>
