// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/RepositoryScan.h"

#include "foundation/InFlight.h"
#include "foundation/NameOrder.h"
#include "foundation/TextHelpers.h"
#include "repository/ChangedDate.h"
#include "repository/FileComparison.h"
#include "repository/RepositoryTexts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

bool isFileKind(EntryKind kind)
{
    return kind == EntryKind::File || kind == EntryKind::Symlink;
}

}  // namespace

std::vector<std::optional<DirEntry>> lookAtAll(FileSystem &fs, const std::vector<QString> &paths,
                                               const ScanControl &control)
{
    std::vector<std::optional<DirEntry>> entries(paths.size());
    forEachInFlight(paths.size(), control.inFlight, control.stop, [&](size_t i) {
        Result<DirEntry> entry = fs.entryAt(paths[i]);
        if (entry)
            entries[i] = std::move(*entry);
    });
    return entries;
}

FileHistory readFileHistory(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &relative,
                            const ScanControl &control)
{
    FileHistory history;
    // The program's own files have no history: they are no project file's copies.
    if (isBookkeepingPath(relative))
        return history;
    std::vector<QString> paths;
    paths.reserve(versions.size());
    for (const VersionFolder &v : versions)
        paths.push_back(joinPath(v.path, relative));
    const std::vector<std::optional<DirEntry>> entries = lookAtAll(fs, paths, control);
    if (control.stopped()) {
        history.finished = false;
        return history;
    }
    // The folders above the file, in the versions that hold it: a link
    // among them leads out of the version.
    const QStringList parts = relative.split(QLatin1Char('/'));
    std::vector<QString> parents;
    std::vector<size_t> parentOf;
    for (size_t v = 0; v < entries.size(); ++v) {
        if (!entries[v] || !isFileKind(entries[v]->kind))
            continue;
        QString folder = versions[v].path;
        for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
            folder += QLatin1Char('/') + parts[p];
            parents.push_back(folder);
            parentOf.push_back(v);
        }
    }
    std::vector<char> outside(entries.size(), 0);
    const std::vector<std::optional<DirEntry>> parentEntries = lookAtAll(fs, parents, control);
    for (size_t k = 0; k < parents.size(); ++k) {
        if (!parentEntries[k] || parentEntries[k]->kind != EntryKind::Folder)
            outside[parentOf[k]] = 1;
    }
    for (size_t v = 0; v < entries.size(); ++v) {
        if (!entries[v]) {
            history.unreadable.push_back(int(v));
            continue;
        }
        if (!isFileKind(entries[v]->kind) || outside[v])
            continue;
        if (versions[v].incomplete() && MissingCopies::of(fs, versions[v]).contains(relative))
            continue;
        history.copies.push_back({int(v), entries[v]->size, entries[v]->mtime, entries[v]->kind == EntryKind::Symlink});
    }
    history.finished = !control.stopped();
    return history;
}

std::vector<UnchangedRun> unchangedRuns(const std::vector<HistoryCopy> &copies)
{
    std::vector<UnchangedRun> runs;
    for (int i = 0; i < int(copies.size()); ++i) {
        if (!runs.empty()) {
            const HistoryCopy &newest = copies[size_t(runs.back().first)];
            const HistoryCopy &copy = copies[size_t(i)];
            if (copy.isLink == newest.isLink && !isCopyChanged(copy.size, copy.mtime, newest.size, newest.mtime)) {
                runs.back().last = i;
                continue;
            }
        }
        runs.push_back({i, i});
    }
    return runs;
}

QString unchangedRunText(const QString &oldestNumber, const QString &newestNumber)
{
    return RepositoryTexts::unchangedRun().arg(oldestNumber, newestNumber);
}

