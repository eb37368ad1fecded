// SPDX-License-Identifier: GPL-3.0-or-later
// An absolute path into a higher layer.
#include "@FIXTURE_ROOT@/app/MainWindow.h"
