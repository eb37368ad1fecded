// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionComparison.h"

#include "repository/ChangedDate.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionRecord.h"

#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr qint64 kBufferSize = 64 * 1024;

// Points into the FolderListing it was made from, so the listing must outlive the sorted list.
struct Entry {
    const DirEntry *entry = nullptr;
    bool isFolder = false;
};

// Both sides in one plain order, so that the two lists can be merged; the
// program's own files on either side are no files of the project (top: the
// version's or the project's top folder).
std::vector<Entry> sortedEntries(const FolderListing &listing, bool top)
{
    std::vector<Entry> entries;
    entries.reserve(listing.folders.size() + listing.files.size());
    for (const DirEntry &e : listing.files) {
        if (!isBookkeepingName(e.name, top))
            entries.push_back({&e, false});
    }
    for (const DirEntry &e : listing.folders) {
        if (!isBookkeepingName(e.name, top))
            entries.push_back({&e, true});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.entry->name < b.entry->name; });
    return entries;
}

// The project's side as a copy stores it: a link to a file is saved as the
// file, so it is sized and dated by its target (and read through the link).
FolderListing asStored(FolderListing listing)
{
    for (DirEntry &e : listing.files) {
        if (e.kind == EntryKind::Symlink && e.targetKind == EntryKind::File) {
            e.kind = EntryKind::File;
            e.size = e.targetSize;
            e.mtime = e.targetMtime;
        }
    }
    return listing;
}

class Comparer {
public:
    // newerIsProject: the newer side is the project folder (see asStored).
    Comparer(FileSystem &fs, const std::function<bool()> &afterFolder, bool newerIsProject)
        : m_fs(fs), m_afterFolder(afterFolder), m_newerIsProject(newerIsProject)
    {
    }

    VersionComparison result;

    // False when stopped.
    bool compareFolders(const QString &older, const QString &newer, const QString &relative)
    {
        const Result<FolderListing> oldListing = m_fs.listFolder(older);
        Result<FolderListing> newListing = m_fs.listFolder(newer);
        if (newListing && m_newerIsProject)
            newListing = asStored(std::move(*newListing));
        if (!oldListing || !newListing) {
            ++result.unreadableFolders;
            return pause();
        }
        const std::vector<Entry> oldEntries = sortedEntries(*oldListing, relative.isEmpty());
        const std::vector<Entry> newEntries = sortedEntries(*newListing, relative.isEmpty());
        const QString olderPrefix = older + QLatin1Char('/');
        const QString newerPrefix = newer + QLatin1Char('/');
        const QString relativePrefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        // Files in name order first, then the subfolders, so the list reads top-down.
        struct Subfolder {
            QString name;
            bool inOlder;
            bool inNewer;
        };
        std::vector<Subfolder> subfolders;
        const auto takeOneSided = [&](const Entry &e, bool inOlder) {
            if (e.isFolder)
                subfolders.push_back({e.entry->name, inOlder, !inOlder});
            else
                addOneSided((inOlder ? olderPrefix : newerPrefix) + e.entry->name, *e.entry,
                            relativePrefix + e.entry->name, inOlder);
        };
        size_t i = 0;
        size_t j = 0;
        while (i < oldEntries.size() || j < newEntries.size()) {
            const Entry *o = i < oldEntries.size() ? &oldEntries[i] : nullptr;
            const Entry *n = j < newEntries.size() ? &newEntries[j] : nullptr;
            if (o && n && o->entry->name == n->entry->name) {
                ++i;
                ++j;
                const QString &name = o->entry->name;
                if (o->isFolder && n->isFolder) {
                    subfolders.push_back({name, true, true});
                } else if (!o->isFolder && !n->isFolder) {
                    compareFiles(olderPrefix + name, *o->entry, newerPrefix + name, *n->entry, relativePrefix + name);
                } else {
                    // A folder became a file or the other way round.
                    takeOneSided(*o, true);
                    takeOneSided(*n, false);
                }
                continue;
            }
            const bool takeOld = o && (!n || o->entry->name < n->entry->name);
            takeOneSided(takeOld ? *o : *n, takeOld);
            takeOld ? ++i : ++j;
        }
        if (!pause())
            return false;
        for (const Subfolder &sub : subfolders) {
            const bool done =
                sub.inOlder && sub.inNewer
                    ? compareFolders(olderPrefix + sub.name, newerPrefix + sub.name, relativePrefix + sub.name)
                    : listOneSide((sub.inOlder ? olderPrefix : newerPrefix) + sub.name, relativePrefix + sub.name,
                                  sub.inOlder);
            if (!done)
                return false;
        }
        return true;
    }

private:
    // True means go on, also when the caller gave no callback.
    bool pause() { return !m_afterFolder || m_afterFolder(); }