QString describeTwoCopies(FileSystem &fs, const QString &olderFile, const QString &olderNumber,
                          const QString &newerFile, const QString &newerNumber,
                          const std::function<void(const QString &)> &reportError)
{
    const CompareResult same = compareFiles(fs, olderFile, newerFile);
    if (same == CompareResult::Equal)
        return RepositoryTexts::copiesEqual().arg(olderNumber, newerNumber);
    if (same == CompareResult::Error && reportError)
        reportError(compareErrorText(olderFile, newerFile));
    QString text = RepositoryTexts::copiesDiffer().arg(olderNumber, newerNumber);
    const qint64 older = fs.fileSize(olderFile).value_or(0);
    const qint64 newer = fs.fileSize(newerFile).value_or(0);
    if (newer == older)
        text += RepositoryTexts::copiesSameSize().arg(formatSize(newer));
    else
        text += RepositoryTexts::copySizeDiffers().arg(
            newerNumber, formatSize(newer), formatSize(newer > older ? newer - older : older - newer),
            newer > older ? RepositoryTexts::larger() : RepositoryTexts::smaller(), olderNumber);
    const qint64 olderTime = fs.modifiedTime(olderFile).value_or(0);
    const qint64 newerTime = fs.modifiedTime(newerFile).value_or(0);
    if (newerTime != olderTime)
        text += RepositoryTexts::copyTimeDiffers().arg(
            formatDuration(newerTime > olderTime ? newerTime - olderTime : olderTime - newerTime),
            newerTime > olderTime ? RepositoryTexts::newer() : RepositoryTexts::older(), olderNumber);
    return text;
}

namespace {

QStringView nameOf(const QString &path)
{
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// One walk over several versions: what is still to read, by version (a
// folder to list, or its inventory), and what the read ones kept. Workers
// take the newest version's tasks first, so the versions come out nearly in
// order and few wait to be handed over; none is read more than versionsAhead
// beyond the one handed over next.
class Walk {
public:
    Walk(FileSystem &fs, const std::vector<VersionFolder> &versions, const std::vector<int> &which,
         const WalkOptions &options, const ScanControl &control)
        : m_fs(fs), m_versions(versions), m_which(which), m_options(options), m_control(control),
          m_queues(which.size()), m_pending(which.size(), 1), m_results(which.size()), m_missing(which.size())
    {
        for (size_t slot = 0; slot < which.size(); ++slot) {
            const VersionFolder &version = versions[size_t(which[slot])];
            m_queues[slot].push_back({QString(), options.readInventories && readsFromInventory(version)});
            m_results[slot].version = which[slot];
            m_missing[slot] = MissingCopies::of(fs, version);
        }
        m_queued = which.size();
        const size_t threads = std::min(size_t(std::max(1, control.inFlight)), std::max<size_t>(1, which.size()));
        for (size_t t = 0; t < threads; ++t)
            m_workers.emplace_back([this] { work(); });
    }

    ~Walk()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandon = true;
        }
        m_work.notify_all();
        m_workers.clear();  // joins them
    }

    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // The version of the slot once it is wholly read; nullopt after a stop
    // (then nothing more is handed over, read or not). Slots in their order.
    std::optional<ListedVersion> take(size_t slot)
    {
        std::optional<ListedVersion> listed;
        {
            std::unique_lock lock(m_mutex);
            while (m_pending[slot] > 0 && !m_control.stopped())
                m_versionDone.wait_for(lock, std::chrono::milliseconds(50));
            if (m_pending[slot] > 0 || m_control.stopped())
                return listed;
            listed = std::move(m_results[slot]);
            // The next ones may be read while this one is handled.
            m_next = slot + 1;
        }
        m_work.notify_all();
        return listed;
    }

private:
    struct Queued {
        QString folder;          // relative to the version ("" for its top)
        bool inventory = false;  // read the version's inventory instead
    };
    struct Task {
        size_t slot = 0;
        Queued what;
    };

    bool mayRead(size_t slot) const
    {
        return m_options.versionsAhead <= 0 || slot <= m_next + size_t(m_options.versionsAhead);
    }

