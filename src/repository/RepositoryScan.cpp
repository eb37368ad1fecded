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

// One walk over several versions: the folders still to list, by version, and
// what the listed ones kept. Workers take the newest version's folders first,
// so the versions come out nearly in order and few wait to be handed over.
class Walk {
public:
    Walk(FileSystem &fs, const std::vector<VersionFolder> &versions, const std::vector<int> &which,
         const WalkOptions &options, const ScanControl &control)
        : m_fs(fs), m_versions(versions), m_which(which), m_options(options), m_control(control),
          m_queues(which.size()), m_pending(which.size(), 1), m_results(which.size()), m_missing(which.size())
    {
        for (size_t slot = 0; slot < which.size(); ++slot) {
            m_queues[slot].push_back(QString());
            m_results[slot].version = which[slot];
            m_missing[slot] = MissingCopies::of(fs, versions[size_t(which[slot])]);
        }
        m_queued = which.size();
    }

    bool run(const std::function<void(ListedVersion &&)> &versionRead)
    {
        const size_t threads = std::min(size_t(std::max(1, m_control.inFlight)), std::max<size_t>(1, m_which.size()));
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back([this] { work(); });
        bool whole = true;
        for (size_t slot = 0; slot < m_which.size(); ++slot) {
            ListedVersion listed;
            {
                std::unique_lock lock(m_mutex);
                while (m_pending[slot] > 0 && !m_control.stopped())
                    m_versionDone.wait_for(lock, std::chrono::milliseconds(50));
                // After a stop nothing more is handed over, listed or not.
                if (m_pending[slot] > 0 || m_control.stopped()) {
                    whole = false;
                    break;
                }
                listed = std::move(m_results[slot]);
            }
            versionRead(std::move(listed));
        }
        {
            std::lock_guard lock(m_mutex);
            m_abandon = true;
        }
        m_work.notify_all();
        return whole && !m_control.stopped();
    }

private:
    struct Task {
        size_t slot = 0;
        QString folder;
    };

    bool takeTask(Task *task)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_abandon || m_control.stopped())
                return false;
            if (m_queued > 0) {
                while (m_queues[m_lowest].empty())
                    ++m_lowest;
                task->slot = m_lowest;
                task->folder = std::move(m_queues[m_lowest].front());
                m_queues[m_lowest].pop_front();
                --m_queued;
                ++m_running;
                return true;
            }
            if (m_running == 0)
                return false;  // nothing queued, and no listing that could queue more
            m_work.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    void work()
    {
        Task task;
        while (takeTask(&task))
            list(task);
    }

    void list(const Task &task)
    {
        const VersionFolder &version = m_versions[size_t(m_which[task.slot])];
        const QString full = task.folder.isEmpty() ? version.path : joinPath(version.path, task.folder);
        Result<FolderNames> names = m_fs.listFolderNames(full);
        std::vector<ListedFile> kept;
        std::vector<QString> subfolders;
        if (names) {
            const QString prefix = task.folder.isEmpty() ? QString() : task.folder + QLatin1Char('/');
            const MissingCopies &missing = m_missing[task.slot];
            const bool top = task.folder.isEmpty();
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
        std::lock_guard lock(m_mutex);
        ListedVersion &result = m_results[task.slot];
        if (!names)
            ++result.unreadableFolders;
        if (result.files.empty())
            result.files = std::move(kept);
        else
            std::move(kept.begin(), kept.end(), std::back_inserter(result.files));
        for (QString &sub : subfolders)
            m_queues[task.slot].push_back(std::move(sub));
        m_queued += subfolders.size();
        m_pending[task.slot] += int(subfolders.size()) - 1;
        m_lowest = std::min(m_lowest, task.slot);
        --m_running;
        if (!subfolders.empty() || m_running == 0)
            m_work.notify_all();
        if (m_pending[task.slot] == 0)
            m_versionDone.notify_all();
    }

    FileSystem &m_fs;
    const std::vector<VersionFolder> &m_versions;
    const std::vector<int> &m_which;
    const WalkOptions &m_options;
    const ScanControl &m_control;

    std::mutex m_mutex;
    std::condition_variable m_work;             // tasks queued, or the walk ends
    std::condition_variable m_versionDone;      // a version's last folder listed
    std::vector<std::deque<QString>> m_queues;  // by slot: folders to list
    std::vector<int> m_pending;                 // by slot: folders queued or being listed
    std::vector<ListedVersion> m_results;       // by slot
    std::vector<MissingCopies> m_missing;       // by slot: not saved, from the marker (read-only once built)
    size_t m_queued = 0;
    size_t m_lowest = 0;  // no slot below it has queued folders
    int m_running = 0;    // folders being listed
    bool m_abandon = false;
};

}  // namespace