    void addOneSided(const QString &path, const DirEntry &entry, const QString &relative, bool inOlder)
    {
        VersionChange change;
        change.path = relative;
        change.kind = inOlder ? ChangeKind::Removed : ChangeKind::Added;
        // A file's time through a link to it (on the project's side), a link's own.
        const qint64 time = m_fs.modifiedTime(path, entry.kind == EntryKind::File).value_or(0);
        (inOlder ? change.oldSize : change.newSize) = entry.size;
        (inOlder ? change.oldTime : change.newTime) = time;
        ++(inOlder ? result.removed : result.added);
        result.changes.push_back(std::move(change));
    }

    // Everything below a folder that only one side has.
    bool listOneSide(const QString &path, const QString &relative, bool inOlder)
    {
        Result<FolderListing> listing = m_fs.listFolder(path);
        if (listing && m_newerIsProject && !inOlder)
            listing = asStored(std::move(*listing));
        if (!listing) {
            ++result.unreadableFolders;
            return pause();
        }
        const QString prefix = path + QLatin1Char('/');
        const QString relativePrefix = relative + QLatin1Char('/');
        for (const DirEntry &e : listing->files) {
            if (!isBookkeepingName(e.name, false))
                addOneSided(prefix + e.name, e, relativePrefix + e.name, inOlder);
        }
        if (!pause())
            return false;
        for (const DirEntry &e : listing->folders) {
            if (!isBookkeepingName(e.name, false) && !listOneSide(prefix + e.name, relativePrefix + e.name, inOlder))
                return false;
        }
        return true;
    }

    void compareFiles(const QString &older, const DirEntry &o, const QString &newer, const DirEntry &n,
                      const QString &relative)
    {
        VersionChange change;
        change.path = relative;
        change.kind = ChangeKind::Changed;
        change.oldSize = o.size;
        change.newSize = n.size;
        if (o.kind == EntryKind::File && n.kind == EntryKind::File) {
            // Decided later by the workers; the entry keeps its place in the list.
            jobs.push_back({older, newer, result.changes.size()});
            result.changes.push_back(std::move(change));
            return;
        }
        change.oldTime = m_fs.modifiedTime(older, o.kind == EntryKind::File).value_or(0);
        change.newTime = m_fs.modifiedTime(newer, n.kind == EntryKind::File).value_or(0);
        if (o.kind != n.kind) {
            change.reason = ChangeReason::Content;  // a link became a file or the other way round
        } else {
            // Two links: the target text is what a link holds; its own time
            // counts as a file's does (the copy keeps it).
            const Result<QString> t1 = m_fs.linkTarget(older);
            const Result<QString> t2 = m_fs.linkTarget(newer);
            if (!t1 || !t2)
                change.reason = ChangeReason::Unreadable;
            else if (*t1 != *t2)
                change.reason = ChangeReason::Content;
            else if (isDateChanged(change.oldTime, change.newTime))
                change.reason = ChangeReason::Date;
        }
        result.changes.push_back(std::move(change));
    }

public:
    struct Job {
        QString older;
        QString newer;
        // Index into result.changes. A pointer would not do, because the vector still grows during
        // the walk and may move its elements.
        size_t change;
    };
    std::vector<Job> jobs;

private:
    FileSystem &m_fs;
    const std::function<bool()> &m_afterFolder;
    bool m_newerIsProject = false;
};

