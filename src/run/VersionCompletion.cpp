// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/VersionCompletion.h"

#include "foundation/Checksum.h"
#include "foundation/FoundationTexts.h"
#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/FileComparison.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"
#include "run/CopyCheckedItems.h"
#include "run/CopyPlan.h"
#include "run/ProgressText.h"
#include "run/RevisionRun.h"
#include "run/RunInventory.h"
#include "run/RunMarker.h"
#include "run/RunTexts.h"
#include "run/StagedCopy.h"
#include "tree/FileSelection.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <chrono>
#include <thread>

namespace {

RunSummary refuse(const QString &text, Severity severity = Severity::Warning)
{
    return RunSummary{severity, RunTexts::completionImpossible(), text};
}

// Deeper than any project a version holds: a loop of folders cannot keep the clean-up going.
constexpr int kMaxDepth = 256;
// The owner's write bit, and all of the owner's bits.
constexpr uint kOwnerWrite = 0200;
constexpr uint kOwnerBits = 0700;

// Whether the mark at path stays as it was seen (its time and size) for
// waitMs; false as soon as it changes or goes, or a stop is asked for.
bool staysUnchanged(FileSystem &fs, const QString &path, qint64 refreshedAt, qint64 size, int waitMs,
                    const std::atomic<bool> &stop)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Result<DirEntry> now = fs.entryAt(path);
        if (!now || now->kind != EntryKind::File || now->mtime != refreshedAt || now->size != size || stop.load())
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 1000)));
    }
}

}  // namespace

VersionCompletion::VersionCompletion(FileSystem &fs, const ProjectContext &context, QString versionPath)
    : identity(currentRunFacts(context.user, 0)), m_fs(fs), m_context(context), m_version(std::move(versionPath))
{
}

VersionCompletion::~VersionCompletion() = default;

QString VersionCompletion::versionText() const
{
    // A folder name that does not split as a version name is shown as it is, so the refusal texts
    // below always have something to name.
    const std::optional<VersionNameParts> parts = splitVersionName(getLastPathPart(m_version));
    return parts ? parts->version : displayText(getLastPathPart(m_version));
}

std::optional<RunSummary> VersionCompletion::refusal()
{
    const ProjectContext &c = m_context;
    const QString version = versionText();
    if (c.user.isEmpty() || c.pathRevisionRoot.isEmpty() || c.pathSource.isEmpty())
        return refuse(RunTexts::completionSettingsIncomplete(),
                      Severity::Critical);
    if (!hasProjectRepository(c) || repositoryInsideProject(m_fs, c))
        return refuse(RunTexts::completionNoRepository().arg(
                          displayName(c.pathSource),
                          RevisionRun::settingPlace(c, RunTexts::completionRootSettings())),
                      Severity::Critical);
    // Only a version folder of this project, and only a real folder: a link
    // of a version's name could lead the copy anywhere.
    const QString name = getLastPathPart(m_version);
    if (m_version != joinPath(getRepositoryPath(c), name) || !splitVersionName(name))
        return refuse(RunTexts::completionNotAVersion().arg(displayName(m_version)),
                      Severity::Critical);
    const EntryKind kind = m_fs.kindOf(m_version, false);
    if (kind == EntryKind::Missing)
        return refuse(RunTexts::completionVersionGone().arg(version), Severity::Critical);
    if (kind != EntryKind::Folder)
        return refuse(RunTexts::completionVersionIsLink().arg(version));
    if (m_fs.kindOf(getSourcePath(c)) != EntryKind::Folder)
        return refuse(RunTexts::completionProjectUnreachable().arg(displayName(getSourcePath(c))),
                      Severity::Critical);

    m_found = readVersionFolder(m_fs, m_version).marker;
    switch (m_found.state) {
    case MarkerState::None:
        return refuse(RunTexts::completionNothingToDo().arg(version), Severity::Information);
    case MarkerState::Live: return refuse(liveText());
    case MarkerState::Aborted:
    case MarkerState::Finished: break;
    }
    if (m_found.path.isEmpty() || !m_found.facts || !m_found.facts->choiceKnown)
        return refuse(RunTexts::completionChoiceUnknown().arg(version));
    // The marker this completion writes counts only when it is the folder owner's.
    if (const Result<DirEntry> folder = m_fs.entryAt(m_version);
        folder && folder->owner != kUnknownOwner && folder->owner != currentUserId() && currentUserId() != 0)
        return refuse(RunTexts::completionNotOwner().arg(version, ownerName(folder->owner)));
    return std::nullopt;
}

