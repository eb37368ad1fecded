// SPDX-License-Identifier: GPL-3.0-or-later
// What the progress line and the closing syncfs add to a revision run of
// many small files: the bare copy, the copy with the window's progress
// formatting, and the whole run (marker, progress, syncfs), side by side
// with `cp -a` followed by `sync -f`, alternating which goes first.
// Usage: bench_run_overhead WORKDIR [--files N] [--reps N]
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "run/CopyCheckedItems.h"
#include "run/ProgressText.h"
#include "run/RevisionRun.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

// Makes the small files under WORKDIR/src once, then copies them in four ways per repetition and
// prints the median of each with its ratio to the bare copy. The first two ways call
// copyCheckedItems directly, the third goes through RevisionRun, where reserve comes before copy,
// and the last starts the external tools. They share the source, the FileTree and, where progress
// is wanted, one callback. The folders src, rev and cp below WORKDIR are deleted, so nothing worth
// keeping may lie there under these names.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int files = 20000, reps = 5;
    for (const char *flag : {"--files", "--reps"}) {
        const qsizetype at = args.indexOf(QLatin1String(flag));
        // A flag given last has no value, so it stays in args and counts as a positional argument
        // below.
        if (at >= 0 && at + 1 < args.size()) {
            (QLatin1String(flag) == QLatin1String("--files") ? files : reps) = std::max(1, args.at(at + 1).toInt());
            args.remove(at, 2);
        }
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_run_overhead WORKDIR [--files N] [--reps N]\n");
        return 2;
    }
    const QString work = args.first();
    const QString source = work + QStringLiteral("/src/projekt");
    removeTree(work + QStringLiteral("/src"));
    makeSmallFiles(source, files);
    PosixFileSystem fs;
    FileTree tree;
    // Built once and outside the timed part, so the figures hold the copying and not the scan of
    // the source.
    buildFileTree(tree, fs, source, false, [](int) { return true; });
    const QString target = work + QStringLiteral("/rev/projekt");
    ProjectContext context;
    context.pathSource = source;
    context.pathSourceRoot = work + QStringLiteral("/src");
    context.pathRevisionRoot = work + QStringLiteral("/rev");
    context.user = QStringLiteral("bench");

    // The window's work per change: throttled to 100 ms, then the meter and the line.
    QElapsedTimer clock;
    // -1 means that nothing was formatted yet, so the first change of a copy passes the throttle.
    qint64 lastShown = -1;
    CopyRateMeter meter;
    QString line;
    const CopyProgressCallback progress = [&](const CopyProgress &p) {
        const qint64 now = clock.elapsed();
        // After a line at 40 ms, a change at 139 ms is dropped and one at 140 ms is formatted.
        if (lastShown >= 0 && now - lastShown < 100)
            return;
        lastShown = now;
        meter.sample(now, p);
        line = copyProgressLine(p, meter.bytesPerSecond(), meter.secondsLeft());
    };

    // Count sizes the array of times and bounds the loops; names must keep the same order as the
    // variants.
    enum Variant { Bare, Progress, Whole, Cp, Count };
    const char *names[] = {"copy only", "copy + progress line", "run: marker + progress + syncfs", "cp -a + sync -f"};
    std::vector<double> times[Count];
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < Count; ++k) {
            const int v = (r % 2 == 0) ? k : Count - 1 - k;  // alternate which goes first
            removeTree(work + QStringLiteral("/rev"));
            removeTree(work + QStringLiteral("/cp"));
            // Flushes what the previous variant left unwritten, so that its disk work is not
            // charged to the next one.
            runQuietly(QStringLiteral("sync"), {});
            QDir().mkpath(target);
            clock.start();
            lastShown = -1;
            const double start = nowSeconds();
            if (v == Bare || v == Progress) {
                const QString version = target + QStringLiteral("/001_bench");
                QDir().mkpath(version);
                const CopyReport report = copyCheckedItems(tree, fs, source, version, v == Bare ? nullptr : progress);
                if (!report.complete())
                    std::fprintf(stderr, "copy incomplete\n");
            } else if (v == Whole) {
                RevisionRun run(fs, context);
                if (!run.reserve().ok())
                    return 1;
                if (!run.copy(tree, progress).complete())
                    std::fprintf(stderr, "run incomplete\n");
            } else {
                // The cp folder was removed above, so cp creates it as the copy itself; into an
                // existing folder it would copy to cp/projekt.
                runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), source, work + QStringLiteral("/cp")});
                // With -f only the file system that holds the folder is flushed, the counterpart
                // of the syncfs in the whole run.
                runQuietly(QStringLiteral("sync"), {QStringLiteral("-f"), work + QStringLiteral("/cp")});
            }
            times[v].push_back(nowSeconds() - start);
        }
    }
    removeTree(work + QStringLiteral("/rev"));
    removeTree(work + QStringLiteral("/cp"));
    removeTree(work + QStringLiteral("/src"));
    const double bare = median(times[Bare]);
    std::printf("%d small files, %d repetitions (median)\n", files, reps);
    for (int v = 0; v < Count; ++v)
        std::printf("  %-34s %7.3f s  ratio to copy only %.3f\n", names[v], median(times[v]), median(times[v]) / bare);
    std::printf("  progress line alone: %.3f; syncfs run vs cp -a + sync -f: %.3f\n", median(times[Progress]) / bare,
                median(times[Whole]) / median(times[Cp]));
    return 0;
}
