// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ticking or unticking nodes by file size or by part of a name, as the two
// selection dialogs ask. No widgets here: the dialogs only read their
// controls and call these.
#include "foundation/FileTree.h"
#include "foundation/Result.h"

#include <QString>

enum class SizeComparison { Above, Below };  // "über", "unter"

struct SizeFilter {
    SizeComparison comparison = SizeComparison::Above;
    qint64 bytes = 0;  // the threshold
};

// Reads the three texts of the size dialog: the comparison ("über"/"unter"),
// a number (a decimal comma or point is allowed) and a unit ("Byte",
// "Kilobyte" = 1,024 bytes, "Megabyte" = 1,048,576 bytes). A German message
// when one of them cannot be read.
Result<SizeFilter> parseSizeFilter(const QString &comparison, const QString &number, const QString &unit);

// Ticks (select) or unticks every file node matching the filter; folders are
// never matched themselves, but a ticked file's folders are ticked too so
// that it is included. Returns how many files matched.
int checkBySize(FileTree &tree, const SizeFilter &filter, bool select);

// Ticks (select) or unticks every node, file or folder, whose name contains
// the text, ignoring case; a ticked node's folders are ticked too. An empty
// text is refused with a German message and changes nothing. Returns how many
// nodes matched.
Result<int> checkByName(FileTree &tree, const QString &text, bool select);
