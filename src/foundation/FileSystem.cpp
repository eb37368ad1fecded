#include "foundation/FileSystem.h"

#include "foundation/FoundationTexts.h"

#include <algorithm>

Result<CopyInfo> FileSystem::copyFile(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFileAs(sourceName, targetName, options);
}

Result<CopyInfo> FileSystem::copyLink(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyLinkAs(sourceName, targetName, options);
}

Result<FolderInfo> FileSystem::copyFolderAttributes(const QString &source, const QString &target, bool withTime)
{
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(source, target);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFolderAttributes(withTime);
}

Result<FolderNames> FileSystem::listFolderNames(const QString &path)
{
    Result<FolderListing> listing = listFolder(path);
    if (!listing)
        return failure(listing.error());
    FolderNames names;
    for (DirEntry &e : listing->folders)
        names.folders.push_back(std::move(e.name));
    for (DirEntry &e : listing->files)
        names.files.push_back(std::move(e.name));
    return names;
}

Result<DirEntry> FileSystem::entryAt(const QString &path)
{
    DirEntry entry;
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.kind = kindOf(path, false);
    if (entry.kind == EntryKind::File || entry.kind == EntryKind::Symlink) {
        const Result<qint64> time = modifiedTime(path, false);
        if (!time)
            return failure(time.error());
        entry.mtime = *time;
        if (entry.kind == EntryKind::File) {
            const Result<qint64> size = fileSize(path);
            if (!size)
                return failure(size.error());
            entry.size = *size;
        }
    }
    return entry;
}

Result<qint64> FileSystem::changedTime(const QString &, bool)
{
    return failure(FoundationTexts::changeTimeUnknown());
}

Result<bool> FileSystem::sharesBlocksWith(const QString &, const QString &)
{
    return failure(FoundationTexts::blocksUnknown());
}

Result<qint64> FileSystem::allocatedBytes(const QString &)
{
    return failure(FoundationTexts::blocksUnknown());
}

Result<void> FileSystem::appendFile(const QString &path, const QByteArray &content)
{
    Result<QByteArray> before = readFile(path);
    if (!before)
        return failure(before.error());
    return writeFile(path, *before + content);
}

Result<void> FileReader::skip(qint64 bytes)
{
    char buffer[64 * 1024];
    while (bytes > 0) {
        const Result<qint64> n = read(buffer, std::min<qint64>(bytes, qint64(sizeof buffer)));
        if (!n)
            return failure(n.error());
        if (*n == 0)
            break;
        bytes -= *n;
    }
    return {};
}
