// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looking into a FileTree from tests.
#include "foundation/FileTree.h"

#include <QString>
#include <QStringList>

// The node with that FullPath, or -1.
inline int nodeByPath(const FileTree &tree, const QString &fullPath)
{
    for (int i = 0; i < tree.count(); ++i) {
        if (tree.fullPath(i) == fullPath)
            return i;
    }
    return -1;
}

// FullPaths of the ticked nodes, in tree order.
inline QStringList checkedPaths(const FileTree &tree)
{
    QStringList paths;
    for (int i = 0; i < tree.count(); ++i) {
        if (tree.node(i).checked)
            paths.append(tree.fullPath(i));
    }
    return paths;
}

// The bytes a run would copy: the files that are ticked with every folder
// above them, summed by walking each one's ancestors.
inline qint64 includedFileBytes(const FileTree &tree)
{
    qint64 total = 0;
    for (int i = 0; i < tree.count(); ++i) {
        if (tree.isFolderNode(i))
            continue;
        bool included = true;
        for (int cur = i; cur >= 0 && included; cur = tree.node(cur).parent)
            included = tree.node(cur).checked;
        if (included)
            total += tree.node(i).size;
    }
    return total;
}

// Counts the notifications a view would get: one per node, or one for all.
class CountingListener : public FileTreeListener {
public:
    int single = 0;
    int all = 0;
    void nodeChanged(int) override { ++single; }
    void allChanged() override { ++all; }
};
