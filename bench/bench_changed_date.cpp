// SPDX-License-Identifier: GPL-3.0-or-later
// Changed-date selection of a large tree, side by side with
// `rsync -rtn --modify-window=3`: against a full reference copy, and with a
// newer partial version before it (every folder there, no file), where each
// file's reference is found one version further back. Measured as the window
// does it: the project's sizes and times read again into a copy of the tree,
// the versions compared, and the result written into the tree; rsync, too,
// reads both sides.
// Usage: bench_changed_date SRC REF [REPETITIONS]
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void measure(const char *what, FileTree &tree, FileSystem &fs, const QString &source,
             const std::vector<VersionFolder> &versions, const QStringList &rsyncArgs, int reps)
{
    const auto select = [&] {
        FileTree working(tree);
        return applyChangedNow(tree, findChangedNow(working, fs, source, versions));
    };
    select();  // warm
    std::vector<double> ours, rsync;
    int changed = 0;
    for (int r = 0; r < reps; ++r) {
        // Alternating which goes first, so neither always finds the warmer cache.
        const auto runOurs = [&] {
            const double start = nowSeconds();
            changed = select();
            ours.push_back(nowSeconds() - start);
        };
        if (r % 2)
            runOurs();
        rsync.push_back(timeTool(QStringLiteral("rsync"), rsyncArgs));
        if (!(r % 2))
            runOurs();
    }
    const double o = median(ours), s = median(rsync);
    std::printf("%s: %d nodes, %d changed, %d repetitions (median)\n", what, tree.count(), changed, reps);
    std::printf("  project read and compared %8.1f ms\n", o * 1000);
    std::printf("  rsync -rtn --modify-window=3 %5.1f ms\n", s * 1000);
    std::printf("  ratio ours/rsync %6.2fx\n", o / s);
    std::printf("  status: %s\n", qPrintable(changedFilesStatusText(changed)));
}

}  // namespace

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
    PosixFileSystem fs;
    FileTree tree;
    if (buildFileTree(tree, fs, src, false, [](int) { return true; }).result != BuildResult::Done) {
        std::fprintf(stderr, "cannot build the tree of %s\n", argv[1]);
        return 1;
    }
    const QStringList rsyncArgs{QStringLiteral("-rtn"), QStringLiteral("--modify-window=3"), src + QLatin1Char('/'),
                                ref + QLatin1Char('/')};
    timeTool(QStringLiteral("rsync"), rsyncArgs);  // warm the cache of both trees
    measure("changed-date selection, one full version", tree, fs, src, {versionFolderByName(ref)}, rsyncArgs, reps);

    QTemporaryDir partial;
    if (!runQuietly(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("-f+ */"), QStringLiteral("-f- *"),
                                              ref + QLatin1Char('/'), partial.path() + QLatin1Char('/')})) {
        std::fprintf(stderr, "cannot make the partial version\n");
        return 1;
    }
    std::printf("\n");
    measure("changed-date selection, a partial version before the full one", tree, fs, src,
            {versionFolderByName(partial.path()), versionFolderByName(ref)}, rsyncArgs, reps);
    return 0;
}
