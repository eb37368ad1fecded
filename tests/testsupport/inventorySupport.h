// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inventories for the tests' versions: what a run would list of a version
// as it lies on the disk (its own files left out), written with the
// inventory's writer, and read back as lines for comparing.
#include "foundation/Checksum.h"
#include "foundation/FileSystem.h"
#include "foundation/NativePath.h"
#include "foundation/PosixFileSystem.h"
#include "repository/Inventory.h"
#include "repository/VersionRecord.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inventorySupport {

inline qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Every item below relative in tree order (a folder before what it holds).
inline bool collectItems(FileSystem &fs, const QString &version, const QString &relative,
                         std::vector<InventoryItem> &items)
{
    const QString folder = relative.isEmpty() ? version : version + QLatin1Char('/') + relative;
    const Result<FolderListing> listing = fs.listFolder(folder);
    if (!listing)
        return false;
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    const auto itemOf = [&](const DirEntry &e, InventoryItemType type) {
        InventoryItem item;
        item.type = type;
        item.path = prefix + e.name;
        struct stat st;
        if (::lstat(toNativePath(version + QLatin1Char('/') + item.path).constData(), &st) != 0)
            return item;
        item.mtimeNs = nanoseconds(st.st_mtim);
        item.mode = uint(st.st_mode & 07777);
        item.copyCtimeNs = nanoseconds(st.st_ctim);
        if (type == InventoryItemType::File) {
            item.size = qint64(st.st_size);
            item.checksum = fileChecksum(fs, version + QLatin1Char('/') + item.path).value_or(QByteArray());
        } else if (type == InventoryItemType::Link) {
            const QByteArray target =
                toNativePath(fs.linkTarget(version + QLatin1Char('/') + item.path).value_or(QString()));
            item.size = target.size();
            item.checksum = Checksum::of(target);
        }
        return item;
    };
    for (const DirEntry &e : listing->files) {
        if (!isBookkeepingName(e.name, relative.isEmpty()))
            items.push_back(
                itemOf(e, e.kind == EntryKind::Symlink ? InventoryItemType::Link : InventoryItemType::File));
    }
    for (const DirEntry &e : listing->folders) {
        if (isBookkeepingName(e.name, relative.isEmpty()))
            continue;
        items.push_back(itemOf(e, InventoryItemType::Folder));
        if (!collectItems(fs, version, prefix + e.name, items))
            return false;
    }
    return true;
}

// Writes the inventory of the version as it is, with header's facts.
inline Result<void> writeInventoryOf(FileSystem &fs, const QString &version, const InventoryHeader &header)
{
    std::vector<InventoryItem> items;
    if (!collectItems(fs, version, QString(), items))
        return failure(QStringLiteral("nicht lesbar"));
    InventoryWriter writer(fs, version);
    if (Result<void> begun = writer.begin(header); !begun)
        return begun;
    for (const InventoryItem &item : items) {
        if (Result<void> added = writer.add(item); !added)
            return added;
    }
    return writer.finish();
}

// Changes the permission bits of everything below folder and of folder
// itself (links left alone) by what change makes of each mode; false when
// one could not be changed.
inline bool changeModesBelow(const QString &folder, const std::function<unsigned(unsigned)> &change)
{
    const QByteArray native = toNativePath(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;
    if (S_ISDIR(st.st_mode)) {
        // Entered before its own bits change: a sealed folder is still read as root and as its owner.
        PosixFileSystem fs;
        const Result<QStringList> names = fs.listNames(folder);
        if (!names)
            return false;
        for (const QString &name : *names) {
            if (!changeModesBelow(folder + QLatin1Char('/') + name, change))
                return false;
        }
    }
    return ::chmod(native.constData(), change(st.st_mode & 07777)) == 0;
}

// Seals a version as a whole run does: every file and folder loses its
// write bits (the inventory keeps the modes to restore).
inline bool sealVersion(const QString &version)
{
    return changeModesBelow(version, [](unsigned mode) { return mode & ~0222u; });
}
// Gives a version's files and folders back their owner's write bit.
inline bool unsealVersion(const QString &version)
{
    return changeModesBelow(version, [](unsigned mode) { return mode | 0200u; });
}

// What the owner of a sealed version may do to it: path's folder and path
// get their owner's write bit while change runs, and lose it again after
// (whatever path is then).
inline void changeSealed(const QString &path, const std::function<void()> &change)
{
    const QByteArray folder = toNativePath(path.section(QLatin1Char('/'), 0, -2));
    const QByteArray native = toNativePath(path);
    struct stat st;
    const bool there = ::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode);
    ::chmod(folder.constData(), 0755);
    if (there)
        ::chmod(native.constData(), (st.st_mode & 07777) | 0200);
    change();
    if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        ::chmod(native.constData(), st.st_mode & 07777 & ~0222u);
    ::chmod(folder.constData(), 0555);
}

// The first byte of a sealed copy changed in place, its size and its time
// put back: what no look at sizes and times can see. False when it could not be done.
inline bool changeFirstByte(const QString &path)
{
    const QByteArray native = toNativePath(path);
    struct stat st;
    char first = 0;
    const int in = ::open(native.constData(), O_RDONLY);
    if (::stat(native.constData(), &st) != 0 || in < 0 || ::read(in, &first, 1) != 1) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    ::close(in);
    const char changed = char(first ^ 0x20);
    bool done = false;
    changeSealed(path, [&] {
        const int fd = ::open(native.constData(), O_WRONLY);
        done = fd >= 0 && ::pwrite(fd, &changed, 1, 0) == 1;
        if (fd >= 0)
            ::close(fd);
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        done = done && ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
    });
    return done;
}

// The facts a run of user with that comment would write.
inline InventoryHeader headerOf(const QString &user, const QString &comment, bool partial)
{
    InventoryHeader h;
    h.login = user;
    h.user = user;
    h.host = QStringLiteral("pc-12");
    h.comment = comment;
    h.partial = partial;
    h.startedNs = 1'700'000'000'000'000'000;
    h.endedNs = h.startedNs + 5'000'000'000;
    h.program = QStringLiteral("Ablagor 1.01");
    return h;
}

}  // namespace inventorySupport
