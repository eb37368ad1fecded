// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CopyWorkers.h"

#include "foundation/Checksum.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"

#include <QSet>

#include <algorithm>

CopyWorkers::CopyWorkers(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const FolderPhase &folders,
                         std::vector<FolderTask> tasks, const QString &source, HeldFolder &target,
                         std::function<bool()> stopAsked, int workerCount, CloneSources *clones, CopyAsks asks)
    : m_tree(tree), m_fs(fs), m_included(plan.included), m_tasks(std::move(tasks)),
      m_sourcePrefix(source + QLatin1Char('/')), m_source(source), m_target(target), m_stopAsked(std::move(stopAsked)),
      m_clones(clones), m_outcomes(size_t(tree.count())), m_asks(asks)
{
    for (const int i : IncludedNodes(plan.included)) {
        if (tree.isFolderNode(i))
            continue;
        if (folders.blockedBy(tree, i) >= 0) {
            m_outcomes[size_t(i)].store(kDone, std::memory_order_relaxed);
        } else if (plan.included[size_t(i)] == kNeverCopied) {
            // A name the target cannot store: settled at once, with its reason.
            m_texts.set(i, tree.unstorableReason(i));
            m_outcomes[size_t(i)].store(kDone, std::memory_order_relaxed);
        }
    }
    const int count = std::min(workerCount, int(m_tasks.size()));
    m_threads.reserve(size_t(std::max(count, 0)));
    for (int w = 0; w < count; ++w)
        m_threads.emplace_back([this] { work(); });
}

CopyWorkers::~CopyWorkers()
{
    // The workers use the members above: none of them is left running.
    m_abandon = true;
    // Clearing joins each std::jthread. The workers still claim the tasks that are left, but with
    // m_abandon set they publish those files as kNotReached without opening a folder, so the join
    // waits for little more than the file each has in hand.
    m_threads.clear();
}

void CopyWorkers::finish()
{
    // Unlike the destructor, this does not set m_abandon: the remaining tasks are copied unless a
    // stop is asked for. The joins also make the relaxed kNameLost writes visible to finalOutcome.
    // The joinable check allows a second call.
    for (std::jthread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

unsigned settledOutcome(std::atomic<Outcome> &word)
{
    Outcome bits = word.load(std::memory_order_acquire);
    // A changed word need not have kDone set, so the bit is tested again after each wait. The
    // acquire pairs with the release in publish: what the worker wrote before publishing is
    // visible here.
    while (!(bits & kDone)) {
        word.wait(bits, std::memory_order_acquire);
        bits = word.load(std::memory_order_acquire);
    }
    return bits;
}

void FileTexts::set(int node, QString text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_texts[node] = std::move(text);
}

void SavedItems::set(int node, const SavedItem &item)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_items[node] = item;
}

std::optional<SavedItem> SavedItems::take(int node)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_items.find(node);
    if (it == m_items.end())
        return std::nullopt;
    SavedItem item = it->second;
    m_items.erase(it);
    return item;
}

QString FileTexts::take(int node)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The text is moved out and its entry erased, so a second call for the node gives a null
    // string, as does a node that never had a text.
    const auto it = m_texts.find(node);
    if (it == m_texts.end())
        return QString();
    QString text = std::move(it->second);
    m_texts.erase(it);
    return text;
}

unsigned CopyWorkers::outcome(int node)
{
    return settledOutcome(m_outcomes[size_t(node)]);
}

QString CopyWorkers::takeText(int node)
{
    return m_texts.take(node);
}

void CopyWorkers::publish(int node, unsigned bits)
{
    // The store replaces the whole word and would wipe a kNameLost set earlier, so that bit may
    // only be added afterwards. notify_one wakes a single waiter: a second thread waiting on the
    // same word could sleep on.
    m_outcomes[size_t(node)].store(Outcome(bits | kDone), std::memory_order_release);
    m_outcomes[size_t(node)].notify_one();
}

std::optional<ReferenceCopies> referencesFor(FileSystem &fs, CloneSources *clones)
{
    std::optional<ReferenceCopies> references;
    if (clones && clones->usable())
        references.emplace(fs, clones->folders, true);  // the clone looks at each copy itself
    return references;
}

