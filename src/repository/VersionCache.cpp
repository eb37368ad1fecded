// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionCache.h"

#include "foundation/Checksum.h"
#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QIODevice>

#include <algorithm>
#include <vector>

struct VersionCache::Entry {
    EntryStatus status;  // the folder's, looked at before what was read of it
    qint64 created = 0;
    InventoryState inventory = InventoryState::Missing;  // Missing or Whole
    InventoryHeader header;                              // where Whole
};

namespace {

constexpr quint32 kMagic = 0x41424c56;  // "ABLV"
constexpr quint32 kFormat = 2;  // 2: the version folder's bits and the seal
constexpr quint32 kMaxEntries = 1'000'000;
constexpr char kFilePrefix[] = "versions-";

// Every field of the header goes into the file and comes back: a field added
// to InventoryHeader stops the build here until it is written and read too
// (else a version from the cache would lack it).
void writeHeader(QDataStream &out, const InventoryHeader &h)
{
    const auto &[login, user, host, comment, partial, excludeUnderscore, leftOut, startedNs, endedNs, program,
                 folderMode, sealed, completed] = h;
    out << login << user << host << comment << partial << excludeUnderscore << leftOut << startedNs << endedNs
        << program << folderMode.has_value() << folderMode.value_or(0) << sealed << completed.has_value();
    if (completed) {
        const auto &[atNs, byUser, byHost] = *completed;
        out << atNs << byUser << byHost;
    }
}

void readHeader(QDataStream &in, InventoryHeader &h)
{
    auto &[login, user, host, comment, partial, excludeUnderscore, leftOut, startedNs, endedNs, program, folderMode,
           sealed, completed] = h;
    bool hasFolderMode = false;
    uint mode = 0;
    bool wasCompleted = false;
    in >> login >> user >> host >> comment >> partial >> excludeUnderscore >> leftOut >> startedNs >> endedNs >>
        program >> hasFolderMode >> mode >> sealed >> wasCompleted;
    folderMode = hasFolderMode ? std::optional<uint>(mode) : std::nullopt;
    if (wasCompleted) {
        InventoryCompletion c;
        auto &[atNs, byUser, byHost] = c;
        in >> atNs >> byUser >> byHost;
        completed = std::move(c);
    }
}

void writeStatus(QDataStream &out, const EntryStatus &s)
{
    const auto &[kind, owner, mode, device, inode, links, size, modifiedNs, changedNs, createdNs] = s;
    out << qint32(kind) << quint32(owner) << quint32(mode) << device << inode << links << size << modifiedNs
        << changedNs << createdNs.has_value() << createdNs.value_or(0);
}

void readStatus(QDataStream &in, EntryStatus &s)
{
    auto &[kind, owner, mode, device, inode, links, size, modifiedNs, changedNs, createdNs] = s;
    qint32 kindValue = 0;
    quint32 ownerValue = 0, modeValue = 0;
    bool hasCreated = false;
    qint64 created = 0;
    in >> kindValue >> ownerValue >> modeValue >> device >> inode >> links >> size >> modifiedNs >> changedNs >>
        hasCreated >> created;
    kind = EntryKind::Folder;  // only folders are kept
    owner = ownerValue;
    mode = modeValue;
    createdNs = hasCreated ? std::optional<qint64>(created) : std::nullopt;
    if (kindValue != qint32(EntryKind::Folder))
        in.setStatus(QDataStream::ReadCorruptData);
}

// What the file says of itself: whose, where and for which repository.
struct FileHeader {
    quint32 magic = 0;
    quint32 format = 0;
    quint32 owner = 0;
    QString host;
    QString repository;
};

// The whole file's bytes: its content, then the checksum of it.
QByteArray fileBytes(const FileHeader &header, const QHash<QString, std::shared_ptr<const VersionCache::Entry>> &all)
{
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << header.magic << header.format << header.owner << header.host << header.repository
            << quint32(all.size());
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const VersionCache::Entry &e = *it.value();
            out << it.key();
            writeStatus(out, e.status);
            out << e.created << qint32(e.inventory);
            if (e.inventory == InventoryState::Whole)
                writeHeader(out, e.header);
        }
    }
    return body + Checksum::of(body);
}

