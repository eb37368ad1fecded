// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/StreamedCopy.h"

#include "foundation/TextHelpers.h"
#include "run/CopyCheckedItems.h"
#include "run/RunInventory.h"
#include "run/RunTexts.h"
#include "run/StagedCopy.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// A folder's files waiting for a worker, at most: the read waits beyond
// that, so that the names held stay few however large the project is.
constexpr int kWaitingFiles = 4096;

// What a worker needs of a task's files: it never looks at the tree, which
// grows while the workers copy.
struct TaskFiles {
    QString folderPath;           // in the project, "" for the top level
    FolderIdentity identity = 0;  // of its folder in the version
    QStringList names;            // in tree order
    std::vector<TaskFile> read;   // what the listing said of each
    std::vector<int> offsets;     // of each file from the task's first node
    qint64 bytes = 0;
};

// What the copy of a task's files found for the version's inventory.
struct TaskSaved {
    std::atomic<bool> done{false};       // the copy ended: outcomes and items are final
    std::unique_ptr<SavedItem[]> items;  // by offset, those of the files saved
};

// Some of one folder's files; once they are copied only the outcomes stay
// (and, with an inventory, what was saved, until it is written).
struct StreamedTask {
    int firstNode = 0;  // the files lie among the node ids [firstNode, firstNode + span)
    int span = 0;
    std::unique_ptr<TaskFiles> files;
    // By offset; the ids among them that are no file of the task are settled from the start.
    std::unique_ptr<std::atomic<Outcome>[]> outcomes;
    std::unique_ptr<TaskSaved> saved;  // with an inventory
};

}  // namespace

