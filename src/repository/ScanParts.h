// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the files of the repository scans (RepositoryScan.h) share, not part
// of its interface: the walk's visit of every version in order, and the
// look at a version's copies that the search and the deleted files make.
#include "repository/RepositoryScan.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace scan {

inline bool isFileKind(EntryKind kind)
{
    return kind == EntryKind::File || kind == EntryKind::Symlink;
}

inline QStringView nameOf(const QString &path)
{
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Who reads the versions that have an inventory to read.
enum class InventoryReader {
    Walk,     // the walk, as it reads the others; their files chosen by name
    Visitor,  // the visit itself, when its turn comes
};

// Goes through every version in order, newest first: each the index holds at
// once, each other as soon as it is read, while the next are read. visit
// gets the version and, for one the index does not hold, what was read of it
// (the index keeps what it can of the listed ones); null where the index
// holds it, and for a version with an inventory that is the visitor's to read.
// False when stopped.
bool visitVersionsInOrder(FileSystem &fs, VersionIndex &index, const ScanControl &control, InventoryReader reader,
                          std::function<bool(QStringView)> keepFromInventory,
                          const std::function<void(int version, ListedVersion *read)> &visit);

// Size and time of the copies found in one version, looked at in flight.
std::vector<FoundCopy> lookAtCopies(FileSystem &fs, const VersionFolder &version, int v,
                                    const std::vector<QString> &relatives, const ScanControl &control);

}  // namespace scan
