// SPDX-License-Identifier: GPL-3.0-or-later
// A relative path that leaves the source folder and comes back into a higher layer.
#include "../../src/ui/x.h"
