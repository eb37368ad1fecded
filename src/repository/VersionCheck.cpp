// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionCheck.h"

#include "foundation/Checksum.h"
#include "foundation/NativePath.h"
#include "foundation/TextHelpers.h"
#include "repository/Inventory.h"
#include "repository/RepositoryTexts.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr uint kWriteBits = 0222;
constexpr uint kSetGid = 02000;
// A file is read in pieces of this size: large enough for few calls, small
// enough to be hashed while it is still in the cache.
constexpr qint64 kReadPiece = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

QString modeText(uint mode)
{
    return QString::number(mode, 8).rightJustified(4, QLatin1Char('0'));
}

QString kindText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Folder: return RepositoryTexts::checkKindFolder();
    case EntryKind::File: return RepositoryTexts::checkKindFile();
    case EntryKind::Symlink: return RepositoryTexts::checkKindLink();
    case EntryKind::Special:
    case EntryKind::Missing: break;
    }
    return RepositoryTexts::checkKindSpecial();
}

QString nounOf(InventoryItemType type)
{
    switch (type) {
    case InventoryItemType::Folder: return RepositoryTexts::checkNounFolder();
    case InventoryItemType::Link: return RepositoryTexts::checkNounLink();
    case InventoryItemType::File: break;
    }
    return RepositoryTexts::checkNounFile();
}

EntryKind kindOfItem(InventoryItemType type)
{
    switch (type) {
    case InventoryItemType::Folder: return EntryKind::Folder;
    case InventoryItemType::Link: return EntryKind::Symlink;
    case InventoryItemType::File: break;
    }
    return EntryKind::File;
}

// --- what the inventory says, folder by folder

struct Expected {
    QString name;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    std::array<char, Checksum::kHexLength> checksum{};
    uint mode = 0;
    InventoryItemType type = InventoryItemType::File;
    // A folder the inventory holds items of but does not list itself: only
    // its kind is compared.
    bool implied = false;
};

struct ExpectedFolder {
    QString path;     // relative to the version; "" the version itself
    int parent = -1;  // index into the folders
    int entry = -1;   // its entry among the parent's
    std::vector<Expected> entries;
};

class ExpectedTree {
public:
    ExpectedTree() { m_folders.push_back(ExpectedFolder{}); }

    void add(const InventoryItem &item)
    {
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        const QStringView parentPath = slash < 0 ? QStringView() : QStringView(item.path).left(slash);
        // The items of one folder come one after another: the last parent is looked up once.
        if (m_lastParent < 0 || QStringView(m_lastParentPath) != parentPath) {
            m_lastParentPath = parentPath.toString();
            m_lastParent = folderOf(m_lastParentPath);
        }
        const int parent = m_lastParent;
        Expected expected;
        expected.name = item.path.mid(slash + 1);
        expected.size = item.size;
        expected.mtimeNs = item.mtimeNs;
        expected.mode = item.mode;
        expected.type = item.type;
        if (item.checksum.size() == Checksum::kHexLength)
            std::memcpy(expected.checksum.data(), item.checksum.constData(), expected.checksum.size());
        if (item.type != InventoryItemType::Folder) {
            m_folders[size_t(parent)].entries.push_back(std::move(expected));
            ++m_fileCount;
            m_bytes += item.type == InventoryItemType::File ? item.size : 0;
            return;
        }
        // A folder its items named before it is implied no longer.
        if (const auto known = m_index.constFind(item.path); known != m_index.cend()) {
            const ExpectedFolder &folder = m_folders[size_t(*known)];
            m_folders[size_t(folder.parent)].entries[size_t(folder.entry)] = std::move(expected);
            return;
        }
        addFolder(item.path, parent, std::move(expected));
    }

    std::vector<ExpectedFolder> &folders() { return m_folders; }
    qint64 fileCount() const { return m_fileCount; }
    qint64 bytes() const { return m_bytes; }

private:
    int folderOf(const QString &path)
    {
        if (path.isEmpty())
            return 0;
        if (const auto known = m_index.constFind(path); known != m_index.cend())
            return *known;
        // Not listed (yet): implied by the items in it.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const int parent = folderOf(slash < 0 ? QString() : path.left(slash));
        Expected implied;
        implied.name = path.mid(slash + 1);
        implied.type = InventoryItemType::Folder;
        implied.implied = true;
        return addFolder(path, parent, std::move(implied));
    }

