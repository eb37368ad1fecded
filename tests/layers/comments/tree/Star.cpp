// SPDX-License-Identifier: GPL-3.0-or-later
// A slash and a star that open no comment: see tree/*.cpp
static const char *pattern = "tree/*.cpp";
#include <QWidget>
