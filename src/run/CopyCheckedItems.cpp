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

namespace {

// The results of one copy as collectCopy takes them: the report, the
// progress counts and what the later steps need to know of the nodes taken.
// One step per kind of node, then one per thing done once the workers are
// joined.
class CopyCollector {
public:
    CopyCollector(FileTree &tree, FileSystem &fs, const QString &source, const CopyPlan &plan,
                  const FolderPhase &folders, CopyOutcomes &outcomes, const CopyProgressCallback &progress,
                  std::atomic<bool> &broken, CloneSources *clones, const std::vector<char> *present,
                  const IntoVersion &into)
        : m_tree(tree),
          m_fs(fs),
          m_source(source),
          m_plan(plan),
          m_folders(folders),
          m_outcomes(outcomes),
          m_progress(progress),
          m_broken(broken),
          m_clones(clones),
          m_present(present),
          m_inventory(into.inventory),
          m_state(plan.totals),
          m_reported(size_t(tree.count()), false),
          m_notReached(size_t(tree.count()), false),
          m_clonedPerVersion(clones ? clones->versions.size() : 0, 0)
    {
        m_report.specialsLeftOut = plan.specialsLeftOut;
    }

    void warnOfBookkeepingNames();
    void takeNode(int id);
    void failLostNames();
    void countClones();
    void noteStop();
    void giveFolderAttributes(HeldFolder &target, bool sealAsked);
    CopyReport takeReport() { return std::move(m_report); }

private:
    void takeFolder(int id);
    void takeKeptFile(int id);
    void takeFile(int id);
    void takeCopiedFile(int id, unsigned bits);
    void leaveOut(int id);
    void countFile(int id);
    void tell(int id, CopyState copyState);
    void fail(int id, const QString &reason);
    bool isPresent(int id) const { return m_present && (*m_present)[size_t(id)]; }