void CopyWorkers::work()
{
    // Each worker looks the reference copies up on its own (the lookup keeps
    // what it learnt about the versions, unlocked).
    std::optional<ReferenceCopies> references = referencesFor(m_fs, m_clones);
    for (;;) {
        // Gives each index to exactly one worker without a lock. The counter may run past the end,
        // which is how each worker learns that nothing is left.
        const size_t t = m_nextTask.fetch_add(1);
        if (t >= m_tasks.size())
            return;
        // An exception leaving the thread's function would end the program, so it is turned into
        // outcomes here.
        try {
            copyTask(m_tasks[t], references ? &*references : nullptr);
        } catch (...) {
            // Before the copy began (its names could not be gathered): no text, still an outcome.
            forEachFileOf(m_tree, m_included, m_tasks[t], [&](int k) {
                if (!(m_outcomes[size_t(k)].load(std::memory_order_acquire) & kDone))
                    publish(k, 0);
            });
        }
    }
}

namespace {

// Where each of the task's files may be cloned from (empty: copy them all).
// A reference version with an inventory vouches only for the copies it
// records, each as recorded; one without goes by the times of its run.
std::vector<CloneSource> cloneSourcesOf(FileSystem &fs, CloneSources &clones, const QStringList &names,
                                        const QString &folderPath, ReferenceCopies *references,
                                        std::vector<int> *versionOf)
{
    std::vector<CloneSource> sources;
    if (!references || !clones.usable())
        return sources;
    const std::vector<std::optional<ReferenceCopy>> found = references->find(folderPath, names);
    sources.resize(found.size(), CloneSource{QString(), 0, 0, std::nullopt, false});
    versionOf->assign(found.size(), -1);
    std::vector<QString> folderIn(clones.folders.size());  // the folder's path in each version, made once
    // The records of the folder in each version with an inventory, looked up once.
    std::vector<std::optional<std::vector<std::optional<InventoryItem>>>> recordsIn(clones.folders.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (!found[i])
            continue;
        const size_t v = size_t(found[i]->version);
        const QString &root = clones.folders[v].path;
        if (folderIn[v].isEmpty())
            folderIn[v] = folderPath.isEmpty() ? root : joinPath(root, folderPath);
        const CloneVersion &version = clones.versions[v];
        CloneSource source{folderIn[v], version.projectUnchangedBefore, version.copyUnchangedAfter, std::nullopt,
                           false};
        if (clones.hasInventory(v)) {
            const InventoryFolders *records = clones.inventoryOf(fs, v);
            if (!records)
                continue;  // an inventory that is not whole vouches for nothing
            if (!recordsIn[v])
                recordsIn[v] = records->find(fs, folderPath, names);
            const std::optional<InventoryItem> &record = (*recordsIn[v])[i];
            if (!record || record->type != InventoryItemType::File)
                continue;
            source.recorded = savedFactsOf(*record);
            source.recordedSealed = records->header().sealed;
        }
        sources[i] = std::move(source);
        (*versionOf)[i] = int(v);
    }
    return sources;
}

unsigned clonedBits(CloneSources &clones, const CopyInfo &copied, int version)
{
    if (copied.clonesRefused)
        clones.refused.store(true, std::memory_order_relaxed);
    // Version 3 gives 64 | 3 << 8 = 832; with kCopied and kDone the word is 835, and
    // clonedFromOf(835) = 835 >> 8 = 3.
    return copied.cloned ? kCloned | (unsigned(version) << kClonedShift) : 0u;
}

// A link to a folder or to nothing is saved as the link, whatever it points
// to now; a file (or a file link) only while it is the file the tree read.
Result<CopyInfo> copyAsRead(FolderCopy &folder, const QString &name, const TaskFile &read, const CloneSource *clone,
                            bool staged, const CopyAsks &asks)
{
    CopyOptions options;
    options.replaceExisting = false;
    if (read.link == LinkKind::ToFolder || read.link == LinkKind::Dangling)
        return folder.copyLinkAs(name, name, options);
    options.cloneFrom = clone;
    options.readAs = &read.identity;
    options.readThroughLink = read.link == LinkKind::ToFile;
    options.seal = asks.seal;
    options.checksum = asks.checksum;
    options.staged = staged;
    return folder.copyFile(name, options);
}

void copyEachFile(HeldFolder &target, const QString &folderPath, FolderIdentity identity, const QString &sourceFolder,
                  const QStringList &names, const std::vector<TaskFile> &files, CloneSources *clones,
                  ReferenceCopies *references, const TaskCopyCalls &calls, std::vector<char> &told)
{
    const auto publish = [&](int i, unsigned bits) {
        told[size_t(i)] = 1;
        calls.publish(i, bits);
    };
    // A stop hands out no more files; what a worker holds is finished.
    if (calls.stopping()) {
        for (int i = 0; i < names.size(); ++i)
            publish(i, kNotReached);
        return;
    }
    const bool staged = !calls.stagingFolder.isEmpty();
    Result<std::unique_ptr<FolderCopy>> folder =
        target.openFolderCopy(sourceFolder, staged ? calls.stagingFolder : folderPath, identity);
    std::vector<int> versionOf;
    const std::vector<CloneSource> sources =
        folder && clones ? cloneSourcesOf(*calls.fs, *clones, names, folderPath, references, &versionOf)
                         : std::vector<CloneSource>();
    for (int i = 0; i < names.size(); ++i) {
        const bool cloneable = size_t(i) < versionOf.size() && versionOf[size_t(i)] >= 0 && clones->usable();
        if (!folder) {
            calls.setText(i, folder.error());
            publish(i, 0);
        } else if (calls.stopping()) {
            publish(i, kNotReached);
        } else if (const Result<CopyInfo> copied = copyAsRead(**folder, names[i], files[size_t(i)],
                                                              cloneable ? &sources[size_t(i)] : nullptr, staged,
                                                              calls.asks);
                   !copied) {
            calls.setText(i, copied.error());
            publish(i, 0);
        } else {
            if (calls.saved)
                calls.saved(i, SavedItem{copied->made, copied->saved});
            unsigned bits = kCopied | (copied->noPermissionBits ? kNoModes : 0u);
            if (clones)
                bits |= clonedBits(*clones, *copied, cloneable ? versionOf[size_t(i)] : 0);
            if (!copied->warning.isEmpty()) {
                calls.setText(i, copied->warning);
                bits |= kWarned;
            }
            publish(i, bits);
        }
    }
    // A target may store a name other than the one asked for (a share that
    // cuts "what?.txt" to "what", or makes 8.3 names) and still say yes: one
    // look at what the folder really holds tells.
    if (folder) {
        if (const Result<QStringList> stored = (*folder)->listTarget()) {
            const QSet<QString> held(stored->begin(), stored->end());
            for (int i = 0; i < names.size(); ++i) {
                if (!held.contains(names[i]))
                    calls.nameLost(i);
            }
        }
        if (calls.keep)
            calls.keep(std::move(*folder));
    }
}

}  // namespace

