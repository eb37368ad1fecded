#include "foundation/FileTree.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

quint32 FileTree::storeName(QStringView name, bool wide)
{
    // A file name has at most a few hundred units; a block holds many.
    const qsizetype bytes = name.size() * (wide ? 2 : 1);
    Q_ASSERT(bytes <= qsizetype(kNameBlockMask) + 1);
    qsizetype used = m_names.empty() ? 0 : m_names.back().size();
    if (wide)
        used += used & 1;  // UTF-16 units on an even byte
    if (m_names.empty() || used + bytes > qsizetype(kNameBlockMask) + 1) {
        m_names.emplace_back();
        m_names.back().reserve(qsizetype(kNameBlockMask) + 1);
        used = 0;
    }
    QByteArray &block = m_names.back();
    block.resize(used + bytes);
    char *out = block.data() + used;
    if (wide) {
        std::memcpy(out, name.utf16(), size_t(bytes));
    } else {
        for (qsizetype i = 0; i < name.size(); ++i)
            out[i] = char(name[i].unicode());
    }
    return (quint32(m_names.size() - 1) << kNameBlockBits) | quint32(used);
}

QString FileTree::name(int id) const
{
    const FileNode &n = node(id);
    if (!n.wideName)
        return QString::fromLatin1(nameBytes(n), n.nameLength);
    QString text;
    appendName(text, id);
    return text;
}

void FileTree::appendName(QString &out, int id) const
{
    const FileNode &n = node(id);
    const char *bytes = nameBytes(n);
    if (!n.wideName) {
        out.append(QLatin1StringView(bytes, n.nameLength));
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + n.nameLength);
    std::memcpy(out.data() + at, bytes, size_t(n.nameLength) * 2);
}

int FileTree::addNode(int parent, const QString &text)
{
    const int id = m_count;
    Q_ASSERT(parent < 0 || node(parent).end == id);
    if ((size_t(id) & kBlockMask) == 0) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(kBlockMask + 1);
    }
    FileNode n;
    // Latin-1 where every unit fits a byte; escaped bytes (U+DC80..) and
    // other scripts keep their UTF-16 units.
    const bool wide = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xff; });
    const QStringView stored =
        QStringView(text).first(std::min(text.size(), qsizetype(wide ? (kNameBlockMask + 1) / 2 : kNameBlockMask)));
    n.nameAt = storeName(stored, wide);
    n.nameLength = quint16(stored.size());
    n.wideName = wide;
    n.parent = parent;
    n.row = parent < 0 ? m_topCount++ : at(parent).childCount++;
    n.end = id + 1;
    m_blocks.back().push_back(n);
    ++m_count;
    ++m_unchecked;  // a node starts unticked
    // Nodes are added depth first, so every subtree is one run of ids.
    for (int cur = parent; cur >= 0; cur = node(cur).parent)
        at(cur).end = id + 1;
    m_cursorParent = -2;
    return id;
}

int FileTree::firstChild(int parent) const
{
    if (parent < 0)
        return m_count > 0 ? 0 : -1;
    return node(parent).end > parent + 1 ? parent + 1 : -1;
}

int FileTree::nextSibling(int id) const
{
    const int next = node(id).end;
    const int parent = node(id).parent;
    const int limit = parent < 0 ? m_count : node(parent).end;
    return next < limit ? next : -1;
}

int FileTree::childAt(int parent, int row) const
{
    if (row < 0 || row >= childCount(parent))
        return -1;
    // A view asks row after row; start from the last answer where it helps.
    int id = firstChild(parent);
    int r = 0;
    if (m_cursorParent == parent && m_cursorRow <= row) {
        id = m_cursorId;
        r = m_cursorRow;
    }
    for (; r < row; ++r)
        id = nextSibling(id);
    m_cursorParent = parent;
    m_cursorRow = row;
    m_cursorId = id;
    return id;
}

void FileTree::setChecked(int id, bool checked, bool notify)
{
    FileNode &n = at(id);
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
    at(id).tag = NodeTag::Folder;
}

void FileTree::setSizeTag(int id, qint64 size)
{
    FileNode &n = at(id);
    n.tag = NodeTag::Size;
    n.size = size;
}

void FileTree::setLink(int id, bool isLink)
{
    at(id).isLink = isLink;
}

void FileTree::setLinkKind(int id, LinkKind kind)
{
    FileNode &n = at(id);
    n.link = kind;
    n.isLink = kind == LinkKind::ToFolder;
}

void FileTree::setLeftOut(int id)
{
    FileNode &n = at(id);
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
    at(id).special = true;
}

void FileTree::setReadError(int id, bool readError)
{
    at(id).readError = readError;
}

void FileTree::setOutsideTarget(int id, const QString &target)
{
    at(id).linksOutside = true;
    m_outsideTargets.insert(id, target);
}

QString FileTree::outsideTarget(int id) const
{
    return node(id).linksOutside ? m_outsideTargets.value(id) : QString();
}

void FileTree::setUnstorable(int id, const QString &reason)
{
    m_unstorable.insert(id, reason);
    if (m_listener)
        m_listener->nodeChanged(id);
}

void FileTree::clearUnstorable()
{
    const QList<int> marked = m_unstorable.keys();
    m_unstorable.clear();
    if (m_listener) {
        for (const int id : marked)
            m_listener->nodeChanged(id);
    }
}

void FileTree::setCopyState(int id, CopyState state, bool notify)
{
    FileNode &n = at(id);
    if (n.copyState == state)
        return;
    n.copyState = state;
    if (notify && m_listener)
        m_listener->nodeChanged(id);
}

QString FileTree::tagText(int id) const
{
    const FileNode &n = node(id);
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
    for (int cur = id; cur >= 0; cur = node(cur).parent) {
        chain.append(cur);
        length += node(cur).nameLength + 1;
    }
    QString path;
    path.reserve(length);
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        appendName(path, chain[i]);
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