    int addFolder(const QString &path, int parent, Expected expected)
    {
        std::vector<Expected> &siblings = m_folders[size_t(parent)].entries;
        siblings.push_back(std::move(expected));
        ExpectedFolder folder;
        folder.path = path;
        folder.parent = parent;
        folder.entry = int(siblings.size()) - 1;
        m_folders.push_back(std::move(folder));
        const int index = int(m_folders.size()) - 1;
        m_index.insert(path, index);
        return index;
    }

    std::vector<ExpectedFolder> m_folders;
    QHash<QString, int> m_index;  // folders by path
    QString m_lastParentPath;
    int m_lastParent = -1;
    qint64 m_fileCount = 0;
    qint64 m_bytes = 0;
};

// --- the comparison

std::optional<CheckFinding> modeFinding(const QString &path, uint seen, uint saved, bool folder, CheckModes modes)
{
    if (modes == CheckModes::NotCompared)
        return std::nullopt;
    uint want = saved & ~kWriteBits;
    if (folder) {
        // The setgid bit of a shared repository's folders passes on to the
        // version's folders whatever the project's had.
        want &= ~kSetGid;
        seen &= ~kSetGid;
    }
    if (seen == want)
        return std::nullopt;
    const QString detail = RepositoryTexts::checkInstead().arg(modeText(seen), modeText(want));
    if ((seen & ~kWriteBits) == want)
        return CheckFinding{CheckFindingKind::Unsealed, path, detail};
    return CheckFinding{CheckFindingKind::ModeChanged, path, detail};
}

// A time to the second; both with their nanoseconds where the seconds alone
// would read the same ("12:07:47 statt 12:07:47" tells nothing).
std::pair<QString, QString> timeTexts(qint64 seenNs, qint64 savedNs)
{
    constexpr qint64 kSecond = 1'000'000'000;
    const auto seconds = [](qint64 ns) { return ns / kSecond - (ns % kSecond < 0 ? 1 : 0); };
    const auto text = [&](qint64 ns, bool fraction) {
        QString t = formatDateTime(seconds(ns));
        if (fraction)
            t += QStringLiteral(",%1").arg(ns - seconds(ns) * kSecond, 9, 10, QLatin1Char('0'));
        return t;
    };
    const bool fraction = seconds(seenNs) == seconds(savedNs);
    return {text(seenNs, fraction), text(savedNs, fraction)};
}

struct Job {
    int folder = 0;
    int entry = -1;  // -1: the folder itself (its kind, mode and what it holds)
};

class Checker {
public:
    Checker(FileSystem &fs, const VersionFolder &version, const CheckOptions &options, ExpectedTree &tree)
        : m_fs(fs), m_version(version), m_options(options), m_folders(tree.folders())
    {
        for (size_t f = 0; f < m_folders.size(); ++f) {
            m_jobs.push_back(Job{int(f), -1});
            const std::vector<Expected> &entries = m_folders[f].entries;
            for (size_t e = 0; e < entries.size(); ++e) {
                if (entries[e].type != InventoryItemType::Folder)
                    m_jobs.push_back(Job{int(f), int(e)});
            }
        }
        m_bytesTotal = tree.bytes();
    }

    void run(VersionCheck &check)
    {
        int threads = m_options.inFlight;
        if (threads <= 0)
            threads = m_fs.filesInFlight(m_version.path);
        if (threads <= 0)
            threads = std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
        threads = std::max(1, std::min(threads, int(m_jobs.size())));
        std::vector<Worker> workers(static_cast<size_t>(threads));
        {
            std::vector<std::jthread> running;
            for (Worker &worker : workers)
                running.emplace_back([this, &worker] { work(worker); });
            // The progress is told from here, the calling thread, while the workers read.
            std::unique_lock lock(m_mutex);
            while (!m_allDone.wait_for(lock, kProgressInterval, [&] { return m_finished == threads; })) {
                lock.unlock();
                tellProgress();
                lock.lock();
            }
        }
        tellProgress();
        for (Worker &worker : workers)
            std::move(worker.findings.begin(), worker.findings.end(), std::back_inserter(check.findings));
        check.itemsChecked = m_itemsDone.load();
        check.bytesRead = m_bytesRead.load();
        check.stopped = stopped();
    }