    bool takeTask(Task *task)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_abandon || m_control.stopped())
                return false;
            if (m_queued > 0) {
                while (m_queues[m_lowest].empty())
                    ++m_lowest;
                if (mayRead(m_lowest)) {
                    task->slot = m_lowest;
                    task->what = std::move(m_queues[m_lowest].front());
                    m_queues[m_lowest].pop_front();
                    --m_queued;
                    ++m_running;
                    return true;
                }
                // Too far ahead: the handover moves on, or a listing queues nearer folders.
            } else if (m_running == 0) {
                return false;  // nothing queued, and no task that could queue more
            }
            m_work.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    void work()
    {
        Task task;
        while (takeTask(&task)) {
            if (task.what.inventory)
                readInventoryOf(task.slot);
            else
                list(task.slot, task.what.folder);
        }
    }

    // One read instead of a listing per folder, the files kept as a listing
    // keeps them. An inventory that is not whole when read to its end
    // (damaged, gone, of another owner now) gives nothing: the version's
    // folders are listed after all.
    void readInventoryOf(size_t slot)
    {
        const VersionFolder &version = m_versions[size_t(m_which[slot])];
        const std::function<bool(QStringView)> &keep = m_options.keepFromInventory;
        std::vector<ListedFile> kept;
        const InventoryRead read = readInventory(m_fs, version.path, [&](const InventoryItem &item) {
            if (m_control.stopped())
                return false;
            if (item.type == InventoryItemType::Folder || (keep && !keep(nameOf(item.path)))
                || isBookkeepingPath(item.path))
                return true;
            kept.push_back(
                {item.path, item.size, inventorySeconds(item.mtimeNs), item.type == InventoryItemType::Link});
            return true;
        });
        if (read.state == InventoryState::Whole && !read.stopped && markCounts(read.owner, version.owner))
            done(slot, std::move(kept), {}, false, true);
        else
            done(slot, {}, {QString()}, false, false);
    }

    void list(size_t slot, const QString &folder)
    {
        const VersionFolder &version = m_versions[size_t(m_which[slot])];
        const QString full = folder.isEmpty() ? version.path : joinPath(version.path, folder);
        Result<FolderNames> names = m_fs.listFolderNames(full);
        std::vector<ListedFile> kept;
        std::vector<QString> subfolders;
        if (names) {
            const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
            const MissingCopies &missing = m_missing[slot];
            const bool top = folder.isEmpty();
            for (QString &name : names->files) {
                if (isBookkeepingName(name, top))
                    continue;
                if (m_options.keepFile && !m_options.keepFile(name))
                    continue;
                ListedFile file;
                file.path = prefix + name;
                if (missing.contains(file.path))
                    continue;
                if (m_options.lookAtKept) {
                    const Result<DirEntry> entry = m_fs.entryAt(joinPath(full, name));
                    if (!entry || !isFileKind(entry->kind))
                        continue;
                    file.size = entry->size;
                    file.mtime = entry->mtime;
                    file.isLink = entry->kind == EntryKind::Symlink;
                }
                kept.push_back(std::move(file));
            }
            subfolders.reserve(names->folders.size());
            for (QString &name : names->folders) {
                if (!isBookkeepingName(name, top))
                    subfolders.push_back(prefix + name);
            }
        }
        done(slot, std::move(kept), std::move(subfolders), !names, false);
    }

    // A task of the slot is done: what it kept, and the folders it found to list.
    void done(size_t slot, std::vector<ListedFile> &&kept, std::vector<QString> &&subfolders, bool unreadable,
              bool fromInventory)
    {
        std::lock_guard lock(m_mutex);
        ListedVersion &result = m_results[slot];
        if (unreadable)
            ++result.unreadableFolders;
        result.fromInventory = result.fromInventory || fromInventory;
        if (result.files.empty())
            result.files = std::move(kept);
        else
            std::move(kept.begin(), kept.end(), std::back_inserter(result.files));
        for (QString &sub : subfolders)
            m_queues[slot].push_back({std::move(sub), false});
        m_queued += subfolders.size();
        m_pending[slot] += int(subfolders.size()) - 1;
        m_lowest = std::min(m_lowest, slot);
        --m_running;
        if (!subfolders.empty() || m_running == 0)
            m_work.notify_all();
        if (m_pending[slot] == 0)
            m_versionDone.notify_all();
    }

    FileSystem &m_fs;
    const std::vector<VersionFolder> &m_versions;
    const std::vector<int> &m_which;
    const WalkOptions &m_options;
    const ScanControl &m_control;

    std::mutex m_mutex;
    std::condition_variable m_work;            // tasks queued, the handover moved on, or the walk ends
    std::condition_variable m_versionDone;     // a version's last task done
    std::vector<std::deque<Queued>> m_queues;  // by slot: what is still to read
    std::vector<int> m_pending;                // by slot: tasks queued or running
    std::vector<ListedVersion> m_results;      // by slot
    std::vector<MissingCopies> m_missing;      // by slot: not saved, from the marker (read-only once built)
    size_t m_queued = 0;
    size_t m_lowest = 0;  // no slot below it has queued tasks
    size_t m_next = 0;    // the slot handed over next
    int m_running = 0;    // tasks being done
    bool m_abandon = false;
    std::vector<std::jthread> m_workers;  // last: they go first
};

}  // namespace

