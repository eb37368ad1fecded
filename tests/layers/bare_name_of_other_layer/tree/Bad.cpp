// SPDX-License-Identifier: GPL-3.0-or-later
// A bare name that no file beside this one has: only the app folder holds it.
#include "MainWindow.h"