QString VersionCompletion::liveText() const
{
    return RunTexts::completionVersionLive().arg(
        versionText(),
        m_found.facts ? RunTexts::completionLiveBy().arg(m_found.facts->user, m_found.facts->host) : QString());
}

QString VersionCompletion::questionText() const
{
    const qint64 began = m_found.facts ? m_found.facts->runStartedAt : 0;
    return RunTexts::completionQuestion().arg(versionText(), formatDateTime(began));
}

bool VersionCompletion::changedSinceRun(const FileTree &tree, int node, qint64 runStartedAt)
{
    // The change time no user can set: a file written, renamed or made after
    // the run began has a later one. Whole seconds: the second the run began
    // counts as after it. Where the file system keeps none, the modification time.
    const QString path = joinPath(getSourcePath(m_context), tree.fullPath(node));
    const Result<qint64> changed = m_fs.changedTime(path, !tree.node(node).isLink);
    return (changed ? *changed : tree.node(node).mtime) >= runStartedAt;
}

QString VersionCompletion::temporaryMarker(const RunFacts &mine) const
{
    // A name of this process's own: two programs that claim at once never
    // write one temporary file.
    return QString::fromUtf16(kIncompleteMarkerName) + QStringLiteral(".neu-") + QString::number(mine.pid);
}

Result<void> VersionCompletion::claim(const RunFacts &mine)
{
    const QString marker = QString::fromUtf16(kIncompleteMarkerName);
    if (Result<void> done = replaceMarker(*m_held, marker, temporaryMarker(mine), incompleteMarkerText(mine, nullptr));
        !done)
        return failure(RunTexts::markerNotWritten().arg(marker, done.error()));
    // The marker inside tells from now on: the pending marks of the name go.
    const QString repository = getRepositoryPath(m_context);
    const QString key = pendingMarkKey(getLastPathPart(m_version));
    if (const Result<QStringList> names = m_fs.listNames(repository)) {
        for (const QString &name : *names) {
            if (pendingMarkKeyOf(name) == key)
                (void)m_fs.removeFile(joinPath(repository, name));
        }
    }
    // Whoever renamed last holds it; the other one gives way.
    const Result<QByteArray> back = m_held->readFile(marker);
    const std::optional<RunFacts> now = back ? parseRunFacts(*back) : std::nullopt;
    if (!now || now->pid != mine.pid || now->host != displayText(mine.host).trimmed()
        || now->completingSince != mine.completingSince)
        return failure(RunTexts::completionTakenByOther());
    return {};
}

int VersionCompletion::unsealAndRemoveTemporaries(HeldFolder &folder, int *folders, int depth)
{
    if (depth > kMaxDepth)
        return 0;
    // The version is this completion's now: a folder a killed run had sealed
    // takes files again (its bits come back at the end).
    if (const Result<ItemStat> own = folder.statOf(QString()); own && !(own->mode & kOwnerWrite))
        (void)folder.setMode(QString(), own->mode | kOwnerBits);
    const Result<FolderListing> listing = folder.listFolder();
    if (!listing)
        return 0;
    int removed = 0;
    const QString markerTemporary = QString::fromUtf16(kIncompleteMarkerName) + QStringLiteral(".neu");
    for (const DirEntry &entry : listing->files) {
        // Only files of the copy's own naming, never followed through a link.
        const bool leftover =
            isAblagorTemporaryName(entry.name) || (depth == 0 && entry.name.startsWith(markerTemporary));
        if (entry.kind == EntryKind::File && leftover && folder.removeFile(entry.name))
            ++removed;
    }
    for (const DirEntry &entry : listing->folders) {
        // A folder a share's copy filled and never renamed: what it holds is
        // copied again where it belongs.
        if (isAblagorTemporaryName(entry.name)) {
            if (removeStagingFolder(folder, entry.name))
                ++*folders;
        } else if (Result<std::unique_ptr<HeldFolder>> below = folder.openFolder(entry.name)) {
            removed += unsealAndRemoveTemporaries(**below, folders, depth + 1);
        }
    }
    return removed;
}

