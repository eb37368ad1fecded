// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The checkbox tree of the project folder, without any widget.
//
// Nodes are kept in the order added (which is the enumeration order
// every loop uses); a node's id is its index. The tree holds data only: what
// a view shows open, selected or scrolled to is the view's business. A view
// adapter listens through FileTreeListener; setting a tick from code never
// raises NodeCheck.
#include "foundation/FileIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <memory>
#include <vector>

enum class NodeTag : quint8 {
    None,    // no tag yet (a folder whose build was cut short keeps this)
    Folder,  // the text "folder"
    Size     // a file: the size in bytes
};

// Where a node stands in the copy run; a view shows it as a colour.
enum class CopyState : quint8 {
    None,
    Busy,   // being copied, or not saved (the run moved on and it stays so)
    Done,   // saved in the version
    Failed  // could not be saved
};

// What a symbolic link leads to, looked at once when the tree is read.
enum class LinkKind : quint8 {
    None,      // not a link
    ToFile,    // a regular file: sized, dated and saved as that file
    ToFolder,  // a folder: never followed, saved as a link
    Dangling   // nothing (or nothing a version holds: a FIFO, a device): saved as the link, with a hint
};

// A node as the tree gives it out (FileTree::node): a copy, put together from
// the tree's packed storage. The name is FileTree::name.
struct FileNode {
    qint64 size = 0;        // Tag value of a file node
    qint64 mtime = 0;       // a file's time in seconds, as read by the build (a file link: its target's)
    qint32 parent = -1;     // -1 for a top-level node
    qint32 row = 0;         // index among the parent's children
    qint32 end = 0;         // one past the last descendant: the subtree is [id, end)
    qint32 childCount = 0;  // direct children
    NodeTag tag = NodeTag::None;
    CopyState copyState = CopyState::None;
    LinkKind link = LinkKind::None;
    bool checked = false;
    bool isLink = false;  // saved as a link: a link to a folder or to nothing (see link)
    // shown, never ticked, never copied: the revision root inside the project, or a special entry
    bool leftOut = false;
    bool special = false;       // a FIFO, socket or device: nothing a version could hold
    bool readError = false;     // the folder could not be (fully) listed
    bool linksOutside = false;  // a file link whose target lies outside the project (see outsideTarget)
};

class FileTreeListener {
public:
    virtual ~FileTreeListener() = default;
    virtual void nodesAdded() {}                       // new nodes at the end of the vector
    virtual void nodeChanged(int id) { Q_UNUSED(id) }  // text, tick, tag or copy state
    virtual void allChanged() {}                       // many nodes changed at once
};

class FileTree {
public:
    // Adds a node below parent (-1 for top level) and returns its id. Nodes
    // are added depth first (parent is the previous node or one of its
    // ancestors), so that every subtree is one run of ids.
    int addNode(int parent, const QString &text);

    int count() const { return m_count; }
    // The node as a value (the tree packs its nodes; see Slot below).
    FileNode node(int id) const;
    // Single fields, for loops over many nodes.
    int parentOf(int id) const { return slot(id).parent; }
    qint64 sizeOf(int id) const;
    qint64 modifiedTimeOf(int id) const;
    bool isChecked(int id) const { return slot(id).marks & kChecked; }
    // The file or folder name (may hold escaped bytes), exactly as added.
    QString name(int id) const;

    // A folder's children (parent -1: the top level), in the order added:
    // the first one follows its folder, each next one the subtree before it.
    int childCount(int parent) const;
    int firstChild(int parent) const;
    int nextSibling(int id) const;
    // The child at row; cheap for the next row after the last one asked for.
    int childAt(int parent, int row) const;
    class ChildRange {
    public:
        struct Iterator {
            const FileTree *tree;
            int id;
            int operator*() const { return id; }
            Iterator &operator++()
            {
                id = tree->nextSibling(id);
                return *this;
            }
            bool operator!=(const Iterator &other) const { return id != other.id; }
        };
        Iterator begin() const { return {m_tree, m_tree->firstChild(m_parent)}; }
        Iterator end() const { return {m_tree, -1}; }
        ChildRange(const FileTree *tree, int parent) : m_tree(tree), m_parent(parent) {}

    private:
        const FileTree *m_tree;
        int m_parent;
    };
    ChildRange children(int parent) const { return ChildRange(this, parent); }

