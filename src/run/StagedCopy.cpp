// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/StagedCopy.h"

#include "foundation/FoundationTexts.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "run/RunTexts.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Deeper than any project a version holds: a loop of folders cannot keep a removal going.
constexpr int kMaxDepth = 256;

// Sets a file's bits unless it is settled already (a folder that failed settles its files).
void setBits(std::atomic<Outcome> &word, unsigned bits)
{
    Outcome now = word.load(std::memory_order_relaxed);
    while (!(now & kDone) && !word.compare_exchange_weak(now, Outcome(bits), std::memory_order_relaxed))
        ;
}

void settle(std::atomic<Outcome> &word, unsigned bits)
{
    word.store(Outcome(bits | kDone), std::memory_order_release);
    word.notify_one();
}

bool removeTree(HeldFolder &parent, const QString &name, int depth)
{
    if (depth > kMaxDepth)
        return false;
    if (Result<std::unique_ptr<HeldFolder>> below = parent.openFolder(name)) {
        if (const Result<FolderListing> listing = (*below)->listFolder()) {
            for (const std::vector<DirEntry> *entries : {&listing->files, &listing->specials}) {
                for (const DirEntry &e : *entries)
                    (void)(*below)->removeFile(e.name);
            }
            for (const DirEntry &e : listing->folders)
                (void)removeTree(**below, e.name, depth + 1);
        }
    }
    return parent.removeFolder(name).ok();
}

}  // namespace

bool removeStagingFolder(HeldFolder &parent, const QString &name)
{
    return removeTree(parent, name, 0);
}

// A folder in place, held open as the target of a folder copy from its
// project folder: its subfolders' staging folders are made and renamed
// through it, one at a time.
struct StagedCopy::Handle {
    std::mutex mutex;
    std::unique_ptr<FolderCopy> copy;
    QString error;  // why there is no copy
    // One listing tells of every subfolder put in place before it: a run of
    // subfolders finished at once is looked at once.
    int renames = 0;
    int listedAt = -1;  // renames when it was last listed
    bool listed = false;
    QSet<QString> names;
};

struct StagedCopy::Job {
    int parent = -1;
    QString path;        // in the project and the version; "" the version folder
    QString name;        // its last part
    QString parentPath;  // the parent's path
    // Its files, while it is copied.
    QStringList names;
    std::vector<TaskFile> files;
    std::vector<std::pair<int, int>> parts;  // each part's first file and count, a worker each
    int fileCount = 0;
    std::unique_ptr<std::atomic<Outcome>[]> outcomes;
    std::unique_ptr<QString[]> texts;
    std::unique_ptr<SavedItem[]> saved;  // by file, where a checksum is asked for
    // Under m_mutex.
    bool filled = false;
    bool settled = false;
    Fate settledAs = Fate::Pending;
    bool childrenAdded = false;
    int openChildren = 0;      // added and not settled
    std::vector<int> waiting;  // filled children waiting for it to be in place
    int filesWaiting = 0;      // files of parts not started
    int partsLeft = 0;
    // An earlier sibling whose name differs only in case: on a share that
    // ignores case only the first takes the name, so it goes first.
    int twinBefore = -1;
    std::vector<int> twinsAfter;           // filled later twins waiting for it to be settled
    QHash<QString, int> childNames;        // the last child of each case-folded name
    std::shared_ptr<Handle> parentHandle;  // from its start to its end
    std::shared_ptr<Handle> handle;        // its own, once in place, while subfolders may come
    // Set by the part that starts it, before its other parts start.
    QString stagingName;  // in the parent
    QString staging;      // its path in the version
    FolderIdentity stagingIdentity = 0;
    uint mode = 0;  // what it is to keep of its source, as read when it was made
    qint64 mtimeNs = 0;
    std::vector<std::unique_ptr<FolderCopy>> copies;  // by part, for the times once it is in place
    // Written before fate.
    QString reason;
    FolderIdentity identity = 0;
    std::atomic<int> fate{int(Fate::Pending)};
};

