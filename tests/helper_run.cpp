// SPDX-License-Identifier: GPL-3.0-or-later
// helper_run SOURCE_ROOT PROJECT REVISION_ROOT USER
// One revision run as the window makes it: the checks, the tree, the
// reservation and the copy. Prints the new version folder's name. Exit 0
// when the version is complete, 1 when the run was refused or is incomplete
// (the reason on stderr), 2 on wrong use.
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"
#include "run/RevisionRun.h"
#include "tree/FileSelection.h"

#include <cstdio>

namespace {

QString argument(const char *text)
{
    return fromNativePath(text, qsizetype(qstrlen(text)));
}

int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    ProjectContext context;
    context.pathSourceRoot = argument(argv[1]);
    context.pathSource = argument(argv[2]);
    context.pathRevisionRoot = argument(argv[3]);
    context.user = argument(argv[4]);
    context.nextVersion = QStringLiteral("1");
    context.pathRevision = makeRevisionPath(context.nextVersion, context.user, QString());

    PosixFileSystem fs;
    RevisionRun run(fs, context);
    if (const std::optional<RunSummary> refused = run.refusal())
        return fail(refused->text);
    FileTree tree;
    const BuildOutcome built = buildFileTree(tree, fs, context.pathSource, false, {}, context.pathRevisionRoot);
    if (built.result != BuildResult::Done)
        return fail(built.error);
    const Result<VersionReservation> reserved = run.reserve();
    if (!reserved)
        return fail(RevisionRun::reservationFailedText(reserved.error()));
    const CopyReport report = run.copy(tree, {});
    std::printf("%s\n", toNativePath(reserved->name).constData());
    if (!report.complete())
        return fail(RevisionRun::summarize(report, reserved->number, {}).text);
    return 0;
}