bool readsFromInventory(const VersionFolder &version)
{
    return version.inventory == InventoryState::Whole && !version.incomplete();
}

bool walkVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const std::vector<int> &which,
                  const WalkOptions &options, const ScanControl &control,
                  const std::function<void(ListedVersion &&)> &versionRead)
{
    if (which.empty())
        return !control.stopped();
    Walk walk(fs, versions, which, options, control);
    for (size_t slot = 0; slot < which.size(); ++slot) {
        std::optional<ListedVersion> listed = walk.take(slot);
        if (!listed)
            return false;
        versionRead(std::move(*listed));
    }
    return !control.stopped();
}

namespace {

// What the index counts for a path it keeps: the text, the string, its
// place in the list and in the hash.
qint64 pathBytes(const QString &path)
{
    return 96 + 2 * qint64(path.size());
}

}  // namespace

VersionIndex::VersionIndex(std::vector<VersionFolder> versions, qint64 budgetBytes)
    : m_versions(std::move(versions)), m_read(m_versions.size(), 0), m_files(m_versions.size()),
      m_unreadable(m_versions.size(), 0), m_budget(budgetBytes)
{
}

std::vector<int> VersionIndex::unread() const
{
    std::vector<int> list;
    for (int v = 0; v < versionCount(); ++v) {
        if (!m_read[size_t(v)])
            list.push_back(v);
    }
    return list;
}

bool VersionIndex::add(ListedVersion &listed)
{
    if (listed.fromInventory)
        return false;
    const size_t v = size_t(listed.version);
    qint64 cost = qint64(listed.files.size()) * qint64(sizeof(int));
    if (m_bytes + cost > m_budget)
        return false;
    // Taken in at once, and given back should the new paths not fit.
    const size_t known = m_paths.size();
    std::vector<int> ids;
    ids.reserve(listed.files.size());
    for (const ListedFile &file : listed.files) {
        auto it = m_ids.constFind(file.path);
        if (it == m_ids.cend()) {
            it = m_ids.insert(file.path, int(m_paths.size()));
            m_paths.push_back(file.path);
            cost += pathBytes(file.path);
        }
        ids.push_back(*it);
    }
    if (m_bytes + cost > m_budget) {
        for (size_t id = known; id < m_paths.size(); ++id)
            m_ids.remove(m_paths[id]);
        m_paths.resize(known);
        return false;
    }
    m_bytes += cost;
    m_files[v] = std::move(ids);
    m_unreadable[v] = listed.unreadableFolders;
    m_read[v] = 1;
    return true;
}