namespace {

qint64 nowNs()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

// The inventory of a version as it lies, in tree order (a folder's
// subfolders with all they hold, then its files), each file's bytes read for
// its checksum. Some of it a killed run saved, which leaves no account of
// what it saved: the bits to restore are the project entry's where it is
// there as the same kind (a file: unchanged since the run began), else the
// copy's own, with its owner's write bit where it has none.
class VersionWalk {
public:
    VersionWalk(RunInventory &inventory, qint64 unchangedBeforeNs, QStringList &folders)
        : m_inventory(inventory), m_unchangedBeforeNs(unchangedBeforeNs), m_folders(folders)
    {
    }

    void walk(HeldFolder &copy, HeldFolder *project, const QString &relative, int depth)
    {
        if (m_inventory.spoiled())
            return;
        const Result<FolderListing> listing = copy.listFolder();
        if (!listing || depth > kMaxDepth) {
            m_inventory.spoil();
            return;
        }
        const bool top = relative.isEmpty();
        const QString prefix = top ? QString() : relative + QLatin1Char('/');
        for (const DirEntry &entry : listing->folders) {
            if (isBookkeepingName(entry.name, top))
                continue;
            const Result<ItemStat> stat = copy.statOf(entry.name);
            Result<std::unique_ptr<HeldFolder>> below = copy.openFolder(entry.name);
            if (!stat || !below) {
                m_inventory.spoil();
                return;
            }
            const std::optional<ItemStat> original = projectStat(project, entry.name);
            const bool same = original && original->kind == EntryKind::Folder;
            m_inventory.add(inventoryFolderOf(prefix + entry.name, restoreBits(*stat, same ? &*original : nullptr),
                                              stat->mtimeNs));
            m_folders << prefix + entry.name;
            std::unique_ptr<HeldFolder> projectBelow;
            if (same) {
                if (Result<std::unique_ptr<HeldFolder>> opened = project->openFolder(entry.name))
                    projectBelow = std::move(*opened);
            }
            walk(**below, projectBelow.get(), prefix + entry.name, depth + 1);
        }
        for (const DirEntry &entry : listing->files) {
            if (isBookkeepingName(entry.name, top) || m_inventory.spoiled())
                continue;
            file(copy, project, prefix + entry.name, entry.name);
        }
    }

private:
    static std::optional<ItemStat> projectStat(HeldFolder *project, const QString &name)
    {
        if (!project)
            return std::nullopt;
        const Result<ItemStat> stat = project->statOf(name);
        if (!stat || stat->kind == EntryKind::Missing)
            return std::nullopt;
        return *stat;
    }

    static uint restoreBits(const ItemStat &copy, const ItemStat *original)
    {
        if (original)
            return modeForCopyOf(original->mode, original->owner, original->group, copy.owner, copy.group);
        return (copy.mode & 0222) ? copy.mode : copy.mode | kOwnerWrite;
    }

    void file(HeldFolder &copy, HeldFolder *project, const QString &path, const QString &name)
    {
        const Result<ItemStat> stat = copy.statOf(name);
        if (!stat || (stat->kind != EntryKind::File && stat->kind != EntryKind::Symlink)) {
            m_inventory.spoil();
            return;
        }
        SavedFacts facts;
        facts.size = stat->size;
        facts.mtimeNs = stat->mtimeNs;
        facts.ctimeNs = stat->ctimeNs;
        if (stat->kind == EntryKind::Symlink) {
            const Result<QString> text = copy.linkTarget(name);
            if (!text) {
                m_inventory.spoil();
                return;
            }
            const QByteArray bytes = toNativePath(*text);
            Checksum sum;
            sum.add(bytes);
            facts.size = bytes.size();
            facts.checksum = sum.digest();
            facts.mode = stat->mode;
        } else {
            Result<std::unique_ptr<FileReader>> reader = copy.openForReading(name);
            qint64 read = 0;
            const Result<std::array<quint8, 16>> digest =
                reader ? readerChecksum(**reader, &read) : Result<std::array<quint8, 16>>(reader.failed());
            if (!digest || read != stat->size) {
                m_inventory.spoil();
                return;
            }
            facts.checksum = *digest;
            // The project file as the run found it: its copy's own change time is known then.
            const std::optional<ItemStat> original = projectStat(project, name);
            const bool unchanged = original && original->kind == EntryKind::File
                                   && original->ctimeNs < m_unchangedBeforeNs && original->size == stat->size
                                   && original->mtimeNs == stat->mtimeNs;
            facts.mode = restoreBits(*stat, unchanged ? &*original : nullptr);
            facts.projectCtimeNs = unchanged ? original->ctimeNs : 0;
        }
        facts.hasChecksum = true;
        m_inventory.add(
            inventoryItemOf(path, stat->kind == EntryKind::Symlink ? EntryKind::Symlink : EntryKind::File, facts));
    }

