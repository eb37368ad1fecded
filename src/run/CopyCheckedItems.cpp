// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a revision: the plan (CopyPlan), the folders, the worker pool
// (CopyWorkers) and, here, the collection of the results in tree order, the
// check of the names the target stored, what a stop left out, and the
// folders' attributes.
#include "run/CopyCheckedItems.h"

#include "foundation/TextHelpers.h"
#include "run/CopyPlan.h"
#include "run/CopyWorkers.h"
#include "run/RunInventory.h"
#include "run/RunTexts.h"
#include "run/StagedCopy.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

void addFailure(CopyReport &report, const QString &relative, const QString &reason)
{
    if (int(report.failed.size()) < kReportedFailures)
        report.failed.push_back({relative, reason});
    report.allFailures.push_back({relative, reason});
    ++report.failedCount;
}

void addWarning(CopyReport &report, const QString &relative, const QString &reason)
{
    if (int(report.warnings.size()) < kReportedFailures)
        report.warnings.push_back({relative, reason});
    report.allWarnings.push_back({relative, reason});
    ++report.warningCount;
}

// The topmost of the nodes not reached: a folder whose every file was not
// reached stands for its contents.
QStringList topmostOf(const FileTree &tree, const std::vector<char> &included, std::vector<bool> &notReached)
{
    // Children come after their folder: walking back, a folder learns of its
    // files first. A folder counts when it holds something and all of it was missed.
    std::vector<int> missed(notReached.size(), 0), held(notReached.size(), 0);
    for (int i = int(included.size()) - 1; i >= 0; --i) {
        if (!included[size_t(i)])
            continue;
        if (tree.isFolderNode(i) && held[size_t(i)] > 0 && missed[size_t(i)] == held[size_t(i)])
            notReached[size_t(i)] = 1;
        const int parent = tree.node(i).parent;
        if (parent >= 0) {
            ++held[size_t(parent)];
            missed[size_t(parent)] += notReached[size_t(i)] ? 1 : 0;
        }
    }
    QStringList topmost;
    for (const int i : IncludedNodes(included)) {
        const int parent = tree.node(i).parent;
        if (notReached[size_t(i)] && (parent < 0 || !notReached[size_t(parent)]))
            topmost << tree.fullPath(i);
    }
    return topmost;
}

QString outsideLinkText(const QString &target)
{
    return RunTexts::linkLeavesProject() + displayName(target);
}

// A link to nothing a version holds is saved as the link it is; that it
// leads nowhere (or to a FIFO or a device) is a hint, with its text.
QString idleLinkText(FileSystem &fs, const QString &path)
{
    const QString intro =
        fs.kindOf(path, true) == EntryKind::Missing ? RunTexts::linkLeadsNowhere() : RunTexts::linkLeadsToNoFile();
    const Result<QString> text = fs.linkTarget(path);
    return text ? intro + displayName(*text) : intro.chopped(2);
}

}  // namespace

int copyWorkerCount()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 2, 8);
}

int copyWorkersFor(FileSystem &fs, const HeldFolder &target, int workerLimit)
{
    if (workerLimit > 0)
        return workerLimit;
    const int byTarget = fs.filesInFlight(target.path());
    return byTarget > 0 ? byTarget : copyWorkerCount();
}

CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop, int workerLimit,
                            CloneSources *clones, const std::vector<char> *present, const IntoVersion &into)
{
    Result<std::unique_ptr<HeldFolder>> held = fs.holdFolder(target, HoldCheck::Existing);
    if (!held) {
        CopyReport report;
        report.startError = held.error();
        return report;
    }
    return copyCheckedItems(tree, fs, source, **held, progress, stop, workerLimit, clones, present, into);
}

CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, HeldFolder &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop, int workerLimit,
                            CloneSources *clones, const std::vector<char> *present, const IntoVersion &into)
{
    CopyPlan plan = planCopy(tree);
    // A file the version holds whole is no task of the workers'.
    for (const int i : IncludedNodes(plan.included)) {
        if (present && (*present)[size_t(i)] && !tree.isFolderNode(i))
            plan.included[size_t(i)] = kKept;
    }
    // Set when the caller's callback failed: the run then ends as on a stop.
    std::atomic<bool> broken{false};
    const auto stopping = [stop, &broken] { return (stop && stop->load()) || broken.load(); };
    // A completion replaces nothing and fills folders that are there: each file on its own.
    if (into.stageFolders && !present) {
        FolderPhase folders;
        StagedTreeCopy staged(tree, fs, plan, source, target, stopping, copyWorkersFor(fs, target, workerLimit), clones,
                              folders, CopyAsks{into.seal, into.inventory != nullptr});
        return collectCopy(tree, fs, source, target, plan, folders, staged, progress, broken, clones, present, into);
    }
    // The folders first, on this thread; then the files of the folders made,
    // copied ahead by the workers while this thread takes their results in
    // tree order, so colours and counts come as the tree shows them.
    const FolderPhase folders = makeFolders(tree, target, plan.included, source, present);
    CopyWorkers workers(
        tree, fs, plan, folders, planTasks(tree, plan, folders), source, target,
        stopping, copyWorkersFor(fs, target, workerLimit),
        clones, CopyAsks{into.seal, into.inventory != nullptr});
    return collectCopy(tree, fs, source, target, plan, folders, workers, progress, broken, clones, present, into);
}

