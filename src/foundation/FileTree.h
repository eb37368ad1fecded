#pragma once
// The checkbox tree of the project folder, without any widget.
//
// Nodes are kept in the order added (which is the enumeration order
// every loop uses); a node's id is its index. The tree holds data only: what
// a view shows open, selected or scrolled to is the view's business. A view
// adapter listens through FileTreeListener; setting a tick from code never
// raises NodeCheck.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QtGlobal>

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
    Dangling   // nothing (or no regular file): cannot be saved
};

// 40 bytes a node: a project of 100,000 files is held in a few megabytes.
// The name lives in the tree's shared name store (FileTree::name): one byte
// a character when every character fits in Latin-1 (nearly every name),
// else its UTF-16 units as they are. The small fields are bit fields: a
// million nodes are 8 MB fewer that way.
struct FileNode {
    qint64 size = 0;         // Tag value of a file node
    qint64 mtime = 0;        // a file's time as read by the build (a file link: its target's)
    qint32 parent = -1;      // -1 for a top-level node
    qint32 row = 0;          // index among the parent's children
    qint32 end = 0;          // one past the last descendant: the subtree is [id, end)
    qint32 childCount = 0;   // direct children
    quint32 nameAt = 0;      // where the name starts in the name store (in bytes)
    quint16 nameLength = 0;  // in UTF-16 units
    NodeTag tag : 2 = NodeTag::None;
    CopyState copyState : 2 = CopyState::None;
    LinkKind link : 2 = LinkKind::None;
    bool checked : 1 = false;
    bool isLink : 1 = false;  // saved as a link: a link to a folder (see link)
    // shown, never ticked, never copied: the revision root inside the project, or a special entry
    bool leftOut : 1 = false;
    bool special : 1 = false;       // a FIFO, socket or device: nothing a version could hold
    bool readError : 1 = false;     // the folder could not be (fully) listed
    bool linksOutside : 1 = false;  // a file link whose target lies outside the project (see outsideTarget)
    bool wideName : 1 = false;      // the name is stored as UTF-16 units, not as Latin-1 bytes
};
static_assert(sizeof(FileNode) == 40, "a node stays small");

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
    const FileNode &node(int id) const { return m_blocks[size_t(id) >> kBlockBits][size_t(id) & kBlockMask]; }
    // The file or folder name (may hold escaped bytes), exactly as added.
    QString name(int id) const;

    // A folder's children (parent -1: the top level), in the order added:
    // the first one follows its folder, each next one the subtree before it.
    int childCount(int parent) const { return parent < 0 ? m_topCount : node(parent).childCount; }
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
    void setModifiedTime(int id, qint64 seconds) { at(id).mtime = seconds; }
    void setLink(int id, bool isLink);
    // Sets link and isLink together: only a folder link is kept as a link.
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
    void setCopyState(int id, CopyState state, bool notify = true);
    // A name the run's target cannot store as it is (found before anything
    // is copied): shown with a warning and its reason, and left out of the
    // copy, a folder with everything below it.
    void setUnstorable(int id, const QString &reason);
    // Takes every such mark away (before the names are looked at again).
    void clearUnstorable();
    // Why the node's name cannot be stored; empty for every other node.
    QString unstorableReason(int id) const { return m_unstorable.isEmpty() ? QString() : m_unstorable.value(id); }
    bool hasUnstorable() const { return !m_unstorable.isEmpty(); }

    bool isFolderNode(int id) const { return node(id).tag == NodeTag::Folder; }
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
    // Nodes and names in blocks that never move once made: a growing tree
    // never holds its nodes twice while it copies them to a larger place.
    static constexpr unsigned kBlockBits = 12;
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    static constexpr unsigned kNameBlockBits = 16;
    static constexpr quint32 kNameBlockMask = (quint32(1) << kNameBlockBits) - 1;
    FileNode &at(int id) { return m_blocks[size_t(id) >> kBlockBits][size_t(id) & kBlockMask]; }
    quint32 storeName(QStringView name, bool wide);
    void appendName(QString &out, int id) const;
    const char *nameBytes(const FileNode &n) const
    {
        return m_names[n.nameAt >> kNameBlockBits].constData() + (n.nameAt & kNameBlockMask);
    }

    std::vector<std::vector<FileNode>> m_blocks;
    std::vector<QByteArray> m_names;       // blocks of kNameBlockMask + 1 bytes, never grown past that
    QHash<int, QString> m_outsideTargets;  // few: only the links out of the project
    QHash<int, QString> m_unstorable;      // few: the names the target cannot store, with the reason
    int m_count = 0;
    int m_topCount = 0;
    mutable int m_cursorParent = -2, m_cursorRow = 0, m_cursorId = -1;  // the last childAt
    quint64 m_tickChanges = 0;
    int m_unchecked = 0;
    FileTreeListener *m_listener = nullptr;
};
