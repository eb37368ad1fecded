// SPDX-License-Identifier: GPL-3.0-or-later
// The window layers may include any Qt header, and the layers below them.
#include "foundation/Base.h"
#include <QtWidgets/QWidget>
#include <qpushbutton.h>
#include <QtWidgets>