StagedCopy::StagedCopy(FileSystem &fs, const QString &source, HeldFolder &target, CloneSources *clones,
                       std::function<bool()> stopAsked, int workerCount, int waitingFiles, CopyAsks asks)
    : m_fs(fs), m_source(source), m_target(target), m_clones(clones), m_stopAsked(std::move(stopAsked)),
      m_waitingLimit(waitingFiles), m_asks(asks)
{
    Job &version = m_jobs.emplace_back();
    version.settled = true;
    version.settledAs = Fate::Made;
    version.fate.store(int(Fate::Made));
    version.handle = std::make_shared<Handle>();
    if (Result<std::unique_ptr<FolderCopy>> copy = target.openFolderCopy(source, QString(), 0))
        version.handle->copy = std::move(*copy);
    else
        version.handle->error = copy.error();
    const int count = std::max(workerCount, 1);
    m_threads.reserve(size_t(count));
    for (int w = 0; w < count; ++w)
        m_threads.emplace_back([this] { work(); });
}

StagedCopy::~StagedCopy()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_abandon = true;
        m_closed = true;
    }
    m_wake.notify_all();
    m_room.notify_all();
    m_threads.clear();
}

StagedCopy::Job &StagedCopy::jobAt(int job) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return const_cast<Job &>(m_jobs[size_t(job)]);
}

int StagedCopy::addFolder(int parentJob, const QString &path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Job &parent = m_jobs[size_t(parentJob)];
    ++parent.openChildren;
    const QString parentPath = parent.path;
    const QString name = path.section(QLatin1Char('/'), -1);
    const int index = int(m_jobs.size());
    int &twin = parent.childNames[name.toCaseFolded()];
    const int before = twin > 0 ? twin : -1;  // 0: new (the version is no child)
    twin = index;
    Job &job = m_jobs.emplace_back();
    job.parent = parentJob;
    job.path = path;
    job.parentPath = parentPath;
    job.name = name;
    job.twinBefore = before;
    return index;
}

void StagedCopy::fill(int index, const QStringList &names, const std::vector<TaskFile> &files,
                      const std::vector<qint64> &sizes)
{
    Job &job = jobAt(index);
    // Nobody looks at the job before it is filled.
    job.names = names;
    job.files = files;
    job.fileCount = int(names.size());
    job.outcomes = std::make_unique<std::atomic<Outcome>[]>(size_t(job.fileCount));
    job.texts = std::make_unique<QString[]>(size_t(job.fileCount));
    if (m_asks.checksum && job.fileCount > 0)
        job.saved = std::make_unique<SavedItem[]>(size_t(job.fileCount));
    // About 32 MiB a part, so that a few large files are copied side by side;
    // a folder of small files is one part (and a folder with none still one).
    qint64 bytes = 0;
    for (int i = 0; i < job.fileCount; ++i) {
        if (job.parts.empty() || bytes >= kTaskBytes) {
            job.parts.push_back({i, 0});
            bytes = 0;
        }
        ++job.parts.back().second;
        bytes += i < int(sizes.size()) ? sizes[size_t(i)] : 0;
    }
    if (job.parts.empty() && index != kVersionJob)
        job.parts.push_back({0, 0});

    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waitingLimit > 0)
        m_room.wait(lock, [&] { return m_waitingFiles < m_waitingLimit || m_abandon; });
    job.filled = true;
    job.filesWaiting = job.fileCount;
    m_waitingFiles += job.fileCount;
    if (index == kVersionJob) {
        for (int p = 0; p < int(job.parts.size()); ++p)
            m_ready.push_back({index, p});
        lock.unlock();
        m_wake.notify_all();
        return;
    }
    const Job &parent = m_jobs[size_t(job.parent)];
    if (!parent.settled)
        m_jobs[size_t(job.parent)].waiting.push_back(index);
    else if (parent.settledAs == Fate::Made)
        readyLocked(index, false);
    else
        settleLocked(index, parent.settledAs == Fate::NotReached ? Fate::NotReached : Fate::Failed, QString(), 0);
}

void StagedCopy::leaveUnread(int index)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs[size_t(index)].filled = true;
    settleLocked(index, Fate::NotReached, QString(), 0);
}

void StagedCopy::allChildrenAdded(int index)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Job &job = m_jobs[size_t(index)];
    job.childrenAdded = true;
    if (job.settled && job.openChildren == 0)
        job.handle.reset();
}

void StagedCopy::close()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        for (int i = 0; i < int(m_jobs.size()); ++i) {
            Job &job = m_jobs[size_t(i)];
            if (!job.filled) {
                job.filled = true;
                settleLocked(i, Fate::NotReached, QString(), 0);
            }
        }
        for (Job &job : m_jobs) {
            job.childrenAdded = true;
            if (job.settled && job.openChildren == 0)
                job.handle.reset();
        }
    }
    m_wake.notify_all();
}

