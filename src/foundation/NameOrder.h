// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order in which folders and files are listed: as the user's file
// manager shows them.
#include "foundation/FileSystem.h"

#include <vector>

// Sorts by German rules (Ärger beside Apfel, not after z), case ignored,
// runs of digits by value (datei2 before datei10); names the rules find equal
// (datei02 and datei2, or escaped bytes they cannot tell apart) by their
// UTF-16 units, so the order is always the same.
void sortByName(std::vector<DirEntry> &entries);

// Whether name a comes before name b in that order: for placing one name
// among names already sorted (sortByName is faster for many at once).
bool nameComesBefore(const QString &a, const QString &b);
