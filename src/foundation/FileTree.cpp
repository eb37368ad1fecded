#include "foundation/FileTree.h"

#include <QVarLengthArray>

int FileTree::addNode(int parent, const QString &text)
{
    const int id = int(m_nodes.size());
    Q_ASSERT(parent < 0 || m_nodes[size_t(parent)].end == id);
    FileNode n;
    n.text = text;
    n.parent = parent;
    std::vector<int> &siblings = parent < 0 ? m_topLevel : m_nodes[size_t(parent)].children;
    n.row = int(siblings.size());
    n.end = id + 1;
    siblings.push_back(id);
    m_nodes.push_back(std::move(n));
    ++m_unchecked;  // a node starts unticked
    // Nodes are added depth first, so every subtree is one run of ids.
    for (int cur = parent; cur >= 0; cur = m_nodes[size_t(cur)].parent)
        m_nodes[size_t(cur)].end = id + 1;
    return id;
}

void FileTree::setChecked(int id, bool checked, bool notify)
{
    FileNode &n = m_nodes[size_t(id)];
    if (n.checked == checked || (checked && n.leftOut))
        return;
    n.checked = checked;
    ++m_tickChanges;
    m_unchecked += checked ? -1 : 1;
    if (notify && m_listener)
        m_listener->nodeChanged(id);
}

void FileTree::setFolderTag(int id)
{
    m_nodes[size_t(id)].tag = NodeTag::Folder;
}

void FileTree::setSizeTag(int id, qint64 size)
{
    FileNode &n = m_nodes[size_t(id)];
    n.tag = NodeTag::Size;
    n.size = size;
}

void FileTree::setLink(int id, bool isLink)
{
    m_nodes[size_t(id)].isLink = isLink;
}

void FileTree::setLinkKind(int id, LinkKind kind)
{
    FileNode &n = m_nodes[size_t(id)];
    n.link = kind;
    n.isLink = kind == LinkKind::ToFolder;
}

void FileTree::setLeftOut(int id)
{
    FileNode &n = m_nodes[size_t(id)];
    if (n.leftOut)
        return;
    if (n.checked)
        ++m_tickChanges;
    else
        --m_unchecked;  // it no longer counts as an unticked part of the project
    n.checked = false;
    n.leftOut = true;
}

void FileTree::setSpecial(int id)
{
    setLeftOut(id);
    m_nodes[size_t(id)].special = true;
}

void FileTree::setReadError(int id, bool readError)
{
    m_nodes[size_t(id)].readError = readError;
}

void FileTree::setCopyState(int id, CopyState state, bool notify)
{
    FileNode &n = m_nodes[size_t(id)];
    if (n.copyState == state)
        return;
    n.copyState = state;
    if (notify && m_listener)
        m_listener->nodeChanged(id);
}

QString FileTree::tagText(int id) const
{
    const FileNode &n = m_nodes[size_t(id)];
    switch (n.tag) {
    case NodeTag::Folder: return QStringLiteral("folder");
    case NodeTag::Size: return QString::number(n.size);
    case NodeTag::None: break;
    }
    return QString();
}

QString FileTree::fullPath(int id) const
{
    // Collect the chain first so the text is built with one allocation.
    QVarLengthArray<int, 64> chain;
    qsizetype length = 0;
    for (int cur = id; cur >= 0; cur = m_nodes[size_t(cur)].parent) {
        chain.append(cur);
        length += m_nodes[size_t(cur)].text.size() + 1;
    }
    QString path;
    path.reserve(length);
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        path += m_nodes[size_t(chain[i])].text;
        if (i > 0)
            path += QLatin1Char('/');
    }
    return path;
}

void FileTree::notifyAllChanged()
{
    if (m_listener)
        m_listener->allChanged();
}

void FileTree::notifyNodesAdded()
{
    if (m_listener)
        m_listener->nodesAdded();
}
