// SPDX-License-Identifier: GPL-3.0-or-later
// A lower layer that reaches up with an angle include.
#include <app/MainWindow.h>
