// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What changed from one version folder to another: the files added, removed
// and changed, with their sizes and times. Reads both folders, writes nothing.
#include "foundation/FileSystem.h"
#include "repository/VersionList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

enum class ChangeKind { Added, Removed, Changed };
enum class ChangeReason {
    None,       // added or removed
    Size,       // the sizes differ
    Date,       // same size, times further apart than the changed-date tolerance
    Content,    // same size and time, other bytes (or another link target, or another kind)
    Unreadable  // one of the two could not be read
};

struct VersionChange {
    QString path;  // relative to the version folder, joined by "/"
    ChangeKind kind = ChangeKind::Added;
    ChangeReason reason = ChangeReason::None;
    qint64 oldSize = -1;  // -1: not in the older version
    qint64 newSize = -1;  // -1: not in the newer version
    qint64 oldTime = 0;   // modification times, whole seconds
    qint64 newTime = 0;
};

struct VersionComparison {
    std::vector<VersionChange> changes;  // in folder order, files before subfolders
    int added = 0;
    int removed = 0;
    int changed = 0;
    int unchanged = 0;
    int unreadableFolders = 0;  // folders whose listing failed (their content is not compared)
    bool finished = false;      // false: stopped by afterFolder
};

// Compares every file below older with its namesake below newer. afterFolder
// is called after each pair of folders, and then every few milliseconds while
// the file pairs are compared; returning false stops the comparison soon
// (finished stays false). The pairs are compared on a few worker threads, so
// fs's modifiedTime and openForReading must be safe to call concurrently.
VersionComparison compareVersionFolders(FileSystem &fs, const QString &olderPath, const QString &newerPath,
                                        const std::function<bool()> &afterFolder = {});
// The same for a version and the project folder as it is now, the project
// seen as a copy would store it: a link to a file as that file (its target's
// bytes, size and time), a link to a folder, or one that leads nowhere, as
// the link (its target text and its own time). Links are compared by their
// target text, and their times by the changed-date tolerance, as files are.
VersionComparison compareVersionWithProject(FileSystem &fs, const QString &versionPath, const QString &projectPath,
                                            const std::function<bool()> &afterFolder = {});

// The list entry of the version before the one at index, by number: the
// highest number below it. nullopt for the oldest version.
std::optional<int> previousVersionIndex(const VersionList &list, int index);

// "3 hinzugefügt, 1 entfernt, 2 geändert, 40 unverändert"
QString comparisonCountsText(const VersionComparison &comparison);
// "hinzugefügt", "entfernt", "geändert (Größe)", …
QString changeKindText(const VersionChange &change);

// The first of the desktop's side-by-side diff programs found on PATH, or empty.
QString findDiffProgram(const QStringList &candidates = {QStringLiteral("meld"), QStringLiteral("kompare"),
                                                         QStringLiteral("kdiff3"), QStringLiteral("diffuse")});
