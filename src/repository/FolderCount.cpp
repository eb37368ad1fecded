/*
 * Counts folders, files and bytes in a depth-first walk. countDirectory calls itself for each
 * subfolder and adds to the same counters of the caller, which countFolderContents sets to zero
 * beforehand. A false from the stop flag or from afterFolder passes up through all levels, and the
 * counters then hold a partial count.
 */
#include "repository/FolderCount.h"

#include "foundation/TextHelpers.h"

bool countDirectory(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                    const std::function<bool()> &afterFolder, int *unreadable, const std::atomic<bool> *stop,
                    qint64 *bytes)
{
    if (stop && stop->load(std::memory_order_acquire))
        return false;
    const Result<FolderListing> listing = fs.listFolder(folderPath);
    if (listing) {
        for (const DirEntry &sub : listing->folders) {
            ++folderCount;
            if (!countDirectory(fs, joinPath(folderPath, sub.name), folderCount, fileCount, afterFolder, unreadable,
                                stop, bytes))
                return false;
        }
        // Links are listed among the files; FIFOs, sockets and devices count as files too.
        fileCount += int(listing->files.size()) + listing->specialCount;
        if (bytes) {
            for (const DirEntry &file : listing->files) {
                if (file.kind == EntryKind::File)
                    *bytes += file.size;
            }
        }
    } else if (unreadable) {
        // A subfolder that cannot be listed was already counted by its parent, and afterFolder
        // still runs for it.
        ++*unreadable;
    }
    // Without a callback the walk goes on.
    return afterFolder ? afterFolder() : true;
}

bool countFolderContents(FileSystem &fs, const QString &folderPath, int &folderCount, int &fileCount,
                         const std::function<bool()> &afterFolder, int *unreadable, const std::atomic<bool> *stop,
                         qint64 *bytes)
{
    folderCount = 0;
    fileCount = 0;
    if (unreadable)
        *unreadable = 0;
    if (bytes)
        *bytes = 0;
    return countDirectory(fs, folderPath, folderCount, fileCount, afterFolder, unreadable, stop, bytes);
}
