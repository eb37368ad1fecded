#pragma once
// The checkbox tree of the project folder, without any widget.
//
// Nodes live in one vector in the order added (which is the enumeration order
// every loop uses); a node's id is its index. A view adapter listens through
// FileTreeListener; setting a tick from code never raises NodeCheck.
#include <QString>
#include <QtGlobal>
#include <vector>

enum class NodeTag : quint8 {
    None,    // no tag yet (a folder whose build was cut short keeps this)
    Folder,  // the text "folder"
    Size     // a file: the size in bytes
};

struct FileNode {
    QString text;                // file or folder name (may hold escaped bytes)
    qint64 size = 0;             // Tag value of a file node
    int parent = -1;             // -1 for a top-level node
    int row = 0;                 // index among the parent's children
    std::vector<int> children;   // ids, in the order added
    quint32 backColor = 0;       // 0xAARRGGBB, valid only when hasBackColor
    quint32 foreColor = 0;       // 0xAARRGGBB, valid only when hasForeColor
    NodeTag tag = NodeTag::None;
    bool checked = false;
    bool expanded = false;
    bool hasBackColor = false;
    bool hasForeColor = false;
    bool isLink = false;         // a symbolic link, shown as a leaf and copied as a link
    bool readError = false;      // the folder could not be (fully) listed
};

class FileTreeListener {
public:
    virtual ~FileTreeListener() = default;
    virtual void nodesAdded() {}                  // new nodes at the end of the vector
    virtual void nodeChanged(int id) { Q_UNUSED(id) }  // text, tick, tag or colour
    virtual void allChanged() {}                  // many nodes changed at once
    virtual void expandedChanged(int id) { Q_UNUSED(id) }
    virtual void selectedChanged(int id) { Q_UNUSED(id) }
    virtual void ensureVisible(int id) { Q_UNUSED(id) }
    virtual void refresh() {}                     // repaint request
};

class FileTree {
public:
    // Adds a node below parent (-1 for top level) and returns its id.
    int addNode(int parent, const QString &text);

    int count() const { return int(m_nodes.size()); }
    const FileNode &node(int id) const { return m_nodes[size_t(id)]; }
    const std::vector<int> &topLevel() const { return m_topLevel; }
    const std::vector<int> &childrenOf(int parent) const {
        return parent < 0 ? m_topLevel : m_nodes[size_t(parent)].children;
    }

    // Setters; notify = false leaves the listener to a later allChanged().
    void setChecked(int id, bool checked, bool notify = true);
    void setExpanded(int id, bool expanded, bool notify = true);
    void setFolderTag(int id);
    void setSizeTag(int id, qint64 size);
    void setLink(int id, bool isLink);
    void setReadError(int id, bool readError);
    void setBackColor(int id, quint32 color);
    void setForeColor(int id, quint32 color);

    int selected() const { return m_selected; }  // -1: none
    void setSelected(int id);

    bool isFolderNode(int id) const { return m_nodes[size_t(id)].tag == NodeTag::Folder; }
    // The Tag as text: "folder", the size in decimal, or empty.
    QString tagText(int id) const;
    // Texts from the top-level node down, joined by "/".
    QString fullPath(int id) const;

    // Expands the ancestors and asks the view to scroll the node into view.
    void ensureVisible(int id);
    void refresh();
    void notifyAllChanged();

    void setListener(FileTreeListener *listener) { m_listener = listener; }
    FileTreeListener *listener() const { return m_listener; }
    void notifyNodesAdded();

private:
    std::vector<FileNode> m_nodes;
    std::vector<int> m_topLevel;
    int m_selected = -1;
    FileTreeListener *m_listener = nullptr;
};