    qint64 itemCount() const { return qint64(m_jobs.size()) - 1; }

private:
    struct Worker {
        std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadPiece));
        Checksum sum;
        std::vector<CheckFinding> findings;
    };

    bool stopped() const { return m_options.stop && m_options.stop->load(std::memory_order_relaxed); }

    void tellProgress()
    {
        if (!m_options.progress)
            return;
        CheckProgress p;
        p.itemsDone = m_itemsDone.load(std::memory_order_relaxed);
        p.itemsTotal = itemCount();
        p.bytesDone = std::min(m_bytesDone.load(std::memory_order_relaxed), m_bytesTotal);
        p.bytesTotal = m_bytesTotal;
        m_options.progress(p);
    }

    void work(Worker &worker)
    {
        for (size_t i = m_next++; i < m_jobs.size() && !stopped(); i = m_next++) {
            const Job &job = m_jobs[i];
            const bool done = job.entry < 0 ? checkFolder(worker, job.folder) : checkEntry(worker, job);
            if (done && (job.entry >= 0 || job.folder > 0))
                m_itemsDone.fetch_add(1, std::memory_order_relaxed);
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_finished;
        }
        m_allDone.notify_one();
    }

    QString relativeOf(const ExpectedFolder &folder, const QString &name) const
    {
        return folder.path.isEmpty() ? name : folder.path + QLatin1Char('/') + name;
    }
    QString fullPath(const QString &relative) const
    {
        return relative.isEmpty() ? m_version.path : joinPath(m_version.path, relative);
    }

    static void add(Worker &worker, CheckFindingKind kind, const QString &path, const QString &detail = QString())
    {
        worker.findings.push_back(CheckFinding{kind, path, detail});
    }

    // The folder itself: there, a folder, its mode; then what it holds
    // beyond its inventory's items. False when it was not looked at.
    bool checkFolder(Worker &worker, int index)
    {
        const ExpectedFolder &folder = m_folders[size_t(index)];
        const bool top = index == 0;
        // The version folder may be a link to where it is kept: "/." looks at what it leads to.
        const QString full = top ? m_version.path + QStringLiteral("/.") : fullPath(folder.path);
        const Result<OpenedEntry> opened = m_fs.openEntry(full);
        if (!opened) {
            add(worker, CheckFindingKind::Unreadable, folder.path, opened.error());
            return false;
        }
        const EntryStatus &status = opened->status;
        if (!top) {
            const Expected &expected = m_folders[size_t(folder.parent)].entries[size_t(folder.entry)];
            if (status.kind == EntryKind::Missing) {
                add(worker, CheckFindingKind::Missing, folder.path);
                return true;
            }
            if (status.kind != EntryKind::Folder) {
                add(worker, CheckFindingKind::TypeChanged, folder.path,
                    RepositoryTexts::checkTypeNow().arg(nounOf(InventoryItemType::Folder), kindText(status.kind)));
                return true;
            }
            if (!expected.implied && opened->modeKnown) {
                if (auto f = modeFinding(folder.path, status.mode, expected.mode, true, m_options.modes))
                    worker.findings.push_back(std::move(*f));
            }
        } else if (status.kind == EntryKind::Folder && opened->modeKnown && m_options.modes == CheckModes::Sealed
                   && (status.mode & kWriteBits) != 0) {
            add(worker, CheckFindingKind::Unsealed, QString(),
                RepositoryTexts::checkInstead().arg(modeText(status.mode), modeText(status.mode & ~kWriteBits)));
        }
        const Result<QStringList> names = m_fs.listNames(fullPath(folder.path));
        if (!names) {
            add(worker, CheckFindingKind::Unreadable, folder.path, names.error());
            return true;
        }
        QSet<QString> listed;
        listed.reserve(qsizetype(folder.entries.size()));
        for (const Expected &e : folder.entries)
            listed.insert(e.name);
        for (const QString &name : *names) {
            if (!listed.contains(name) && !isBookkeepingName(name, top))
                addAdded(worker, relativeOf(folder, name));
        }
        return true;
    }

    // An added item, and everything in an added folder.
    void addAdded(Worker &worker, const QString &relative)
    {
        add(worker, CheckFindingKind::Added, relative);
        const Result<OpenedEntry> opened = m_fs.openEntry(fullPath(relative));
        if (!opened || opened->status.kind != EntryKind::Folder || stopped())
            return;
        const Result<QStringList> names = m_fs.listNames(fullPath(relative));
        if (!names) {
            add(worker, CheckFindingKind::Unreadable, relative, names.error());
            return;
        }
        for (const QString &name : *names) {
            if (!isBookkeepingName(name, false))
                addAdded(worker, relative + QLatin1Char('/') + name);
        }
    }

    // A file or a link. False when a stop came while it was read.
    bool checkEntry(Worker &worker, const Job &job)
    {
        const ExpectedFolder &folder = m_folders[size_t(job.folder)];
        const Expected &expected = folder.entries[size_t(job.entry)];
        const QString relative = relativeOf(folder, expected.name);
        Result<OpenedEntry> opened = m_fs.openEntry(fullPath(relative));
        const qint64 expectedBytes = expected.type == InventoryItemType::File ? expected.size : 0;
        if (!opened) {
            add(worker, CheckFindingKind::Unreadable, relative, opened.error());
            m_bytesDone.fetch_add(expectedBytes, std::memory_order_relaxed);
            return true;
        }
        const EntryStatus &status = opened->status;
        const EntryKind want = kindOfItem(expected.type);
        if (status.kind != want) {
            if (status.kind == EntryKind::Missing)
                add(worker, CheckFindingKind::Missing, relative);
            else
                add(worker, CheckFindingKind::TypeChanged, relative,
                    RepositoryTexts::checkTypeNow().arg(nounOf(expected.type), kindText(status.kind)));
            m_bytesDone.fetch_add(expectedBytes, std::memory_order_relaxed);
            return true;
        }
        if (want == EntryKind::Symlink) {
            checkLink(worker, relative, expected);
            return true;
        }
        if (opened->modeKnown) {
            if (auto f = modeFinding(relative, status.mode, expected.mode, false, m_options.modes))
                worker.findings.push_back(std::move(*f));
        }
        const bool sameTime =
            !m_options.compareTimes
            || std::abs(status.modifiedNs - expected.mtimeNs) < std::max<qint64>(1, m_options.timeStepNs);
        if (status.size != expected.size) {
            add(worker, CheckFindingKind::ContentChanged, relative,
                RepositoryTexts::checkSizeDiffers().arg(status.size).arg(expected.size));
            m_bytesDone.fetch_add(expectedBytes, std::memory_order_relaxed);
            return true;
        }
        const std::optional<bool> same = readAndCompare(worker, *opened, relative, expected);
        if (!same)
            return !stopped();
        if (*same && sameTime)
            return true;
        const auto [seen, saved] = timeTexts(status.modifiedNs, expected.mtimeNs);
        if (!*same)
            add(worker, CheckFindingKind::ContentChanged, relative,
                sameTime ? RepositoryTexts::checkSameSizeAndTime() : RepositoryTexts::checkSameSize().arg(seen, saved));
        else
            add(worker, CheckFindingKind::TimeChanged, relative, RepositoryTexts::checkInstead().arg(seen, saved));
        return true;
    }

    // Whether the bytes have the saved checksum; nullopt when they could not
    // be read (said as a finding) or a stop came.
    std::optional<bool> readAndCompare(Worker &worker, OpenedEntry &opened, const QString &relative,
                                       const Expected &expected)
    {
        worker.sum.reset();
        qint64 read = 0;
        for (;;) {
            if (stopped())
                return std::nullopt;
            const Result<qint64> n = opened.reader->read(worker.buffer.get(), kReadPiece);
            if (!n) {
                add(worker, CheckFindingKind::Unreadable, relative, n.error());
                m_bytesDone.fetch_add(std::max<qint64>(0, expected.size - read), std::memory_order_relaxed);
                return std::nullopt;
            }
            if (*n == 0)
                break;
            worker.sum.add(worker.buffer.get(), *n);
            read += *n;
            m_bytesRead.fetch_add(*n, std::memory_order_relaxed);
            m_bytesDone.fetch_add(*n, std::memory_order_relaxed);
        }
        const QByteArray hex = worker.sum.hex();
        return read == expected.size && hex.size() == Checksum::kHexLength
               && std::memcmp(hex.constData(), expected.checksum.data(), expected.checksum.size()) == 0;
    }

    void checkLink(Worker &worker, const QString &relative, const Expected &expected)
    {
        const Result<QString> text = m_fs.linkTarget(fullPath(relative));
        if (!text) {
            add(worker, CheckFindingKind::Unreadable, relative, text.error());
            return;
        }
        const QByteArray bytes = toNativePath(*text);
        const QByteArray hex = Checksum::of(bytes);
        if (bytes.size() != expected.size
            || std::memcmp(hex.constData(), expected.checksum.data(), expected.checksum.size()) != 0)
            add(worker, CheckFindingKind::LinkChanged, relative,
                RepositoryTexts::checkLinkNow().arg(displayName(*text)));
    }

    FileSystem &m_fs;
    const VersionFolder &m_version;
    const CheckOptions &m_options;
    const std::vector<ExpectedFolder> &m_folders;
    std::vector<Job> m_jobs;
    qint64 m_bytesTotal = 0;
    std::atomic<size_t> m_next{0};
    std::atomic<qint64> m_itemsDone{0};
    std::atomic<qint64> m_bytesDone{0};
    std::atomic<qint64> m_bytesRead{0};
    std::mutex m_mutex;
    std::condition_variable m_allDone;
    int m_finished = 0;
};

