// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CopyPlan.h"

#include "foundation/FoundationTexts.h"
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

SubfoldersMade makeSubfolders(HeldFolder &version, const QString &relative, FolderIdentity expected,
                              const QString &sourceFolder, const QStringList &names, const std::vector<char> &there)
{
    SubfoldersMade made;
    made.errors.resize(size_t(names.size()));
    made.made.resize(size_t(names.size()));
    const Result<std::unique_ptr<FolderCopy>> copy = version.openFolderCopy(sourceFolder, relative, expected);
    bool anyMade = false;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (there[size_t(k)])
            continue;
        if (!copy) {
            made.errors[size_t(k)] = copy.error();
            continue;
        }
        const Result<FolderMade> folder = (*copy)->makeFolder(names[k]);
        if (folder) {
            anyMade = true;
            made.made[size_t(k)] = *folder;
        } else if (folder.error() == FoundationTexts::sourceFolderMissing()) {
            // A folder gone from the project since the tree was read is not made
            // in the version: it would claim content that is not there.
            made.errors[size_t(k)] = RunTexts::folderMissingInProject();
        } else {
            made.errors[size_t(k)] = folder.error();
        }
    }
    // A target may store a name other than the one asked for and still
    // say yes: one look at what the folder really holds tells. The folder
    // is still empty, so it goes again.
    if (anyMade) {
        if (const Result<QStringList> stored = (*copy)->listTarget()) {
            const QSet<QString> held(stored->begin(), stored->end());
            std::unique_ptr<HeldFolder> parent;
            bool parentTried = false;
            for (qsizetype k = 0; k < names.size(); ++k) {
                if (!made.errors[size_t(k)] && !there[size_t(k)] && !held.contains(names[k])) {
                    made.errors[size_t(k)] = kNameNotStored;
                    if (!parentTried) {
                        parentTried = true;
                        if (Result<std::unique_ptr<HeldFolder>> opened = version.openFolder(relative, expected))
                            parent = std::move(*opened);
                    }
                    if (parent)
                        (void)parent->removeFolder(names[k]);
                }
            }
        }
    }
    return made;
}

FolderPhase makeFolders(const FileTree &tree, HeldFolder &version, const std::vector<char> &included,
                        const QString &source, const std::vector<char> *present)
{
    FolderPhase phase;
    phase.made.assign(size_t(tree.count()), 0);
    // Made folders whose subfolders are still to be made; -1 the version.
    std::vector<MadeFolder> pending{{-1, 0}};
    std::vector<int> subfolders;
    QStringList names;
    std::vector<char> there;
    while (!pending.empty()) {
        const MadeFolder parent = pending.back();
        pending.pop_back();
        subfolders.clear();
        names.clear();
        there.clear();
        for (const int child : tree.children(parent.node)) {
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
        const QString relative = parent.node < 0 ? QString() : tree.fullPath(parent.node);
        const SubfoldersMade made = makeSubfolders(
            version, relative, parent.identity, relative.isEmpty() ? source : joinPath(source, relative), names, there);
        for (size_t k = 0; k < subfolders.size(); ++k) {
            const int child = subfolders[k];
            if (made.errors[k]) {
                phase.errors[child] = *made.errors[k];
                continue;
            }
            phase.made[size_t(child)] = 1;
            const FolderMade &facts = made.made[k];
            const MadeFolder folder{child, facts.identity, !there[k], facts.mode, facts.mtimeNs};
            pending.push_back(folder);
            phase.madeFolders.push_back(folder);
        }
    }
    std::sort(phase.madeFolders.begin(), phase.madeFolders.end(),
              [](const MadeFolder &a, const MadeFolder &b) { return a.node < b.node; });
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
            tasks.push_back({parent, i, 0, 0, folders.identityOf(parent)});
        }
        ++tasks[size_t(task)].files;
        tasks[size_t(task)].bytes += tree.node(i).size;
    }
    return tasks;
}
