// SPDX-License-Identifier: GPL-3.0-or-later
// The copy run against `cp -a` of the same selection (everything ticked).
// The repaint callback does nothing here; the window's variant comes separately.
// Each timed copy ends with `sync` unless --no-sync is given. The two sides
// take turns at going first, so neither pays for the other's writeback.
// --cold drops the page cache (as root) before each side, so both read from disk.
// --cp ARGS gives cp's options, comma-separated (default -a).
// Usage: bench_copy_run WORKDIR FOLDER... [--reps N] [--no-sync] [--cold] [--cp ARGS]
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "run/CopyCheckedItems.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int reps = 3;
    const bool withSync = !args.removeAll(QStringLiteral("--no-sync"));
    const bool cold = args.removeAll(QStringLiteral("--cold"));
    QStringList cpArgs{QStringLiteral("-a")};
    if (const qsizetype at = args.indexOf(QStringLiteral("--cp")); at >= 0 && at + 1 < args.size()) {
        cpArgs = args.at(at + 1).split(QLatin1Char(','));
        args.remove(at, 2);
    }
    const qsizetype repsAt = args.indexOf(QStringLiteral("--reps"));
    if (repsAt >= 0 && repsAt + 1 < args.size()) {
        reps = std::max(1, args.at(repsAt + 1).toInt());
        args.remove(repsAt, 2);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_copy_run WORKDIR FOLDER... [--reps N] [--no-sync] [--cold] [--cp ARGS]\n");
        return 2;
    }
    const QString work = args.takeFirst();
    PosixFileSystem fs;
    int status = 0;
    for (const QString &source : args) {
        FileTree tree;
        if (buildFileTree(tree, fs, source, false, [](int) { return true; }).result != BuildResult::Done) {
            std::fprintf(stderr, "cannot build the tree of %s\n", qPrintable(source));
            return 1;
        }
        const qint64 bytes = computeSizeAll(tree);
        const QString oursTarget = work + QStringLiteral("/ours");
        const QString cpTarget = work + QStringLiteral("/cp");
        std::vector<double> ours, cp;
        int failed = 0;
        const auto flush = [withSync] {
            if (withSync)
                runQuietly(QStringLiteral("sync"), {});
        };
        // Dirty pages written out (and with --cold the cache dropped), so every side starts alike.
        const auto settle = [cold] {
            runQuietly(QStringLiteral("sync"), {});
            if (cold && !dropCaches())
                std::fprintf(stderr, "cannot drop the page cache (needs root)\n");
        };
        for (int r = 0; r < reps; ++r) {
            removeTree(oursTarget);
            removeTree(cpTarget);
            const auto runOurs = [&] {
                QDir().mkpath(oursTarget);
                settle();
                const double start = nowSeconds();
                const CopyReport report = copyCheckedItems(tree, fs, source, oursTarget, nullptr);
                flush();
                ours.push_back(nowSeconds() - start);
                failed += report.failedCount;
            };
            const auto runCp = [&] {
                settle();
                const double start = nowSeconds();
                runQuietly(QStringLiteral("cp"), QStringList(cpArgs) << source << cpTarget);
                flush();
                cp.push_back(nowSeconds() - start);
            };
            if (r % 2 == 0) {
                runOurs();
                runCp();
            } else {
                runCp();
                runOurs();
            }
        }
        removeTree(oursTarget);
        removeTree(cpTarget);
        const double o = median(ours), c = median(cp);
        std::printf("copy run of %s: %d nodes, %.1f MiB, %d repetitions (median%s%s)\n",
                    qPrintable(QFileInfo(source).fileName()), tree.count(), double(bytes) / (1 << 20), reps,
                    withSync ? ", each followed by sync" : ", no sync", cold ? ", cold cache" : ", warm cache");
        std::printf("  copyCheckedItems %8.1f ms  (%d failures)\n", o * 1000, failed);
        std::printf("  cp %-13s %8.1f ms\n", qPrintable(cpArgs.join(QLatin1Char(' '))), c * 1000);
        std::printf("  ratio ours/cp    %6.2fx\n", o / c);
        if (failed)
            status = 1;
    }
    return status;
}
