// SPDX-License-Identifier: GPL-3.0-or-later
// The tree's own work without the file system: adding a million nodes as the
// build does (folders of files, each sized, dated and ticked), then the loops
// the run and the window make over every node (the inclusion flags, the size
// total, every path, every child list). For comparing two builds of FileTree:
// run each build's program in turn, several rounds.
// Usage: bench_tree_nodes [FILES] [REPETITIONS]
#include "benchutil.h"
#include "foundation/FileTree.h"
#include "tree/FileSelection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::vector<double> add, included, total, paths, walk;
    qint64 check = 0;
    for (int r = 0; r < reps; ++r) {
        FileTree tree;
        double start = nowSeconds();
        // dir_A/sub_B/file_C.dat, 100 files a folder, 100 folders a top folder.
        int made = 0;
        for (int top = 0; made < files; ++top) {
            const int a = tree.addNode(-1, QStringLiteral("dir_%1").arg(top));
            tree.setChecked(a, true, false);
            for (int sub = 0; sub < 100 && made < files; ++sub) {
                const int b = tree.addNode(a, QStringLiteral("sub_%1").arg(sub));
                tree.setChecked(b, true, false);
                for (int f = 0; f < 100 && made < files; ++f, ++made) {
                    const int id = tree.addNode(b, QStringLiteral("file_%1.dat").arg(f));
                    tree.setChecked(id, true, false);
                    tree.setSizeTag(id, f * 7);
                    tree.setModifiedTime(id, 1700000000 + f);
                }
                tree.setFolderTag(b);
            }
            tree.setFolderTag(a);
        }
        add.push_back(nowSeconds() - start);

        start = nowSeconds();
        const std::vector<char> flags = includedFlags(tree);
        included.push_back(nowSeconds() - start);
        check += flags[size_t(tree.count() - 1)];

        start = nowSeconds();
        check += computeSizeAll(tree);
        total.push_back(nowSeconds() - start);

        start = nowSeconds();
        for (int i = 0; i < tree.count(); ++i)
            check += tree.fullPath(i).size() + tree.node(i).mtime % 3;
        paths.push_back(nowSeconds() - start);

        start = nowSeconds();
        std::vector<int> stack{-1};
        while (!stack.empty()) {
            const int parent = stack.back();
            stack.pop_back();
            for (const int child : tree.children(parent)) {
                check += tree.node(child).row;
                if (tree.childCount(child) > 0)
                    stack.push_back(child);
            }
        }
        walk.push_back(nowSeconds() - start);
    }
    std::printf("tree nodes: %d files, %d repetitions (median)  [%lld]\n", files, reps, (long long)(check % 7));
    std::printf("  add            %8.1f ms\n", median(add) * 1000);
    std::printf("  includedFlags  %8.1f ms\n", median(included) * 1000);
    std::printf("  computeSizeAll %8.1f ms\n", median(total) * 1000);
    std::printf("  every fullPath %8.1f ms\n", median(paths) * 1000);
    std::printf("  every child    %8.1f ms\n", median(walk) * 1000);
    std::printf("  peak RSS %.1f MiB\n", peakRssKiB() / 1024.0);
    return 0;
}