VersionCheck notPossible(const QString &reason)
{
    VersionCheck check;
    check.state = CheckState::NotPossible;
    check.reason = reason;
    return check;
}

VersionCheck inventoryDamaged(const QString &reason)
{
    VersionCheck check;
    check.state = CheckState::InventoryDamaged;
    check.reason = reason;
    return check;
}

}  // namespace

QString checkFindingWord(CheckFindingKind kind)
{
    switch (kind) {
    case CheckFindingKind::ContentChanged: return RepositoryTexts::checkWordContent();
    case CheckFindingKind::Missing: return RepositoryTexts::checkWordMissing();
    case CheckFindingKind::Added: return RepositoryTexts::checkWordAdded();
    case CheckFindingKind::TypeChanged: return RepositoryTexts::checkWordType();
    case CheckFindingKind::ModeChanged: return RepositoryTexts::checkWordMode();
    case CheckFindingKind::Unsealed: return RepositoryTexts::checkWordUnsealed();
    case CheckFindingKind::LinkChanged: return RepositoryTexts::checkWordLink();
    case CheckFindingKind::TimeChanged: return RepositoryTexts::checkWordTime();
    case CheckFindingKind::Unreadable: break;
    }
    return RepositoryTexts::checkWordUnreadable();
}

QString checkFindingLine(const CheckFinding &finding)
{
    QString line = checkFindingWord(finding.kind) + QStringLiteral(": ")
                   + (finding.path.isEmpty() ? RepositoryTexts::checkVersionFolderItself() : displayName(finding.path));
    if (!finding.detail.isEmpty())
        line += QStringLiteral(" (") + finding.detail + QLatin1Char(')');
    return line;
}