// The tasks of a streamed copy and the workers that copy them, in the order
// the read hands them out.
class StreamedTasks : public CopyOutcomes {
public:
    StreamedTasks(FileSystem &fs, const QString &source, HeldFolder &target, CloneSources *clones,
                  std::function<bool()> stopAsked, int workerCount, CopyAsks asks)
        : m_fs(fs), m_source(source), m_target(target), m_clones(clones), m_stopAsked(std::move(stopAsked)),
          m_asks(asks)
    {
        m_threads.reserve(size_t(std::max(workerCount, 1)));
        for (int w = 0; w < std::max(workerCount, 1); ++w)
            m_threads.emplace_back([this] { work(); });
    }
    ~StreamedTasks() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_abandon = true;
            m_closed = true;
        }
        m_wake.notify_all();
        m_threads.clear();
    }

    // Waits while many files wait for a worker already. The task stays where
    // it is put (a deque keeps its elements in place as it grows).
    StreamedTask *add(StreamedTask task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_waitingFiles < kWaitingFiles || m_abandon; });
        m_waitingFiles += int(task.files->names.size());
        m_tasks.push_back(std::move(task));
        StreamedTask *added = &m_tasks.back();
        lock.unlock();
        m_wake.notify_one();
        return added;
    }
    // No more tasks: the workers end once every task is copied.
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_wake.notify_all();
    }

    // After close: a node that is no file of a task is settled (a name the
    // target cannot store, a file below a folder that was not made).
    unsigned outcome(int node) override
    {
        std::atomic<Outcome> *word = wordOf(node);
        return word ? settledOutcome(*word) : unsigned(kDone);
    }
    QString takeText(int node) override { return m_texts.take(node); }
    void finish() override
    {
        close();
        for (std::jthread &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    unsigned finalOutcome(int node) const override
    {
        const std::atomic<Outcome> *word = wordOf(node);
        return word ? word->load(std::memory_order_relaxed) : unsigned(kDone);
    }
    void setText(int node, QString text) { m_texts.set(node, std::move(text)); }

private:
    // The word of a file of a task; the tasks are in tree order. Only after close.
    std::atomic<Outcome> *wordOf(int node) const
    {
        const auto after = std::upper_bound(m_tasks.begin(), m_tasks.end(), node,
                                            [](int id, const StreamedTask &t) { return id < t.firstNode; });
        if (after == m_tasks.begin())
            return nullptr;
        const StreamedTask &task = *(after - 1);
        if (node >= task.firstNode + task.span)
            return nullptr;
        return &task.outcomes[size_t(node - task.firstNode)];
    }

    void work()
    {
        std::optional<ReferenceCopies> references = referencesFor(m_fs, m_clones);
        for (;;) {
            StreamedTask *task = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_next < m_tasks.size() || m_closed; });
                if (m_abandon || m_next >= m_tasks.size())
                    return;
                // A deque keeps its elements in place as it grows.
                task = &m_tasks[m_next++];
                m_waitingFiles -= int(task->files->names.size());
            }
            m_room.notify_one();
            copy(*task, references ? &*references : nullptr);
        }
    }

    void copy(StreamedTask &task, ReferenceCopies *references)
    {
        const TaskFiles &files = *task.files;
        const auto publish = [&](int i, unsigned bits) {
            std::atomic<Outcome> &word = task.outcomes[size_t(files.offsets[size_t(i)])];
            word.store(Outcome(bits | kDone), std::memory_order_release);
            word.notify_one();
        };
        TaskCopyCalls calls;
        calls.fs = &m_fs;
        calls.asks = m_asks;
        if (task.saved)
            calls.saved = [&](int i, const SavedItem &item) { task.saved->items[size_t(files.offsets[size_t(i)])] = item; };
        calls.stopping = [this] { return m_abandon.load() || m_stopAsked(); };
        calls.publish = publish;
        calls.setText = [&](int i, QString text) {
            setText(task.firstNode + files.offsets[size_t(i)], std::move(text));
        };
        calls.nameLost = [&](int i) {
            task.outcomes[size_t(files.offsets[size_t(i)])].fetch_or(Outcome(kNameLost), std::memory_order_relaxed);
        };
        const QString sourceFolder = files.folderPath.isEmpty() ? m_source : joinPath(m_source, files.folderPath);
        try {
            copyTaskFiles(m_target, files.folderPath, files.identity, sourceFolder, files.names, files.read, m_clones,
                          references, calls);
        } catch (...) {
            // Before the copy began: no text, still an outcome, or the run would wait forever.
            for (int i = 0; i < int(files.offsets.size()); ++i) {
                if (!(task.outcomes[size_t(files.offsets[size_t(i)])].load() & kDone))
                    publish(i, 0);
            }
        }
        // Only the outcomes stay.
        task.files.reset();
        if (task.saved) {
            task.saved->done.store(true, std::memory_order_release);
            task.saved->done.notify_all();
        }
    }

    FileSystem &m_fs;
    const QString m_source;
    HeldFolder &m_target;
    CloneSources *m_clones;
    const std::function<bool()> m_stopAsked;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // a task came, or the end
    std::condition_variable m_room;  // a task was taken
    std::deque<StreamedTask> m_tasks;
    size_t m_next = 0;
    int m_waitingFiles = 0;
    bool m_closed = false;
    std::atomic<bool> m_abandon{false};
    FileTexts m_texts;
    const CopyAsks m_asks;
    std::vector<std::jthread> m_threads;
};

// Writes the version's items into its inventory in tree order as they are
// saved: a folder once it is made, a task's files once the task is copied.
// On the thread that reads the tree (which it reads), while it reads and
// while the results are taken, so that only the items of the tasks not yet
// written are held.
class StreamedInventory {
public:
    StreamedInventory(const FileTree &tree, RunInventory &inventory) : m_tree(tree), m_inventory(inventory) {}
    // On a share: the folders and files of a StagedCopy, as they settle.
    StreamedInventory(const FileTree &tree, RunInventory &inventory, StagedCopy &staged,
                      const std::vector<StreamedCopy::StagedFiles> &files)
        : m_tree(tree), m_inventory(inventory), m_staged(&staged), m_stagedFiles(&files)
    {
    }

