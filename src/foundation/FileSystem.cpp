// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/FileSystem.h"

#include "foundation/FoundationTexts.h"

#include <QDateTime>

#include <algorithm>

Result<CopyInfo> FileSystem::copyFile(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return copy.failed();
    return (*copy)->copyFileAs(sourceName, targetName, options);
}

Result<CopyInfo> FileSystem::copyLink(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return copy.failed();
    return (*copy)->copyLinkAs(sourceName, targetName, options);
}

Result<FolderInfo> FileSystem::copyFolderAttributes(const QString &source, const QString &target, bool withTime)
{
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(source, target);
    if (!copy)
        return copy.failed();
    return (*copy)->copyFolderAttributes(withTime);
}

Result<FolderNames> FileSystem::listFolderNames(const QString &path)
{
    Result<FolderListing> listing = listFolder(path);
    if (!listing)
        return listing.failed();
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
            return time.failed();
        entry.mtime = *time;
        if (entry.kind == EntryKind::File) {
            const Result<qint64> size = fileSize(path);
            if (!size)
                return size.failed();
            entry.size = *size;
        }
    }
    return entry;
}

namespace {

constexpr qint64 kNsPerSecond = 1'000'000'000;

// Whole seconds at or before a time in ns.
qint64 wholeSeconds(qint64 ns)
{
    return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

}  // namespace

qint64 EntryStatus::createdSeconds() const
{
    return wholeSeconds(createdNs.value_or(modifiedNs));
}

Result<EntryStatus> FileSystem::statusAt(const QString &path)
{
    const Result<DirEntry> entry = entryAt(path);
    if (!entry)
        return entry.failed();
    EntryStatus status;
    status.kind = entry->kind;
    status.owner = entry->owner;
    if (status.kind == EntryKind::Missing)
        return status;
    status.size = entry->size;
    if (const Result<qint64> modified = modifiedTime(path, false))
        status.modifiedNs = *modified * kNsPerSecond;
    // A link's birth is not asked for: createdTime follows links.
    if (status.kind != EntryKind::Symlink) {
        if (const Result<qint64> created = createdTime(path))
            status.createdNs = *created * kNsPerSecond;
    }
    return status;
}

Result<OpenedEntry> FileSystem::openEntry(const QString &path)
{
    const Result<DirEntry> entry = entryAt(path);
    if (!entry)
        return entry.failed();
    OpenedEntry opened;
    opened.status.kind = entry->kind;
    opened.status.size = entry->size;
    opened.status.modifiedNs = entry->mtime * 1'000'000'000;
    opened.status.owner = entry->owner;
    if (entry->kind == EntryKind::File) {
        Result<std::unique_ptr<FileReader>> reader = openForReading(path);
        if (!reader)
            return reader.failed();
        opened.reader = std::move(*reader);
    }
    return opened;
}

Result<void> FileSystem::setPermissionBits(const QString &, uint)
{
    return failure(FoundationTexts::permissionBitsNotSet());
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

Result<void> FileSystem::setModifiedTimeToNow(const QString &path)
{
    return setModifiedTime(path, QDateTime::currentSecsSinceEpoch());
}

Result<void> FileReader::skip(qint64 bytes)
{
    char buffer[64 * 1024];
    while (bytes > 0) {
        const Result<qint64> n = read(buffer, std::min<qint64>(bytes, qint64(sizeof buffer)));
        if (!n)
            return n.failed();
        if (*n == 0)
            break;
        bytes -= *n;
    }
    return {};
}
