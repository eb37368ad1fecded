// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A message for the user as the core words it; the window decides how to show it.
#include <QString>

enum class Severity { Information, Warning, Critical };

struct Notice {
    Severity severity = Severity::Information;
    QString title;  // empty: the application name
    QString text;
};
