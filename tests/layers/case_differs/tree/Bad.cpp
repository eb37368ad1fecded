// SPDX-License-Identifier: GPL-3.0-or-later
// QtCore has QString, not this spelling: the name is compared case for case.
#include <Qstring>