    FileTree &m_tree;
    FileSystem &m_fs;
    const QString &m_source;
    const CopyPlan &m_plan;
    const FolderPhase &m_folders;
    CopyOutcomes &m_outcomes;
    const CopyProgressCallback &m_progress;
    std::atomic<bool> &m_broken;
    CloneSources *const m_clones;
    const std::vector<char> *const m_present;
    RunInventory *const m_inventory;
    CopyReport m_report;
    CopyProgress m_state;
    // Every item is counted and listed once, with the first reason found.
    std::vector<bool> m_reported;
    // After a stop the rest is still walked: what the workers had finished
    // counts as saved, what they never started as not reached.
    std::vector<bool> m_notReached;
    std::vector<int> m_clonedPerVersion;
};

void CopyCollector::tell(int id, CopyState copyState)
{
    m_tree.setCopyState(id, copyState);
    if (!m_progress || m_broken.load())
        return;
    m_state.node = id;
    m_state.state = copyState;
    try {
        m_progress(m_state);
    } catch (...) {
        m_report.runError = exceptionText(std::current_exception());
        m_broken = true;
    }
}

void CopyCollector::fail(int id, const QString &reason)
{
    if (!m_reported[size_t(id)]) {
        m_reported[size_t(id)] = true;
        addFailure(m_report, m_tree.fullPath(id), reason);
    }
}

void CopyCollector::warnOfBookkeepingNames()
{
    for (const int i : m_plan.bookkeepingNamesLeftOut)
        addWarning(m_report, m_tree.fullPath(i), RunTexts::bookkeepingNameNotSaved());
}

void CopyCollector::takeNode(int id)
{
    tell(id, CopyState::Busy);
    if (m_tree.isFolderNode(id))
        takeFolder(id);
    else if (isPresent(id))
        takeKeptFile(id);
    else
        takeFile(id);
}

void CopyCollector::leaveOut(int id)
{
    m_notReached[size_t(id)] = true;
    ++m_report.notReachedCount;
    tell(id, CopyState::None);
}

void CopyCollector::takeFolder(int id)
{
    ++m_state.itemsDone;
    m_outcomes.settleFolder(id);
    // A folder that could not be listed would end up empty in the version
    // without anybody noticing: it counts as failed.
    const bool made = m_folders.made[size_t(id)];
    if (made)
        ++m_report.foldersMade;
    if (m_outcomes.leftUnread(id)) {
        // A stop came before it was read (or made): its contents are not reached.
        leaveOut(id);
    } else if (made && !m_tree.node(id).readError) {
        if (m_inventory) {
            const MadeFolder *folder = m_folders.madeFolder(id);
            if (folder && folder->known)
                m_inventory->add(inventoryFolderOf(m_tree.fullPath(id), folder->mode, folder->mtimeNs));
            else
                m_inventory->spoil();
        }
        tell(id, CopyState::Done);
    } else {
        fail(id, made ? RunTexts::folderReadInPart() : m_folders.reason(m_tree, id));
        tell(id, CopyState::Failed);
    }
}

void CopyCollector::countFile(int id)
{
    ++m_state.itemsDone;
    ++m_state.filesDone;
    m_state.bytesDone += m_tree.node(id).size;
}

void CopyCollector::takeKeptFile(int id)
{
    countFile(id);
    ++m_report.filesKept;
    tell(id, CopyState::Done);
}

void CopyCollector::takeFile(int id)
{
    const unsigned bits = m_outcomes.outcome(id);
    countFile(id);
    if (bits & kNotReached) {
        leaveOut(id);
    } else if (bits & kCopied) {
        takeCopiedFile(id, bits);
    } else {
        fail(id, m_folders.blockedBy(m_tree, id) >= 0 ? m_folders.reason(m_tree, id) : m_outcomes.takeText(id));
        tell(id, CopyState::Failed);
    }
}

void CopyCollector::takeCopiedFile(int id, unsigned bits)
{
    if (m_inventory) {
        if (const std::optional<SavedItem> saved = m_outcomes.takeSaved(id); saved && saved->facts.hasChecksum)
            m_inventory->add(inventoryItemOf(m_tree.fullPath(id), saved->made, saved->facts));
        else
            m_inventory->spoil();
    }
    ++m_report.filesCopied;
    if (bits & kCloned)
        ++m_clonedPerVersion[size_t(clonedFromOf(bits))];
    m_report.noPermissionBits |= bool(bits & kNoModes);
    if (bits & kWarned)
        addWarning(m_report, m_tree.fullPath(id), m_outcomes.takeText(id));
    const FileNode node = m_tree.node(id);
    if (node.linksOutside)
        addWarning(m_report, m_tree.fullPath(id), outsideLinkText(m_tree.outsideTarget(id)));
    if (node.link == LinkKind::Dangling)
        addWarning(m_report, m_tree.fullPath(id), idleLinkText(m_fs, joinPath(m_source, m_tree.fullPath(id))));
    tell(id, CopyState::Done);
}

// Saved under a name the target changed: not saved as far as anybody can
// find it. The words are final once the workers are joined.
void CopyCollector::failLostNames()
{
    for (const int i : IncludedNodes(m_plan.included)) {
        const unsigned bits = m_outcomes.finalOutcome(i);
        if (!(bits & kNameLost) || !(bits & kCopied))
            continue;
        --m_report.filesCopied;
        if (bits & kCloned)
            --m_clonedPerVersion[size_t(clonedFromOf(bits))];
        fail(i, kNameNotStored);
        m_tree.setCopyState(i, CopyState::Failed);
    }
}

void CopyCollector::countClones()
{
    for (size_t v = 0; v < m_clonedPerVersion.size(); ++v) {
        if (m_clonedPerVersion[v] > 0) {
            m_report.clonedFrom.push_back({m_clones->versions[v].number, m_clonedPerVersion[v]});
            m_report.filesCloned += m_clonedPerVersion[v];
        }
    }
}

// A stop that came when every file was taken changed nothing: the version is whole.
void CopyCollector::noteStop()
{
    m_report.stopped = m_report.notReachedCount > 0;
    if (m_report.notReachedCount > 0)
        m_report.notReached = topmostOf(m_tree, m_plan.included, m_notReached);
    if (m_inventory && !m_report.complete())
        m_inventory->spoil();
}

// Deepest first, so that a folder that ends up closed to its owner does not
// keep the attributes of its subfolders from being set. A folder made gets
// what it was to keep when it was made (what the inventory says of it); a
// version whose every item is saved loses its write bits.
void CopyCollector::giveFolderAttributes(HeldFolder &target, bool sealAsked)
{
    const bool seal = sealAsked && m_report.complete();
    const QString sourcePrefix = m_source + QLatin1Char('/');
    for (auto it = m_folders.madeFolders.rbegin(); it != m_folders.madeFolders.rend(); ++it) {
        const QString relative = m_tree.fullPath(it->node);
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
            m_report.noPermissionBits |= set->noPermissionBits;
        } else {
            fail(it->node, set.error());
            m_tree.setCopyState(it->node, CopyState::Failed);
            if (m_inventory)
                m_inventory->spoil();
        }
    }
}

}  // namespace

CopyReport collectCopy(FileTree &tree, FileSystem &fs, const QString &source, HeldFolder &target, const CopyPlan &plan,
                       const FolderPhase &folders, CopyOutcomes &workers, const CopyProgressCallback &progress,
                       std::atomic<bool> &broken, CloneSources *clones, const std::vector<char> *present,
                       const IntoVersion &into)
{
    CopyCollector collector(tree, fs, source, plan, folders, workers, progress, broken, clones, present, into);
    collector.warnOfBookkeepingNames();
    for (const int i : IncludedNodes(plan.included))
        collector.takeNode(i);
    workers.finish();
    collector.failLostNames();
    collector.countClones();
    collector.noteStop();
    collector.giveFolderAttributes(target, into.seal);
    return collector.takeReport();
}
