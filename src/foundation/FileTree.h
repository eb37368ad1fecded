#pragma once
// The checkbox tree of the project folder, without any widget.
//
// Nodes live in one vector in the order added (which is the enumeration order
// every loop uses); a node's id is its index. The tree holds data only: what
// a view shows open, selected or scrolled to is the view's business. A view
// adapter listens through FileTreeListener; setting a tick from code never
// raises NodeCheck.
#include <QString>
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

struct FileNode {
    QString text;               // file or folder name (may hold escaped bytes)
    qint64 size = 0;            // Tag value of a file node
    qint64 mtime = 0;           // a file's time as read by the build (a file link: its target's)
    int parent = -1;            // -1 for a top-level node
    int row = 0;                // index among the parent's children
    int end = 0;                // one past the last descendant: the subtree is [id, end)
    std::vector<int> children;  // ids, in the order added
    NodeTag tag = NodeTag::None;
    CopyState copyState = CopyState::None;
    bool checked = false;
    bool isLink = false;  // saved as a link: a link to a folder (see link)
    LinkKind link = LinkKind::None;
    bool leftOut =
        false;  // shown, never ticked, never copied: the revision root inside the project, or a special entry
    bool special = false;    // a FIFO, socket or device: nothing a version could hold
    bool readError = false;  // the folder could not be (fully) listed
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

    int count() const { return int(m_nodes.size()); }
    const FileNode &node(int id) const { return m_nodes[size_t(id)]; }
    const std::vector<int> &topLevel() const { return m_topLevel; }
    const std::vector<int> &childrenOf(int parent) const
    {
        return parent < 0 ? m_topLevel : m_nodes[size_t(parent)].children;
    }

    // Setters; notify = false leaves the listener to a later allChanged().
    void setChecked(int id, bool checked, bool notify = true);
    void setFolderTag(int id);
    void setSizeTag(int id, qint64 size);
    void setModifiedTime(int id, qint64 seconds) { m_nodes[size_t(id)].mtime = seconds; }
    void setLink(int id, bool isLink);
    // Sets link and isLink together: only a folder link is kept as a link.
    void setLinkKind(int id, LinkKind kind);
    // Unticks the node for good: setChecked never ticks it again.
    void setLeftOut(int id);
    // Left out as a FIFO, socket or device.
    void setSpecial(int id);
    void setReadError(int id, bool readError);
    void setCopyState(int id, CopyState state, bool notify = true);

    bool isFolderNode(int id) const { return m_nodes[size_t(id)].tag == NodeTag::Folder; }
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
    std::vector<FileNode> m_nodes;
    std::vector<int> m_topLevel;
    quint64 m_tickChanges = 0;
    int m_unchecked = 0;
    FileTreeListener *m_listener = nullptr;
};
