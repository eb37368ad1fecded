#include "run/ScriptedRun.h"

#include "foundation/TextHelpers.h"
#include "repository/ReferenceCopies.h"
#include "repository/TargetProbe.h"
#include "repository/VersionScan.h"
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
    return c;
}

}  // namespace

namespace {

// What the window's box says, in the form of a script's stderr: the items
// that were not saved and why, or the one reason the version is incomplete.
QString incompleteText(const CopyReport &report, int number)
{
    if (report.failedCount == 0 || !report.runError.isEmpty())
        return RevisionRun::summarize(report, number, {}).text;
    QStringList lines;
    lines << QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:")
                 .arg(RevisionRun::versionText(number),
                      report.failedCount == 1 ? QStringLiteral("1 Element konnte")
                                              : QStringLiteral("%1 Elemente konnten").arg(report.failedCount));
    for (const CopyFailure &f : report.failed)
        lines << QStringLiteral("  %1%2").arg(displayText(f.path),
                                              f.reason.isEmpty() ? QString() : QStringLiteral(": ") + f.reason);
    if (report.failedCount > int(report.failed.size()))
        lines << QStringLiteral("  … und %1 weitere").arg(report.failedCount - int(report.failed.size()));
    if (!report.finishError.isEmpty())
        lines << report.finishError;
    if (report.stopped)
        lines << QStringLiteral("Die Sicherung wurde abgebrochen.");
    // What was saved with a shortcoming (a link out of the project, say), as the box says it.
    return lines.join(QLatin1Char('\n')) + RevisionRun::hintsText(report);
}

// The check before the copy: what the target cannot store is said at once
// and left out; the run goes on without it and ends incomplete.
void leaveOutUnstorableNames(FileSystem &fs, RevisionRun &run, FileTree &tree, const ScriptedRunOptions &options)
{
    TargetProbe probe;
    const std::vector<UnstorableName> names = run.markUnstorableNames(tree, probe.factsFor(fs, run.repositoryPath()));
    if (names.empty() || !options.tell)
        return;
    options.tell(unstorableIntro(int(names.size())) + QLatin1Char('\n') + unstorableList(tree, names)
                 + QStringLiteral("\nSie werden ausgelassen; die Version bleibt unvollständig."));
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

    RevisionRun run(fs, context);
    run.useStopFlag(options.stop);
    if (const std::optional<RunSummary> refused = run.refusal(0)) {
        outcome.message = refused->text;
        return outcome;
    }
    FileTree tree;
    const BuildOutcome built = buildFileTree(tree, fs, context.pathSource, context.excludeFolder, {});
    if (built.result != BuildResult::Done) {
        outcome.message = QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden.\n\n%2")
                              .arg(displayText(context.pathSource), built.error);
        return outcome;
    }
    // Without an earlier version every file counts as changed.
    if (options.changedOnly && versions.count() > 0 && selectChangedFiles(tree, fs, versionFoldersOf(versions)) == 0) {
        // A version without content would be the next night's reference.
        outcome.exitCode = ExitComplete;
        outcome.message = QStringLiteral("Keine Dateien mit geändertem Datum – keine neue Version.");
        return outcome;
    }
    if (run.stopFlag().load()) {
        outcome.exitCode = ExitIncomplete;
        outcome.message = QStringLiteral("Die Revisionierung wurde abgebrochen, bevor eine Version angelegt war. Es "
                                         "wurde nichts angelegt.");
        return outcome;
    }
    leaveOutUnstorableNames(fs, run, tree, options);
    const Result<VersionReservation> reserved = run.reserve();
    if (!reserved) {
        outcome.message = RevisionRun::reservationFailedText(reserved.error());
        return outcome;
    }
    const CopyReport report = run.copy(tree, progress);
    // stdout names a version only where there is one: a version that could
    // not be marked was taken back.
    if (fs.folderExists(reserved->path))
        outcome.versionPath = reserved->path;
    if (!report.startError.isEmpty()) {
        outcome.exitCode = ExitRefused;
        outcome.message = RevisionRun::summarize(report, reserved->number, {}).text;
        return outcome;
    }
    if (report.complete()) {
        outcome.exitCode = ExitComplete;
        outcome.message = RevisionRun::hintsText(report).trimmed();
        return outcome;
    }
    outcome.exitCode = ExitIncomplete;
    outcome.message = incompleteText(report, reserved->number);
    return outcome;
}

Result<QStringList> versionLines(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder)
{
    const ProjectContext context = contextFor(settings, QString(), projectFolder, QString());
    if (!hasProjectRepository(context)) {
        return failure(QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“.")
                           .arg(displayText(projectFolder), displayText(settings.pathSourceRoot)));
    }
    VersionList versions;
    VersionListState state;
    const ListResult listed = fillVersionList(versions, state, context, false, fs);
    if (!listed)
        return failure(listed.error());
    QStringList lines;
    for (int i = 0; i < versions.count(); ++i) {
        const VersionItem &item = versions.item(i);
        // A tab or line break inside a field would break the columns.
        QStringList fields{item.text, item.subItems[0], item.subItems[1], item.subItems[2]};
        for (QString &f : fields)
            f = displayText(f)
                    .replace(QLatin1Char('\t'), QLatin1Char(' '))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}