    void folder(int node, uint mode, qint64 mtimeNs) { m_entries.push_back({node, mode, mtimeNs, nullptr}); }
    void task(StreamedTask *task) { m_entries.push_back({task->firstNode, 0, 0, task}); }
    // A staged folder (its job), and a staged folder's files (their index in files).
    void stagedFolder(int node, int job) { m_entries.push_back({node, 0, 0, nullptr, job}); }
    void stagedFiles(size_t index) { m_entries.push_back({-1, 0, 0, nullptr, -1, index}); }

    // Writes what is ready, from the front; wait: everything, waiting for each task.
    void drain(bool wait)
    {
        while (!m_entries.empty()) {
            const Entry entry = m_entries.front();
            if (entry.job >= 0) {
                if (!wait && !m_staged->settled(entry.job))
                    return;
                writeStagedFolder(entry);
                m_entries.pop_front();
                continue;
            }
            if (entry.files != kNoFiles) {
                if (!writeStagedFiles((*m_stagedFiles)[entry.files], wait))
                    return;
                m_entries.pop_front();
                continue;
            }
            if (!entry.task) {
                m_inventory.add(inventoryFolderOf(m_tree.fullPath(entry.node), entry.mode, entry.mtimeNs));
                m_entries.pop_front();
                continue;
            }
            TaskSaved &saved = *entry.task->saved;
            if (!saved.done.load(std::memory_order_acquire)) {
                if (!wait)
                    return;
                saved.done.wait(false, std::memory_order_acquire);
            }
            writeTask(*entry.task);
            m_entries.pop_front();
        }
    }

private:
    static constexpr size_t kNoFiles = size_t(-1);
    struct Entry {
        int node;
        uint mode;
        qint64 mtimeNs;
        StreamedTask *task;    // null: a folder
        int job = -1;          // a staged folder's
        size_t files = kNoFiles;  // a staged folder's files
    };

    void writeStagedFolder(const Entry &entry)
    {
        FolderIdentity identity = 0;
        QString reason;
        if (m_staged->fate(entry.job, &identity, &reason) != StagedCopy::Fate::Made) {
            m_inventory.spoil();
            return;
        }
        uint mode = 0;
        qint64 mtimeNs = 0;
        m_staged->madeFacts(entry.job, &mode, &mtimeNs);
        m_inventory.add(inventoryFolderOf(m_tree.fullPath(entry.node), mode, mtimeNs));
    }

    // False while one of them is not settled (and wait is not set).
    bool writeStagedFiles(const StreamedCopy::StagedFiles &files, bool wait)
    {
        for (const int slot : files.slots) {
            if (slot >= 0 && !wait && !m_staged->fileSettled(files.job, slot))
                return false;
        }
        const int parent = m_tree.parentOf(files.firstNode);
        const QString prefix = parent < 0 ? QString() : m_tree.fullPath(parent) + QLatin1Char('/');
        for (size_t k = 0; k < files.slots.size() && !m_inventory.spoiled(); ++k) {
            const int slot = files.slots[k];
            if (slot < 0)
                continue;
            const unsigned bits = m_staged->outcome(files.job, slot);
            const std::optional<SavedItem> item = m_staged->takeSaved(files.job, slot);
            if ((bits & kCopied) && !(bits & kNameLost) && item && item->facts.hasChecksum)
                m_inventory.add(inventoryItemOf(prefix + m_tree.name(files.firstNode + int(k)), item->made, item->facts));
            else if (bits & (kCopied | kNotReached))
                m_inventory.spoil();
        }
        m_staged->dropSaved(files.job);
        return true;
    }

    // The task's files that were saved. One that was not leaves the version
    // incomplete, which the results tell (and the inventory is not put in place).
    void writeTask(StreamedTask &task)
    {
        const int parent = m_tree.parentOf(task.firstNode);
        const QString prefix = parent < 0 ? QString() : m_tree.fullPath(parent) + QLatin1Char('/');
        for (int k = 0; k < task.span && !m_inventory.spoiled(); ++k) {
            const unsigned bits = task.outcomes[size_t(k)].load(std::memory_order_relaxed);
            const SavedItem &item = task.saved->items[size_t(k)];
            if ((bits & kCopied) && !(bits & kNameLost) && item.facts.hasChecksum)
                m_inventory.add(inventoryItemOf(prefix + m_tree.name(task.firstNode + k), item.made, item.facts));
            else if (bits & (kCopied | kNotReached))
                m_inventory.spoil();
        }
        task.saved->items.reset();
    }

