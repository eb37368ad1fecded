// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ScriptedRun.h"

#include "foundation/TextHelpers.h"
#include "repository/ReferenceCopies.h"
#include "repository/RepositoryTexts.h"
#include "repository/TargetProbe.h"
#include "repository/VersionCheck.h"
#include "repository/VersionScan.h"
#include "run/RunTexts.h"
#include "run/VersionCompletion.h"
#include "tree/FileSelection.h"

namespace {

ProjectContext contextFor(const StoredSettings &settings, const QString &user, const QString &projectFolder,
                          const QString &comment)
{
    ProjectContext c;
    static_cast<StoredSettings &>(c) = settings;
    c.pathSource = projectFolder;
    c.user = user;
    c.comment = comment;
    c.scripted = true;
    return c;
}

// A project that has no place in the repository.
QString outsideSourceRootText(const StoredSettings &settings, const QString &projectFolder)
{
    return RunTexts::projectOutsideSourceRootShort()
        .arg(displayName(projectFolder), displayName(settings.pathSourceRoot));
}

}  // namespace

namespace {

// What the window's box says, in the form of a script's stderr: the items
// that were not saved and why, every one, or the one reason the version is
// incomplete; then what was saved with a shortcoming (a link out of the
// project, say).
ItemMessage incompleteText(const CopyReport &report, int number)
{
    ItemMessage message;
    if (report.failedCount == 0 || !report.runError.isEmpty()) {
        message.append(RevisionRun::summarize(report, number, {}).text);
        if (report.failedCount > 0) {
            message.append(RunTexts::notSavedHeading().arg(report.failedCount));
            message.appendItems(report.allFailures, report.failedCount);
        }
    } else {
        message.append(
            RunTexts::notAllSavedLine().arg(RevisionRun::versionText(number), RevisionRun::failedWhat(report)));
        message.appendItems(report.allFailures, report.failedCount);
        if (!report.finishError.isEmpty())
            message.append(QLatin1Char('\n') + report.finishError);
        if (report.stopped)
            message.append(QLatin1Char('\n')
                           + RunTexts::runStopped().arg(RevisionRun::versionText(number),
                                                        RevisionRun::missingText(report),
                                                        RepositoryTexts::stateStopped()));
    }
    message.append(RevisionRun::hintsMessage(report, true));
    return message;
}

// The names the target cannot store, which the run leaves out: every one.
void tellUnstorable(const FileTree &tree, const std::vector<UnstorableName> &names, const ScriptedRunOptions &options)
{
    if (names.empty() || !options.tell)
        return;
    ItemMessage told(unstorableIntro(int(names.size())));
    told.append(unstorableItems(tree, names, true));
    told.append(RunTexts::unstorableLeftOut());
    told.writeLines(options.tell);
}

// The check before the copy: what the target cannot store is said at once
// and left out; the run goes on without it and ends incomplete.
void leaveOutUnstorableNames(FileSystem &fs, RevisionRun &run, FileTree &tree, const ScriptedRunOptions &options)
{
    TargetProbe probe;
    tellUnstorable(tree, run.markUnstorableNames(tree, probe.factsFor(fs, run.repositoryPath())), options);
}

// How a run that reserved its version ended, for stdout, stderr and the exit code.
ScriptedRunOutcome copiedOutcome(FileSystem &fs, const VersionReservation &reserved, const CopyReport &report)
{
    ScriptedRunOutcome outcome;
    // stdout names a version only where there is one: a version that could
    // not be marked was taken back, and a path that leads elsewhere now
    // (a link put in its place) names none.
    if (!report.versionReplaced && fs.kindOf(reserved.path, false) == EntryKind::Folder)
        outcome.versionPath = reserved.path;
    if (!report.startError.isEmpty()) {
        outcome.exitCode = ExitRefused;
        outcome.message = RevisionRun::summarize(report, reserved.number, {}).text;
        return outcome;
    }
    if (report.complete()) {
        outcome.exitCode = ExitComplete;
        outcome.message = RevisionRun::hintsMessage(report, true);
        outcome.message.trimStart();
        return outcome;
    }
    outcome.exitCode = ExitIncomplete;
    outcome.message = incompleteText(report, reserved.number);
    return outcome;
}

// The whole project, copied while it is read: the refusals before the read
// as in the run below, then each folder copied as soon as it is read.
ScriptedRunOutcome streamedVersion(FileSystem &fs, RevisionRun &run, const ProjectContext &context,
                                   const ScriptedRunOptions &options, const CopyProgressCallback &progress)
{
    ScriptedRunOutcome outcome;
    FileTree tree;
    TargetProbe probe;
    // Told before the results are taken, so that a progress line follows it.
    const RevisionRun::StreamedRun streamed = run.readAndCopy(
        tree, probe, progress, [&](const std::vector<UnstorableName> &names) { tellUnstorable(tree, names, options); });
    if (streamed.built.result == BuildResult::Failed) {
        outcome.message = RunTexts::projectUnreadable().arg(displayName(context.pathSource), streamed.built.error);
        return outcome;
    }
    if (streamed.stoppedBefore) {
        outcome.exitCode = ExitIncomplete;
        outcome.message = RunTexts::stoppedBeforeVersion();
        return outcome;
    }
    if (!streamed.reserved) {
        outcome.message = RevisionRun::reservationFailedText(streamed.reservationError);
        return outcome;
    }
    return copiedOutcome(fs, run.reservation(), streamed.report);
}

}  // namespace