    RunInventory &m_inventory;
    const qint64 m_unchangedBeforeNs;
    QStringList &m_folders;
};

}  // namespace

Result<void> VersionCompletion::writeInventory(const RunFacts &original, qint64 startedAt)
{
    const QString source = getSourcePath(m_context);
    const std::optional<VersionNameParts> parts = splitVersionName(getLastPathPart(m_version));
    InventoryHeader h;
    h.login = original.login;
    h.user = original.user;
    h.host = original.host;
    // As typed where the marker kept it; a marker of an older program did not.
    h.comment = !original.comment.isEmpty() ? original.comment : parts ? parts->comment : QString();
    h.partial = (parts && parts->partial) || !original.leftOut.isEmpty();
    h.excludeUnderscore = original.excludeUnderscore;
    h.leftOut = original.leftOut;
    h.startedNs = original.runStartedAt * 1'000'000'000;
    h.program = inventoryProgramText();
    h.sealed = m_seal;
    h.completed = InventoryCompletion{nowNs(), m_context.user, hostName()};
    if (Result<std::unique_ptr<FolderCopy>> top = m_held->openFolderCopy(source)) {
        if (const Result<FolderInfo> bits = (*top)->copyFolderBitsForFilling())
            h.folderMode = bits->mode;
    }
    m_inventory = std::make_unique<RunInventory>(*m_held);
    m_inventory->begin(h);
    std::unique_ptr<HeldFolder> project;
    if (Result<std::unique_ptr<HeldFolder>> held = m_fs.holdFolder(source, HoldCheck::Existing))
        project = std::move(*held);
    m_folders.clear();
    VersionWalk(*m_inventory, startedAt * 1'000'000'000, m_folders).walk(*m_held, project.get(), QString(), 0);
    h.endedNs = nowNs();
    return m_inventory->finish(h);
}

void VersionCompletion::sealFolders()
{
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) {
        Result<std::unique_ptr<HeldFolder>> folder = m_held->openFolder(*it);
        if (!folder)
            continue;
        if (const Result<ItemStat> stat = (*folder)->statOf(QString()); stat && (stat->mode & 0222))
            (void)(*folder)->setMode(QString(), stat->mode & ~0222u);
    }
}