void StagedCopy::finish()
{
    close();
    for (std::jthread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

StagedCopy::Fate StagedCopy::fate(int index, FolderIdentity *identity, QString *reason)
{
    Job &job = jobAt(index);
    int fate = job.fate.load(std::memory_order_acquire);
    while (fate == int(Fate::Pending)) {
        job.fate.wait(fate, std::memory_order_acquire);
        fate = job.fate.load(std::memory_order_acquire);
    }
    *identity = job.identity;
    *reason = job.reason;
    return Fate(fate);
}

unsigned StagedCopy::outcome(int job, int file)
{
    return settledOutcome(jobAt(job).outcomes[size_t(file)]);
}

void StagedCopy::madeFacts(int job, uint *mode, qint64 *mtimeNs) const
{
    const Job &at = jobAt(job);
    *mode = at.mode;
    *mtimeNs = at.mtimeNs;
}

bool StagedCopy::settled(int job) const
{
    return jobAt(job).fate.load(std::memory_order_acquire) != int(Fate::Pending);
}

bool StagedCopy::fileSettled(int job, int file) const
{
    return (jobAt(job).outcomes[size_t(file)].load(std::memory_order_acquire) & kDone) != 0;
}

std::optional<SavedItem> StagedCopy::takeSaved(int job, int file)
{
    const Job &at = jobAt(job);
    if (!at.saved)
        return std::nullopt;
    return at.saved[size_t(file)];
}

void StagedCopy::dropSaved(int job)
{
    jobAt(job).saved.reset();
}

unsigned StagedCopy::finalOutcome(int job, int file) const
{
    return jobAt(job).outcomes[size_t(file)].load(std::memory_order_relaxed);
}

QString StagedCopy::takeText(int job, int file)
{
    return std::move(jobAt(job).texts[size_t(file)]);
}

void StagedCopy::readyLocked(int index, bool first)
{
    Job &job = m_jobs[size_t(index)];
    if (job.twinBefore >= 0 && !m_jobs[size_t(job.twinBefore)].settled) {
        m_jobs[size_t(job.twinBefore)].twinsAfter.push_back(index);
        return;
    }
    if (first)
        m_ready.push_front({index, 0});
    else
        m_ready.push_back({index, 0});
    m_wake.notify_one();
}

void StagedCopy::releaseParentLocked(Job &job)
{
    job.parentHandle.reset();
    if (job.parent < 0)
        return;
    Job &parent = m_jobs[size_t(job.parent)];
    if (--parent.openChildren == 0 && parent.settled && parent.childrenAdded)
        parent.handle.reset();
}

void StagedCopy::settleLocked(int index, Fate fate, const QString &reason, FolderIdentity identity)
{
    std::vector<std::pair<int, Fate>> todo{{index, fate}};
    while (!todo.empty()) {
        const auto [at, as] = todo.back();
        todo.pop_back();
        Job &job = m_jobs[size_t(at)];
        if (job.settled)
            continue;
        job.settled = true;
        job.settledAs = as;
        if (at == index) {
            job.reason = reason;
            job.identity = identity;
        }
        m_waitingFiles -= job.filesWaiting;
        job.filesWaiting = 0;
        if (as == Fate::Made) {
            // Its subfolders go next, in their order: one branch at a time keeps few folders open.
            for (auto it = job.waiting.rbegin(); it != job.waiting.rend(); ++it)
                readyLocked(*it, true);
        } else {
            for (int k = 0; k < job.fileCount; ++k) {
                if (!(job.outcomes[size_t(k)].load(std::memory_order_relaxed) & kDone))
                    settle(job.outcomes[size_t(k)], as == Fate::NotReached ? unsigned(kNotReached) : 0u);
            }
            for (const int child : job.waiting)
                todo.push_back({child, as == Fate::NotReached ? Fate::NotReached : Fate::Failed});
        }
        job.waiting.clear();
        // A later twin tries its name now (and fails where this one took it);
        // below a parent that failed it settles with the parent.
        for (const int twin : job.twinsAfter) {
            if (!m_jobs[size_t(twin)].settled)
                readyLocked(twin, true);
        }
        job.twinsAfter.clear();
        releaseParentLocked(job);
        if (job.childrenAdded && job.openChildren == 0)
            job.handle.reset();
        // What its parts still use stays until the copy ends (a part that threw).
        if (job.partsLeft == 0) {
            job.names = QStringList();
            job.files = std::vector<TaskFile>();
            job.copies.clear();
        }
        job.fate.store(int(as), std::memory_order_release);
        job.fate.notify_all();
    }
    m_room.notify_all();
}

void StagedCopy::work()
{
    // Each worker looks the reference copies up on its own.
    std::optional<ReferenceCopies> references = referencesFor(m_fs, m_clones);
    for (;;) {
        Work item{};
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_abandon || !m_ready.empty() || (m_closed && m_running == 0); });
            if (m_abandon || m_ready.empty()) {
                lock.unlock();
                m_wake.notify_all();
                return;
            }
            item = m_ready.front();
            m_ready.pop_front();
            ++m_running;
            Job &job = m_jobs[size_t(item.job)];
            if (size_t(item.part) < job.parts.size()) {
                const int files = job.parts[size_t(item.part)].second;
                job.filesWaiting -= files;
                m_waitingFiles -= files;
            }
        }
        m_room.notify_all();
        run(item, references ? &*references : nullptr);
        bool ended = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            --m_running;
            ended = m_closed && m_running == 0 && m_ready.empty();
        }
        if (ended)
            m_wake.notify_all();
    }
}

