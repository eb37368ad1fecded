// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt widget header in quotes.
#include "QWidget"
