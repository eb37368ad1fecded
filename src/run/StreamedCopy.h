// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copy that runs while the tree is read (the command line's): each
// folder's names are checked against the target and its subfolders made in
// the version as soon as the folder is read; once its files are nodes too,
// they go to the workers as self-contained tasks (the folder's path, the
// names, the node ids), so that no worker looks at the growing tree. When
// the read is done, the results are taken in tree order as copyCheckedItems
// takes them: the same items, outcomes, reports and order.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/TargetFacts.h"
#include "run/CloneSources.h"
#include "run/CopyPlan.h"
#include "run/CopyWorkers.h"
#include "run/NameCheck.h"
#include "tree/FileSelection.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class StreamedTasks;
class StagedCopy;
class StreamedInventory;

// Where the copy goes, known once the top level is read (the reservation).
struct StreamedTarget {
    HeldFolder *version = nullptr;   // held by the caller while the copy lives
    TargetFacts facts;               // of the version's target, for the name check
    CloneSources *clones = nullptr;  // null: every file is read from the project
    IntoVersion into;                // sealed, and listed in this inventory (held by the caller)
};

class StreamedCopy : public BuildListener {
public:
    // begin is called once, when the top level is read and before anything
    // is made: the version to copy into, or nullopt to end the read there.
    // versionPath: the version's path as the name check takes it. A set
    // stop reads no more folders and hands out no more files.
    StreamedCopy(FileTree &tree, FileSystem &fs, const QString &source, const QString &versionPath,
                 const std::atomic<bool> *stop, int workerLimit, std::function<std::optional<StreamedTarget>()> begin);
    ~StreamedCopy() override;
    StreamedCopy(const StreamedCopy &) = delete;
    StreamedCopy &operator=(const StreamedCopy &) = delete;

    bool topLevelRead() override;
    void subfoldersRead(int folder, const std::vector<QString> &names) override;
    void filesListed(int folder, const std::vector<const DirEntry *> &files) override;
    bool readSubfolder(int id) override;
    void subfolderUnreadable(int id) override;
    void folderFilled(int folder, const std::vector<FileIdentity> &files) override;

    // Whether begin gave a target (the copy began).
    bool began() const { return m_tasks != nullptr || m_staged != nullptr; }
    // The names the target cannot store, in tree order (each also marked in the tree).
    std::vector<UnstorableName> unstorableNames() const;
    // After the read: waits for the workers and takes the results in tree order.
    CopyReport collect(const CopyProgressCallback &progress);

private:
    // A subfolder of a folder that was read, until its node is added.
    struct Subfolder {
        bool out = false;         // its name, or one above it, cannot be stored
        bool unstorable = false;  // its own name (reason)
        bool made = false;
        FolderIdentity identity = 0;  // of the folder made
        uint mode = 0;                // what it is to keep of its source
        qint64 mtimeNs = 0;
        QString reason;               // unstorable, or why it was not made
    };
    // A folder being read: its subfolders and the names met so far.
    struct Reading {
        int folder = -1;
        bool out = false;             // its name, or one above it, cannot be stored
        QString path;                 // in the project, "" for the top level
        FolderIdentity identity = 0;  // of its folder in the version
        std::vector<Subfolder> subfolders;
        size_t next = 0;
        QHash<QString, QString> forms;  // the first name of each case-folded form
        // On a share (StagedCopy): the folder's job (-1 none: it is not made),
        // each listed file's index there (-1: not copied), and the listed
        // files whose names the target cannot store, with their reasons.
        int job = -1;
        std::vector<int> slots;
        std::vector<std::pair<size_t, QString>> unstorableFiles;
    };
public:
    // The file nodes of a staged folder: their ids lie in [firstNode, firstNode + span).
    struct StagedFiles {
        int firstNode = 0;
        int job = -1;
        std::vector<int> slots;  // by offset from firstNode: the index in the job, or -1
    };

private:
    class StagedOutcomes;
    void stagedSubfolderRead(int id, const Subfolder &sub);
    void stagedFolderFilled(int folder, Reading &reading);
    CopyReport collectStaged(const CopyProgressCallback &progress);
    // The inventory, where there is one: a staged folder's files (by their
    // index in m_stagedFiles), and what is ready of it written.
    void listStagedFiles(size_t index);
    void drainInventory(bool wait);
    void grow();
    qsizetype lengthOf(const Reading &reading, const QString &name) const;
    bool stopping() const;

    FileTree &m_tree;
    FileSystem &m_fs;
    const QString m_source;
    const QString m_versionPath;
    std::optional<NameRules> m_rules;
    const std::atomic<bool> *m_stop;
    const int m_workerLimit;
    std::function<std::optional<StreamedTarget>()> m_begin;
    HeldFolder *m_target = nullptr;
    CloneSources *m_clones = nullptr;
    std::atomic<bool> m_broken{false};  // progress threw: the workers stop as on a stop
    FolderPhase m_folders;
    bool m_nextOut = false;             // of the subfolder whose node came last
    FolderIdentity m_nextIdentity = 0;  // the same
    std::vector<int> m_unread;          // made folders a stop left unread, in tree order
    std::vector<int> m_unstorable;      // in tree order
    std::vector<Reading> m_reading;     // the folders being read, the innermost last
    IntoVersion m_into;
    std::unique_ptr<StreamedTasks> m_tasks;
    // On a share, instead of m_tasks: each folder filled out of sight and renamed into place.
    std::unique_ptr<StagedCopy> m_staged;
    std::unordered_map<int, int> m_folderJob;  // by folder node
    std::vector<StagedFiles> m_stagedFiles;    // in tree order
    std::vector<char> m_unreached;             // by node: folders a stop left unmade
    FileTexts m_stagedTexts;                   // of the names the target cannot store
    // The version's items as they are saved, in tree order; destroyed before the tasks.
    std::unique_ptr<StreamedInventory> m_inventory;
};