void StagedCopy::run(const Work &item, ReferenceCopies *references)
{
    Job &job = jobAt(item.job);
    try {
        if (item.job == kVersionJob) {
            copyPart(job, item.part, references);
            return;
        }
        if (item.part == 0 && !begin(item.job, job))
            return;
        copyPart(job, item.part, references);
        bool last = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            last = --job.partsLeft == 0 && !job.settled;
        }
        if (last)
            place(item.job, job);
    } catch (...) {
        // Out of memory, say: the folder fails with the reason, and whatever
        // waits for it is told.
        QString reason;
        try {
            reason = exceptionText(std::current_exception());
        } catch (...) {
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (item.job == kVersionJob) {
            const auto [first, count] = job.parts[size_t(item.part)];
            for (int k = first; k < first + count; ++k) {
                if (!(job.outcomes[size_t(k)].load() & kDone))
                    settle(job.outcomes[size_t(k)], 0);
            }
        } else {
            settleLocked(item.job, Fate::Failed, reason, 0);
        }
    }
}

// Makes the folder's staging folder in its parent and hands its other parts out.
bool StagedCopy::begin(int index, Job &job)
{
    if (stopping()) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        settleLocked(index, Fate::NotReached, QString(), 0);
        return false;
    }
    std::shared_ptr<Handle> handle;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        handle = m_jobs[size_t(job.parent)].handle;
        job.parentHandle = handle;
    }
    Result<FolderMade> made = failure(handle ? handle->error : QString());
    QString staging;
    if (handle && handle->copy) {
        const std::lock_guard<std::mutex> lock(handle->mutex);
        made = handle->copy->makeStagingFolder(job.name, &staging);
    }
    if (!made) {
        // A folder gone from the project since the tree was read is not made
        // in the version: it would claim content that is not there.
        const QString reason =
            made.error() == FoundationTexts::sourceFolderMissing() ? RunTexts::folderMissingInProject() : made.error();
        const std::lock_guard<std::mutex> lock(m_mutex);
        settleLocked(index, Fate::Failed, reason, 0);
        return false;
    }
    job.stagingName = staging;
    job.staging = job.parentPath.isEmpty() ? staging : job.parentPath + QLatin1Char('/') + staging;
    job.stagingIdentity = made->identity;
    job.mode = made->mode;
    job.mtimeNs = made->mtimeNs;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        job.partsLeft = int(job.parts.size());
        job.copies.resize(job.parts.size());
        for (int p = int(job.parts.size()) - 1; p >= 1; --p)
            m_ready.push_front({index, p});
    }
    m_wake.notify_all();
    return true;
}