    const FileTree &m_tree;
    RunInventory &m_inventory;
    StagedCopy *m_staged = nullptr;
    const std::vector<StreamedCopy::StagedFiles> *m_stagedFiles = nullptr;
    std::deque<Entry> m_entries;
};

StreamedCopy::StreamedCopy(FileTree &tree, FileSystem &fs, const QString &source, const QString &versionPath,
                           const std::atomic<bool> *stop, int workerLimit,
                           std::function<std::optional<StreamedTarget>()> begin)
    : m_tree(tree), m_fs(fs), m_source(source), m_versionPath(versionPath), m_stop(stop), m_workerLimit(workerLimit),
      m_begin(std::move(begin))
{
}

StreamedCopy::~StreamedCopy() = default;

bool StreamedCopy::stopping() const
{
    return (m_stop && m_stop->load()) || m_broken.load();
}

bool StreamedCopy::topLevelRead()
{
    const std::optional<StreamedTarget> target = m_begin();
    if (!target)
        return false;
    m_target = target->version;
    m_clones = target->clones;
    m_into = target->into;
    m_rules.emplace(target->facts, m_versionPath);
    if (stagesFolders(target->facts)) {
        m_staged = std::make_unique<StagedCopy>(
            m_fs, m_source, *m_target, m_clones, [this] { return stopping(); },
            copyWorkersFor(m_fs, *m_target, m_workerLimit), kWaitingFiles,
            CopyAsks{m_into.seal, m_into.inventory != nullptr});
        if (m_into.inventory)
            m_inventory = std::make_unique<StreamedInventory>(m_tree, *m_into.inventory, *m_staged, m_stagedFiles);
        return true;
    }
    m_tasks = std::make_unique<StreamedTasks>(
        m_fs, m_source, *m_target, m_clones, [this] { return stopping(); },
        copyWorkersFor(m_fs, *m_target, m_workerLimit), CopyAsks{m_into.seal, m_into.inventory != nullptr});
    if (m_into.inventory)
        m_inventory = std::make_unique<StreamedInventory>(m_tree, *m_into.inventory);
    return true;
}

void StreamedCopy::grow()
{
    const size_t n = size_t(m_tree.count());
    if (m_folders.made.size() < n)
        m_folders.made.resize(n, 0);
}

qsizetype StreamedCopy::lengthOf(const Reading &reading, const QString &name) const
{
    return reading.path.isEmpty() ? name.size() : reading.path.size() + 1 + name.size();
}

void StreamedCopy::subfoldersRead(int folder, const std::vector<QString> &names)
{
    grow();
    Reading reading;
    reading.folder = folder;
    reading.path = folder < 0 ? QString() : m_tree.fullPath(folder);
    reading.subfolders.resize(names.size());
    // The folder's own node came just before it was read.
    reading.out = folder >= 0 && m_nextOut;
    reading.identity = folder >= 0 ? m_nextIdentity : 0;
    if (m_staged) {
        const auto job = m_folderJob.find(folder);
        reading.job = folder < 0 ? StagedCopy::kVersionJob : job == m_folderJob.end() ? -1 : job->second;
    }
    const bool out = reading.out;
    // On a share a folder is made once its own files are in it: its subfolders follow later.
    const bool made = !m_staged && (folder < 0 || m_folders.made[size_t(folder)]);
    QStringList toMake;
    std::vector<size_t> madeAt;
    for (size_t k = 0; k < names.size(); ++k) {
        Subfolder &sub = reading.subfolders[k];
        if (out) {
            sub.out = true;
            continue;
        }
        sub.reason = m_rules->problem(names[k], lengthOf(reading, names[k]), reading.forms);
        if (!sub.reason.isEmpty()) {
            sub.out = sub.unstorable = true;
        } else if (isBookkeepingName(names[k], folder < 0)) {
            // Never made: the collection names it as not saved (planCopy).
            sub.out = true;
        } else if (made) {
            toMake << names[k];
            madeAt.push_back(k);
        }
    }
    if (!toMake.isEmpty()) {
        const QString sourceFolder = reading.path.isEmpty() ? m_source : joinPath(m_source, reading.path);
        const SubfoldersMade results = makeSubfolders(*m_target, reading.path, reading.identity, sourceFolder, toMake,
                                                      std::vector<char>(size_t(toMake.size()), 0));
        for (size_t j = 0; j < madeAt.size(); ++j) {
            Subfolder &sub = reading.subfolders[madeAt[j]];
            sub.made = !results.errors[j];
            sub.identity = results.made[j].identity;
            sub.mode = results.made[j].mode;
            sub.mtimeNs = results.made[j].mtimeNs;
            if (results.errors[j])
                sub.reason = *results.errors[j];
        }
    }
    m_reading.push_back(std::move(reading));
}