ScriptedRunOutcome makeVersionFromScript(FileSystem &fs, const StoredSettings &settings, const QString &user,
                                         const ScriptedRunOptions &options, const CopyProgressCallback &progress)
{
    ScriptedRunOutcome outcome;
    ProjectContext context = contextFor(settings, user, options.projectFolder, options.comment);
    // The list gives the next number and the reference versions, as in the window.
    VersionList versions;
    VersionListState state;
    (void)fillVersionList(versions, state, context, false, fs);
    context.nextVersion = QString::number(state.nextVersion);
    context.pathRevision = makeRevisionPath(context.nextVersion, context.user, context.comment);

    // Refused before the tree is read; asked again below when the name changes.
    std::optional<RevisionRun> runHolder(std::in_place, fs, context);
    runHolder->useStopFlag(options.stop);
    // The copy clones from the versions of this one list.
    runHolder->useVersions(versionFoldersOf(versions));
    if (const std::optional<RunSummary> refused = runHolder->refusal(0)) {
        outcome.message = refused->text;
        return outcome;
    }
    // A run of the whole project copies while it reads; the changed files
    // are known only once the whole tree is read, and with them whether the
    // version is a partial one, which its name must say.
    if (!options.changedOnly && options.streamed)
        return streamedVersion(fs, *runHolder, context, options, progress);
    FileTree tree;
    const BuildOutcome built = buildFileTree(tree, fs, context.pathSource, context.excludeFolder, {});
    if (built.result != BuildResult::Done) {
        outcome.message = RunTexts::projectUnreadable().arg(displayName(context.pathSource), built.error);
        return outcome;
    }
    // Without an earlier version every file counts as changed.
    if (options.changedOnly && versions.count() > 0
        && selectChangedFiles(tree, fs, referenceVersionsOf(versions)) == 0) {
        // A version without content would be the next night's reference.
        outcome.exitCode = ExitComplete;
        outcome.message = RunTexts::nothingChanged();
        return outcome;
    }
    // A version of the changed files only is a partial one, named as the
    // window names it: its comment begins with the marker, so the list, the
    // project state and a later reader never take it for a whole version.
    if (options.changedOnly) {
        const QString marked = applyPartialBackupMarker(context.comment, !isFullSelection(tree));
        if (marked != context.comment) {
            context.comment = marked;
            context.pathRevision = makeRevisionPath(context.nextVersion, context.user, context.comment);
            runHolder.emplace(fs, context);
            runHolder->useStopFlag(options.stop);
            runHolder->useVersions(versionFoldersOf(versions));
            if (const std::optional<RunSummary> refused = runHolder->refusal(0)) {
                outcome.message = refused->text;
                return outcome;
            }
        }
    }
    RevisionRun &run = *runHolder;
    if (run.stopFlag().load()) {
        outcome.exitCode = ExitIncomplete;
        outcome.message = RunTexts::stoppedBeforeVersion();
        return outcome;
    }
    leaveOutUnstorableNames(fs, run, tree, options);
    const Result<VersionReservation> reserved = run.reserve(&tree);
    if (!reserved) {
        outcome.message = RevisionRun::reservationFailedText(reserved.error());
        return outcome;
    }
    return copiedOutcome(fs, *reserved, run.copy(tree, progress));
}

