// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copy onto a share: each folder of the version is filled in a hidden
// staging folder beside its place (a name every reader of a version leaves
// out), its files under their own names, and renamed into place once it holds
// them all; then its files get their times on their final paths, and its
// subfolders follow inside it. A file under its final path is whole, and the
// share's client renames once a folder instead of once a file. The version
// folder itself, made by the reservation, takes its files one by one, each
// through a temporary name. A kill leaves whole files at final paths (in the
// last folders without their times) and staging folders, which a completion
// removes.
#include "foundation/FileSystem.h"
#include "run/CloneSources.h"
#include "run/CopyWorkers.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class StagedCopy {
public:
    // The version folder: in place from the start.
    static constexpr int kVersionJob = 0;
    enum class Fate { Pending, Made, Failed, NotReached };

    // Starts workerCount threads that copy into target. stopAsked is asked
    // before every folder and file: a stop makes no more folders and hands
    // out no more files; a folder being filled is still put in place with
    // what it holds. waitingFiles above 0: fill waits while that many files
    // wait for a worker. asks: what the copy into a version asks of every
    // file (with a checksum, what was saved of each is kept for takeSaved).
    StagedCopy(FileSystem &fs, const QString &source, HeldFolder &target, CloneSources *clones,
               std::function<bool()> stopAsked, int workerCount, int waitingFiles = 0, CopyAsks asks = {});
    ~StagedCopy();
    StagedCopy(const StagedCopy &) = delete;
    StagedCopy &operator=(const StagedCopy &) = delete;

    // A folder of the version below the folder of parentJob; path: its path
    // in the project and the version. Its number.
    int addFolder(int parentJob, const QString &path);
    // The folder's own files, which it is copied with once its parent is in
    // place (sizes: their bytes, which split a large folder among workers).
    // Each is asked for by its index here.
    void fill(int job, const QStringList &names, const std::vector<TaskFile> &files, const std::vector<qint64> &sizes);
    // A folder a stop left unread: not made, not reached.
    void leaveUnread(int job);
    // Every subfolder of the folder has been added: once they are in place,
    // the folder is held open no longer.
    void allChildrenAdded(int job);
    // No more folders: a folder never filled counts as unread; the workers
    // end once everything is copied.
    void close();
    // close, then waits for the workers.
    void finish();

    // What became of a folder (Made: in place, identity the folder's; Failed:
    // reason, or empty where a folder above it failed). Waits until it is settled.
    Fate fate(int job, FolderIdentity *identity, QString *reason);
    // A made folder's bits and time to keep, as read when it was made.
    void madeFacts(int job, uint *mode, qint64 *mtimeNs) const;
    // Without waiting: whether the folder, or the file's word, is settled.
    bool settled(int job) const;
    bool fileSettled(int job, int file) const;
    // Waits until the file's word is settled (kDone set) and gives it.
    unsigned outcome(int job, int file);
    // What a settled file that was saved was saved as (none where nobody asked).
    std::optional<SavedItem> takeSaved(int job, int file);
    // The folder's saved items are taken: they are held no longer.
    void dropSaved(int job);
    // After finish.
    unsigned finalOutcome(int job, int file) const;
    // The reason or warning of a settled file that has one, once.
    QString takeText(int job, int file);

private:
    struct Job;
    struct Handle;
    struct Work {
        int job;
        int part;
    };

    Job &jobAt(int job) const;
    void work();
    bool stopping() const { return m_abandon.load() || m_stopAsked(); }
    void run(const Work &work, ReferenceCopies *references);
    bool begin(int index, Job &job);
    void copyPart(Job &job, int part, ReferenceCopies *references);
    void place(int index, Job &job);
    // renamed: it took another name, which the one asked for still leads to.
    void discard(const Job &job, bool renamed);
    // Under m_mutex: the folder and, where it failed or was not reached,
    // everything waiting below it; the files of a folder that failed keep
    // no outcome of their own (the folder above them tells).
    void settleLocked(int index, Fate fate, const QString &reason, FolderIdentity identity);
    void readyLocked(int index, bool first);
    void releaseParentLocked(Job &job);

    FileSystem &m_fs;
    const QString m_source;
    HeldFolder &m_target;
    CloneSources *m_clones;
    const std::function<bool()> m_stopAsked;
    const int m_waitingLimit;
    const CopyAsks m_asks;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // work came, or the end
    std::condition_variable m_room;  // files were taken
    std::deque<Job> m_jobs;          // a deque keeps its elements in place as it grows
    std::deque<Work> m_ready;
    int m_waitingFiles = 0;
    int m_running = 0;
    bool m_closed = false;
    std::atomic<bool> m_abandon{false};
    std::vector<std::jthread> m_threads;
};

// The copy of a whole tree onto a share by StagedCopy, for copyCheckedItems:
// the outcomes the collection takes, and the folders it settles into phase
// (which collectCopy is given with it).
class StagedTreeCopy : public CopyOutcomes {
public:
    StagedTreeCopy(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const QString &source,
                   HeldFolder &target, std::function<bool()> stopAsked, int workerCount, CloneSources *clones,
                   FolderPhase &phase, CopyAsks asks = {});
    unsigned outcome(int node) override;
    QString takeText(int node) override;
    void finish() override { m_copy.finish(); }
    unsigned finalOutcome(int node) const override;
    bool leftUnread(int folder) const override { return m_unreached[size_t(folder)] != 0; }
    void settleFolder(int folder) override;
    std::optional<SavedItem> takeSaved(int node) override;

private:
    StagedCopy m_copy;
    FolderPhase &m_phase;
    std::vector<int> m_jobOf;   // by node: a folder's own job, a file's folder's; -1 none
    std::vector<int> m_fileAt;  // by node: a file's index in its folder's job
    std::vector<char> m_unreached;
    FileTexts m_texts;  // of the files no worker takes (names the target cannot store)
};

// Settles a folder of a StagedCopy into phase, for the collection: made
// (with the bits and time it is to keep), why not, or left out by a stop (unreached).
void settleStagedFolder(StagedCopy &copy, int job, int node, FolderPhase &phase, std::vector<char> &unreached);

// Removes a staging folder a killed run left (or one that could not be
// renamed), with everything in it, through its held parent, never through a
// link; true when it is gone.
bool removeStagingFolder(HeldFolder &parent, const QString &name);
