// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inventories for the tests' versions: what a run would list of a version
// as it lies on the disk (its own files left out), written with the
// inventory's writer, and read back as lines for comparing.
#include "foundation/Checksum.h"
#include "foundation/FileSystem.h"
#include "foundation/NativePath.h"
#include "repository/Inventory.h"
#include "repository/VersionRecord.h"

#include <QString>
#include <QStringList>

#include <sys/stat.h>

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
