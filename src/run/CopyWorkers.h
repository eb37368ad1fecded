// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker pool of a copy run (the middle part of copyCheckedItems): a few
// threads copy the tasks' files ahead of the run, each task through one
// folder copy, and leave one outcome word per file that the run takes in
// tree order. No worker outlives the pool: however the run ends (a stop, a
// callback that throws, an exception of its own), the pool hands out no more
// tasks and joins its threads.
#include "run/CloneSources.h"
#include "run/CopyPlan.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

// What a worker found for one file, as bits of one word per node (the run
// holds one for every node, so it stays small); the run reads it once kDone is set.
enum OutcomeBit : unsigned {
    kDone = 1,
    kCopied = 2,
    kNotReached = 4,  // a stop came before a worker took it
    kNameLost = 8,    // copied, but the target holds no entry of that name
    kNoModes = 16,    // the target keeps no permission bits
    kWarned = 32,     // copied with a shortcoming, in the texts
    kCloned = 64,     // cloned from its reference copy; the version's index above kClonedShift
};
// A word: the bits above kClonedShift name a cloned file's reference copy.
using Outcome = unsigned;
inline constexpr unsigned kClonedShift = 8;
// The index into CloneSources::versions of a cloned file's reference copy.
inline int clonedFromOf(unsigned bits)
{
    return int(bits >> kClonedShift);
}

// What the tree read at one of a task's files: the copy saves that and
// nothing else (see CopyOptions::readAs).
struct TaskFile {
    FileIdentity identity = {};      // the file (a file link: the file it points to); none: not compared
    LinkKind link = LinkKind::None;  // any link but one to a file is saved as the link it is
};

// What the copy into a version asks of every file: made without write bits
// from the start, and with the checksum of its bytes told.
struct CopyAsks {
    bool seal = false;
    bool checksum = false;
};

// What a worker found of a file it saved, for the version's inventory.
struct SavedItem {
    EntryKind made = EntryKind::File;
    SavedFacts facts;
};

// The saved items' facts until the run takes them (in tree order, soon
// after): set from any worker, each taken once, so only those of the files
// the run has not reached yet are held.
class SavedItems {
public:
    void set(int node, const SavedItem &item);
    std::optional<SavedItem> take(int node);

private:
    std::mutex m_mutex;
    std::unordered_map<int, SavedItem> m_items;
};

// The copy of one task's files through one folder copy, shared by the pool
// below and the copy that runs while the tree is read; it never looks at a
// tree. names: the files of the project folder folderPath ("" the top
// level), in the task's order, copied into that folder of the held target
// (the folder identity made there); files: what the tree read of each. Each
// file is told once by its index, to publish with its outcome bits and,
// before that, to setText where it has a reason or a warning; after the
// copy, nameLost is told of the copied files the target holds no entry of. A
// stop (stopping) hands out no more files.
// An exception still gives every file that has none an outcome, with the
// exception's text as its reason.
struct TaskCopyCalls {
    std::function<bool()> stopping;
    std::function<void(int, unsigned)> publish;
    std::function<void(int, QString)> setText;
    std::function<void(int)> nameLost;
    // Not empty: the files go into this staging folder of the target (a path
    // as folderPath, identity its identity) instead, written there staged
    // (CopyOptions::staged), and the folder copy is handed to keep at the end,
    // for finishStagedFile once the folder has its name.
    QString stagingFolder;
    std::function<void(std::unique_ptr<FolderCopy>)> keep;
    // A file saved, before it is published (not set: nobody asks).
    std::function<void(int, const SavedItem &)> saved;
    CopyAsks asks;
    FileSystem *fs = nullptr;  // where the reference versions' inventories are read
};
void copyTaskFiles(HeldFolder &target, const QString &folderPath, FolderIdentity identity, const QString &sourceFolder,
                   const QStringList &names, const std::vector<TaskFile> &files, CloneSources *clones,
                   ReferenceCopies *references, const TaskCopyCalls &calls);
// What each worker looks the reference copies up with (none: every file is read from the project).
std::optional<ReferenceCopies> referencesFor(FileSystem &fs, CloneSources *clones);

// Waits until a file's word is settled (kDone set) and gives it.
unsigned settledOutcome(std::atomic<Outcome> &word);

