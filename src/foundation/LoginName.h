// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Login name of the process's effective user, blanks trimmed; empty when there is none.
QString loginName();
// Login name of the user with this id, blanks trimmed; empty when the system knows none.
QString loginNameOf(uint userId);
// The process's effective user id.
uint currentUserId();
