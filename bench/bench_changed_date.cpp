// Changed-date selection of a large tree against a full reference copy,
// side by side with `rsync -rtn --modify-window=3`.
// Usage: bench_changed_date SRC REF [REPETITIONS]
#include "benchutil.h"

#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_changed_date SRC REF [REPETITIONS]\n");
        return 2;
    }
    const QString src = QString::fromLocal8Bit(argv[1]);
    const QString ref = QString::fromLocal8Bit(argv[2]);
    const int reps = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    FileSystem fs;
    FileTree tree;
    if (buildFileTree(tree, fs, src, false, [](int) { return true; }).result != BuildResult::Done) {
        std::fprintf(stderr, "cannot build the tree of %s\n", argv[1]);
        return 1;
    }
    const QStringList rsyncArgs{QStringLiteral("-rtn"), QStringLiteral("--modify-window=3"), src + QLatin1Char('/'),
                                ref + QLatin1Char('/')};
    timeTool(QStringLiteral("rsync"), rsyncArgs);  // warm the cache of both trees
    selectChangedFiles(tree, fs, src, ref);

    std::vector<double> ours, rsync;
    int changed = 0;
    for (int r = 0; r < reps; ++r) {
        rsync.push_back(timeTool(QStringLiteral("rsync"), rsyncArgs));
        const double start = nowSeconds();
        changed = selectChangedFiles(tree, fs, src, ref);
        ours.push_back(nowSeconds() - start);
    }
    const double o = median(ours), s = median(rsync);
    std::printf("changed-date selection: %d nodes, %d changed, %d repetitions (median)\n", tree.count(), changed, reps);
    std::printf("  selectChangedFiles        %8.1f ms\n", o * 1000);
    std::printf("  rsync -rtn --modify-window=3 %5.1f ms\n", s * 1000);
    std::printf("  ratio ours/rsync %6.2fx\n", o / s);
    std::printf("  status: %s\n", qPrintable(changedFilesStatusText(changed)));
    return 0;
}