    // Setters; notify = false leaves the listener to a later allChanged().
    void setChecked(int id, bool checked, bool notify = true);
    void setFolderTag(int id);
    void setSizeTag(int id, qint64 size);
    void setModifiedTime(int id, qint64 seconds);
    void setLink(int id, bool isLink);
    // Sets link and isLink together: every link but a file link is kept as a link.
    void setLinkKind(int id, LinkKind kind);
    // Unticks the node for good: setChecked never ticks it again.
    void setLeftOut(int id);
    // Left out as a FIFO, socket or device.
    void setSpecial(int id);
    void setReadError(int id, bool readError);
    // A file link whose target lies outside the project: saved as that file,
    // and named in the result as a warning. target is the resolved path.
    void setOutsideTarget(int id, const QString &target);
    // The resolved target of such a link; empty for every other node.
    QString outsideTarget(int id) const;
    // The run sets copy states while the copy's workers read the nodes of
    // the same tree: a state lies in the node's marks, which they never read.
    void setCopyState(int id, CopyState state, bool notify = true);
    // The file the build read at a file node (for a file link, the file it
    // points to), which the copy compares with what it opens. Kept apart
    // from the nodes, 8 bytes a node once one is set, and shared by the
    // copies of the tree; a tree whose copy runs while it is read keeps none
    // (its tasks carry them).
    void setIdentity(int id, const FileIdentity &identity);
    FileIdentity identityOf(int id) const;
    // A name the run's target cannot store as it is (found before anything
    // is copied): shown with a warning and its reason, and left out of the
    // copy, a folder with everything below it.
    void setUnstorable(int id, const QString &reason);
    // Takes every such mark away (before the names are looked at again).
    void clearUnstorable();
    // Why the node's name cannot be stored; empty for every other node.
    QString unstorableReason(int id) const { return m_unstorable.isEmpty() ? QString() : m_unstorable.value(id); }
    bool hasUnstorable() const { return !m_unstorable.isEmpty(); }

    // The node's kind and link kind, as a worker of the copy may read them.
    bool isFolderNode(int id) const { return NodeTag(slot(id).shape & kTagMask) == NodeTag::Folder; }
    LinkKind linkOf(int id) const { return LinkKind((slot(id).shape & kLinkMask) >> kLinkShift); }
    // The Tag as text: "folder", the size in decimal, or empty.
    QString tagText(int id) const;
    // Texts from the top-level node down, joined by "/".
    QString fullPath(int id) const;

    void notifyAllChanged();

    // Counts the tick changes, so a cached total can tell whether anything
    // but the one tick it knows of changed since.
    quint64 tickChanges() const { return m_tickChanges; }
    // Nodes whose own box is not ticked.
    // Nodes whose own box is not ticked; left-out nodes do not count, since
    // they are no part of what a version can hold.
    int uncheckedCount() const { return m_unchecked; }

    void setListener(FileTreeListener *listener) { m_listener = listener; }
    FileTreeListener *listener() const { return m_listener; }
    void notifyNodesAdded();

private:
    // 20 bytes a node, so that a million files take 20 MB. What most nodes
    // need is here; the rest lies beside it:
    // - a node with children (a folder, mostly) has an Inner record with its
    //   end, child count and size; its size field then holds the record's index;
    // - a size beyond 32 bits or a time beyond 32-bit seconds (before 1901,
    //   after 2038) is kept in a table of the few such nodes (kBigSize, kBigTime);
    // - the row keeps its low 16 bits; a folder of more than 65,536 children
    //   lists the ids where the count passed each multiple (m_rowWraps);
    // - the name lies in the shared name store: one byte a character when
    //   every character fits in Latin-1 (nearly every name), else its UTF-16
    //   units as they are (kWideName). Names are stored in the order of the
    //   nodes, so a name ends where the next node's begins, or at the end of
    //   its block of the store.
    struct Slot {
        qint32 parent;
        quint32 size;  // the size, or the index of the Inner record (kInner)
        qint32 mtime;
        quint32 nameAt;  // the block of the name store (high 16 bits) and the byte in it
        quint16 row;     // the low 16 bits of the row
        // Two bytes of flags (below), apart so that a change of one is never
        // a write to what a reader of the other reads: the shape is fixed
        // once the node is built, and the copy's workers read it; the marks
        // are what the user and the run change (ticks, copy states), and the
        // workers never read them.
        quint8 shape;  // tag, link kind, wide name, Inner record, big size and time
        quint8 marks;  // copy state, tick and the other flags
    };
    static_assert(sizeof(Slot) == 20, "a node stays small");
    struct Inner {
        qint32 end;
        qint32 childCount;
        qint64 size;
    };
    enum : quint8 {  // shape
        kTagMask = 0x3,
        kLinkShift = 2,
        kLinkMask = 0x3 << kLinkShift,
        kWideName = 1 << 4,
        kInner = 1 << 5,
        kBigSize = 1 << 6,
        kBigTime = 1 << 7,
    };
    enum : quint8 {  // marks
        kCopyStateMask = 0x3,
        kChecked = 1 << 2,
        kIsLink = 1 << 3,
        kLeftOut = 1 << 4,
        kSpecial = 1 << 5,
        kReadError = 1 << 6,
        kLinksOutside = 1 << 7,
    };

