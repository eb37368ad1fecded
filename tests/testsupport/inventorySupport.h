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

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <fcntl.h>
#include <map>
#include <vector>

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

// What differs between a version as it lies and the inventory its run
// wrote, one line each (empty when they agree): the inventory is whole and
// lists every item once, a folder before what it holds; each item is there
// as the kind it says, with its size, modification time, change time (where
// it records one) and checksum, bearing the bits it records (without any
// write bit where the version is sealed, as is the version folder then);
// nothing else is there but the program's own files. On a share through an
// SMB client (local false) the copies show the share's bits, not the
// recorded ones, and its times within the two seconds a server may round
// to: the bits are left out and the times compared that closely.
inline QStringList inventoryDifferences(FileSystem &fs, const QString &version, bool local = true)
{
    const bool bitsKept = local;
    const qint64 timeLeeway = local ? 0 : 2'000'000'000;
    QStringList differences;
    std::vector<InventoryItem> listed;
    const InventoryRead read = readInventory(fs, version, [&](const InventoryItem &item) {
        listed.push_back(item);
        return true;
    });
    if (read.state != InventoryState::Whole)
        return {QStringLiteral("no whole inventory: ") + read.reason};
    std::vector<InventoryItem> actual;
    if (!collectItems(fs, version, QString(), actual))
        return {QStringLiteral("the version cannot be listed")};
    const bool sealed = read.header.sealed;
    const auto bitsOf = [&](const QString &path) {
        struct stat st;
        return ::lstat(toNativePath(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0u;
    };
    if (sealed && (bitsOf(version) & 0222))
        differences << QStringLiteral("the version folder keeps write bits");
    if (bitsKept && read.header.folderMode && (bitsOf(version) | (sealed ? 0222u : 0u)) != (*read.header.folderMode | (sealed ? 0222u : 0u)))
        differences << QStringLiteral("the version folder's bits are not %1").arg(*read.header.folderMode, 4, 8, QLatin1Char('0'));
    std::map<QString, InventoryItem> there;
    for (const InventoryItem &item : actual)
        there.emplace(item.path, item);
    QSet<QString> seen;
    for (const InventoryItem &item : listed) {
        if (seen.contains(item.path)) {
            differences << item.path + QStringLiteral(": listed twice");
            continue;
        }
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !seen.contains(item.path.left(slash)))
            differences << item.path + QStringLiteral(": listed before its folder");
        seen.insert(item.path);
        const auto it = there.find(item.path);
        if (it == there.end()) {
            differences << item.path + QStringLiteral(": missing");
            continue;
        }
        const InventoryItem &is = it->second;
        uint wanted = sealed && item.type != InventoryItemType::Link ? item.mode & ~0222u : item.mode;
        // A folder in a setgid repository bears the set-group-ID bit it got
        // there; the one it is to keep elsewhere is what it records.
        if (item.type == InventoryItemType::Folder)
            wanted |= is.mode & uint(S_ISGID);
        if (is.type != item.type)
            differences << item.path + QStringLiteral(": another kind");
        else if (item.type != InventoryItemType::Folder && (is.size != item.size || is.checksum != item.checksum))
            differences << item.path + QStringLiteral(": other bytes");
        else if (qAbs(is.mtimeNs - item.mtimeNs) > timeLeeway)
            differences << item.path + QStringLiteral(": another time (%1, not %2)").arg(is.mtimeNs).arg(item.mtimeNs);
        else if (bitsKept && item.type != InventoryItemType::Link && is.mode != wanted)
            differences << item.path
                               + QStringLiteral(": bits %1, not %2").arg(is.mode, 4, 8, QLatin1Char('0')).arg(wanted, 4, 8, QLatin1Char('0'));
        else if (item.copyCtimeNs != 0 && is.copyCtimeNs != item.copyCtimeNs)
            differences << item.path + QStringLiteral(": changed since");
    }
    for (const InventoryItem &item : actual) {
        if (!seen.contains(item.path))
            differences << item.path + QStringLiteral(": not listed");
    }
    return differences;
}

// An inventory's facts and items as two runs of one project say them alike:
// times, the computer and the completion left out (empty: there is none).
inline QStringList inventoryWithoutTimes(FileSystem &fs, const QString &version)
{
    QStringList lines;
    const InventoryRead read = readInventory(fs, version, [&](const InventoryItem &item) {
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(QChar::fromLatin1(char(item.type)))
                     .arg(item.size)
                     .arg(item.mode, 4, 8, QLatin1Char('0'))
                     .arg(QString::fromLatin1(item.checksum), item.path);
        return true;
    });
    if (read.state == InventoryState::Missing)
        return {};
    const InventoryHeader &h = read.header;
    lines.prepend(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                      .arg(int(read.state))
                      .arg(h.user, h.comment)
                      .arg(h.partial)
                      .arg(h.sealed)
                      .arg(h.folderMode.value_or(0), 4, 8, QLatin1Char('0'))
                      .arg(h.leftOut.join(QLatin1Char('|'))));
    return lines;
}

// Takes a run's inventory out of its version, as a version made before
// there were any; the version folder keeps its bits.
inline bool removeInventory(const QString &version)
{
    const QByteArray folder = toNativePath(version);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || ::chmod(folder.constData(), st.st_mode | S_IWUSR) != 0)
        return false;
    const bool removed = ::unlink(toNativePath(version + QLatin1Char('/') + QString::fromUtf16(kInventoryName)).constData()) == 0;
    return ::chmod(folder.constData(), st.st_mode & 07777) == 0 && removed;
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
