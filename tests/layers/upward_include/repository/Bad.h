// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture for the layer check: a lower layer that reaches up.
#include "foundation/FileSystem.h"
#include "app/MainWindow.h"
