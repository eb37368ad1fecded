// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/FileTree.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A value in the node's own 32-bit field where it fits, else (flag set) in
// the table of the few nodes whose value does not.
template <typename Field>
void keepInField(Field &field, quint8 &bits, quint8 flag, QHash<int, qint64> &big, int id, qint64 value)
{
    if (value >= qint64(std::numeric_limits<Field>::min()) && value <= qint64(std::numeric_limits<Field>::max())) {
        field = Field(value);
        if (bits & flag) {
            big.remove(id);
            bits = quint8(bits & ~flag);
        }
    } else {
        field = 0;
        bits = quint8(bits | flag);
        big.insert(id, value);
    }
}

}  // namespace

quint32 FileTree::storeName(QStringView name, bool wide)
{
    // A file name has at most a few hundred units; a block holds many. Wide
    // names need no alignment: they are copied out with memcpy.
    const qsizetype bytes = name.size() * (wide ? 2 : 1);
    Q_ASSERT(bytes <= qsizetype(kNameBlockMask) + 1);
    // A name starts below the block's end (its offset has 16 bits), even an empty one.
    const qsizetype capacity = qsizetype(kNameBlockMask) + 1;
    // The last test matters for an empty name: it would fit a full block by size, but its offset
    // of 65536 would spill into the block number.
    if (m_names.empty() || m_names.back().size() + bytes > capacity || m_names.back().size() == capacity) {
        m_names.emplace_back();
        m_names.back().reserve(capacity);
    }
    QByteArray &block = m_names.back();
    const qsizetype used = block.size();
    block.resize(used + bytes);
    char *out = block.data() + used;
    if (wide) {
        std::memcpy(out, name.utf16(), size_t(bytes));
    } else {
        for (qsizetype i = 0; i < name.size(); ++i)
            out[i] = char(name[i].unicode());
    }
    // Offset 100 in the third block gives (2 << 16) | 100 = 131172.
    return (quint32(m_names.size() - 1) << kNameBlockBits) | quint32(used);
}

// Names carry no terminator or stored length, so the length comes from where the next name starts:
// offsets 5 and 9 in one block mean 4 bytes.
const char *FileTree::nameBytes(int id, qsizetype *bytes) const
{
    const quint32 at = slot(id).nameAt;
    const QByteArray &block = m_names[at >> kNameBlockBits];
    const qsizetype from = qsizetype(at & kNameBlockMask);
    // The next node's name follows in the same block, or a new block began.
    qsizetype to = block.size();
    if (id + 1 < m_count) {
        const quint32 next = slot(id + 1).nameAt;
        if ((next >> kNameBlockBits) == (at >> kNameBlockBits))
            to = qsizetype(next & kNameBlockMask);
    }
    *bytes = to - from;
    return block.constData() + from;
}

QString FileTree::name(int id) const
{
    qsizetype bytes = 0;
    const char *data = nameBytes(id, &bytes);
    if (!(slot(id).shape & kWideName))
        return QString::fromLatin1(data, bytes);
    QString text(bytes / 2, Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(bytes / 2) * 2);
    return text;
}

qint64 FileTree::bigSize(int id) const
{
    return m_bigSizes.value(id);
}

qint64 FileTree::bigTime(int id) const
{
    return m_bigTimes.value(id);
}

// Rebuilds a full row from its low 16 bits: row 70000 is stored as 4464, one wrap id is at or
// below id, and (1 << 16) | 4464 gives 70000.
int FileTree::wrappedRow(int id, const Slot &s) const
{
    const auto it = m_rowWraps.constFind(s.parent);
    if (it == m_rowWraps.cend())
        return s.row;
    // The wraps before id: each is 65536 rows.
    int wraps = 0;
    for (const int at : *it)
        wraps += at <= id;
    return (wraps << 16) | s.row;
}

FileTree::Inner &FileTree::makeInner(int id)
{
    Slot &s = at(id);
    if (s.shape & kInner)
        return innerAt(s.size);
    if ((size_t(m_innerCount) & kInnerMask) == 0) {
        m_inner.emplace_back();
        m_inner.back().reserve(kInnerMask + 1);
    }
    m_inner.back().push_back({id + 1, 0, sizeOf(id)});
    if (s.shape & kBigSize)
        m_bigSizes.remove(id);
    s.size = m_innerCount++;
    s.shape = quint8((s.shape & ~kBigSize) | kInner);
    return m_inner.back().back();
}