bool StreamedCopy::readSubfolder(int id)
{
    grow();
    Reading &reading = m_reading.back();
    const Subfolder &sub = reading.subfolders[reading.next++];
    m_nextOut = sub.out;
    m_nextIdentity = sub.identity;
    if (sub.unstorable) {
        m_tree.setUnstorable(id, sub.reason);
        m_unstorable.push_back(id);
    }
    if (m_staged) {
        int job = -1;
        if (!sub.out && reading.job >= 0) {
            job = m_staged->addFolder(reading.job, m_tree.fullPath(id));
            m_folderJob.emplace(id, job);
            if (m_inventory) {
                m_inventory->stagedFolder(id, job);
                m_inventory->drain(false);
            }
        } else if (!sub.reason.isEmpty()) {
            m_folders.errors[id] = sub.reason;
        }
        if (!stopping())
            return true;
        // A stop reads no more: the folder is not made, what it holds not reached.
        if (job >= 0)
            m_staged->leaveUnread(job);
        return false;
    }
    if (sub.made) {
        m_folders.made[size_t(id)] = 1;
        m_folders.madeFolders.push_back({id, sub.identity, true, sub.mode, sub.mtimeNs});
        if (m_inventory) {
            m_inventory->folder(id, sub.mode, sub.mtimeNs);
            m_inventory->drain(false);
        }
    } else if (!sub.reason.isEmpty()) {
        m_folders.errors[id] = sub.reason;
    }
    if (!stopping())
        return true;
    // A stop reads no more: what a made folder holds is not reached.
    if (sub.made)
        m_unread.push_back(id);
    return false;
}

void StreamedCopy::listStagedFiles(size_t index)
{
    if (m_inventory)
        m_inventory->stagedFiles(index);
}

void StreamedCopy::drainInventory(bool wait)
{
    if (m_inventory)
        m_inventory->drain(wait);
}