// Reads until the buffer is full or the file ends; -1 on a read error.
qint64 fill(FileReader &reader, char *buffer)
{
    qint64 done = 0;
    while (done < kBufferSize) {
        // A read may deliver less than asked for. compareBytes takes differing lengths as
        // differing contents, so the buffer is filled up before the two sides are compared.
        const Result<qint64> n = reader.read(buffer + done, kBufferSize - done);
        if (!n)
            return -1;
        if (*n == 0)
            break;
        done += *n;
    }
    return done;
}

// None when both files hold the same bytes.
ChangeReason compareBytes(FileSystem &fs, const QString &first, const QString &second, char *buffer1, char *buffer2)
{
    const Result<std::unique_ptr<FileReader>> r1 = fs.openForReading(first);
    if (!r1)
        return ChangeReason::Unreadable;
    const Result<std::unique_ptr<FileReader>> r2 = fs.openForReading(second);
    if (!r2)
        return ChangeReason::Unreadable;
    for (;;) {
        const qint64 n1 = fill(**r1, buffer1);
        const qint64 n2 = fill(**r2, buffer2);
        if (n1 < 0 || n2 < 0)
            return ChangeReason::Unreadable;
        // The lengths are checked first, so memcmp looks only at bytes that both buffers really
        // hold.
        if (n1 != n2 || std::memcmp(buffer1, buffer2, size_t(n1)) != 0)
            return ChangeReason::Content;
        // A buffer not filled means both files ended here. A file of exactly 65536 bytes needs a
        // second round, in which both sides give 0 bytes and count as equal.
        if (n1 < kBufferSize)
            return ChangeReason::None;
    }
}

void decide(FileSystem &fs, const Comparer::Job &job, VersionChange &change, char *buffer1, char *buffer2)
{
    // Both are files (one may be reached through a link to it, on the project's side).
    change.oldTime = fs.modifiedTime(job.older, true).value_or(0);
    change.newTime = fs.modifiedTime(job.newer, true).value_or(0);
    if (change.oldSize != change.newSize)
        change.reason = ChangeReason::Size;
    else if (isDateChanged(change.oldTime, change.newTime))
        change.reason = ChangeReason::Date;
    else
        change.reason = compareBytes(fs, job.older, job.newer, buffer1, buffer2);
}

// The file pairs are decided on a few threads: most of the time goes into
// opening and statting small files, which the kernel serves in parallel.
// The calling thread keeps calling afterFolder so a window stays responsive.
bool decideAll(FileSystem &fs, const std::vector<Comparer::Job> &jobs, std::vector<VersionChange> &changes,
               const std::function<bool()> &afterFolder)
{
    // hardware_concurrency may return 0 when the number is unknown, which gives one worker; 2
    // gives 2, and 16 gives 4.
    const int workers = int(qBound<size_t>(1, std::thread::hardware_concurrency(), 4));
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<int> running{workers};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Each worker has its own buffers and reuses them for all its pairs.
            const auto buffer1 = std::make_unique_for_overwrite<char[]>(kBufferSize);
            const auto buffer2 = std::make_unique_for_overwrite<char[]>(kBufferSize);
            // fetch_add gives each job to exactly one worker, and each job names its own element
            // of changes, so the writes need no lock. The vector must not grow meanwhile. The stop
            // flag is looked at between pairs; one already begun is finished.
            for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < jobs.size();)
                decide(fs, jobs[i], changes[jobs[i].change], buffer1.get(), buffer2.get());
            running.fetch_sub(1);
        });
    }
    bool finished = true;
    // Waits by polling, because a plain join would block the calling thread and afterFolder could
    // not be called.
    while (running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (afterFolder && running.load() > 0 && !afterFolder()) {
            stop.store(true);
            finished = false;
        }
    }
    // Needed on both ways out: the threads use local variables of this function by reference, and
    // destroying a thread that was not joined ends the program.
    for (std::thread &t : threads)
        t.join();
    return finished;
}

}  // namespace