int FileTree::addNode(int parent, const QString &text)
{
    const int id = m_count;
    Q_ASSERT(parent < 0 || node(parent).end == id);
    if ((size_t(id) & kBlockMask) == 0) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(kBlockMask + 1);
    }
    Slot n{};
    // Latin-1 where every unit fits a byte; escaped bytes (U+DC80..) and
    // other scripts keep their UTF-16 units.
    const bool wide = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xff; });
    const QStringView stored =
        QStringView(text).first(std::min(text.size(), qsizetype(wide ? (kNameBlockMask + 1) / 2 : kNameBlockMask)));
    n.nameAt = storeName(stored, wide);
    n.shape = wide ? quint8(kWideName) : quint8(0);
    n.parent = parent;
    const int row = parent < 0 ? m_topCount++ : makeInner(parent).childCount++;
    n.row = quint16(row);
    if (row > 0 && (row & 0xffff) == 0)
        m_rowWraps[parent].push_back(id);
    m_blocks.back().push_back(n);
    ++m_count;
    ++m_unchecked;  // a node starts unticked
    // Nodes are added depth first, so every subtree is one run of ids; every
    // ancestor has children, so it has its record.
    for (int cur = parent; cur >= 0; cur = slot(cur).parent)
        innerAt(slot(cur).size).end = id + 1;
    m_cursorParent = -2;
    return id;
}

int FileTree::firstChild(int parent) const
{
    if (parent < 0)
        return m_count > 0 ? 0 : -1;
    return childCount(parent) > 0 ? parent + 1 : -1;
}

int FileTree::nextSibling(int id) const
{
    const Slot &s = slot(id);
    const int next = (s.shape & kInner) ? inner(s.size).end : id + 1;
    const int limit = s.parent < 0 ? m_count : inner(slot(s.parent).size).end;
    return next < limit ? next : -1;
}

int FileTree::childAt(int parent, int row) const
{
    if (row < 0 || row >= childCount(parent))
        return -1;
    // A view asks row after row; start from the last answer where it helps.
    int id = firstChild(parent);
    int r = 0;
    // The cursor only helps forwards, as siblings have no backward step; an earlier row is walked
    // to from the first child.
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
    Slot &n = at(id);
    if (bool(n.marks & kChecked) == checked || (checked && (n.marks & kLeftOut)))
        return;
    n.marks = quint8(checked ? n.marks | kChecked : n.marks & ~kChecked);
    ++m_tickChanges;
    m_unchecked += checked ? -1 : 1;
    if (notify && m_listener)
        m_listener->nodeChanged(id);
}

void FileTree::setFolderTag(int id)
{
    setShape(id, kTagMask, quint8(NodeTag::Folder));
}

void FileTree::setSizeTag(int id, qint64 size)
{
    setShape(id, kTagMask, quint8(NodeTag::Size));
    Slot &n = at(id);
    if (n.shape & kInner) {
        innerAt(n.size).size = size;
    } else {
        keepInField(n.size, n.shape, kBigSize, m_bigSizes, id, size);
    }
}

void FileTree::setModifiedTime(int id, qint64 seconds)
{
    Slot &n = at(id);
    keepInField(n.mtime, n.shape, kBigTime, m_bigTimes, id, seconds);
}

void FileTree::setLink(int id, bool isLink)
{
    setMarks(id, kIsLink, isLink ? quint8(kIsLink) : quint8(0));
}

void FileTree::setLinkKind(int id, LinkKind kind)
{
    setShape(id, kLinkMask, quint8(quint8(kind) << kLinkShift));
    setLink(id, kind == LinkKind::ToFolder || kind == LinkKind::Dangling);
}

void FileTree::setLeftOut(int id)
{
    Slot &n = at(id);
    if (n.marks & kLeftOut)
        return;
    if (n.marks & kChecked)
        ++m_tickChanges;
    else
        --m_unchecked;  // it no longer counts as an unticked part of the project
    n.marks = quint8((n.marks & ~kChecked) | kLeftOut);
}

