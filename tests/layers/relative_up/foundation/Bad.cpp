// SPDX-License-Identifier: GPL-3.0-or-later
// A path relative to the including file that climbs into a higher layer.
#include "../app/MainWindow.h"
