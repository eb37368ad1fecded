#include "run/CopyPlan.h"

#include "foundation/TextHelpers.h"
#include "repository/VersionRecord.h"
#include "run/RunTexts.h"
#include "tree/FileSelection.h"

#include <QSet>

#include <algorithm>

bool isBookkeepingNode(const FileTree &tree, int id)
{
    for (int at = id; at >= 0; at = tree.node(at).parent) {
        if (isBookkeepingName(tree.name(at), tree.node(at).parent < 0))
            return true;
    }
    return false;
}

CopyPlan planCopy(const FileTree &tree)
{
    CopyPlan plan;
    plan.included = includedFlags(tree);
    std::vector<char> &included = plan.included;
    CopyProgress &totals = plan.totals;
    const bool checkNames = tree.hasUnstorable();
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const int parent = tree.node(i).parent;
        if (tree.node(i).special && (parent < 0 || included[size_t(parent)]))
            ++plan.specialsLeftOut;
        if (!included[size_t(i)])
            continue;
        // Below an entry left out as one of the program's own names, nothing goes in.
        if (parent >= 0 && !included[size_t(parent)]) {
            included[size_t(i)] = 0;
            continue;
        }
        // A marker in the project (a version copied back, say) would make
        // this version look incomplete for good: it is never copied.
        if (isBookkeepingName(tree.name(i), parent < 0)) {
            included[size_t(i)] = 0;
            plan.bookkeepingNamesLeftOut.push_back(i);
            continue;
        }
        ++totals.itemsTotal;
        // A file whose name the target cannot store stays an item of the
        // version (it fails with its reason), but no worker takes it up.
        if (checkNames && !tree.isFolderNode(i) && !tree.unstorableReason(i).isEmpty())
            included[size_t(i)] = kNeverCopied;
        if (!tree.isFolderNode(i))
            ++totals.filesTotal;
        if (tree.node(i).tag == NodeTag::Size)
            totals.bytesTotal += tree.node(i).size;
    }
    return plan;
}

std::vector<std::optional<QString>> makeSubfolders(FileSystem &fs, const QString &sourceFolder,
                                                   const QString &targetFolder, const QStringList &names,
                                                   const std::vector<char> &there)
{
    std::vector<std::optional<QString>> errors(size_t(names.size()));
    const Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(sourceFolder, targetFolder);
    bool anyMade = false;
    for (qsizetype k = 0; k < names.size(); ++k) {
        // A folder gone from the project since the tree was read is not made
        // in the version: it would claim content that is not there.
        if (there[size_t(k)])
            continue;
        Result<void> made = failure(copy ? RunTexts::folderMissingInProject() : copy.error());
        if (copy && fs.folderExists(joinPath(sourceFolder, names[k])))
            made = (*copy)->makeFolder(names[k]);
        if (made)
            anyMade = true;
        else
            errors[size_t(k)] = made.error();
    }
    // A target may store a name other than the one asked for and still
    // say yes: one look at what the folder really holds tells. The folder
    // is still empty, so it goes again.
    if (anyMade) {
        if (const Result<QStringList> stored = fs.listNames(targetFolder)) {
            const QSet<QString> held(stored->begin(), stored->end());
            for (qsizetype k = 0; k < names.size(); ++k) {
                if (!errors[size_t(k)] && !there[size_t(k)] && !held.contains(names[k])) {
                    errors[size_t(k)] = kNameNotStored;
                    (void)fs.removeFolder(joinPath(targetFolder, names[k]));
                }
            }
        }
    }
    return errors;
}

FolderPhase makeFolders(const FileTree &tree, FileSystem &fs, const std::vector<char> &included, const QString &source,
                        const QString &target, const std::vector<char> *present)
{
    FolderPhase phase;
    phase.made.assign(size_t(tree.count()), 0);
    const auto pathOf = [&](const QString &root, int id) { return id < 0 ? root : joinPath(root, tree.fullPath(id)); };
    std::vector<int> pending{-1};  // made folders whose subfolders are still to be made; -1 the version
    std::vector<int> subfolders;
    QStringList names;
    std::vector<char> there;
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        subfolders.clear();
        names.clear();
        there.clear();
        for (const int child : tree.children(parent)) {
            if (!included[size_t(child)] || !tree.isFolderNode(child))
                continue;
            // Not made: its name cannot be stored, and everything below it goes with it.
            if (QString unstorable = tree.unstorableReason(child); !unstorable.isEmpty()) {
                phase.errors[child] = std::move(unstorable);
                continue;
            }
            subfolders.push_back(child);
            names << tree.name(child);
            there.push_back(present && (*present)[size_t(child)] ? 1 : 0);
        }
        if (subfolders.empty())
            continue;
        const std::vector<std::optional<QString>> errors =
            makeSubfolders(fs, pathOf(source, parent), pathOf(target, parent), names, there);
        for (size_t k = 0; k < subfolders.size(); ++k) {
            const int child = subfolders[k];
            if (errors[k]) {
                phase.errors[child] = *errors[k];
                continue;
            }
            phase.made[size_t(child)] = 1;
            pending.push_back(child);
            phase.madeFolders.push_back(child);
        }
    }
    std::sort(phase.madeFolders.begin(), phase.madeFolders.end());
    return phase;
}

std::vector<FolderTask> planTasks(const FileTree &tree, const CopyPlan &plan, const FolderPhase &folders)
{
    std::vector<FolderTask> tasks;
    std::unordered_map<int, int> taskOfFolder;  // the last task of each folder (-1 the top level)
    for (const int i : IncludedNodes(plan.included)) {
        if (tree.isFolderNode(i) || folders.blockedBy(tree, i) >= 0 || plan.included[size_t(i)] != kToCopy)
            continue;
        const int parent = tree.node(i).parent;
        const auto [at, isNew] = taskOfFolder.try_emplace(parent, -1);
        int &task = at->second;
        if (task < 0 || tasks[size_t(task)].bytes >= kTaskBytes) {
            task = int(tasks.size());
            tasks.push_back({parent, i, 0, 0});
        }
        ++tasks[size_t(task)].files;
        tasks[size_t(task)].bytes += tree.node(i).size;
    }
    return tasks;
}
