// SPDX-License-Identifier: GPL-3.0-or-later
// One version as every reader sees it: its folder, marks, facts and
// inventory, and the list of a project's versions.
#include "repository/VersionRecord.h"

#include "foundation/InFlight.h"
#include "foundation/TextHelpers.h"
#include "repository/MarkerText.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionCache.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <vector>

VersionFacts factsFromName(const VersionNameParts &parts)
{
    VersionFacts facts;
    facts.user = parts.user;
    facts.comment = parts.comment;
    facts.partial = parts.partial;
    return facts;
}

QString VersionFolder::shownUser() const
{
    return capitalizeFirst(facts.user);
}

QString VersionFolder::shownComment() const
{
    return facts.comment + markerListSuffix(marker, QDateTime::currentSecsSinceEpoch());
}

QString VersionFolder::dateText() const
{
    return created ? formatDateTime(*created) : QString();
}

namespace {

constexpr int kVersionLooksInFlight = 8;

// The pending marks among a repository folder's files, by key (a key may
// have several: each is judged by its owner).
QHash<QString, QStringList> pendingMarksIn(const QString &folder, const FolderListing &listing)
{
    QHash<QString, QStringList> marks;
    for (const DirEntry &entry : listing.files) {
        if (const QString key = pendingMarkKeyOf(entry.name); !key.isEmpty() && entry.kind == EntryKind::File)
            marks[key] << joinPath(folder, entry.name);
    }
    return marks;
}

// Its owner, marks, date and inventory. keepMarkerText: the marker's text
// stays (what is missing, for a completion); a list does without it.
// folder: the folder's status where the caller looked already (a link's is
// its own: the date is then the folder's it leads to).
void lookAt(FileSystem &fs, VersionFolder &version, const QStringList &pendingMarks, bool keepMarkerText,
            TargetClock *clock, const Result<EntryStatus> *folder = nullptr)
{
    const Result<EntryStatus> own = folder ? *folder : fs.statusAt(version.path);
    const bool looked = own && own->kind != EntryKind::Missing;
    version.owner = looked ? own->owner : kUnknownOwner;
    version.marker = readVersionMarker(fs, version.path, pendingMarks,
                                       looked ? std::optional<uint>(own->owner) : std::nullopt, clock);
    if (!keepMarkerText)
        version.marker.text = QByteArray();
    if (looked && own->kind == EntryKind::Folder) {
        version.created = own->createdSeconds();
    } else if (const Result<qint64> created = fs.createdTime(version.path)) {
        version.created = *created;
    }
    const InventoryRead inventory = readInventoryHeader(fs, version.path);
    if (inventory.state == InventoryState::Missing)
        return;
    // Only the version folder's owner writes its inventory: anyone else's
    // could give the version other facts (a whole one made partial, say).
    if (!markCounts(inventory.owner, version.owner)) {
        version.foreignInventory = ownerName(inventory.owner);
        return;
    }
    version.inventory = inventory.state;
    version.inventoryProblem = inventory.reason;
    if (inventory.state != InventoryState::Whole)
        return;
    version.facts.user = inventory.header.user;
    version.facts.comment = inventory.header.comment;
    version.facts.partial = inventory.header.partial;
    version.facts.inventory = inventory.header;
}

// The status of every version folder, on this thread while each comes from
// the client's memory (a local disk, or the attributes a listing brought
// along: a cached look takes microseconds), in flight for the rest once one
// takes a round trip.
std::vector<std::optional<Result<EntryStatus>>> folderStatuses(FileSystem &fs, const std::vector<VersionFolder> &versions,
                                                                 int inFlight)
{
    constexpr qint64 kRoundTripNs = 200'000;
    std::vector<std::optional<Result<EntryStatus>>> statuses(versions.size());
    size_t done = 0;
    QElapsedTimer timer;
    while (done < versions.size()) {
        timer.start();
        statuses[done] = fs.statusAt(versions[done].path);
        ++done;
        if (timer.nsecsElapsed() > kRoundTripNs)
            break;
    }
    forEachInFlight(versions.size() - done, inFlight, nullptr,
                    [&](size_t k) { statuses[done + k] = fs.statusAt(versions[done + k].path); });
    return statuses;
}

}  // namespace

VersionFolder versionFolderByName(const QString &path)
{
    VersionFolder version;
    version.path = path;
    version.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (const std::optional<VersionNameParts> parts = splitVersionName(version.name)) {
        version.number = versionNumberOf(version.name).value_or(0);
        version.numberText = parts->version;
        version.facts = factsFromName(*parts);
    } else {
        version.numberText = version.name;
    }
    return version;
}

