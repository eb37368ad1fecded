// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a version took over from the versions before it: the files whose
// blocks are those of their copy in an earlier version (a clone made by the
// run), and the new space the rest takes on the disk. Read from the disk
// itself, so it holds for any version, however it was made.
#include "foundation/FileSystem.h"
#include "repository/ReferenceCopies.h"

#include <QString>

#include <atomic>
#include <vector>

struct TakenOver {
    int files = 0;  // taken over in all
    struct FromVersion {
        int version = 0;  // its number
        int files = 0;
    };
    std::vector<FromVersion> byVersion;  // newest first
    // Bytes the version's own blocks take: those of the files not taken
    // over. Known only where the file system tells both which blocks a file
    // shares and how many it takes.
    qint64 newBytes = 0;
    bool newBytesKnown = true;
};

// The versions beside versionPath in its repository folder with a lower
// number, newest first (a marked one with its marker's list).
std::vector<VersionFolder> versionsBefore(FileSystem &fs, const QString &versionPath);

// Walks the version's files and compares each with its copy in the newest of
// older (newest first) that holds one. A set stop flag ends the walk early;
// what was found until then is given. Where the file system cannot tell
// which blocks a file shares, nothing is known: no files, newBytesKnown false.
TakenOver countTakenOver(FileSystem &fs, const QString &versionPath, const std::vector<VersionFolder> &older,
                         const std::atomic<bool> *stop = nullptr);

// "1 Datei", "9.800 Dateien".
QString germanFileCount(int files);
// "davon 9.800 Dateien aus Version 007 übernommen" (several versions joined
// by "," and "und"); "" when nothing was taken over.
QString takenOverText(const std::vector<TakenOver::FromVersion> &byVersion);