// A worker that throws (out of memory) still gives every file of its task an
// outcome, or the run would wait for it forever.
void copyTaskFiles(HeldFolder &target, const QString &folderPath, FolderIdentity identity, const QString &sourceFolder,
                   const QStringList &names, const std::vector<TaskFile> &files, CloneSources *clones,
                   ReferenceCopies *references, const TaskCopyCalls &calls)
{
    std::vector<char> told(size_t(names.size()), 0);
    try {
        copyEachFile(target, folderPath, identity, sourceFolder, names, files, clones, references, calls, told);
    } catch (...) {
        // The reason is told where it can be; the outcome is given in any case.
        QString reason;
        try {
            reason = exceptionText(std::current_exception());
        } catch (...) {
        }
        for (int i = 0; i < names.size(); ++i) {
            if (told[size_t(i)])
                continue;
            try {
                calls.setText(i, reason);
            } catch (...) {
            }
            calls.publish(i, 0);
        }
    }
}

void CopyWorkers::copyTask(const FolderTask &task, ReferenceCopies *references)
{
    std::vector<int> nodes;
    QStringList names;
    std::vector<TaskFile> files;
    nodes.reserve(size_t(task.files));
    names.reserve(task.files);
    files.reserve(size_t(task.files));
    forEachFileOf(m_tree, m_included, task, [&](int k) {
        nodes.push_back(k);
        names << m_tree.name(k);
        files.push_back({m_tree.identityOf(k), m_tree.linkOf(k)});
    });
    const QString folderPath = task.folder < 0 ? QString() : m_tree.fullPath(task.folder);
    const QString sourceFolder = task.folder < 0 ? m_source : m_sourcePrefix + folderPath;
    TaskCopyCalls calls;
    calls.fs = &m_fs;
    calls.asks = m_asks;
    if (m_asks.checksum)
        calls.saved = [&](int i, const SavedItem &item) { m_saved.set(nodes[size_t(i)], item); };
    calls.stopping = [this] { return stopping(); };
    calls.publish = [&](int i, unsigned bits) { publish(nodes[size_t(i)], bits); };
    calls.setText = [&](int i, QString text) { m_texts.set(nodes[size_t(i)], std::move(text)); };
    calls.nameLost = [&](int i) {
        m_outcomes[size_t(nodes[size_t(i)])].fetch_or(Outcome(kNameLost), std::memory_order_relaxed);
    };
    copyTaskFiles(m_target, folderPath, task.identity, sourceFolder, names, files, m_clones, references, calls);
}
