// SPDX-License-Identifier: GPL-3.0-or-later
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
    // The tag of a list entry is the path of its version folder.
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
        outcome.message = RunTexts::projectOutsideSourceRootShort().arg(displayName(options.projectFolder),
                                                                        displayName(settings.pathSourceRoot));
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
    Result<std::unique_ptr<StateTarget>> target =
        StateTarget::begin(fs, options.into, stateForbiddenRoots(context, versions));
    if (!target) {
        outcome.message = target.error();
        return outcome;
    }
    const StateCopyReport report = writeStateInto(**target, *plan, progress, options.stop);
    outcome.exitCode = report.complete() ? ExitComplete : ExitIncomplete;
    // The folder is named only where the state is in it.
    if (report.placeError.isEmpty() && !report.discarded)
        outcome.versionPath = options.into;
    if (!report.complete())
        outcome.message = stateCopyMessage(report, *plan, options.into, true);
    return outcome;
}
