// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/RevisionRun.h"

#include "foundation/FoundationTexts.h"
#include "foundation/LoginName.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/FolderChain.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"
#include "run/CopyCheckedItems.h"
#include "run/ProgressText.h"
#include "run/RunInventory.h"
#include "run/RunMarker.h"
#include "run/RunTexts.h"
#include "run/StreamedCopy.h"
#include "tree/FileSelection.h"

#include <QDateTime>

#include <chrono>

RevisionRun::RevisionRun(FileSystem &fs, const ProjectContext &context)
    : identity(currentRunFacts(context.user, 0)), m_fs(fs), m_context(context)
{
}

RevisionRun::~RevisionRun() = default;

namespace {

qint64 nowNs()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

bool RevisionRun::sealing() const
{
    // A target not probed is asked by the copy itself: one that keeps no bits ignores the seal.
    return !m_targetFacts || !m_targetFacts->probed || m_targetFacts->keepsModes;
}

void RevisionRun::beginInventory(const QStringList &leftOut)
{
    InventoryHeader &h = m_header;
    h = InventoryHeader();
    h.login = loginName();
    h.user = m_context.user;
    h.host = identity.host;
    h.comment = m_context.comment;
    // Partial where the name says so (as every reader without an inventory
    // takes it) or where the user left something out.
    const std::optional<VersionNameParts> parts = splitVersionName(m_reservation.name);
    h.partial = (parts && parts->partial) || !leftOut.isEmpty();
    h.excludeUnderscore = m_context.excludeFolder;
    h.leftOut = leftOut;
    h.startedNs = nowNs();
    h.program = inventoryProgramText();
    h.sealed = sealing();
    m_inventory = std::make_unique<RunInventory>(*m_version);
    m_inventory->begin(h);
}

RunFacts RevisionRun::factsAt(qint64 startedAt) const
{
    RunFacts facts = identity;
    facts.runStartedAt = startedAt;
    return facts;
}

QString RevisionRun::sourcePath() const
{
    return getSourcePath(m_context);
}

QString RevisionRun::repositoryPath() const
{
    return getRepositoryPath(m_context);
}

QString RevisionRun::versionText(int number)
{
    return padLeft(QString::number(number), 3, QLatin1Char('0'));
}

QString RevisionRun::settingPlace(const ProjectContext &context, const QString &keys)
{
    if (!context.scripted)
        return RunTexts::onOptionsTab();
    return RunTexts::inSettingsFile().arg(displayText(Settings::filePath()), keys);
}

bool RevisionRun::mayCreateRoot() const
{
    return m_mayCreateRoot || Settings::isHomeRevisionRoot(m_context.pathRevisionRoot);
}

std::optional<RunSummary> RevisionRun::refusal(int madeThisSession) const
{
    bool rootMissing = false;
    return firstRefusal(madeThisSession, &rootMissing);
}

bool RevisionRun::needsRootQuestion(int madeThisSession) const
{
    bool rootMissing = false;
    return firstRefusal(madeThisSession, &rootMissing) && rootMissing && !mayCreateRoot();
}

QString RevisionRun::rootQuestionText() const
{
    return RunTexts::rootQuestion().arg(displayName(m_context.pathRevisionRoot));
}

std::optional<RunSummary> RevisionRun::firstRefusal(int madeThisSession, bool *rootMissing) const
{
    const auto refuse = [](const QString &text, Severity severity = Severity::Critical) {
        return RunSummary{severity, RunTexts::backupStopped(), text};
    };
    const ProjectContext &c = m_context;
    if (c.user.isEmpty() || c.pathRevisionRoot.isEmpty() || c.pathSource.isEmpty())
        return refuse(RunTexts::detailsIncomplete());
    if (madeThisSession > 0) {
        // A version is made once and never written into again.
        return refuse(RunTexts::alreadyMadeThisSession().arg(versionText(madeThisSession)), Severity::Information);
    }
    if (m_fs.kindOf(c.pathSource) == EntryKind::Missing) {
        // Said as it is: wherever it would lie, there is nothing to save.
        return refuse(RunTexts::projectMissing().arg(displayText(c.pathSource)));
    }
    const QString rootKey = QStringLiteral("pathRevisionRoot");
    if (!isAbsolutePath(c.pathRevisionRoot)) {
        // A relative root would put the version wherever the program was started.
        return refuse(RunTexts::rootNotAbsolute().arg(displayName(c.pathRevisionRoot), settingPlace(c, rootKey)));
    }
    if (hasProjectRepository(c) && repositoryInsideProject(m_fs, c)) {
        return refuse(RunTexts::repositoryInsideProject().arg(displayName(repositoryPath()), displayName(sourcePath()),
                                                              settingPlace(c, rootKey)));
    }
    const bool rootThere = m_fs.folderExists(c.pathRevisionRoot);
    if (!rootThere) {
        // Only a root that is not there may be made, never one that cannot be
        // looked at (the server gone); and an unmounted share must not be
        // recreated on the local disk unless the user says so.
        const Result<DirEntry> atRoot = m_fs.entryAt(c.pathRevisionRoot);
        const bool missing = atRoot && atRoot->kind == EntryKind::Missing;
        if (!missing || !mayCreateRoot()) {
            *rootMissing = missing;
            // What is there instead, or why it cannot be looked at.
            if (!missing && hasProjectRepository(c)) {
                if (const Result<RepositoryFolder> reached = reachRepositoryFolder(m_fs, c); !reached)
                    return refuse(RunTexts::repositoryUnreachable().arg(reached.error(), settingPlace(c, rootKey)));
            }
            return refuse(RunTexts::rootUnreachable().arg(displayName(c.pathRevisionRoot), settingPlace(c, rootKey)));
        }
    }
    if (!hasProjectRepository(c)) {
        return refuse(RunTexts::projectOutsideSourceRoot().arg(displayName(c.pathSource), displayName(c.pathSourceRoot),
                                                               settingPlace(c, QStringLiteral("pathSourceRoot"))));
    }
    // A folder on the way that cannot be looked at may hold this project's
    // versions: the next number is not known, and nothing is made.
    if (rootThere) {
        if (const Result<RepositoryFolder> reached = reachRepositoryFolder(m_fs, c); !reached)
            return refuse(RunTexts::repositoryUnreachable().arg(reached.error(), settingPlace(c, rootKey)));
    }
    // The whole name as it goes to the file system, against the limit of the
    // one that will hold it (a share may allow less than a local disk).
    const qint64 nameMax = m_fs.nameMax(repositoryPath());
    if (toNativePath(c.pathRevision).size() > nameMax) {
        return refuse(RunTexts::commentTooLong().arg(nameMax));
    }
    return std::nullopt;
}

std::vector<UnstorableName> RevisionRun::markUnstorableNames(FileTree &tree, const TargetFacts &facts)
{
    m_targetFacts = facts;
    tree.clearUnstorable();
    // The number is not taken yet: the folder the run is about to make.
    const std::vector<UnstorableName> names =
        findUnstorableNames(tree, facts, joinPath(repositoryPath(), m_context.pathRevision));
    for (const UnstorableName &name : names)
        tree.setUnstorable(name.node, name.reason);
    return names;
}

Result<VersionReservation> RevisionRun::reserve(const FileTree *tree)
{
    return reserveLeavingOut(tree ? std::optional<QStringList>(leftOutPaths(*tree)) : std::nullopt);
}

Result<VersionReservation> RevisionRun::reserveLeavingOut(const std::optional<QStringList> &leftOut)
{
    const QString repository = repositoryPath();
    // The first number comes from the repository as it is now, not from the
    // box, which may stem from another root or an older listing. The
    // reservation reads the folder and moves past its highest number; an
    // existing folder starts at 2, as the version list counts.
    const int wanted = m_fs.folderExists(repository) ? 2 : 1;
    const QString root = m_context.pathRevisionRoot;
    if (!m_fs.folderExists(root)) {
        if (!mayCreateRoot() || m_fs.kindOf(root, false) != EntryKind::Missing)
            return failure(RunTexts::rootUnreachableShort().arg(displayName(root)));
        // The root's own parents are plain folders; below it the rights are inherited.
        createNestedFolders(m_fs, root);
    }
    m_madeOnTheWay.clear();
    createNestedFolders(m_fs, repository, root, &m_madeOnTheWay);
    // The pending mark says what the marker will say at first, choice included.
    const RunFacts facts = leftOut ? copyFacts(*leftOut) : factsAt(QDateTime::currentSecsSinceEpoch());
    Result<VersionReservation> reserved = reserveVersionFolder(m_fs, repository, wanted, m_context.user,
                                                               m_context.comment, incompleteMarkerText(facts, nullptr));
    if (!reserved) {
        // Nothing of this run stays: the project's first number is still 1.
        removeFoldersMadeOnTheWay();
        return reserved;
    }
    m_reservation = *reserved;
    m_reservedAt = QDateTime::currentSecsSinceEpoch();
    return reserved;
}

std::vector<VersionFolder> RevisionRun::earlierVersions()
{
    if (m_versions)
        return *m_versions;
    VersionList list;
    VersionListState state;
    if (!fillVersionList(list, state, m_context, false, m_fs))
        return {};
    return versionFoldersOf(list);
}

void RevisionRun::removeFoldersMadeOnTheWay()
{
    for (auto it = m_madeOnTheWay.crbegin(); it != m_madeOnTheWay.crend(); ++it) {
        // One that holds something (another run's version) stays.
        retryForAMoment([&] {
            if (m_fs.removeFolder(*it))
                return true;
            const Result<QStringList> held = m_fs.listNames(*it);
            return held && !held->isEmpty();
        });
    }
    m_madeOnTheWay.clear();
}

Result<void> RevisionRun::writeMarker(const QByteArray &content)
{
    // Only this run writes into its version, so the temporary name can be fixed.
    const QString marker = QString::fromUtf16(kIncompleteMarkerName);
    return replaceMarker(*m_version, marker, marker + QStringLiteral(".neu"), content);
}

RunFacts RevisionRun::copyFacts(const QStringList &leftOut) const
{
    RunFacts facts = factsAt(QDateTime::currentSecsSinceEpoch());
    facts.comment = m_context.comment;  // for the inventory of a completion
    facts.choiceKnown = true;
    facts.excludeUnderscore = m_context.excludeFolder;
    facts.leftOut = leftOut;
    return facts;
}

std::optional<CopyReport> RevisionRun::markBegun(const RunFacts &facts)
{
    const QString version = m_reservation.path;
    // From here on everything goes into the folder the reservation made,
    // held open: never through whatever may later stand at its path.
    Result<std::unique_ptr<HeldFolder>> held = m_fs.holdFolder(version, HoldCheck::MadeHere);
    Result<void> marked = failure(QString());
    if (!held) {
        marked = failure(held.errorKind() == ErrorKind::Replaced
                             ? RunTexts::versionFolderReplaced().arg(displayText(version))
                             : held.error());
    } else {
        m_version = std::move(*held);
        // The bits it keeps, from the start: a run killed while it copies
        // leaves a version the repository's group can complete.
        if (Result<std::unique_ptr<FolderCopy>> bits = m_version->openFolderCopy(sourcePath()))
            (void)(*bits)->copyFolderBitsForFilling();
        // Marked before anything goes in, so that a run killed at any point
        // leaves a version that every later listing shows as incomplete.
        marked = writeMarker(incompleteMarkerText(facts, nullptr));
    }
    if (!marked) {
        CopyReport report;
        report.startError = marked.error();
        report.versionReplaced = !held && held.errorKind() == ErrorKind::Replaced;
        // Only our own, still empty folder goes, and then what marked it
        // beside, and the number's claim; the number is not reused by us.
        if (m_version && m_version->stillAtPath() && m_fs.removeFolder(version)) {
            (void)m_fs.removeFile(m_reservation.pendingMark);
            (void)m_fs.removeFolder(m_reservation.claim);
            removeFoldersMadeOnTheWay();
        }
        m_version.reset();
        return report;
    }
    // The marker inside now tells; the pending marks of this name go (one of
    // a run killed before its mkdir as well: this run holds the name).
    removePendingMarks();
    return std::nullopt;
}

void RevisionRun::finishCopy(const RunFacts &facts, CopyReport &report)
{
    const QString marker = QString::fromUtf16(kIncompleteMarkerName);
    // The version folder is the project folder's copy: same permission bits
    // (its write bits taken last, once it is whole).
    std::unique_ptr<FolderCopy> top;
    std::optional<uint> topMode;
    if (Result<std::unique_ptr<FolderCopy>> copy = m_version->openFolderCopy(sourcePath())) {
        top = std::move(*copy);
        // Open to its owner until the inventory is in and the marker gone.
        if (const Result<FolderInfo> bits = top->copyFolderBitsForFilling())
            topMode = bits->mode;
    }
    // A whole version gets its inventory before it counts as whole, and the
    // inventory is written out with the data.
    if (m_inventory && report.complete()) {
        InventoryHeader header = m_header;
        header.endedNs = nowNs();
        header.folderMode = topMode;
        if (const Result<void> written = m_inventory->finish(header); !written)
            report.finishError = written.error();
    }
    finishMarkedCopy(*m_version, marker, marker + QStringLiteral(".neu"), facts, report,
                     RunTexts::versionFolderReplaced());
    if (m_inventory && !report.complete())
        m_inventory->withdraw();
    if (report.complete() && sealing())
        sealBookkeeping(*m_version);
    if (top) {
        FolderAttributes last;
        last.seal = report.complete() && sealing();
        if (const Result<FolderInfo> bits = top->giveFolderAttributes(last))
            report.noPermissionBits |= bits->noPermissionBits;
    }
    // Its time is when the run began, since it dates the version where the
    // file system keeps no birth time (a share): the copy may take minutes.
    (void)m_version->setModifiedTime(QString(), m_reservedAt);
}

namespace {

// The sync is told with the counts where the copy left them.
CopyReport copyTellingTheSync(const CopyProgressCallback &progress,
                              const std::function<CopyReport(const CopyProgressCallback &)> &copy)
{
    CopyProgress syncing;
    const CopyProgressCallback told = [&](const CopyProgress &p) {
        syncing = p;
        progress(p);
    };
    CopyReport report = copy(progress ? told : progress);
    if (progress && report.runError.isEmpty()) {
        syncing.node = -1;
        syncing.syncing = true;
        progress(syncing);
    }
    return report;
}

}  // namespace

CopyReport RevisionRun::copy(FileTree &tree, const CopyProgressCallback &progress)
{
    const QString source = sourcePath();
    const QString version = m_reservation.path;
    const RunFacts facts = copyFacts(leftOutPaths(tree));
    if (std::optional<CopyReport> refused = markBegun(facts))
        return *refused;
    CopyReport report;
    {
        // Others see the run alive while it copies and writes out.
        const MarkerRefresher refresher(*m_version, QString::fromUtf16(kIncompleteMarkerName), markerRefreshMs);
        try {
            beginInventory(leftOutItems(tree));
            // Unchanged files come from the versions before, where the setting allows.
            CloneSources clones;
            clones.targetClones = !m_targetFacts || !m_targetFacts->probed || m_targetFacts->clones;
            if (m_context.cloneUnchanged && clones.targetClones)
                findCloneSources(m_fs, earlierVersions(), version, &clones);
            report = copyTellingTheSync(progress, [&](const CopyProgressCallback &told) {
                return copyCheckedItems(tree, m_fs, source, *m_version, told, m_stopFlag, workerCount,
                                        clones.folders.empty() ? nullptr : &clones, nullptr,
                                        IntoVersion{sealing(), m_inventory.get(), m_targetFacts && stagesFolders(*m_targetFacts)});
            });
        } catch (...) {
            report.runError = exceptionText(std::current_exception());
        }
        finishCopy(facts, report);
    }
    return report;
}

RevisionRun::StreamedRun
RevisionRun::readAndCopy(FileTree &tree, TargetProbe &probe, const CopyProgressCallback &progress,
                         const std::function<void(const std::vector<UnstorableName> &)> &unstorable)
{
    StreamedRun run;
    RunFacts facts;
    std::optional<MarkerRefresher> refresher;
    CloneSources clones;
    bool marked = false;
    const auto begin = [&]() -> std::optional<StreamedTarget> {
        if (m_stopFlag->load()) {
            run.stoppedBefore = true;
            return std::nullopt;
        }
        StreamedTarget target;
        target.facts = probe.factsFor(m_fs, repositoryPath());
        m_targetFacts = target.facts;
        // Every item of the project goes in: nothing is left out.
        Result<VersionReservation> reserved = reserveLeavingOut(QStringList());
        if (!reserved) {
            run.reservationError = reserved.error();
            return std::nullopt;
        }
        run.reserved = true;
        // Every item of the project is in the version: nothing the user unticked.
        facts = copyFacts(QStringList());
        if (std::optional<CopyReport> refused = markBegun(facts)) {
            run.report = *refused;
            return std::nullopt;
        }
        marked = true;
        refresher.emplace(*m_version, QString::fromUtf16(kIncompleteMarkerName), markerRefreshMs);
        beginInventory(QStringList());
        // A target that clones nothing (a share, a distributed file system)
        // is spared the look at every earlier version.
        clones.targetClones = !target.facts.probed || target.facts.clones;
        if (m_context.cloneUnchanged && clones.targetClones)
            findCloneSources(m_fs, earlierVersions(), m_reservation.path, &clones);
        target.version = m_version.get();
        target.clones = clones.folders.empty() ? nullptr : &clones;
        target.into = IntoVersion{sealing(), m_inventory.get()};
        return target;
    };
    std::optional<StreamedCopy> copy(std::in_place, tree, m_fs, sourcePath(),
                                     joinPath(repositoryPath(), m_context.pathRevision), m_stopFlag, workerCount,
                                     begin);
    try {
        run.built = buildFileTree(tree, m_fs, m_context.pathSource, m_context.excludeFolder, {}, QString(), &*copy);
        if (const std::vector<UnstorableName> names = copy->unstorableNames(); marked && unstorable && !names.empty())
            unstorable(names);
        if (marked) {
            run.report =
                copyTellingTheSync(progress, [&](const CopyProgressCallback &told) { return copy->collect(told); });
        }
    } catch (...) {
        // Before the version was marked nothing of this run is there to mark.
        if (!marked)
            throw;
        run.report = CopyReport();
        run.report.runError = exceptionText(std::current_exception());
    }
    // No worker writes into the version while it is written out.
    copy.reset();
    if (marked)
        finishCopy(facts, run.report);
    return run;
}

void RevisionRun::removePendingMarks()
{
    (void)m_fs.removeFile(m_reservation.pendingMark);
    const QString repository = repositoryPath();
    const QString key = pendingMarkKey(m_reservation.name);
    if (const Result<QStringList> names = m_fs.listNames(repository)) {
        for (const QString &name : *names) {
            if (pendingMarkKeyOf(name) == key)
                (void)m_fs.removeFile(joinPath(repository, name));
        }
    }
}

QString RevisionRun::reservationFailedText(const QString &reason)
{
    return RunTexts::reservationFailed().arg(reason);
}

QString RevisionRun::clonedText(const CopyReport &report)
{
    if (report.filesCloned == 0)
        return QString();
    return RunTexts::savedAndTakenOver()
        .arg(germanFileCount(report.filesCopied), takenOverText(report.clonedFrom));
}

ItemMessage RevisionRun::hintsMessage(const CopyReport &report, bool everyItem)
{
    ItemMessage hints;
    if (const QString cloned = clonedText(report); !cloned.isEmpty())
        hints.append(QStringLiteral("\n\n") + cloned);
    if (!report.warnings.empty() || report.warningCount > 0) {
        hints.append(RunTexts::hintsHeading());
        hints.appendItems(everyItem ? report.allWarnings : report.warnings, report.warningCount);
    }
    if (report.specialsLeftOut > 0)
        hints.append(RunTexts::specialsLeftOut().arg(report.specialsLeftOut == 1
                                                         ? RunTexts::oneSpecialEntry()
                                                         : RunTexts::specialEntries().arg(report.specialsLeftOut)));
    if (report.noPermissionBits)
        hints.append(RunTexts::noPermissionBits());
    return hints;
}

QString RevisionRun::failedLines(const CopyReport &report)
{
    ItemMessage lines;
    lines.appendItems(report.failed, report.failedCount);
    return lines.toString();
}

QString RevisionRun::stateWord(const CopyReport &report)
{
    return report.stopped ? RepositoryTexts::stateStopped() : RepositoryTexts::stateIncomplete();
}

QString RevisionRun::missingText(const CopyReport &report)
{
    return report.missingCount() == 1 ? RunTexts::oneItemMissing()
                                      : RunTexts::itemsMissing().arg(germanCount(report.missingCount()));
}

QString RevisionRun::failedWhat(const CopyReport &report)
{
    return report.failedCount == 1 ? RunTexts::oneItemCould() : RunTexts::itemsCould().arg(report.failedCount);
}

RunSummary RevisionRun::summarize(const CopyReport &report, int number, const Result<void> &listed)
{
    const QString version = versionText(number);
    const QString hints = hintsText(report);
    if (!report.startError.isEmpty()) {
        return {Severity::Critical, RunTexts::backupStopped(),
                RunTexts::notMarkedAsBegun().arg(version, report.startError)};
    }
    const QString missing = missingText(report);
    if (!report.runError.isEmpty()) {
        return {
            Severity::Critical, RunTexts::backupIncomplete(),
            RunTexts::runFailed().arg(report.runError, version, stateWord(report),
                                      report.missingCount() > 0 ? QStringLiteral(" (%1)").arg(missing) : QString())};
    }
    if (report.stopped) {
        return {Severity::Warning, RunTexts::backupCancelled(),
                RunTexts::runStopped().arg(version, missing, RepositoryTexts::stateStopped())};
    }
    if (!report.finishError.isEmpty() && report.failedCount == 0) {
        return {Severity::Critical, RunTexts::backupIncomplete(),
                RunTexts::copiedButIncomplete().arg(version, report.finishError)};
    }
    if (report.complete() && listed.ok())
        return {report.warnings.empty() ? Severity::Information : Severity::Warning, RunTexts::backupTitle(),
                RunTexts::backupDone() + hints};
    if (report.complete()) {
        return {Severity::Warning, RunTexts::backupTitle(),
                RunTexts::listUnreadableAfterRun().arg(version, listed.error()) + hints};
    }
    QString text = RunTexts::notAllSaved().arg(version, failedWhat(report), failedLines(report),
                                               RepositoryTexts::stateIncomplete());
    if (!report.finishError.isEmpty())
        text += QStringLiteral("\n\n") + report.finishError;
    return {Severity::Warning, RunTexts::backupIncomplete(), text + hints};
}
