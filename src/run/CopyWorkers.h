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

class CopyWorkers {
public:
    // Starts workerCount threads (at most one per task) on the tasks. A file
    // below a folder that was not made is settled at once, never opened by
    // its path (on a target that ignores case that would lead into the
    // folder's twin). stopAsked is asked before every task and file: a stop
    // hands out no more files, what a worker holds is finished.
    CopyWorkers(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const FolderPhase &folders,
                std::vector<FolderTask> tasks, const QString &source, const QString &target,
                std::function<bool()> stopAsked, int workerCount, CloneSources *clones = nullptr);
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers &) = delete;
    CopyWorkers &operator=(const CopyWorkers &) = delete;

    // Waits until the file is settled and gives its outcome.
    unsigned outcome(int node);
    // The reason or the warning of a file that has one, handed over once: the
    // texts held are those of the files the run has not taken yet, so a
    // share that warns of every file does not keep a text per file.
    QString takeText(int node);
    // Joins the workers; afterwards every word is final (kNameLost included).
    void finish();
    unsigned finalOutcome(int node) const { return m_outcomes[size_t(node)].load(std::memory_order_relaxed); }

private:
    void work();
    void copyTask(const FolderTask &task, ReferenceCopies *references);
    // Where each of the task's files may be cloned from (empty: copy them all).
    std::vector<CloneSource> cloneSourcesOf(const FolderTask &task, const QString &folderPath,
                                            ReferenceCopies *references, std::vector<int> *versionOf);
    unsigned clonedBits(const CopyInfo &copied, int version);
    void publish(int node, unsigned bits);
    void setText(int node, QString text);
    bool stopping() const { return m_abandon.load() || m_stopAsked(); }

    const FileTree &m_tree;
    FileSystem &m_fs;
    const std::vector<char> &m_included;
    const std::vector<FolderTask> m_tasks;
    const QString m_sourcePrefix;
    const QString m_targetPrefix;
    const QString m_source;
    const QString m_target;
    const std::function<bool()> m_stopAsked;
    CloneSources *m_clones;
    // By node id: the words of the files, and the texts of the few that have one.
    std::vector<std::atomic<Outcome>> m_outcomes;
    std::mutex m_textsMutex;
    std::unordered_map<int, QString> m_texts;
    std::atomic<size_t> m_nextTask{0};
    std::atomic<bool> m_abandon{false};
    std::vector<std::jthread> m_threads;
};
