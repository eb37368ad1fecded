// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/FolderCount.h"

#include "foundation/TextHelpers.h"
#include "repository/VersionRecord.h"

bool countDirectory(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                    const std::function<bool()> &afterFolder, int *unreadable, const std::atomic<bool> *stop,
                    qint64 *bytes, int versionDepth)
{
    if (stop && stop->load(std::memory_order_acquire))
        return false;
    const Result<FolderListing> listing = fs.listFolder(folderPath);
    if (listing) {
        const auto own = [&](const DirEntry &entry) {
            return versionDepth >= 0 && isBookkeepingName(entry.name, versionDepth == 0);
        };
        for (const DirEntry &sub : listing->folders) {
            if (own(sub))
                continue;
            ++folderCount;
            if (!countDirectory(fs, joinPath(folderPath, sub.name), folderCount, fileCount, afterFolder, unreadable,
                                stop, bytes, versionDepth >= 0 ? versionDepth + 1 : -1))
                return false;
        }
        // Links are listed among the files; FIFOs, sockets and devices count as files too.
        fileCount += listing->specialCount;
        for (const DirEntry &file : listing->files) {
            if (own(file))
                continue;
            ++fileCount;
            if (bytes && file.kind == EntryKind::File)
                *bytes += file.size;
        }
    } else if (unreadable) {
        ++*unreadable;
    }
    return afterFolder ? afterFolder() : true;
}

bool countFolderContents(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                         const std::function<bool()> &afterFolder, int *unreadable, const std::atomic<bool> *stop,
                         qint64 *bytes, bool isVersion)
{
    folderCount = 0;
    fileCount = 0;
    if (unreadable)
        *unreadable = 0;
    if (bytes)
        *bytes = 0;
    return countDirectory(fs, folderPath, folderCount, fileCount, afterFolder, unreadable, stop, bytes,
                          isVersion ? 0 : -1);
}