namespace {

VersionComparison compare(FileSystem &fs, const QString &olderPath, const QString &newerPath,
                          const std::function<bool()> &afterFolder, bool newerIsProject)
{
    Comparer comparer(fs, afterFolder, newerIsProject);
    VersionComparison &result = comparer.result;
    result.finished = comparer.compareFolders(olderPath, newerPath, QString())
                      && decideAll(fs, comparer.jobs, result.changes, afterFolder);
    if (!result.finished)
        return std::move(result);
    // Drop the pairs that turned out equal; count the rest.
    std::vector<VersionChange> kept;
    kept.reserve(result.changes.size());
    for (VersionChange &c : result.changes) {
        if (c.kind == ChangeKind::Changed && c.reason == ChangeReason::None) {
            ++result.unchanged;
            continue;
        }
        if (c.kind == ChangeKind::Changed)
            ++result.changed;
        kept.push_back(std::move(c));
    }
    result.changes = std::move(kept);
    return std::move(result);
}

}  // namespace

VersionComparison compareVersionFolders(FileSystem &fs, const QString &olderPath, const QString &newerPath,
                                        const std::function<bool()> &afterFolder)
{
    return compare(fs, olderPath, newerPath, afterFolder, false);
}

VersionComparison compareVersionWithProject(FileSystem &fs, const QString &versionPath, const QString &projectPath,
                                            const std::function<bool()> &afterFolder)
{
    return compare(fs, versionPath, projectPath, afterFolder, true);
}

// Index of the version with the highest number below that of index. The order of the list does not
// matter: with 5, 1, 3 and index 0 the result is 2, the place of the 3. Entries whose text is not
// a number are passed over, and nullopt comes back when there is no lower number.
std::optional<int> previousVersionIndex(const VersionList &list, int index)
{
    if (index < 0 || index >= list.count())
        return std::nullopt;
    bool ok = false;
    const int number = list.item(index).text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    std::optional<int> best;
    int bestNumber = 0;
    for (int i = 0; i < list.count(); ++i) {
        const int other = list.item(i).text.toInt(&ok);
        if (ok && other < number && (!best || other > bestNumber)) {
            best = i;
            bestNumber = other;
        }
    }
    return best;
}

QString comparisonCountsText(const VersionComparison &c)
{
    return RepositoryTexts::comparisonCounts().arg(c.added).arg(c.removed).arg(c.changed).arg(c.unchanged);
}

QString changeKindText(const VersionChange &change)
{
    switch (change.kind) {
    case ChangeKind::Added: return RepositoryTexts::added();
    case ChangeKind::Removed: return RepositoryTexts::removed();
    case ChangeKind::Changed: break;
    }
    // Only changed entries get here, and the reason picks the wording. One without a reason, such
    // as a pair left undecided by a stop, gets the general text.
    switch (change.reason) {
    case ChangeReason::Size: return RepositoryTexts::changedSize();
    case ChangeReason::Date: return RepositoryTexts::changedDate();
    case ChangeReason::Content: return RepositoryTexts::changedContent();
    case ChangeReason::Unreadable: return RepositoryTexts::unreadable();
    case ChangeReason::None: break;
    }
    return RepositoryTexts::changed();
}

QString findDiffProgram(const QStringList &candidates)
{
    // The order of candidates is the order of preference; the first one found in the search path
    // wins, and an empty string means none is installed there.
    for (const QString &name : candidates) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}
