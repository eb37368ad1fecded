// SPDX-License-Identifier: GPL-3.0-or-later
// What the target probe and the name check before the copy add to a run of
// many small files onto a share: the same run with and without them, side
// by side with `cp -r --preserve=timestamps`, alternating which goes first.
// Usage: bench_probe TARGETDIR WORKDIR [--files N] [--reps N]
// (TARGETDIR: a folder on the share, say; WORKDIR: a local folder for the project.)
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "repository/TargetProbe.h"
#include "run/RevisionRun.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int files = 20000, reps = 3;
    for (const char *flag : {"--files", "--reps"}) {
        const qsizetype at = args.indexOf(QLatin1String(flag));
        if (at >= 0 && at + 1 < args.size()) {
            (QLatin1String(flag) == QLatin1String("--files") ? files : reps) = std::max(1, args.at(at + 1).toInt());
            args.remove(at, 2);
        }
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_probe TARGETDIR WORKDIR [--files N] [--reps N]\n");
        return 2;
    }
    const QString targetRoot = args.at(0);
    const QString work = args.at(1);
    const QString source = work + QStringLiteral("/src/projekt");
    QDir(work + QStringLiteral("/src")).removeRecursively();
    makeSmallFiles(source, files);
    PosixFileSystem fs;
    FileTree tree;
    buildFileTree(tree, fs, source, false, [](int) { return true; });
    ProjectContext context;
    context.pathSource = source;
    context.pathSourceRoot = work + QStringLiteral("/src");
    context.pathRevisionRoot = targetRoot + QStringLiteral("/rev");
    context.user = QStringLiteral("bench");
    context.pathRevision = QStringLiteral("001_bench");

    enum Variant { Without, With, Cp, Count };
    const char *names[] = {"run without probe and check", "run with probe and check", "cp -r --preserve=timestamps"};
    std::vector<double> times[Count];
    std::vector<double> probeTimes;
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < Count; ++k) {
            const int v = (r % 2 == 0) ? k : Count - 1 - k;  // alternate which goes first
            QDir(context.pathRevisionRoot).removeRecursively();
            QDir(targetRoot + QStringLiteral("/cp")).removeRecursively();
            QDir().mkpath(context.pathRevisionRoot + QStringLiteral("/projekt"));
            const double start = nowSeconds();
            if (v == Cp) {
                runQuietly(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("--preserve=timestamps"), source,
                                                  targetRoot + QStringLiteral("/cp")});
            } else {
                RevisionRun run(fs, context);
                if (v == With) {
                    // A fresh probe each time: once per repository and run of the program.
                    TargetProbe probe;
                    const double probeStart = nowSeconds();
                    const TargetFacts facts = probe.factsFor(fs, run.repositoryPath());
                    if (!run.markUnstorableNames(tree, facts).empty())
                        std::fprintf(stderr, "names left out\n");
                    probeTimes.push_back(nowSeconds() - probeStart);
                }
                if (!run.reserve().ok())
                    return 1;
                if (!run.copy(tree, nullptr).complete())
                    std::fprintf(stderr, "run incomplete\n");
            }
            times[v].push_back(nowSeconds() - start);
        }
    }
    QDir(context.pathRevisionRoot).removeRecursively();
    QDir(targetRoot + QStringLiteral("/cp")).removeRecursively();
    QDir(work + QStringLiteral("/src")).removeRecursively();
    const double without = median(times[Without]);
    std::printf("%d small files onto %s, %d repetitions (median)\n", files, qPrintable(targetRoot), reps);
    for (int v = 0; v < Count; ++v)
        std::printf("  %-30s %8.3f s  ratio to the run without %.4f\n", names[v], median(times[v]),
                    median(times[v]) / without);
    std::printf("  probe and check alone: %.3f s, %.2f %% of the run without them\n", median(probeTimes),
                100.0 * median(probeTimes) / without);
    return 0;
}