bool walkVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const std::vector<int> &which,
                  const WalkOptions &options, const ScanControl &control,
                  const std::function<void(ListedVersion &&)> &versionRead)
{
    if (which.empty())
        return !control.stopped();
    Walk walk(fs, versions, which, options, control);
    return walk.run(versionRead);
}

VersionIndex::VersionIndex(std::vector<VersionFolder> versions)
    : m_versions(std::move(versions)), m_read(m_versions.size(), 0), m_files(m_versions.size()),
      m_unreadable(m_versions.size(), 0)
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

int VersionIndex::readCount() const
{
    return int(std::count(m_read.begin(), m_read.end(), 1));
}

void VersionIndex::add(ListedVersion &&listed)
{
    const size_t v = size_t(listed.version);
    std::vector<int> &ids = m_files[v];
    ids.clear();
    ids.reserve(listed.files.size());
    for (ListedFile &file : listed.files) {
        auto it = m_ids.constFind(file.path);
        if (it == m_ids.cend()) {
            it = m_ids.insert(file.path, int(m_paths.size()));
            m_paths.push_back(std::move(file.path));
        }
        ids.push_back(*it);
    }
    m_unreadable[v] = listed.unreadableFolders;
    m_read[v] = 1;
}

bool visitVersionsInOrder(FileSystem &fs, VersionIndex &index, const ScanControl &control,
                          const std::function<void(int version)> &visit)
{
    int next = 0;
    const auto visitRead = [&] {
        while (next < index.versionCount() && index.isRead(next) && !control.stopped())
            visit(next++);
    };
    visitRead();
    const std::vector<int> unread = index.unread();
    const bool whole = walkVersions(fs, index.versions(), unread, {}, control, [&](ListedVersion &&listed) {
        index.add(std::move(listed));
        visitRead();
    });
    visitRead();
    return whole && next == index.versionCount();
}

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

}  // namespace

bool searchVersions(FileSystem &fs, VersionIndex &index, const NamePattern &pattern, const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    // Each path is matched once, however many versions hold it.
    std::vector<signed char> matched;
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    return visitVersionsInOrder(fs, index, control, [&](int v) {
        if (matched.size() < size_t(index.pathCount()))
            matched.resize(size_t(index.pathCount()), -1);
        std::vector<QString> hits;
        for (const int id : index.filesOf(v)) {
            signed char &m = matched[size_t(id)];
            if (m < 0) {
                const QString &path = index.path(id);
                m = pattern.matches(QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1)) ? 1 : 0;
            }
            if (m)
                hits.push_back(index.path(id));
        }
        ++progress.versionsRead;
        progress.unreadableFolders += index.unreadableFolders(v);
        found(lookAtCopies(fs, index.versions()[size_t(v)], v, hits, control), progress);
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
    SearchProgress progress;
    progress.versionsTotal = int(versions.size());
    return walkVersions(fs, versions, all, options, control, [&](ListedVersion &&listed) {
        std::vector<FoundCopy> copies;
        copies.reserve(listed.files.size());
        for (ListedFile &file : listed.files)
            copies.push_back({std::move(file.path), listed.version, file.size, file.mtime});
        ++progress.versionsRead;
        progress.unreadableFolders += listed.unreadableFolders;
        found(std::move(copies), progress);
    });
}

bool findDeletedFiles(FileSystem &fs, VersionIndex &index, const QString &projectPath, const ScanControl &control,
                      const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    std::vector<char> seen;
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    return visitVersionsInOrder(fs, index, control, [&](int v) {
        if (seen.size() < size_t(index.pathCount()))
            seen.resize(size_t(index.pathCount()), 0);
        // Paths no newer version holds: this is the newest that has them.
        std::vector<QString> fresh;
        std::vector<QString> inProject;
        for (const int id : index.filesOf(v)) {
            if (seen[size_t(id)])
                continue;
            seen[size_t(id)] = 1;
            fresh.push_back(index.path(id));
            inProject.push_back(joinPath(projectPath, index.path(id)));
        }
        const std::vector<std::optional<DirEntry>> there = lookAtAll(fs, inProject, control);
        std::vector<QString> gone;
        for (size_t i = 0; i < fresh.size(); ++i) {
            // A path that cannot be looked at is not known to be gone.
            if (there[i] && there[i]->kind == EntryKind::Missing)
                gone.push_back(fresh[i]);
        }
        ++progress.versionsRead;
        progress.unreadableFolders += index.unreadableFolders(v);
        found(lookAtCopies(fs, index.versions()[size_t(v)], v, gone, control), progress);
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
