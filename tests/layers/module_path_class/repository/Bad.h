// SPDX-License-Identifier: GPL-3.0-or-later
// A widget header named by module and class.
#include <QtWidgets/QPushButton>
