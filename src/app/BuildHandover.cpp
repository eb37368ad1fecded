// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BuildHandover.h"

namespace {

// The build sets a node's state right after adding it, and a folder's tag
// once it is filled; the same setters bring a node of the window's tree there.
void applyState(FileTree &tree, int id, const FileNode &n, const QString &outsideTarget)
{
    if (n.checked)
        tree.setChecked(id, true, false);
    if (n.tag == NodeTag::Folder)
        tree.setFolderTag(id);
    else if (n.tag == NodeTag::Size)
        tree.setSizeTag(id, n.size);
    tree.setModifiedTime(id, n.mtime);
    if (n.link != LinkKind::None)
        tree.setLinkKind(id, n.link);
    if (n.special)
        tree.setSpecial(id);
    else if (n.leftOut)
        tree.setLeftOut(id);
    if (n.readError)
        tree.setReadError(id, true);
    if (n.linksOutside)
        tree.setOutsideTarget(id, outsideTarget);
}

}  // namespace

BuildHandover BuildHandoverSender::take(const FileTree &tree, int fillingFolder)
{
    BuildHandover handover;
    handover.from = m_sent;
    handover.fillingFolder = fillingFolder;
    const int count = tree.count();
    handover.nodes.reserve(size_t(count - m_sent));
    handover.names.reserve(count - m_sent);
    for (int id = m_sent; id < count; ++id) {
        handover.nodes.push_back(tree.node(id));
        handover.names.append(tree.name(id));
        if (tree.node(id).linksOutside)
            handover.outsideTargets.insert(id, tree.outsideTarget(id));
    }
    for (const int id : m_open)
        handover.updated.emplace_back(id, tree.node(id));
    // Only the folders on the way down to the one being filled can still change.
    m_open.clear();
    for (int cur = fillingFolder; cur >= 0; cur = tree.node(cur).parent)
        m_open.push_back(cur);
    m_sent = count;
    return handover;
}

void applyBuildHandover(FileTree &tree, const BuildHandover &handover)
{
    Q_ASSERT(tree.count() == handover.from);
    for (size_t k = 0; k < handover.nodes.size(); ++k) {
        const FileNode &n = handover.nodes[k];
        const int id = tree.addNode(n.parent, handover.names[qsizetype(k)]);
        applyState(tree, id, n, handover.outsideTargets.value(id));
    }
    for (const auto &[id, n] : handover.updated) {
        if (n.tag == NodeTag::Folder)
            tree.setFolderTag(id);
        if (n.readError)
            tree.setReadError(id, true);
    }
    tree.notifyNodesAdded();
}
