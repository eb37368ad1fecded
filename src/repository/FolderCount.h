// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counting the folders and files below a folder, for the version properties dialog.
#include "foundation/FileSystem.h"

#include <QString>

#include <atomic>
#include <functional>

// Adds every folder and file below folderPath to the two counters, at every
// depth: each subfolder is counted before its contents. Links are counted as
// files and never followed. After each folder's subfolders and files are done
// (innermost first, the top folder last) afterFolder is called; when it
// returns false the count stops at once and false is returned. A folder that
// cannot be listed adds nothing and, when unreadable is given, adds 1 there.
// A set stop flag (which another thread may set) ends the count the same way
// before its next listing, so a count on a thread of its own lists nothing
// more once it is told to stop. When bytes is given, the sizes of the regular
// files are added there (links and specials add nothing), so one walk gives
// the total size too. versionDepth: how deep folderPath lies in a version (0:
// the version itself), whose own files (isBookkeepingName) are neither
// counted nor sized; -1 for a folder that is no version's.
bool countDirectory(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                    const std::function<bool()> &afterFolder, int *unreadable = nullptr,
                    const std::atomic<bool> *stop = nullptr, qint64 *bytes = nullptr, int versionDepth = -1);

// Sets the counters (and *unreadable, *bytes) to 0, then counts with
// countDirectory; isVersion: folderPath is a version folder.
bool countFolderContents(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                         const std::function<bool()> &afterFolder, int *unreadable = nullptr,
                         const std::atomic<bool> *stop = nullptr, qint64 *bytes = nullptr, bool isVersion = false);