namespace {

// Who reads the versions that have an inventory to read.
enum class InventoryReader {
    Walk,     // the walk, as it reads the others; their files chosen by name
    Visitor,  // the visit itself, when its turn comes
};

// Goes through every version in order, newest first: each the index holds at
// once, each other as soon as it is read, while the next are read. visit
// gets the version and, for one the index does not hold, what was read of it
// (the index keeps what it can of the listed ones); null where the index
// holds it, and for a version with an inventory that is the visitor's to read.
// False when stopped.
bool visitVersionsInOrder(FileSystem &fs, VersionIndex &index, const ScanControl &control, InventoryReader reader,
                          std::function<bool(QStringView)> keepFromInventory,
                          const std::function<void(int version, ListedVersion *read)> &visit)
{
    const int count = index.versionCount();
    std::vector<int> toRead;
    std::vector<int> slotOf(size_t(count), -1);
    for (const int v : index.unread()) {
        if (reader == InventoryReader::Visitor && readsFromInventory(index.versions()[size_t(v)]))
            continue;
        slotOf[size_t(v)] = int(toRead.size());
        toRead.push_back(v);
    }
    WalkOptions options;
    options.readInventories = reader == InventoryReader::Walk;
    options.keepFromInventory = std::move(keepFromInventory);
    std::optional<Walk> walk;
    if (!toRead.empty())
        walk.emplace(fs, index.versions(), toRead, options, control);
    for (int v = 0; v < count; ++v) {
        if (control.stopped())
            return false;
        if (slotOf[size_t(v)] < 0) {
            visit(v, nullptr);
            continue;
        }
        std::optional<ListedVersion> listed = walk->take(size_t(slotOf[size_t(v)]));
        if (!listed)
            return false;
        if (index.add(*listed))
            visit(v, nullptr);
        else
            visit(v, &*listed);
    }
    return !control.stopped();
}

}  // namespace

