#include "run/ScriptedState.h"

#include "foundation/TextHelpers.h"
#include "repository/ProjectState.h"
#include "repository/Repository.h"
#include "repository/VersionScan.h"
#include "run/RunTexts.h"
#include "run/StateCopy.h"

QStringList stateForbiddenRoots(const ProjectContext &context, const VersionList &versions)
{
    QStringList roots{context.pathRevisionRoot};
    if (hasProjectRepository(context))
        roots << getRepositoryPath(context);
    for (int i = 0; i < versions.count(); ++i)
        roots << versions.item(i).tag;
    return roots;
}

ScriptedRunOutcome projectStateFromScript(FileSystem &fs, const StoredSettings &settings,
                                          const ScriptedStateOptions &options, const CopyProgressCallback &progress)
{
    ScriptedRunOutcome outcome;
    ProjectContext context;
    static_cast<StoredSettings &>(context) = settings;
    context.pathSource = options.projectFolder;
    if (!hasProjectRepository(context)) {
        outcome.message = RunTexts::projectOutsideSourceRootShort().arg(displayText(options.projectFolder),
                                                                        displayText(settings.pathSourceRoot));
        return outcome;
    }
    VersionList versions;
    VersionListState state;
    if (const ListResult listed = fillVersionList(versions, state, context, false, fs); !listed) {
        outcome.message = listed.error();
        return outcome;
    }
    const Result<ProjectStatePlan> plan =
        planProjectState(fs, versionFoldersOf(versions), options.number, options.stop);
    if (!plan) {
        outcome.message = plan.error();
        return outcome;
    }
    if (!plan->finished) {
        outcome.exitCode = ExitIncomplete;
        outcome.message = RunTexts::stateStoppedBeforeWriting();
        return outcome;
    }
    if (const Result<void> made = makeStateTarget(fs, options.into, stateForbiddenRoots(context, versions)); !made) {
        outcome.message = made.error();
        return outcome;
    }
    outcome.versionPath = options.into;
    const StateCopyReport report = writeProjectState(fs, *plan, options.into, progress, options.stop);
    outcome.exitCode = report.complete() ? ExitComplete : ExitIncomplete;
    outcome.message = report.complete() ? QString() : stateCopySummary(report, *plan, options.into);
    return outcome;
}
