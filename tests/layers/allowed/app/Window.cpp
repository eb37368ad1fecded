// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Widgets.h"
#include "tree/Own.h"
#include "../ui/Widgets.h"