    // Nodes, records and names in blocks that never move once made: a growing
    // tree never holds its nodes twice while it copies them to a larger place.
    static constexpr unsigned kBlockBits = 12;
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    static constexpr unsigned kInnerBits = 10;
    static constexpr size_t kInnerMask = (size_t(1) << kInnerBits) - 1;
    static constexpr unsigned kNameBlockBits = 16;
    static constexpr quint32 kNameBlockMask = (quint32(1) << kNameBlockBits) - 1;
    const Slot &slot(int id) const { return m_blocks[size_t(id) >> kBlockBits][size_t(id) & kBlockMask]; }
    Slot &at(int id) { return m_blocks[size_t(id) >> kBlockBits][size_t(id) & kBlockMask]; }
    const Inner &inner(quint32 index) const { return m_inner[index >> kInnerBits][index & kInnerMask]; }
    Inner &innerAt(quint32 index) { return m_inner[index >> kInnerBits][index & kInnerMask]; }
    // The node's Inner record, made when its first child comes.
    Inner &makeInner(int id);
    int rowOf(int id, const Slot &s) const;
    // Out of line and pure, so that node() costs nothing for a field its caller does not read.
    [[gnu::pure]] qint64 bigSize(int id) const;
    [[gnu::pure]] qint64 bigTime(int id) const;
    [[gnu::pure]] int wrappedRow(int id, const Slot &s) const;
    void setShape(int id, quint8 mask, quint8 value) { at(id).shape = quint8((at(id).shape & ~mask) | value); }
    void setMarks(int id, quint8 mask, quint8 value) { at(id).marks = quint8((at(id).marks & ~mask) | value); }
    quint32 storeName(QStringView name, bool wide);
    // Where the node's name lies and how many bytes it has.
    const char *nameBytes(int id, qsizetype *bytes) const;

    std::vector<std::vector<Slot>> m_blocks;
    std::vector<std::vector<Inner>> m_inner;
    quint32 m_innerCount = 0;
    std::vector<QByteArray> m_names;          // blocks of kNameBlockMask + 1 bytes, never grown past that
    QHash<int, qint64> m_bigSizes;            // few: files of 4 GiB and more
    QHash<int, qint64> m_bigTimes;            // few: times before 1901 or after 2038
    QHash<int, std::vector<int>> m_rowWraps;  // by parent (-1: the top level): the children at rows 65536, 131072, ...
    QHash<int, QString> m_outsideTargets;     // few: only the links out of the project
    QHash<int, QString> m_unstorable;         // few: the names the target cannot store, with the reason
    // The identities of the files, shared by the copies of a tree (the
    // window's and its run's): set while the tree is built, then only read.
    struct Identities {
        std::vector<std::vector<quint64>> inodes;  // by node, in blocks as the nodes
        quint64 device = 0;                        // that of nearly all of them
        bool deviceKnown = false;
        QHash<int, quint64> otherDevices;  // a file system mounted inside the project
    };
    std::shared_ptr<Identities> m_identities;
    int m_count = 0;
    int m_topCount = 0;
    mutable int m_cursorParent = -2, m_cursorRow = 0, m_cursorId = -1;  // the last childAt
    quint64 m_tickChanges = 0;
    int m_unchecked = 0;
    FileTreeListener *m_listener = nullptr;
};

inline qint64 FileTree::sizeOf(int id) const
{
    const Slot &s = slot(id);
    if (s.shape & kInner)
        return inner(s.size).size;
    return (s.shape & kBigSize) ? bigSize(id) : qint64(s.size);
}

inline qint64 FileTree::modifiedTimeOf(int id) const
{
    const Slot &s = slot(id);
    return (s.shape & kBigTime) ? bigTime(id) : qint64(s.mtime);
}

inline int FileTree::childCount(int parent) const
{
    if (parent < 0)
        return m_topCount;
    const Slot &s = slot(parent);
    return (s.shape & kInner) ? inner(s.size).childCount : 0;
}

inline int FileTree::rowOf(int id, const Slot &s) const
{
    return m_rowWraps.isEmpty() ? int(s.row) : wrappedRow(id, s);
}

[[gnu::always_inline]] inline FileNode FileTree::node(int id) const
{
    const Slot &s = slot(id);
    FileNode n;
    n.parent = s.parent;
    n.row = rowOf(id, s);
    n.mtime = (s.shape & kBigTime) ? bigTime(id) : qint64(s.mtime);
    if (s.shape & kInner) {
        const Inner &in = inner(s.size);
        n.size = in.size;
        n.end = in.end;
        n.childCount = in.childCount;
    } else {
        n.size = (s.shape & kBigSize) ? bigSize(id) : qint64(s.size);
        n.end = id + 1;
        n.childCount = 0;
    }
    n.tag = NodeTag(s.shape & kTagMask);
    n.copyState = CopyState(s.marks & kCopyStateMask);
    n.link = LinkKind((s.shape & kLinkMask) >> kLinkShift);
    n.checked = s.marks & kChecked;
    n.isLink = s.marks & kIsLink;
    n.leftOut = s.marks & kLeftOut;
    n.special = s.marks & kSpecial;
    n.readError = s.marks & kReadError;
    n.linksOutside = s.marks & kLinksOutside;
    return n;
}
