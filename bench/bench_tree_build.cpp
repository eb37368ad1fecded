// SPDX-License-Identifier: GPL-3.0-or-later
// Tree build of a large project folder against `find` on the same tree,
// and the cost of one tick (the size total over all nodes).
// Usage: bench_tree_build DIR [REPETITIONS]
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tree_build DIR [REPETITIONS]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    PosixFileSystem fs;
    const long rssStart = peakRssKiB();

    // Warm the cache once with each.
    timeTool(QStringLiteral("find"), {dir});
    {
        FileTree warm;
        buildFileTree(warm, fs, dir, false, [](int) { return true; });
    }
    const long rssBefore = peakRssKiB();

    std::vector<double> ours, find;
    std::unique_ptr<FileTree> kept;
    int nodes = 0;
    int yields = 0;
    for (int r = 0; r < reps; ++r) {
        find.push_back(timeTool(QStringLiteral("find"), {dir}));
        kept.reset();  // one tree at a time, so the peak is that of one build
        auto tree = std::make_unique<FileTree>();
        yields = 0;
        const double start = nowSeconds();
        const BuildOutcome out = buildFileTree(*tree, fs, dir, false, [&](int) {
            ++yields;
            return true;
        });
        ours.push_back(nowSeconds() - start);
        if (out.result != BuildResult::Done) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(out.error));
            return 1;
        }
        nodes = tree->count();
        kept = std::move(tree);
    }
    const long rssAfter = peakRssKiB();

    // One tick: the total over every node, as after each user click.
    std::vector<double> tick;
    qint64 total = 0;
    for (int r = 0; r < 50; ++r) {
        kept->setChecked(r % kept->count(), r % 2 == 0, false);
        const double start = nowSeconds();
        total += computeSizeAll(*kept);
        tick.push_back(nowSeconds() - start);
    }

    const double o = median(ours), f = median(find);
    std::printf("tree build: %d nodes, %d folder yields, %d repetitions (median)\n", nodes, yields, reps);
    std::printf("  buildFileTree   %8.1f ms\n", o * 1000);
    std::printf("  find DIR        %8.1f ms\n", f * 1000);
    std::printf("  ratio build/find %6.2fx  (target <= 3x)\n", o / f);
    std::printf("  peak RSS %.1f MiB after the builds (%.1f MiB at start, %.1f MiB after the warm-up build)\n",
                rssAfter / 1024.0, rssStart / 1024.0, rssBefore / 1024.0);
    std::printf("tick update (computeSizeAll over %d nodes): median %.3f ms, max %.3f ms  [%lld]\n", nodes,
                median(tick) * 1000, *std::max_element(tick.begin(), tick.end()) * 1000, (long long)(total % 7));
    return 0;
}