NamePattern::NamePattern(const QString &pattern)
    : m_pattern(pattern.toCaseFolded()),
      m_wildcard(pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')))
{
}

bool NamePattern::matches(QStringView name) const
{
    if (m_pattern.isEmpty())
        return false;
    if (!m_wildcard)
        return name.contains(m_pattern, Qt::CaseInsensitive);
    return matchWildcard(name);
}

bool NamePattern::matchWildcard(QStringView name) const
{
    const QString folded = name.toString().toCaseFolded();
    const QStringView p(m_pattern);
    const QStringView s(folded);
    // The usual greedy match with one backtrack point: the last "*".
    qsizetype pi = 0, si = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            starP = pi++;
            starS = si;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

namespace {

// Size and time of the copies found in one version, looked at in flight.
std::vector<FoundCopy> lookAtCopies(FileSystem &fs, const VersionFolder &version, int v,
                                    const std::vector<QString> &relatives, const ScanControl &control)
{
    std::vector<QString> paths;
    paths.reserve(relatives.size());
    for (const QString &relative : relatives)
        paths.push_back(joinPath(version.path, relative));
    const std::vector<std::optional<DirEntry>> entries = lookAtAll(fs, paths, control);
    std::vector<FoundCopy> copies;
    for (size_t i = 0; i < relatives.size(); ++i) {
        if (entries[i] && isFileKind(entries[i]->kind))
            copies.push_back({relatives[i], v, entries[i]->size, entries[i]->mtime});
    }
    return copies;
}

// The copies of a version whose files came with their size and time.
std::vector<FoundCopy> copiesOf(ListedVersion &&listed)
{
    std::vector<FoundCopy> copies;
    copies.reserve(listed.files.size());
    for (ListedFile &file : listed.files)
        copies.push_back({std::move(file.path), listed.version, file.size, file.mtime});
    return copies;
}

}  // namespace

bool searchVersions(FileSystem &fs, VersionIndex &index, const NamePattern &pattern, const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    // Each path the index holds is matched once, however many versions hold it.
    std::vector<signed char> matched;
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    const auto keep = [&pattern](QStringView name) { return pattern.matches(name); };
    return visitVersionsInOrder(fs, index, control, InventoryReader::Walk, keep, [&](int v, ListedVersion *read) {
        const VersionFolder &version = index.versions()[size_t(v)];
        std::vector<FoundCopy> copies;
        if (read && read->fromInventory) {
            copies = copiesOf(std::move(*read));
        } else if (read) {
            // Listed, but beyond what the index keeps.
            std::vector<QString> hits;
            for (ListedFile &file : read->files) {
                if (keep(nameOf(file.path)))
                    hits.push_back(std::move(file.path));
            }
            progress.unreadableFolders += read->unreadableFolders;
            copies = lookAtCopies(fs, version, v, hits, control);
        } else {
            if (matched.size() < size_t(index.pathCount()))
                matched.resize(size_t(index.pathCount()), -1);
            std::vector<QString> hits;
            for (const int id : index.filesOf(v)) {
                signed char &m = matched[size_t(id)];
                if (m < 0)
                    m = keep(nameOf(index.path(id))) ? 1 : 0;
                if (m)
                    hits.push_back(index.path(id));
            }
            progress.unreadableFolders += index.unreadableFolders(v);
            copies = lookAtCopies(fs, version, v, hits, control);
        }
        ++progress.versionsRead;
        found(std::move(copies), progress);
    });
}

bool findInVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const NamePattern &pattern,
                    const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    std::vector<int> all(versions.size());
    for (size_t v = 0; v < versions.size(); ++v)
        all[v] = int(v);
    WalkOptions options;
    options.keepFile = [&pattern](QStringView name) { return pattern.matches(name); };
    options.lookAtKept = true;
    options.readInventories = true;
    options.keepFromInventory = options.keepFile;
    SearchProgress progress;
    progress.versionsTotal = int(versions.size());
    return walkVersions(fs, versions, all, options, control, [&](ListedVersion &&listed) {
        ++progress.versionsRead;
        progress.unreadableFolders += listed.unreadableFolders;
        found(copiesOf(std::move(listed)), progress);
    });
}

namespace {

// The project looked at in batches of this many paths while an inventory streams.
constexpr size_t kProjectLooksAtOnce = 4096;

// Which of the paths (relative to the project) the project lacks. A path
// that cannot be looked at is not known to be gone.
std::vector<char> goneFromProject(FileSystem &fs, const QString &projectPath, const std::vector<QString> &relatives,
                                  const ScanControl &control)
{
    std::vector<QString> paths;
    paths.reserve(relatives.size());
    for (const QString &relative : relatives)
        paths.push_back(joinPath(projectPath, relative));
    const std::vector<std::optional<DirEntry>> there = lookAtAll(fs, paths, control);
    std::vector<char> gone(relatives.size(), 0);
    for (size_t i = 0; i < relatives.size(); ++i)
        gone[i] = there[i] && there[i]->kind == EntryKind::Missing;
    return gone;
}

// The deleted files of one version at a time, newest first: the paths no
// newer version holds (this one is the newest that has them) that the
// project lacks.
class DeletedFiles {
public:
    DeletedFiles(FileSystem &fs, const QString &projectPath, const ScanControl &control)
        : m_fs(fs), m_project(projectPath), m_control(control)
    {
    }

    // Of a version listed (its paths, by the index or just now): the gone
    // ones looked at for size and time.
    template <typename Paths> std::vector<FoundCopy> ofListed(const VersionFolder &version, int v, Paths &&paths)
    {
        std::vector<QString> fresh;
        for (const QString &path : paths) {
            if (markSeen(path))
                fresh.push_back(path);
        }
        const std::vector<char> gone = goneFromProject(m_fs, m_project, fresh, m_control);
        std::vector<QString> goneOnes;
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (gone[i])
                goneOnes.push_back(std::move(fresh[i]));
        }
        return lookAtCopies(m_fs, version, v, goneOnes, m_control);
    }

    // Of a version read from its inventory, streamed: besides the paths seen,
    // only a batch of fresh ones and the gone ones are kept, with their size
    // and time from the inventory. nullopt when the inventory is not whole
    // (the paths it marked as seen are unmarked again).
    std::optional<std::vector<FoundCopy>> ofInventory(const VersionFolder &version, int v)
    {
        std::vector<QString> marked;
        std::vector<FoundCopy> batch;
        std::vector<FoundCopy> gone;
        const auto lookAtBatch = [&] {
            std::vector<QString> relatives;
            relatives.reserve(batch.size());
            for (const FoundCopy &c : batch)
                relatives.push_back(c.path);
            const std::vector<char> missing = goneFromProject(m_fs, m_project, relatives, m_control);
            for (size_t i = 0; i < batch.size(); ++i) {
                if (missing[i])
                    gone.push_back(std::move(batch[i]));
            }
            batch.clear();
        };
        const InventoryRead read = readInventory(m_fs, version.path, [&](const InventoryItem &item) {
            if (m_control.stopped())
                return false;
            if (item.type == InventoryItemType::Folder || isBookkeepingPath(item.path) || !markSeen(item.path))
                return true;
            marked.push_back(item.path);
            batch.push_back({item.path, v, item.size, inventorySeconds(item.mtimeNs)});
            if (batch.size() >= kProjectLooksAtOnce)
                lookAtBatch();
            return true;
        });
        if (read.state == InventoryState::Whole && !read.stopped && markCounts(read.owner, version.owner)) {
            lookAtBatch();
            return gone;
        }
        for (const QString &path : marked)
            m_seen.remove(path);
        return std::nullopt;
    }

private:
    // False when a newer version holds the path.
    bool markSeen(const QString &path)
    {
        const qsizetype before = m_seen.size();
        m_seen.insert(path);
        return m_seen.size() != before;
    }

    FileSystem &m_fs;
    const QString m_project;
    const ScanControl &m_control;
    QSet<QString> m_seen;
};

}  // namespace