void FileTree::setSpecial(int id)
{
    setLeftOut(id);
    setMarks(id, kSpecial, kSpecial);
}

void FileTree::setReadError(int id, bool readError)
{
    setMarks(id, kReadError, readError ? quint8(kReadError) : quint8(0));
}

void FileTree::setOutsideTarget(int id, const QString &target)
{
    setMarks(id, kLinksOutside, kLinksOutside);
    m_outsideTargets.insert(id, target);
}

QString FileTree::outsideTarget(int id) const
{
    return (slot(id).marks & kLinksOutside) ? m_outsideTargets.value(id) : QString();
}

void FileTree::setUnstorable(int id, const QString &reason)
{
    m_unstorable.insert(id, reason);
    if (m_listener)
        m_listener->nodeChanged(id);
}

void FileTree::clearUnstorable()
{
    // The ids are copied and the table emptied first, so a listener asking for the reason during
    // nodeChanged already gets an empty one.
    const QList<int> marked = m_unstorable.keys();
    m_unstorable.clear();
    if (m_listener) {
        for (const int id : marked)
            m_listener->nodeChanged(id);
    }
}

void FileTree::setCopyState(int id, CopyState state, bool notify)
{
    Slot &n = at(id);
    if (CopyState(n.marks & kCopyStateMask) == state)
        return;
    n.marks = quint8((n.marks & ~kCopyStateMask) | quint8(state));
    if (notify && m_listener)
        m_listener->nodeChanged(id);
}

void FileTree::setIdentity(int id, const FileIdentity &identity)
{
    if (!m_identities)
        m_identities = std::make_shared<Identities>();
    else if (m_identities.use_count() > 1)
        m_identities = std::make_shared<Identities>(*m_identities);  // this copy's own from now on
    Identities &kept = *m_identities;
    const size_t block = size_t(id) >> kBlockBits;
    if (kept.inodes.size() <= block)
        kept.inodes.resize(block + 1);
    if (kept.inodes[block].empty())
        kept.inodes[block].assign(kBlockMask + 1, 0);
    kept.inodes[block][size_t(id) & kBlockMask] = identity.inode;
    if (!kept.deviceKnown) {
        kept.device = identity.device;
        kept.deviceKnown = true;
    }
    if (identity.device == kept.device)
        kept.otherDevices.remove(id);
    else
        kept.otherDevices.insert(id, identity.device);
}

FileIdentity FileTree::identityOf(int id) const
{
    const size_t block = size_t(id) >> kBlockBits;
    if (!m_identities || block >= m_identities->inodes.size() || m_identities->inodes[block].empty())
        return {};
    const quint64 inode = m_identities->inodes[block][size_t(id) & kBlockMask];
    if (inode == 0)
        return {};
    const auto other = m_identities->otherDevices.constFind(id);
    return {other == m_identities->otherDevices.cend() ? m_identities->device : *other, inode};
}

QString FileTree::tagText(int id) const
{
    switch (NodeTag(slot(id).shape & kTagMask)) {
    case NodeTag::Folder: return QStringLiteral("folder");
    case NodeTag::Size: return QString::number(sizeOf(id));
    case NodeTag::None: break;
    }
    return QString();
}

QString FileTree::fullPath(int id) const
{
    // Collect the chain first so the text is built with one allocation,
    // written straight into it.
    struct Part {
        const char *data;
        qsizetype bytes;
        bool wide;
    };
    QVarLengthArray<Part, 64> chain;
    qsizetype length = 0;
    for (int cur = id; cur >= 0; cur = slot(cur).parent) {
        Part part;
        part.data = nameBytes(cur, &part.bytes);
        part.wide = slot(cur).shape & kWideName;
        chain.append(part);
        length += (part.wide ? part.bytes / 2 : part.bytes) + 1;
    }
    if (chain.isEmpty())
        return QString();
    QString path(length - 1, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(path.data());
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const Part &part = chain[i];
        if (part.wide) {
            std::memcpy(out, part.data, size_t(part.bytes / 2) * 2);
            out += part.bytes / 2;
        } else {
            for (qsizetype k = 0; k < part.bytes; ++k)
                *out++ = char16_t(uchar(part.data[k]));
        }
        if (i > 0)
            *out++ = u'/';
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