CheckOptions checkOptionsFor(const TargetFacts &facts)
{
    CheckOptions options;
    const bool modes = facts.keepsModes && (facts.probed || !facts.share);
    options.modes = modes ? CheckModes::Sealed : CheckModes::NotCompared;
    options.compareTimes = facts.keepsTimes;
    options.timeStepNs = std::max<qint64>(1, facts.timeStepNs);
    return options;
}

int VersionCheck::deviations() const
{
    int n = 0;
    for (size_t k = 0; k < kCheckFindingKinds; ++k) {
        if (CheckFindingKind(k) != CheckFindingKind::Unreadable)
            n += counts[k];
    }
    return n;
}

VersionCheck checkVersion(FileSystem &fs, const VersionFolder &version, const CheckOptions &options)
{
    const QString number = version.numberText;
    if (version.live())
        return notPossible(RepositoryTexts::checkLive().arg(number));
    const Result<OpenedEntry> folder = fs.openEntry(version.path + QStringLiteral("/."));
    if (!folder)
        return notPossible(RepositoryTexts::checkVersionUnreachable().arg(displayName(version.path), folder.error()));
    if (folder->status.kind != EntryKind::Folder)
        return notPossible(RepositoryTexts::checkVersionGone().arg(displayName(version.path)));
    if (!version.foreignInventory.isEmpty())
        return inventoryDamaged(RepositoryTexts::checkForeignInventory().arg(number, version.foreignInventory));
    switch (version.inventory) {
    case InventoryState::Missing:
        if (version.incomplete())
            return notPossible(RepositoryTexts::checkNoInventoryNotWhole().arg(
                number, version.marker.state == MarkerState::Aborted ? RepositoryTexts::stateStopped()
                                                                     : RepositoryTexts::stateIncomplete()));
        return notPossible(RepositoryTexts::checkNoInventory().arg(number));
    case InventoryState::Unsupported:
    case InventoryState::Unreadable: return notPossible(version.inventoryProblem);
    case InventoryState::Damaged: return inventoryDamaged(version.inventoryProblem);
    case InventoryState::Whole: break;
    }

    // The whole inventory first: nothing is compared with one that turns out damaged.
    ExpectedTree tree;
    CheckProgress reading;
    reading.readingInventory = true;
    auto lastTold = std::chrono::steady_clock::now();
    const auto stopped = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };
    const InventoryRead read = readInventory(fs, version.path, [&](const InventoryItem &item) {
        tree.add(item);
        if (options.progress && (++reading.itemsDone & 1023) == 0) {
            if (const auto now = std::chrono::steady_clock::now(); now - lastTold >= kProgressInterval) {
                lastTold = now;
                options.progress(reading);
            }
        }
        return !stopped();
    });
    if (read.stopped) {
        VersionCheck check;
        check.state = CheckState::Incomplete;
        check.stopped = true;
        check.reason = RepositoryTexts::checkStopped();
        return check;
    }
    switch (read.state) {
    case InventoryState::Missing: return notPossible(RepositoryTexts::checkNoInventory().arg(number));
    case InventoryState::Unsupported:
    case InventoryState::Unreadable: return notPossible(read.reason);
    case InventoryState::Damaged: return inventoryDamaged(read.reason);
    case InventoryState::Whole: break;
    }
    if (!markCounts(read.owner, version.owner))
        return inventoryDamaged(RepositoryTexts::checkForeignInventory().arg(number, ownerName(read.owner)));

    VersionCheck check;
    Checker checker(fs, version, options, tree);
    check.itemsTotal = checker.itemCount();
    checker.run(check);
    std::stable_sort(check.findings.begin(), check.findings.end(), [](const CheckFinding &a, const CheckFinding &b) {
        const int byPath = a.path.compare(b.path);
        return byPath != 0 ? byPath < 0 : a.kind < b.kind;
    });
    for (const CheckFinding &f : check.findings)
        ++check.counts[size_t(f.kind)];
    const int unreadable = check.count(CheckFindingKind::Unreadable);
    if (check.deviations() > 0) {
        check.state = CheckState::Deviations;
    } else if (check.stopped) {
        check.state = CheckState::Incomplete;
        check.reason = RepositoryTexts::checkStopped();
    } else if (unreadable > 0) {
        check.state = CheckState::Incomplete;
        check.reason = RepositoryTexts::checkUnreadable().arg(unreadable).arg(check.itemsTotal);
    } else {
        check.state = CheckState::Sound;
    }
    return check;
}

QString checkStateWords(CheckState state, int deviations, int unreadable)
{
    switch (state) {
    case CheckState::Sound: return RepositoryTexts::checkSound();
    case CheckState::Deviations:
        return deviations == 1 ? RepositoryTexts::checkOneDeviation()
                               : RepositoryTexts::checkDeviations().arg(deviations);
    case CheckState::InventoryDamaged: return RepositoryTexts::inventoryDamaged();
    case CheckState::Incomplete:
        return unreadable > 0 ? RepositoryTexts::checkIncompleteUnreadable().arg(unreadable)
                              : RepositoryTexts::checkIncomplete();
    case CheckState::NotPossible: break;
    }
    return RepositoryTexts::checkNotPossible();
}