std::vector<char> VersionCompletion::presentNodes(const FileTree &tree, const QSet<QString> &missing,
                                                  qint64 runStartedAt)
{
    const std::vector<char> included = includedFlags(tree);
    std::vector<char> present(size_t(tree.count()), 0);
    // The version's folders as listed, by the tree's folder id (-1 the version).
    QHash<int, QHash<QString, DirEntry>> listed;
    const auto entriesOf = [&](int folder) -> const QHash<QString, DirEntry> & {
        auto it = listed.find(folder);
        if (it != listed.end())
            return *it;
        QHash<QString, DirEntry> entries;
        // Through the held version, no link followed on the way.
        if (Result<std::unique_ptr<HeldFolder>> held =
                m_held->openFolder(folder < 0 ? QString() : tree.fullPath(folder))) {
            if (const Result<FolderListing> listing = (*held)->listFolder()) {
                for (const DirEntry &e : listing->folders)
                    entries.insert(e.name, e);
                for (const DirEntry &e : listing->files)
                    entries.insert(e.name, e);
            }
        }
        return *listed.insert(folder, std::move(entries));
    };
    const QString source = getSourcePath(m_context);
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const int parent = tree.node(i).parent;
        if (!included[size_t(i)] || (parent >= 0 && !present[size_t(parent)]))
            continue;
        // Exact names: a twin that differs in case on a share is no copy of this one.
        const QHash<QString, DirEntry> &entries = entriesOf(parent);
        const auto found = entries.constFind(tree.name(i));
        if (found == entries.constEnd())
            continue;
        if (tree.isFolderNode(i)) {
            present[size_t(i)] = found->kind == EntryKind::Folder;
            continue;
        }
        const EntryKind expected = tree.node(i).isLink ? EntryKind::Symlink : EntryKind::File;
        // A file the marker lists as not saved is no copy to rely on;
        // it is still never replaced, so it fails again, and says so.
        present[size_t(i)] = found->kind == expected && !missing.contains(incompleteMarkerLine(tree.fullPath(i)));
        // On a share the kill may have come between a file's rename (or its
        // folder's) and setting its time: the bytes are whole, the time is
        // not. Such a file, equal to the project's, gets the project file's
        // time, unless it changed since the run began (its time would be a
        // later state's); where the time cannot be set it is copied again.
        // One with other bytes is a whole copy of an older state and stays.
        if (present[size_t(i)] && expected == EntryKind::File && found->mtime != tree.node(i).mtime
            && !changedSinceRun(tree, i, runStartedAt)) {
            const QString copy = joinPath(m_version, tree.fullPath(i));
            if (compareFiles(m_fs, copy, joinPath(source, tree.fullPath(i))) == CompareResult::Equal) {
                const Result<std::unique_ptr<HeldFolder>> folder =
                    m_held->openFolder(parent < 0 ? QString() : tree.fullPath(parent));
                if (folder && !(*folder)->setModifiedTime(tree.name(i), tree.node(i).mtime)
                    && (*folder)->removeFile(tree.name(i)))
                    present[size_t(i)] = 0;
            }
        }
    }
    return present;
}

Result<void> VersionCompletion::writeNote(const CompletionReport &report, qint64 at)
{
    const QString note = QString::fromUtf16(kCompletionNoteName);
    QByteArray content;
    if (const Result<FolderListing> listing = m_held->listFolder()) {
        for (const DirEntry &e : listing->files) {
            if (e.name != note || e.kind != EntryKind::File || e.size >= kMaxMarkerBytes)
                continue;
            if (const Result<QByteArray> before = m_held->readFile(note))
                content = *before;
        }
    }
    // "vervollständigt" only for a version that is whole now; else the word the list shows for it.
    return m_held->replaceFile(note, completionNoteText(content, at, m_context.user, report.changedSinceRun,
                                                        report.copy.complete() ? QString()
                                                                               : RevisionRun::stateWord(report.copy)));
}

