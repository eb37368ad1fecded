// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan of a copy run (the first part of copyCheckedItems): which items go
// in which order, which folders could be made, and the tasks the workers
// share. Nothing here copies a file.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "run/CopyReport.h"
#include "run/RunTexts.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

// What CopyPlan::included holds for a node.
enum PlanMark : char {
    kNotIncluded = 0,  // not in the version
    kToCopy = 1,       // copied by a worker (a folder: made)
    kNeverCopied = 2,  // an item of the version that fails with its reason
    kKept = 3,         // a file the version holds whole already: saved, never copied
};

struct CopyPlan {
    // By node id: the node goes into the version. The copy changes copy
    // states, never ticks, so this is fixed for the run. Node ids are in
    // tree order, so the items of the version in tree order are the ids set
    // here (no list of them: a run of a million files holds one byte per
    // node). A file whose name the target cannot store
    // (FileTree::unstorableReason) is kNeverCopied: an item that fails with
    // its reason, never copied.
    std::vector<char> included;
    CopyProgress totals;      // itemsTotal, filesTotal and bytesTotal
    int specialsLeftOut = 0;  // FIFOs, sockets and devices of included folders
    // Included project entries that bear a name of the program's own
    // (isBookkeepingName: the marker, the note, the inventory at the top; a
    // temporary file's anywhere): never copied, each named in the report's
    // warnings; what lies below such a folder is left out with it.
    std::vector<int> bookkeepingNamesLeftOut;
};
CopyPlan planCopy(const FileTree &tree);
// Whether a node's project entry, or a folder above it, bears a name of the
// version's own (isBookkeepingName, at its depth): never copied from the
// project (a marker there would make the version look incomplete for good,
// or take the place of the run's own files).
bool isBookkeepingNode(const FileTree &tree, int id);
// A folder's files are split into tasks of about this many bytes.
inline constexpr qint64 kTaskBytes = 32 << 20;

// The ids of the included nodes, in tree order, for a range-based for.
class IncludedNodes {
public:
    explicit IncludedNodes(const std::vector<char> &included) : m_included(included) {}
    class Iterator {
    public:
        Iterator(const std::vector<char> &included, int at) : m_included(&included), m_at(skip(at)) {}
        int operator*() const { return m_at; }
        Iterator &operator++()
        {
            m_at = skip(m_at + 1);
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_at != other.m_at; }

    private:
        int skip(int at) const
        {
            const int n = int(m_included->size());
            while (at < n && !(*m_included)[size_t(at)])
                ++at;
            return at;
        }
        const std::vector<char> *m_included;
        int m_at;
    };
    Iterator begin() const { return Iterator(m_included, 0); }
    Iterator end() const { return Iterator(m_included, int(m_included.size())); }

private:
    const std::vector<char> &m_included;
};

// A folder of the version that was made (or was there), and which folder it
// is, so that it is opened as that very one later.
struct MadeFolder {
    int node = -1;
    FolderIdentity identity = 0;
    // What it is to keep of its source, as read when it was made (known: it
    // was made, not found there already): its bits and its time.
    bool known = false;
    uint mode = 0;
    qint64 mtimeNs = 0;
};

// What making the version's folders did, by node id.
struct FolderPhase {
    std::vector<char> made;                   // made under its own name
    std::unordered_map<int, QString> errors;  // why a folder was not made
    std::vector<MadeFolder> madeFolders;      // in tree order

    // The identity of a made folder (0: the version itself, or not known).
    FolderIdentity identityOf(int node) const
    {
        const MadeFolder *folder = madeFolder(node);
        return folder ? folder->identity : 0;
    }
    const MadeFolder *madeFolder(int node) const
    {
        const auto at = std::lower_bound(madeFolders.begin(), madeFolders.end(), node,
                                         [](const MadeFolder &f, int id) { return f.node < id; });
        return at != madeFolders.end() && at->node == node ? &*at : nullptr;
    }

    // The topmost folder above an included node that was not made, or -1.
    // Below a folder that was not made none was made, so the walk up ends
    // at once where the parent was made.
    int blockedBy(const FileTree &tree, int id) const
    {
        int folder = tree.node(id).parent;
        if (folder < 0 || made[size_t(folder)])
            return -1;
        for (int above = tree.node(folder).parent; above >= 0 && !made[size_t(above)]; above = tree.node(above).parent)
            folder = above;
        return folder;
    }

    QString reason(const FileTree &tree, int id) const
    {
        const int blocker = blockedBy(tree, id);
        if (blocker < 0) {
            const auto it = errors.find(id);
            return it == errors.end() ? QString() : it->second;
        }
        return RunTexts::parentFolderNotMade().arg(displayName(tree.fullPath(blocker)));
    }
};

// Makes the included folders in the held version, each through a folder copy
// of its parent, with the bits they keep (the owner's rwx added while they
// fill). A folder that could not be made under
// its own name (the target ignores case and holds its twin, or stores another
// name) stands for everything below it: nothing there is made or copied,
// since by its path it would land in the other folder.
// A folder marked in present is there already and counts as made.
FolderPhase makeFolders(const FileTree &tree, HeldFolder &version, const std::vector<char> &included,
                        const QString &source, const std::vector<char> *present = nullptr);

// What makeSubfolders did, by name: why a folder was not made (nullopt where
// it was made, or was there), and which folder was made.
struct SubfoldersMade {
    std::vector<std::optional<QString>> errors;
    std::vector<FolderMade> made;  // identity, and what each is to keep
};
// Makes the subfolders names of the folder relative (identity expected) of
// the held version through one folder copy from sourceFolder (those marked
// in there are there already and are left alone), then looks once at what
// the folder holds.
SubfoldersMade makeSubfolders(HeldFolder &version, const QString &relative, FolderIdentity expected,
                              const QString &sourceFolder, const QStringList &names, const std::vector<char> &there);

// Some of one folder's files, copied by one worker through one FolderCopy:
// all of them, unless they are large enough to be worth several workers. A
// task names its files by where they start among the folder's children, so
// that a run of 100,000 files holds no list of them.
struct FolderTask {
    int folder = -1;     // node id, -1 for the top level
    int firstFile = -1;  // node id of the task's first file
    int files = 0;       // included files from there on, among the folder's children
    qint64 bytes = 0;
    FolderIdentity identity = 0;  // of the folder in the version
};
// The files of the folders that were made, as tasks: a folder's files are
// split into tasks of about 32 MiB, so that a few large files are copied side
// by side; small files stay one task per folder.
std::vector<FolderTask> planTasks(const FileTree &tree, const CopyPlan &plan, const FolderPhase &folders);

// Calls visit with each file of a task, in tree order.
template <typename Visit>
void forEachFileOf(const FileTree &tree, const std::vector<char> &included, const FolderTask &task, Visit &&visit)
{
    int left = task.files;
    for (int i = task.firstFile; left > 0 && i >= 0; i = tree.nextSibling(i)) {
        if (included[size_t(i)] == kToCopy && !tree.isFolderNode(i)) {
            visit(i);
            --left;
        }
    }
}

// The reason of a folder a target stored under another name, and of a file there.
inline const QString kNameNotStored = RunTexts::nameNotStored();