bool findDeletedFiles(FileSystem &fs, VersionIndex &index, const QString &projectPath, const ScanControl &control,
                      const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    DeletedFiles deleted(fs, projectPath, control);
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    const auto pathsOf = [](const ListedVersion &listed) {
        std::vector<QString> paths;
        paths.reserve(listed.files.size());
        for (const ListedFile &file : listed.files)
            paths.push_back(file.path);
        return paths;
    };
    return visitVersionsInOrder(fs, index, control, InventoryReader::Visitor, {}, [&](int v, ListedVersion *read) {
        const VersionFolder &version = index.versions()[size_t(v)];
        std::vector<FoundCopy> copies;
        if (read) {
            copies = deleted.ofListed(version, v, pathsOf(*read));
            progress.unreadableFolders += read->unreadableFolders;
        } else if (index.isRead(v)) {
            std::vector<QString> paths;
            paths.reserve(index.filesOf(v).size());
            for (const int id : index.filesOf(v))
                paths.push_back(index.path(id));
            copies = deleted.ofListed(version, v, paths);
            progress.unreadableFolders += index.unreadableFolders(v);
        } else if (std::optional<std::vector<FoundCopy>> streamed = deleted.ofInventory(version, v)) {
            copies = std::move(*streamed);
        } else if (!control.stopped()) {
            // The inventory is not whole after all: the version's folders tell.
            (void)walkVersions(fs, index.versions(), {v}, {}, control, [&](ListedVersion &&listed) {
                progress.unreadableFolders += listed.unreadableFolders;
                if (index.add(listed)) {
                    std::vector<QString> paths;
                    for (const int id : index.filesOf(v))
                        paths.push_back(index.path(id));
                    copies = deleted.ofListed(version, v, paths);
                } else {
                    copies = deleted.ofListed(version, v, pathsOf(listed));
                }
            });
        }
        ++progress.versionsRead;
        found(std::move(copies), progress);
    });
}

void sortByPathAndVersion(std::vector<FoundCopy> &copies)
{
    std::vector<DirEntry> names;
    QHash<QString, int> rank;
    for (const FoundCopy &c : copies) {
        if (!rank.contains(c.path)) {
            rank.insert(c.path, 0);
            DirEntry e;
            e.name = c.path;
            names.push_back(std::move(e));
        }
    }
    sortByName(names);
    for (size_t i = 0; i < names.size(); ++i)
        rank[names[i].name] = int(i);
    std::stable_sort(copies.begin(), copies.end(), [&](const FoundCopy &a, const FoundCopy &b) {
        const int ra = rank.value(a.path), rb = rank.value(b.path);
        return ra != rb ? ra < rb : a.version < b.version;
    });
}