CompletionReport VersionCompletion::complete(const CopyProgressCallback &progress)
{
    CompletionReport result;
    CopyReport &report = result.copy;
    if (const std::optional<RunSummary> refused = refusal()) {
        report.startError = refused->text;
        return result;
    }
    // A run of another computer that looked dead by the clock: where each
    // computer's client stamps the times with its own clock (GlusterFS with
    // its ctime feature), a clock that is off would still make a live run
    // look dead. Its marker must stay unchanged for longer than a live run
    // leaves it, which no clock decides.
    if (m_found.byRefresh && m_found.state == MarkerState::Aborted) {
        const Result<DirEntry> seen = m_fs.entryAt(m_found.path);
        if (!seen || !staysUnchanged(m_fs, m_found.path, seen->mtime, seen->size, unchangedForMs, *m_stopFlag)) {
            report.startError = m_stopFlag->load() ? RunTexts::completionWasStopped()
                                                   : liveText();
            return result;
        }
    }
    const RunFacts original = *m_found.facts;
    const QSet<QString> missing = pathsMissingFromMarker(QString::fromUtf8(m_found.text));
    // The marker names this process from now on; the run's start and choice stay.
    RunFacts facts = identity;
    facts.user = m_context.user;
    facts.runStartedAt = original.runStartedAt;
    facts.completingSince = QDateTime::currentSecsSinceEpoch();
    facts.choiceKnown = true;
    facts.excludeUnderscore = original.excludeUnderscore;
    facts.leftOut = original.leftOut;
    // Everything goes into the version folder as it is now, held open: never
    // through whatever may later stand at its path.
    Result<std::unique_ptr<HeldFolder>> held = m_fs.holdFolder(m_version, HoldCheck::Existing);
    if (!held) {
        report.versionReplaced = held.errorKind() == ErrorKind::Replaced;
        report.startError =
            report.versionReplaced ? RunTexts::versionFolderReplaced().arg(displayName(m_version)) : held.error();
        return result;
    }
    m_held = std::move(*held);
    if (const Result<void> claimed = claim(facts); !claimed) {
        report.startError = claimed.error();
        return result;
    }
    // Sealed once whole, where the target keeps permission bits.
    const TargetFacts target = m_fs.probeTarget(getRepositoryPath(m_context));
    m_seal = !target.probed || target.keepsModes;
    const MarkerRefresher refresher(*m_held, QString::fromUtf16(kIncompleteMarkerName), markerRefreshMs);

    const QString source = getSourcePath(m_context);
    try {
        FileTree tree;
        const BuildOutcome built =
            buildFileTree(tree, m_fs, source, original.excludeUnderscore, {}, m_context.pathRevisionRoot);
        if (built.result != BuildResult::Done) {
            report.runError = RunTexts::completionProjectUnreadable()
                                  .arg(displayName(source), built.error);
        } else {
            // The run's choice: what it left out stays out, everything else goes in.
            const QSet<QString> leftOut(original.leftOut.begin(), original.leftOut.end());
            for (int i = 0, n = tree.count(); i < n; ++i) {
                if (leftOut.contains(incompleteMarkerLine(tree.fullPath(i))))
                    tree.setChecked(i, false, false);
            }
            result.temporariesRemoved = unsealAndRemoveTemporaries(*m_held, &result.stagingFoldersRemoved);
            const std::vector<char> present = presentNodes(tree, missing, original.runStartedAt);
            // Only what is as it was when the run began goes in: a later
            // state would change the history (an older version holding what
            // a newer one does not). The rest fails with its reason, and the
            // marker names it.
            const std::vector<char> included = includedFlags(tree);
            for (int i = 0, n = tree.count(); i < n; ++i) {
                // (A project file of one of the program's own names is never copied anyway.)
                if (included[size_t(i)] && !present[size_t(i)] && !tree.isFolderNode(i) && !isBookkeepingNode(tree, i)
                    && changedSinceRun(tree, i, original.runStartedAt)) {
                    tree.setUnstorable(i, RunTexts::changedSinceRunNotTaken());
                    result.changedSinceRun << tree.fullPath(i);
                }
            }
            report = copyCheckedItems(tree, m_fs, source, *m_held, progress, m_stopFlag, workerCount, nullptr,
                                      &present, IntoVersion{m_seal, nullptr});
            if (progress && report.runError.isEmpty()) {
                CopyProgress syncing;
                syncing.syncing = true;
                progress(syncing);
            }
        }
    } catch (const std::exception &e) {
        report.runError = QString::fromLocal8Bit(e.what());
    } catch (...) {
        report.runError = RunTexts::completionUnknownError();
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (report.filesCopied > 0 || report.foldersMade > 0 || report.complete()) {
        if (const Result<void> noted = writeNote(result, now); !noted)
            report.finishError =
                RunTexts::completionNoteNotWritten() + noted.error();
    }
    // Whole now: its inventory before it counts as whole, written out with the data.
    if (report.complete()) {
        if (const Result<void> listed = writeInventory(original, original.runStartedAt); !listed)
            report.finishError = listed.error();
    }
    finishMarkedCopy(*m_held, QString::fromUtf16(kIncompleteMarkerName), temporaryMarker(facts), facts, report,
                     RunTexts::versionFolderReplaced());
    if (m_inventory && !report.complete())
        m_inventory->withdraw();
    // As a run ends: the project folder's bits, dated when the run began;
    // without write bits, the version folder last, once it is whole.
    const bool seal = report.complete() && m_seal;
    if (seal) {
        sealFolders();
        sealBookkeeping(*m_held);
    }
    if (Result<std::unique_ptr<FolderCopy>> copy = m_held->openFolderCopy(source)) {
        FolderAttributes last;
        last.seal = seal;
        (void)(*copy)->giveFolderAttributes(last);
    }
    (void)m_held->setModifiedTime(QString(), original.runStartedAt);
    return result;
}

RunSummary VersionCompletion::summarize(const CompletionReport &result, const QString &version)
{
    ItemMessage text;
    RunSummary summary = summarizeInto(result, version, false, &text);
    summary.text = text.toString();
    return summary;
}

ItemMessage VersionCompletion::scriptMessage(const CompletionReport &result, const QString &version)
{
    ItemMessage text;
    summarizeInto(result, version, true, &text);
    return text;
}

RunSummary VersionCompletion::summarizeInto(const CompletionReport &result, const QString &version, bool everyItem,
                                            ItemMessage *text)
{
    const CopyReport &report = result.copy;
    if (!report.startError.isEmpty()) {
        *text = report.startError;
        return refuse(report.startError);
    }
    QStringList parts;
    const auto files = [](int n) {
        return n == 1 ? RunTexts::completionOneFile() : RunTexts::completionFiles().arg(germanCount(n));
    };
    if (result.temporariesRemoved > 0)
        parts << RunTexts::completionTemporariesRemoved()
                     .arg(germanCount(result.temporariesRemoved),
                          result.temporariesRemoved == 1 ? RunTexts::oneFile() : RunTexts::files());
    if (result.stagingFoldersRemoved > 0)
        parts << (result.stagingFoldersRemoved == 1
                      ? RunTexts::stagingFolderRemoved()
                      : RunTexts::stagingFoldersRemoved().arg(germanCount(result.stagingFoldersRemoved)));
    if (!result.changedSinceRun.isEmpty())
        parts << RunTexts::completionChangedSinceRun().arg(files(int(result.changedSinceRun.size())));
    const QString extra = parts.isEmpty() ? QString() : QStringLiteral("\n\n") + parts.join(QLatin1Char(' '));
    if (report.complete()) {
        const QString what = report.filesCopied == 0 && report.foldersMade == 0
                                 ? RunTexts::completionNothingCopied()
                                 : RunTexts::completionCopiedAndKept()
                                       .arg(files(report.filesCopied), files(report.filesKept));
        *text = RunTexts::completionWhole().arg(version, what) + extra;
        text->append(RevisionRun::hintsMessage(report, everyItem));
        return {Severity::Information, RunTexts::completionDoneTitle(), QString()};
    }
    // As a run's box says it, but of a completion: the version was not made now.
    RunSummary summary{Severity::Warning,
                       report.stopped ? RunTexts::completionStoppedTitle()
                                      : RunTexts::completionStillIncompleteTitle(),
                       QString()};
    const QString missing = RevisionRun::missingText(report);
    if (!report.runError.isEmpty()) {
        summary.severity = Severity::Critical;
        *text = RunTexts::completionFailed().arg(report.runError, version, RevisionRun::stateWord(report),
                                                 report.missingCount() > 0 ? QStringLiteral(" (%1)").arg(missing)
                                                                           : QString());
    } else if (report.stopped) {
        *text = RunTexts::completionStopped().arg(version, missing, RepositoryTexts::stateStopped());
    } else if (report.failedCount == 0) {
        summary.severity = Severity::Critical;
        *text = RunTexts::completionNotFinished().arg(version, RepositoryTexts::stateIncomplete(), report.finishError);
    } else {
        *text = RunTexts::completionNotAllSaved().arg(version, RevisionRun::failedWhat(report));
        text->appendItems(everyItem ? report.allFailures : report.failed, report.failedCount);
        text->append(RunTexts::completionStillMarked().arg(RepositoryTexts::stateIncomplete()));
        if (!report.finishError.isEmpty())
            text->append(QStringLiteral("\n\n") + report.finishError);
        text->append(RevisionRun::hintsMessage(report, everyItem));
    }
    text->append(extra);
    return summary;
}
