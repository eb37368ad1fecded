// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tree build, on its own thread, hands the window while it runs: the
// nodes it added since the last hand-over, and the folders that were still
// being filled then, as they are now. The window replays them into its own
// tree, so it can show the build's progress without the two threads ever
// sharing a tree and without a copy of the whole tree at every step. At the
// end the window takes the build's whole tree, exact, instead.
#include "foundation/FileTree.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

struct BuildHandover {
    int from = 0;                                   // the id of the first new node
    std::vector<FileNode> nodes;                    // from there on, in order
    QStringList names;                              // their names
    QHash<int, QString> outsideTargets;             // of those that link out of the project
    std::vector<std::pair<int, FileNode>> updated;  // folders being filled at the last hand-over
    int fillingFolder = -1;                         // the folder being filled now (-1: the top level)
};

// The build's side. Remembers what it has handed over.
class BuildHandoverSender {
public:
    // fillingFolder: as the build's yield reports it.
    BuildHandover take(const FileTree &tree, int fillingFolder);

private:
    int m_sent = 0;
    std::vector<int> m_open;  // the folders being filled at the last hand-over
};

// The window's side: adds the new nodes to tree (which holds what came
// before) and brings the folders that were being filled up to date.
void applyBuildHandover(FileTree &tree, const BuildHandover &handover);
