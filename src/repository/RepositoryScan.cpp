// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over whole versions (their folders listed, or their inventories
// read) and the index of what it read.
#include "repository/RepositoryScan.h"

#include "foundation/InFlight.h"
#include "foundation/NameOrder.h"
#include "foundation/TextHelpers.h"
#include "repository/ScanParts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace scan;

namespace {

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

bool scan::visitVersionsInOrder(FileSystem &fs, VersionIndex &index, const ScanControl &control, InventoryReader reader,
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

std::vector<FoundCopy> scan::lookAtCopies(FileSystem &fs, const VersionFolder &version, int v,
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
