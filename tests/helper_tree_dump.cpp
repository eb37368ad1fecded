// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the tree of one folder and prints it: one line per node, then the
// number of unreadable folders. Tests run it as another user.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "tree/FileSelection.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: helper_tree_dump FOLDER\n");
        return 2;
    }
    FileTree tree;
    PosixFileSystem fs;
    const BuildOutcome out = buildFileTree(tree, fs, QString::fromLocal8Bit(argv[1]), false, [](int) { return true; });
    if (out.result != BuildResult::Done) {
        std::fprintf(stderr, "%s\n", qPrintable(out.error));
        return 1;
    }
    for (int i = 0; i < tree.count(); ++i) {
        QString line = tree.fullPath(i) + QLatin1Char(' ') + tree.tagText(i);
        if (tree.node(i).readError)
            line += QStringLiteral(" readError");
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::printf("unreadable %d\n", out.unreadableFolders);
    return 0;
}