CopyReport collectCopy(FileTree &tree, FileSystem &fs, const QString &source, HeldFolder &target, const CopyPlan &plan,
                       const FolderPhase &folders, CopyOutcomes &workers, const CopyProgressCallback &progress,
                       std::atomic<bool> &broken, CloneSources *clones, const std::vector<char> *present,
                       const IntoVersion &into)
{
    CopyReport report;
    RunInventory *const inventory = into.inventory;
    const auto isPresent = [present](int id) { return present && (*present)[size_t(id)]; };
    report.specialsLeftOut = plan.specialsLeftOut;
    CopyProgress state = plan.totals;
    auto tell = [&](int id, CopyState copyState) {
        tree.setCopyState(id, copyState);
        if (!progress || broken.load())
            return;
        state.node = id;
        state.state = copyState;
        try {
            progress(state);
        } catch (...) {
            report.runError = exceptionText(std::current_exception());
            broken = true;
        }
    };
    // Every item is counted and listed once, with the first reason found.
    std::vector<bool> reported(size_t(tree.count()), false);
    const auto fail = [&](int id, const QString &reason) {
        if (!reported[size_t(id)]) {
            reported[size_t(id)] = true;
            addFailure(report, tree.fullPath(id), reason);
        }
    };

    std::vector<int> clonedPerVersion(clones ? clones->versions.size() : 0, 0);
    for (const int i : plan.bookkeepingNamesLeftOut)
        addWarning(report, tree.fullPath(i), RunTexts::bookkeepingNameNotSaved());

    // After a stop the rest is still walked: what the workers had finished
    // counts as saved, what they never started as not reached.
    std::vector<bool> notReached(size_t(tree.count()), false);
    for (const int i : IncludedNodes(plan.included)) {
        tell(i, CopyState::Busy);
        if (tree.isFolderNode(i)) {
            ++state.itemsDone;
            workers.settleFolder(i);
            // A folder that could not be listed would end up empty in the
            // version without anybody noticing: it counts as failed.
            const bool made = folders.made[size_t(i)];
            if (made)
                ++report.foldersMade;
            if (workers.leftUnread(i)) {
                // A stop came before it was read (or made): its contents are not reached.
                notReached[size_t(i)] = true;
                ++report.notReachedCount;
                tell(i, CopyState::None);
            } else if (made && !tree.node(i).readError) {
                if (inventory) {
                    const MadeFolder *folder = folders.madeFolder(i);
                    if (folder && folder->known)
                        inventory->add(inventoryFolderOf(tree.fullPath(i), folder->mode, folder->mtimeNs));
                    else
                        inventory->spoil();
                }
                tell(i, CopyState::Done);
            } else {
                fail(i, made ? RunTexts::folderReadInPart() : folders.reason(tree, i));
                tell(i, CopyState::Failed);
            }
            continue;
        }
        if (isPresent(i)) {
            ++state.itemsDone;
            ++state.filesDone;
            state.bytesDone += tree.node(i).size;
            ++report.filesKept;
            tell(i, CopyState::Done);
            continue;
        }
        const unsigned bits = workers.outcome(i);
        ++state.itemsDone;
        ++state.filesDone;
        state.bytesDone += tree.node(i).size;
        if (bits & kNotReached) {
            notReached[size_t(i)] = true;
            ++report.notReachedCount;
            tell(i, CopyState::None);
        } else if (bits & kCopied) {
            if (inventory) {
                if (const std::optional<SavedItem> saved = workers.takeSaved(i); saved && saved->facts.hasChecksum)
                    inventory->add(inventoryItemOf(tree.fullPath(i), saved->made, saved->facts));
                else
                    inventory->spoil();
            }
            ++report.filesCopied;
            if (bits & kCloned)
                ++clonedPerVersion[size_t(clonedFromOf(bits))];
            report.noPermissionBits |= bool(bits & kNoModes);
            if (bits & kWarned)
                addWarning(report, tree.fullPath(i), workers.takeText(i));
            if (tree.node(i).linksOutside)
                addWarning(report, tree.fullPath(i), outsideLinkText(tree.outsideTarget(i)));
            if (tree.node(i).link == LinkKind::Dangling)
                addWarning(report, tree.fullPath(i), idleLinkText(fs, joinPath(source, tree.fullPath(i))));
            tell(i, CopyState::Done);
        } else {
            fail(i, folders.blockedBy(tree, i) >= 0 ? folders.reason(tree, i) : workers.takeText(i));
            tell(i, CopyState::Failed);
        }
    }
    workers.finish();
    // Saved under a name the target changed: not saved as far as anybody can find it.
    for (const int i : IncludedNodes(plan.included)) {
        const unsigned bits = workers.finalOutcome(i);
        if (!(bits & kNameLost) || !(bits & kCopied))
            continue;
        --report.filesCopied;
        if (bits & kCloned)
            --clonedPerVersion[size_t(clonedFromOf(bits))];
        fail(i, kNameNotStored);
        tree.setCopyState(i, CopyState::Failed);
    }
    for (size_t v = 0; v < clonedPerVersion.size(); ++v) {
        if (clonedPerVersion[v] > 0) {
            report.clonedFrom.push_back({clones->versions[v].number, clonedPerVersion[v]});
            report.filesCloned += clonedPerVersion[v];
        }
    }
    // A stop that came when every file was taken changed nothing: the
    // version is whole.
    report.stopped = report.notReachedCount > 0;
    if (report.notReachedCount > 0)
        report.notReached = topmostOf(tree, plan.included, notReached);
    if (inventory && !report.complete())
        inventory->spoil();

    // Deepest first, so that a folder that ends up closed to its owner does not
    // keep the attributes of its subfolders from being set. A folder made
    // gets what it was to keep when it was made (what the inventory says of
    // it); a version whose every item is saved loses its write bits.
    const bool seal = into.seal && report.complete();
    const QString sourcePrefix = source + QLatin1Char('/');
    for (auto it = folders.madeFolders.rbegin(); it != folders.madeFolders.rend(); ++it) {
        const QString relative = tree.fullPath(it->node);
        FolderAttributes attributes;
        attributes.withTime = true;
        attributes.seal = seal;
        if (it->known) {
            attributes.mode = it->mode;
            attributes.mtimeNs = it->mtimeNs;
        }
        Result<FolderInfo> set = failure(QString());
        if (Result<std::unique_ptr<FolderCopy>> copy =
                target.openFolderCopy(sourcePrefix + relative, relative, it->identity))
            set = (*copy)->giveFolderAttributes(attributes);
        else
            set = copy.failed();
        if (set) {
            report.noPermissionBits |= set->noPermissionBits;
        } else {
            fail(it->node, set.error());
            tree.setCopyState(it->node, CopyState::Failed);
            if (inventory)
                inventory->spoil();
        }
    }
    return report;
}