std::vector<VersionFolder> readVersionFolders(FileSystem &fs, const QString &repository, const FolderListing &listing,
                                              VersionCache *cache)
{
    const QHash<QString, QStringList> pendingMarks = pendingMarksIn(repository, listing);
    std::vector<VersionFolder> versions;
    for (const QString &name : versionFolderNames(fs, repository, listing)) {
        if (splitVersionName(name))
            versions.push_back(versionFolderByName(joinPath(repository, name)));
    }
    // Highest number first: the first is the reference version, the latest one.
    std::sort(versions.begin(), versions.end(), [](const VersionFolder &a, const VersionFolder &b) {
        if (a.number != b.number)
            return a.number > b.number;
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    // One look at the file system's clock serves every version, and only
    // where a run of another computer must be judged.
    TargetClock clock(fs, repository);
    // Several looked at at a time: on a share each look is a round trip; more
    // where the client carries many requests at once (a distributed file
    // system, whose every look goes to its servers).
    const int inFlight = std::max(kVersionLooksInFlight, fs.filesInFlight(repository));
    // Everything looked at of one version: its folder's status first, so
    // that what is read inside is at least as new as the status it is kept with.
    const auto look = [&](VersionFolder &version, const Result<EntryStatus> &status) {
        const QStringList marks = pendingMarks.value(pendingMarkKey(version.name));
        lookAt(fs, version, marks, false, &clock, &status);
        if (cache && status)
            cache->keep(version, *status, !marks.isEmpty());
    };
    if (cache)
        cache->load();
    if (!cache || !cache->usable()) {
        forEachInFlight(versions.size(), inFlight, nullptr,
                        [&](size_t i) { look(versions[i], fs.statusAt(versions[i].path)); });
        return versions;
    }
    std::vector<std::optional<Result<EntryStatus>>> statuses = folderStatuses(fs, versions, inFlight);
    std::vector<size_t> afresh;
    for (size_t i = 0; i < versions.size(); ++i) {
        // A pending mark beside it says nothing to its folder's status: such a version is read afresh.
        const bool marked = pendingMarks.contains(pendingMarkKey(versions[i].name));
        if (marked || !*statuses[i] || !cache->fill(versions[i], **statuses[i]))
            afresh.push_back(i);
    }
    forEachInFlight(afresh.size(), inFlight, nullptr,
                    [&](size_t k) { look(versions[afresh[k]], *statuses[afresh[k]]); });
    cache->save();
    return versions;
}

VersionFolder readVersionFolder(FileSystem &fs, const QString &versionPath)
{
    VersionFolder version = versionFolderByName(versionPath);
    lookAt(fs, version, findPendingMarks(fs, versionPath), true, nullptr);
    return version;
}

MissingCopies MissingCopies::of(FileSystem &fs, const VersionFolder &version)
{
    MissingCopies missing;
    if (!version.incomplete())
        return missing;
    // A version marked only beside it (killed before its marker) is empty.
    const Result<QByteArray> text = fs.readFile(joinPath(version.path, QString::fromUtf16(kIncompleteMarkerName)));
    if (text)
        missing.m_paths = pathsMissingFromMarker(QString::fromUtf8(*text));
    return missing;
}

bool inventoryCounts(const VersionFolder &version)
{
    return version.inventory == InventoryState::Whole && version.foreignInventory.isEmpty();
}

QHash<QString, uint> recordedModes(FileSystem &fs, const VersionFolder &version, const QSet<QString> &paths)
{
    QHash<QString, uint> modes;
    if (!inventoryCounts(version) || paths.isEmpty())
        return modes;
    const InventoryRead read = readInventory(fs, version.path, [&](const InventoryItem &item) {
        if (paths.contains(item.path))
            modes.insert(item.path, item.mode);
        return true;
    });
    // What a damaged one says is not taken.
    if (read.state != InventoryState::Whole)
        modes.clear();
    return modes;
}

std::optional<uint> recordedModeOf(FileSystem &fs, const VersionFolder &version, const QString &relative)
{
    std::optional<uint> mode;
    if (!inventoryCounts(version))
        return mode;
    (void)readInventory(fs, version.path, [&](const InventoryItem &item) {
        if (item.path != relative)
            return true;
        mode = item.mode;
        return false;
    });
    return mode;
}

QStringList inventoryFactTexts(const VersionFolder &version)
{
    QStringList lines;
    if (!version.foreignInventory.isEmpty()) {
        lines << RepositoryTexts::foreignInventory().arg(version.foreignInventory)
              << RepositoryTexts::inventoryFactsFromName();
        return lines;
    }
    switch (version.inventory) {
    case InventoryState::Missing: return lines;
    case InventoryState::Damaged:
        lines << RepositoryTexts::inventoryDamaged() + QStringLiteral(": ") + version.inventoryProblem
              << RepositoryTexts::inventoryFactsFromName();
        return lines;
    case InventoryState::Unsupported:
    case InventoryState::Unreadable:
        lines << version.inventoryProblem << RepositoryTexts::inventoryFactsFromName();
        return lines;
    case InventoryState::Whole: break;
    }
    if (!version.facts.inventory)
        return lines;
    const InventoryHeader &h = *version.facts.inventory;
    const auto shown = [](const QString &text) { return shownName(text, 400); };
    lines << RepositoryTexts::inventoryFactUser().arg(shown(h.user), shown(h.login), shown(h.host));
    if (!h.comment.isEmpty())
        lines << RepositoryTexts::inventoryFactComment().arg(shown(h.comment));
    if (h.partial)
        lines << RepositoryTexts::inventoryFactPartial();
    lines << RepositoryTexts::inventoryFactTimes().arg(formatDateTime(h.startedNs / 1'000'000'000),
                                                       formatDateTime(h.endedNs / 1'000'000'000), shown(h.program));
    return lines;
}

std::vector<VersionFolder> versionsDownToBase(const std::vector<VersionFolder> &newestFirst)
{
    std::vector<VersionFolder> versions;
    for (const VersionFolder &version : newestFirst) {
        versions.push_back(version);
        if (!version.partial() && !version.incomplete())
            break;
    }
    return versions;
}

bool isIncompleteVersion(FileSystem &fs, const QString &versionPath)
{
    return readVersionMarker(fs, versionPath, findPendingMarks(fs, versionPath)).state != MarkerState::None;
}
