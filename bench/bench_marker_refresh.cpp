// SPDX-License-Identifier: GPL-3.0-or-later
// What refreshing the marker costs a revision run: the same whole run (marker,
// copy, syncfs) with the refresh every 30 s as the program does it, without
// any refresh, and with one every second (30 times as many, to show what a
// single refresh costs), side by side with `cp -r --preserve=timestamps`,
// alternating which goes first.
// Usage: bench_marker_refresh WORKDIR [--files N] [--reps N]   (WORKDIR on the share to measure there)
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "run/RevisionRun.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int files = 20000, reps = 3;
    takeCountFlags(args, files, reps);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_marker_refresh WORKDIR [--files N] [--reps N]\n");
        return 2;
    }
    const QString work = args.first();
    // The project on the local disk, the versions in WORKDIR.
    QTemporaryDir local;
    const QString source = local.path() + QStringLiteral("/src/projekt");
    makeSmallFiles(source, files);
    PosixFileSystem fs;
    FileTree tree;
    buildFileTree(tree, fs, source, false, [](int) { return true; });
    ProjectContext context;
    context.pathSource = source;
    context.pathSourceRoot = local.path() + QStringLiteral("/src");
    context.pathRevisionRoot = work + QStringLiteral("/rev");
    context.user = QStringLiteral("bench");
    context.pathRevision = QStringLiteral("001_bench");

    enum Variant { Every30s, Never, EverySecond, Cp, Count };
    const char *names[] = {"run, marker refreshed every 30 s", "run, marker never refreshed",
                           "run, marker refreshed every 1 s", "cp -r --preserve=timestamps + sync -f"};
    const int intervals[] = {30000, 0, 1000, 0};
    std::vector<double> times[Count];
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < Count; ++k) {
            const int v = (r % 2 == 0) ? k : Count - 1 - k;  // alternate which goes first
            removeFolderTree(work + QStringLiteral("/rev"));
            removeFolderTree(work + QStringLiteral("/cp"));
            QDir().mkpath(work + QStringLiteral("/rev/projekt"));
            runQuietly(QStringLiteral("sync"), {});
            const double start = nowSeconds();
            if (v != Cp) {
                RevisionRun run(fs, context);
                run.markerRefreshMs = intervals[v];
                if (!run.reserve().ok())
                    return 1;
                if (!run.copy(tree, {}).complete())
                    std::fprintf(stderr, "run incomplete\n");
            } else {
                runQuietly(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("--preserve=timestamps"), source,
                                                  work + QStringLiteral("/cp")});
                runQuietly(QStringLiteral("sync"), {QStringLiteral("-f"), work + QStringLiteral("/cp")});
            }
            times[v].push_back(nowSeconds() - start);
        }
    }
    removeFolderTree(work + QStringLiteral("/rev"));
    removeFolderTree(work + QStringLiteral("/cp"));
    const double never = median(times[Never]);
    std::printf("%d small files into %s, %d repetitions (median)\n", files, qPrintable(work), reps);
    for (int v = 0; v < Count; ++v)
        std::printf("  %-40s %8.3f s  ratio to no refresh %.4f\n", names[v], median(times[v]),
                    median(times[v]) / never);
    std::printf("  refresh every 30 s vs none: %+.2f %%; run vs cp: %.3f\n",
                (median(times[Every30s]) / never - 1) * 100, median(times[Every30s]) / median(times[Cp]));
    return 0;
}