// One part of a folder's files: into its staging folder, or straight into
// the version folder (one by one, each renamed into place).
void StagedCopy::copyPart(Job &job, int part, ReferenceCopies *references)
{
    const auto [first, count] = job.parts[size_t(part)];
    const bool staged = !job.staging.isEmpty();
    const QStringList names = job.names.mid(first, count);
    const std::vector<TaskFile> files(job.files.begin() + first, job.files.begin() + first + count);
    TaskCopyCalls calls;
    calls.fs = &m_fs;
    calls.asks = m_asks;
    if (job.saved)
        calls.saved = [&](int i, const SavedItem &item) { job.saved[size_t(first + i)] = item; };
    calls.stopping = [this] { return stopping(); };
    // A staged file is settled once its folder is in place.
    calls.publish = [&](int i, unsigned bits) {
        std::atomic<Outcome> &word = job.outcomes[size_t(first + i)];
        if (staged)
            setBits(word, bits);
        else
            settle(word, bits);
    };
    calls.setText = [&](int i, QString text) { job.texts[size_t(first + i)] = std::move(text); };
    calls.nameLost = [&](int i) {
        job.outcomes[size_t(first + i)].fetch_or(Outcome(kNameLost), std::memory_order_relaxed);
    };
    if (staged) {
        calls.stagingFolder = job.staging;
        calls.keep = [&](std::unique_ptr<FolderCopy> copy) { job.copies[size_t(part)] = std::move(copy); };
    }
    const QString sourceFolder = job.path.isEmpty() ? m_source : m_source + QLatin1Char('/') + job.path;
    copyTaskFiles(m_target, job.path, job.stagingIdentity, sourceFolder, names, files, m_clones, references, calls);
}

// Every part is written: the staging folder takes the folder's name, then
// its files their times; the folder's subfolders may follow.
void StagedCopy::place(int index, Job &job)
{
    const std::shared_ptr<Handle> handle = job.parentHandle;
    Result<void> placed = failure(QString());
    int renamed = 0;
    {
        const std::lock_guard<std::mutex> lock(handle->mutex);
        placed = handle->copy->placeStagingFolder(job.stagingName, job.name);
        renamed = ++handle->renames;
    }
    bool stored = true;
    if (placed) {
        // A target may store a name other than the one asked for and still
        // say yes: one look at what the parent really holds tells.
        const std::lock_guard<std::mutex> lock(handle->mutex);
        if (handle->listedAt < renamed) {
            handle->listedAt = handle->renames;
            const Result<QStringList> names = handle->copy->listTarget();
            handle->listed = names.ok();
            handle->names = names ? QSet<QString>(names->begin(), names->end()) : QSet<QString>();
        }
        stored = !handle->listed || handle->names.contains(job.name);
    }
    if (!placed || !stored) {
        discard(job, placed.ok());
        const std::lock_guard<std::mutex> lock(m_mutex);
        settleLocked(index, Fate::Failed, placed ? kNameNotStored : placed.error(), 0);
        return;
    }
    // The times, now that every file of the folder is closed: the server
    // refuses the rename of a folder while a file in it is open.
    for (size_t p = 0; p < job.parts.size(); ++p) {
        FolderCopy *copy = job.copies[p].get();
        const auto [first, count] = job.parts[p];
        for (int k = first; k < first + count; ++k) {
            std::atomic<Outcome> &word = job.outcomes[size_t(k)];
            unsigned bits = word.load(std::memory_order_relaxed);
            if (copy && (bits & kCopied)) {
                if (const Result<CopyInfo> finished = copy->finishStagedFile(job.names[k]); !finished) {
                    bits = 0;
                    job.texts[size_t(k)] = finished.error();
                } else {
                    bits |= finished->noPermissionBits ? unsigned(kNoModes) : 0u;
                    if (!finished->warning.isEmpty()) {
                        job.texts[size_t(k)] = finished->warning;
                        bits |= kWarned;
                    }
                }
            }
            settle(word, bits);
        }
    }
    // Its subfolders are made through it: the part copy that holds it already.
    auto own = std::make_shared<Handle>();
    if (!job.copies.empty() && job.copies.front()) {
        own->copy = std::move(job.copies.front());
    } else if (Result<std::unique_ptr<FolderCopy>> copy =
                   m_target.openFolderCopy(m_source + QLatin1Char('/') + job.path, job.path, job.stagingIdentity)) {
        own->copy = std::move(*copy);
    } else {
        own->error = copy.error();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    job.handle = std::move(own);
    settleLocked(index, Fate::Made, QString(), job.stagingIdentity);
}

// A staging folder that did not take its name goes, with what it holds.
void StagedCopy::discard(const Job &job, bool renamed)
{
    FolderIdentity parentIdentity = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        parentIdentity = m_jobs[size_t(job.parent)].identity;
    }
    Result<std::unique_ptr<HeldFolder>> parent = m_target.openFolder(job.parentPath, parentIdentity);
    if (!parent)
        return;
    // Renamed to a name the server changed: the name asked for still leads there.
    if (renamed && !(*parent)->renameWithoutReplacing(job.name, job.stagingName))
        return;
    (void)retryForAMoment([&] { return removeStagingFolder(**parent, job.stagingName); });
}