// Who made the file and why, as the entries' order does not matter, compared whole.
bool sameHeader(const FileHeader &a, const FileHeader &b)
{
    return a.magic == b.magic && a.format == b.format && a.owner == b.owner && a.host == b.host
           && a.repository == b.repository;
}

FileHeader ownHeader(const QString &repository)
{
    return FileHeader{kMagic, kFormat, currentUserId(), hostName(), repository};
}

// nullopt: damaged, another format, or another's.
std::optional<QHash<QString, std::shared_ptr<const VersionCache::Entry>>> parseFile(const QByteArray &bytes,
                                                                                     const FileHeader &expected)
{
    if (bytes.size() <= Checksum::kHexLength)
        return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - Checksum::kHexLength);
    if (Checksum::of(body) != bytes.right(Checksum::kHexLength))
        return std::nullopt;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    FileHeader header;
    quint32 count = 0;
    in >> header.magic >> header.format;
    if (in.status() != QDataStream::Ok || header.magic != kMagic || header.format != kFormat)
        return std::nullopt;
    in >> header.owner >> header.host >> header.repository >> count;
    if (in.status() != QDataStream::Ok || !sameHeader(header, expected) || count > kMaxEntries)
        return std::nullopt;
    QHash<QString, std::shared_ptr<const VersionCache::Entry>> entries;
    entries.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        auto e = std::make_shared<VersionCache::Entry>();
        QString name;
        qint32 inventory = 0;
        in >> name;
        readStatus(in, e->status);
        in >> e->created >> inventory;
        if (inventory == qint32(InventoryState::Whole)) {
            e->inventory = InventoryState::Whole;
            readHeader(in, e->header);
        } else if (inventory != qint32(InventoryState::Missing)) {
            return std::nullopt;
        }
        if (in.status() != QDataStream::Ok || name.isEmpty() || entries.contains(name))
            return std::nullopt;
        entries.insert(name, std::move(e));
    }
    if (!in.atEnd())
        return std::nullopt;
    return entries;
}

// This user's, of that kind (a link is never followed), and none of the
// permission bits in others set.
bool isOwnAndClosed(const Result<EntryStatus> &status, EntryKind kind, uint others)
{
    return status && status->kind == kind && status->owner == currentUserId() && (status->mode & others) == 0;
}

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

}  // namespace

QString VersionCache::defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return trimTrailingSeparators(base) + QStringLiteral("/ablagor");
}

VersionCache::VersionCache(FileSystem &fs, QString repository, QString folder, std::function<qint64()> now)
    : m_fs(fs), m_repository(std::move(repository)), m_folder(std::move(folder)),
      m_now(now ? std::move(now) : std::function<qint64()>(nowNs))
{
}

QString VersionCache::filePath() const
{
    // One file per computer and repository (a home folder may be shared by several computers).
    const QByteArray key = toNativePath(hostName()) + '\n' + toNativePath(m_repository);
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return joinPath(m_folder, QString::fromLatin1(kFilePrefix) + QString::fromLatin1(digest));
}

bool VersionCache::folderIsPrivate()
{
    // Nobody else may enter it: its files name the versions and comments of
    // repositories that others may not read, and what they say decides what
    // a list shows.
    return isOwnAndClosed(m_fs.statusAt(m_folder), EntryKind::Folder, 077u);
}

void VersionCache::load()
{
    m_usable = !m_folder.isEmpty() && m_fs.changeTimesTellChanges(m_repository);
    if (!m_usable)
        return;
    const QString path = filePath();
    const Result<EntryStatus> file = m_fs.statusAt(path);
    m_fileFound = file && file->kind != EntryKind::Missing;
    if (!isOwnAndClosed(file, EntryKind::File, 022u) || file->size > kMaxFileBytes || !folderIsPrivate())
        return;
    const Result<QByteArray> bytes = m_fs.readFile(path);
    if (!bytes)
        return;
    if (std::optional<QHash<QString, std::shared_ptr<const Entry>>> entries = parseFile(*bytes, ownHeader(m_repository))) {
        m_entries = std::move(*entries);
        m_loaded = true;
    }
}