Result<QStringList> versionLines(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder)
{
    const ProjectContext context = contextFor(settings, QString(), projectFolder, QString());
    if (!hasProjectRepository(context)) {
        return failure(outsideSourceRootText(settings, projectFolder));
    }
    VersionList versions;
    VersionListState state;
    const ListResult listed = fillVersionList(versions, state, context, false, fs);
    if (!listed)
        return listed.failed();
    QStringList lines;
    for (int i = 0; i < versions.count(); ++i) {
        const VersionItem &item = versions.item(i);
        // A tab or line break inside a field would break the columns; the
        // other bytes stay as the folder's name has them.
        QStringList fields{item.text, item.subItems[0], item.subItems[1], item.subItems[2]};
        for (QString &f : fields)
            f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}

namespace {

// The project's versions, or why they cannot be listed.
ListResult listForScript(FileSystem &fs, const ProjectContext &context, const StoredSettings &settings,
                         VersionList &versions)
{
    if (!hasProjectRepository(context))
        return failure(outsideSourceRootText(settings, context.pathSource));
    VersionListState state;
    return fillVersionList(versions, state, context, false, fs);
}

// The list entry of the version with that number, or -1.
int entryOfNumber(const VersionList &versions, const QString &number)
{
    bool ok = false;
    const int wanted = number.toInt(&ok);
    if (!ok || wanted < 0)
        return -1;
    int found = -1;
    for (int i = 0; i < versions.count(); ++i) {
        if (versions.item(i).text.toInt() != wanted)
            continue;
        // Of two folders of one number (an old race), the incomplete one is meant.
        if (found < 0 || (versions.item(i).incomplete && !versions.item(found).incomplete))
            found = i;
    }
    return found;
}

}  // namespace

ScriptedRunOutcome completeVersionFromScript(FileSystem &fs, const StoredSettings &settings, const QString &user,
                                             const QString &projectFolder, const QString &number,
                                             std::atomic<bool> *stop, const CopyProgressCallback &progress)
{
    ScriptedRunOutcome outcome;
    const ProjectContext context = contextFor(settings, user, projectFolder, QString());
    VersionList versions;
    if (const ListResult listed = listForScript(fs, context, settings, versions); !listed) {
        outcome.message = listed.error();
        return outcome;
    }
    const int entry = entryOfNumber(versions, number);
    if (entry < 0) {
        outcome.message = RepositoryTexts::noSuchVersion().arg(RevisionRun::versionText(number.toInt()));
        return outcome;
    }
    VersionCompletion completion(fs, context, versions.item(entry).tag);
    completion.useStopFlag(stop);
    if (const std::optional<RunSummary> refused = completion.refusal()) {
        outcome.message = refused->text;
        return outcome;
    }
    const CompletionReport report = completion.complete(progress);
    if (!report.copy.versionReplaced)
        outcome.versionPath = completion.versionPath();
    outcome.message = VersionCompletion::scriptMessage(report, completion.versionText());
    if (!report.copy.startError.isEmpty())
        outcome.exitCode = ExitRefused;
    else
        outcome.exitCode = report.copy.complete() ? ExitComplete : ExitIncomplete;
    return outcome;
}

StatusOutcome projectStatus(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder,
                            double maxAgeDays, qint64 now)
{
    StatusOutcome outcome;
    const ProjectContext context = contextFor(settings, QString(), projectFolder, QString());
    // An unmounted share is no project without versions: the list says so.
    VersionList versions;
    if (const ListResult listed = listForScript(fs, context, settings, versions); !listed) {
        outcome.message = listed.error();
        return outcome;
    }
    const auto age = [&](const VersionItem &item) -> std::optional<qint64> {
        const Result<qint64> created = fs.createdTime(item.tag);
        return created ? std::optional<qint64>(std::max<qint64>(0, now - *created)) : std::nullopt;
    };
    int newest = -1;
    for (int i = 0; i < versions.count() && newest < 0; ++i) {
        if (!versions.item(i).incomplete)
            newest = i;
    }
    outcome.exitCode = ExitIncomplete;
    if (newest < 0) {
        outcome.lines << RunTexts::statusNoWholeVersion();
    } else {
        const VersionItem &item = versions.item(newest);
        const std::optional<qint64> seconds = age(item);
        outcome.lines << RunTexts::statusNewestWhole()
                             .arg(item.text, item.subItems[2],
                                  seconds ? formatDuration(*seconds) : RunTexts::statusAgeUnknown());
        if (seconds && double(*seconds) < maxAgeDays * 86400.0)
            outcome.exitCode = ExitComplete;
    }
    const std::vector<std::optional<CheckRecord>> checks = readCheckRecords(fs, versionFoldersOf(versions));
    for (int i = 0; i < versions.count(); ++i) {
        const VersionItem &item = versions.item(i);
        if (item.incomplete)
            outcome.lines << RunTexts::statusIncomplete()
                                 .arg(item.text, item.subItems[2],
                                      item.subItems[1].mid(item.subItems[1].lastIndexOf(QStringLiteral(" ("))));
        // A version found changed at its last check; the newest whole one
        // so found is no backup to rely on.
        if (const std::optional<CheckRecord> &check = checks[size_t(i)]; check && check->failed()) {
            outcome.lines << RunTexts::statusCheckFailed().arg(item.text, item.subItems[2], lastCheckText(*check));
            if (i == newest)
                outcome.exitCode = ExitIncomplete;
        }
    }
    return outcome;
}