// The reasons and warnings of the files that have one, until the run takes
// them: set from any worker, each taken once.
class FileTexts {
public:
    void set(int node, QString text);
    QString take(int node);

private:
    std::mutex m_mutex;
    std::unordered_map<int, QString> m_texts;
};

// The caller's limit, else what the target's client is known to take, else the cores.
int copyWorkersFor(FileSystem &fs, const HeldFolder &target, int workerLimit);

// Where the run takes each file's outcome from, in tree order.
class CopyOutcomes {
public:
    virtual ~CopyOutcomes() = default;
    // Waits until the file is settled and gives its outcome.
    virtual unsigned outcome(int node) = 0;
    // The reason or the warning of a file that has one, handed over once.
    virtual QString takeText(int node) = 0;
    // Joins the workers; afterwards every word is final (kNameLost included).
    virtual void finish() = 0;
    virtual unsigned finalOutcome(int node) const = 0;
    // A folder whose contents a stop left out: made, but not read, or (a
    // copy that makes its folders as it goes) not made.
    virtual bool leftUnread(int folder) const
    {
        Q_UNUSED(folder)
        return false;
    }
    // Called in tree order on the collecting thread before a folder's made
    // flag is read: a copy that makes its folders as it goes (the staged
    // copy of a share) waits here for the folder and writes what became of
    // it into the FolderPhase that collectCopy is given. The others made
    // their folders before.
    virtual void settleFolder(int folder) { Q_UNUSED(folder) }
    // What the worker found of a saved file, handed over once (none where nobody asked).
    virtual std::optional<SavedItem> takeSaved(int node)
    {
        Q_UNUSED(node)
        return std::nullopt;
    }
};

// The results of a copy whose folders and workers are done or at work: taken
// in tree order, told to progress, the names the target changed, what a stop
// left out, then the made folders' attributes, deepest first. broken is set
// when progress throws (the workers stop on it).
// into: the made folders sealed when everything is saved, and each item
// listed in into's inventory as it is taken.
CopyReport collectCopy(FileTree &tree, FileSystem &fs, const QString &source, HeldFolder &target, const CopyPlan &plan,
                       const FolderPhase &folders, CopyOutcomes &outcomes, const CopyProgressCallback &progress,
                       std::atomic<bool> &broken, CloneSources *clones, const std::vector<char> *present,
                       const IntoVersion &into = {});

class CopyWorkers : public CopyOutcomes {
public:
    // Starts workerCount threads (at most one per task) on the tasks. A file
    // below a folder that was not made is settled at once, never opened by
    // its path (on a target that ignores case that would lead into the
    // folder's twin). stopAsked is asked before every task and file: a stop
    // hands out no more files, what a worker holds is finished.
    CopyWorkers(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const FolderPhase &folders,
                std::vector<FolderTask> tasks, const QString &source, HeldFolder &target,
                std::function<bool()> stopAsked, int workerCount, CloneSources *clones = nullptr,
                CopyAsks asks = {});
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers &) = delete;
    CopyWorkers &operator=(const CopyWorkers &) = delete;

    unsigned outcome(int node) override;
    // The texts held are those of the files the run has not taken yet, so a
    // share that warns of every file does not keep a text per file.
    QString takeText(int node) override;
    void finish() override;
    unsigned finalOutcome(int node) const override { return m_outcomes[size_t(node)].load(std::memory_order_relaxed); }
    std::optional<SavedItem> takeSaved(int node) override { return m_saved.take(node); }

private:
    void work();
    void copyTask(const FolderTask &task, ReferenceCopies *references);
    void publish(int node, unsigned bits);
    bool stopping() const { return m_abandon.load() || m_stopAsked(); }

    const FileTree &m_tree;
    FileSystem &m_fs;
    const std::vector<char> &m_included;
    const std::vector<FolderTask> m_tasks;
    const QString m_sourcePrefix;
    const QString m_source;
    HeldFolder &m_target;
    const std::function<bool()> m_stopAsked;
    CloneSources *m_clones;
    // By node id: the words of the files, and the texts of the few that have one.
    std::vector<std::atomic<Outcome>> m_outcomes;
    FileTexts m_texts;
    const CopyAsks m_asks;
    SavedItems m_saved;
    std::atomic<size_t> m_nextTask{0};
    std::atomic<bool> m_abandon{false};
    std::vector<std::jthread> m_threads;
};