bool VersionCache::fill(VersionFolder &version, const EntryStatus &status) const
{
    if (!m_usable)
        return false;
    const auto it = m_entries.constFind(version.name);
    if (it == m_entries.cend() || !(it.value()->status == status))
        return false;
    const Entry &e = *it.value();
    // What lookAt gives a whole version; a field added to VersionFolder stops
    // the build here until the cache keeps it too.
    auto &[number, numberText, name, path, owner, created, marker, facts, inventory, inventoryProblem,
           foreignInventory] = version;
    (void)number, (void)numberText, (void)name, (void)path;
    owner = status.owner;
    created = e.created;
    marker = VersionMarker();
    inventory = e.inventory;
    inventoryProblem.clear();
    foreignInventory.clear();
    if (e.inventory == InventoryState::Whole) {
        facts.user = e.header.user;
        facts.comment = e.header.comment;
        facts.partial = e.header.partial;
        facts.inventory = e.header;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_used.insert(version.name);
    return true;
}

void VersionCache::keep(const VersionFolder &version, const EntryStatus &status, bool pendingMarks)
{
    if (!m_usable || pendingMarks || status.kind != EntryKind::Folder || status.inode == 0 || status.changedNs == 0)
        return;
    // Only what every later list would read the same way: a whole version,
    // every look answered, nothing of another user's in it.
    const VersionMarker &marker = version.marker;
    if (marker.state != MarkerState::None || marker.lookFailed || !marker.foreignOwners.isEmpty() || !version.created
        || !version.foreignInventory.isEmpty()
        || (version.inventory != InventoryState::Missing && version.inventory != InventoryState::Whole)
        || (version.inventory == InventoryState::Whole && !version.facts.inventory))
        return;
    // A change within the step of the file system's times would leave the
    // change time as it is: only a folder that has been still for a moment.
    if (m_now() - status.changedNs < kSettledNs)
        return;
    auto e = std::make_shared<Entry>();
    e->status = status;
    e->created = *version.created;
    e->inventory = version.inventory;
    if (version.inventory == InventoryState::Whole)
        e->header = *version.facts.inventory;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.insert(version.name, std::move(e));
    m_changed = true;
}

void VersionCache::save()
{
    if (!m_usable)
        return;
    QHash<QString, std::shared_ptr<const Entry>> all;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changed && m_used.size() == m_entries.size())
            return;
        for (const QString &name : std::as_const(m_used))
            all.insert(name, m_entries.value(name));
        for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it)
            all.insert(it.key(), it.value());
    }
    // Its folders: the ones above as anything is made, the last one private.
    if (m_fs.kindOf(m_folder, false) == EntryKind::Missing) {
        QStringList missing;
        for (QString above = m_folder.section(QLatin1Char('/'), 0, -2); !above.isEmpty() && !m_fs.folderExists(above);
             above = above.section(QLatin1Char('/'), 0, -2))
            missing.prepend(above);
        for (const QString &folder : std::as_const(missing))
            (void)m_fs.makeFolder(folder);
        (void)m_fs.makePrivateFolder(m_folder);
    }
    if (!folderIsPrivate())
        return;
    const QString path = filePath();
    const QString temporary = joinPath(m_folder, temporaryNameFor(getLastPathPart(path)));
    if (!m_fs.writeFile(temporary, fileBytes(ownHeader(m_repository), all))
        || !m_fs.renameFile(temporary, path)) {
        (void)m_fs.removeFile(temporary);
        return;
    }
    if (m_fileFound)
        return;
    // A new file: the oldest beyond the bound go.
    const Result<FolderListing> listing = m_fs.listFolder(m_folder);
    if (!listing)
        return;
    // The file just written stays, whatever second the others bear: it is
    // left out of the choice, which keeps the newest of the rest beside it.
    std::vector<const DirEntry *> others;
    for (const DirEntry &entry : listing->files) {
        if (entry.kind == EntryKind::File && entry.name.startsWith(QLatin1String(kFilePrefix))
            && joinPath(m_folder, entry.name) != path)
            others.push_back(&entry);
    }
    const size_t keep = size_t(kMaxCacheFiles) - 1;
    if (others.size() <= keep)
        return;
    std::sort(others.begin(), others.end(), [](const DirEntry *a, const DirEntry *b) { return a->mtime < b->mtime; });
    for (size_t i = 0; i + keep < others.size(); ++i)
        (void)m_fs.removeFile(joinPath(m_folder, others[i]->name));
}