void StreamedCopy::folderFilled(int folder, const std::vector<FileIdentity> &files)
{
    grow();
    Reading reading = std::move(m_reading.back());
    m_reading.pop_back();
    if (m_staged) {
        stagedFolderFilled(folder, reading);
        return;
    }
    const bool out = reading.out;
    // Below a folder that was not made none was made: its files are settled in the collection.
    const bool made = folder < 0 || m_folders.made[size_t(folder)];
    std::optional<StreamedTask> task;
    const auto hand = [&] {
        if (!task)
            return;
        const int span = task->span;
        task->outcomes = std::make_unique<std::atomic<Outcome>[]>(size_t(span));
        for (int k = 0; k < span; ++k)
            task->outcomes[size_t(k)].store(kDone, std::memory_order_relaxed);
        for (const int offset : task->files->offsets)
            task->outcomes[size_t(offset)].store(0, std::memory_order_relaxed);
        if (m_inventory) {
            task->saved = std::make_unique<TaskSaved>();
            task->saved->items = std::make_unique<SavedItem[]>(size_t(span));
        }
        StreamedTask *added = m_tasks->add(std::move(*task));
        if (m_inventory)
            m_inventory->task(added);
        task.reset();
    };
    size_t fileAt = 0;
    for (const int k : m_tree.children(folder)) {
        const FileNode &node = m_tree.node(k);
        if (node.tag == NodeTag::Folder || node.special)
            continue;
        Q_ASSERT(fileAt < files.size());
        const TaskFile read{fileAt < files.size() ? files[fileAt] : FileIdentity(), m_tree.linkOf(k)};
        ++fileAt;
        QString name = m_tree.name(k);
        if (!out) {
            if (QString reason = m_rules->problem(name, lengthOf(reading, name), reading.forms); !reason.isEmpty()) {
                m_tree.setUnstorable(k, reason);
                m_unstorable.push_back(k);
                continue;
            }
        }
        if (!made || isBookkeepingName(name, folder < 0))
            continue;
        if (task && task->files->bytes >= kTaskBytes)
            hand();
        if (!task) {
            task.emplace();
            task->files = std::make_unique<TaskFiles>();
            task->files->folderPath = reading.path;
            task->files->identity = reading.identity;
            // At most the folder's files from here on: what waits for a worker is held once, not grown twice over.
            task->files->read.reserve(files.size() - (fileAt - 1));
            task->firstNode = k;
        }
        task->files->offsets.push_back(k - task->firstNode);
        task->files->bytes += node.size;
        task->files->names << std::move(name);
        task->files->read.push_back(read);
        task->span = k - task->firstNode + 1;
    }
    hand();
    if (m_inventory)
        m_inventory->drain(false);
}

std::vector<UnstorableName> StreamedCopy::unstorableNames() const
{
    std::vector<int> ids = m_unstorable;
    std::sort(ids.begin(), ids.end());
    std::vector<UnstorableName> names;
    names.reserve(ids.size());
    for (const int id : ids)
        names.push_back({id, m_tree.unstorableReason(id)});
    return names;
}

namespace {

// The outcomes of the tasks, and the folders a stop left unread. What the
// inventory can take is written as the results are taken, the rest once
// every worker is done.
class StreamedOutcomes : public CopyOutcomes {
public:
    StreamedOutcomes(StreamedTasks &tasks, const std::vector<int> &unread, StreamedInventory *inventory)
        : m_tasks(tasks), m_unread(unread), m_inventory(inventory)
    {
    }
    unsigned outcome(int node) override
    {
        const unsigned bits = m_tasks.outcome(node);
        if (m_inventory)
            m_inventory->drain(false);
        return bits;
    }
    QString takeText(int node) override { return m_tasks.takeText(node); }
    void finish() override
    {
        m_tasks.finish();
        if (m_inventory)
            m_inventory->drain(true);
    }
    unsigned finalOutcome(int node) const override { return m_tasks.finalOutcome(node); }
    bool leftUnread(int folder) const override { return std::binary_search(m_unread.begin(), m_unread.end(), folder); }

private:
    StreamedTasks &m_tasks;
    const std::vector<int> &m_unread;
    StreamedInventory *m_inventory;
};

}  // namespace

CopyReport StreamedCopy::collect(const CopyProgressCallback &progress)
{
    if (m_staged)
        return collectStaged(progress);
    m_tasks->close();
    grow();
    CopyPlan plan = planCopy(m_tree);
    std::sort(m_folders.madeFolders.begin(), m_folders.madeFolders.end(),
              [](const MadeFolder &a, const MadeFolder &b) { return a.node < b.node; });
    std::sort(m_unread.begin(), m_unread.end());
    // The names the target cannot store: their reason, as the pool before the read hands it out.
    for (const int id : m_unstorable) {
        if (!m_tree.isFolderNode(id))
            m_tasks->setText(id, m_tree.unstorableReason(id));
    }
    StreamedOutcomes outcomes(*m_tasks, m_unread, m_inventory.get());
    CopyReport report = collectCopy(m_tree, m_fs, m_source, *m_target, plan, m_folders, outcomes, progress, m_broken,
                                    m_clones, nullptr, IntoVersion{m_into.seal, nullptr});
    if (m_into.inventory && !report.complete())
        m_into.inventory->spoil();
    return report;
}
