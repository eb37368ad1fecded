// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileTreeModel.h"

#include "foundation/FileSystem.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {
// Also used for failed nodes. Both colours are written as alpha, red, green, blue; the leading FF
// makes them opaque.
constexpr quint32 kBusyColor = 0xFFFFE0C0;  // light orange
constexpr quint32 kDoneColor = 0xFFC0FFC0;  // light green
}  // namespace

FileTreeModel::FileTreeModel(FileTree &tree, QObject *parent) : QAbstractItemModel(parent), m_tree(tree)
{
    m_tree.setListener(this);
}

FileTreeModel::~FileTreeModel()
{
    // Another listener may have been set since, and that one must stay. The tree has to outlive
    // the model, as it is still used here.
    if (m_tree.listener() == this)
        m_tree.setListener(nullptr);
}

void FileTreeModel::attachView(FileTreeView *view)
{
    m_view = view;
    view->setModel(this);
    // Lets the view measure one row for all of them, which holds only while every row is equally
    // high.
    view->setUniformRowHeights(true);
    view->setHeaderHidden(true);
}

QModelIndex FileTreeModel::indexOf(int id) const
{
    // An id outside the tree gives the invalid index, which Qt takes for the invisible root. A
    // top-level node's negative parent thus becomes the right parent index.
    if (id < 0 || id >= m_tree.count())
        return QModelIndex();
    return createIndex(m_tree.node(id).row, 0, quintptr(id));
}

int FileTreeModel::selectedNode() const
{
    return m_view ? idOf(m_view->currentIndex()) : -1;
}

void FileTreeModel::beginBatch()
{
    ++m_batch;
}

void FileTreeModel::endBatch()
{
    // Batches nest, and only the outermost end syncs: after two begins the first end lowers the
    // count to 1 and the second does the work. An end without a begin is ignored.
    if (m_batch > 0 && --m_batch == 0)
        syncView();
}

// Sends the strongest pending signal first: a reset covers all changes, a full change covers the
// collected rows. Only then are folders opened and scrolled to, since a reset afterwards would
// close them again.
void FileTreeModel::syncView()
{
    if (m_pendingReset) {
        // New nodes: one reset. It closes every folder in the view, which is
        // where a build wants them.
        m_pendingReset = false;
        m_pendingChanges = false;
        m_openedByBuild.clear();
        m_openedByCopy.clear();
        beginResetModel();
        endResetModel();
        m_changedRows.clear();
    } else if (m_pendingChanges) {
        m_pendingChanges = false;
        m_changedRows.clear();
        emitAllChanged();
    } else if (!m_changedRows.empty()) {
        // Taken out of the member before signalling, so that a change reported by a receiver goes
        // into a fresh map and not into the one being walked.
        const auto changed = std::exchange(m_changedRows, {});
        for (const auto &[parent, rows] : changed)
            Q_EMIT dataChanged(index(rows.first, 0, indexOf(parent)), index(rows.second, 0, indexOf(parent)));
    }
    applyFollowCopy();
    if (m_view) {
        // Runs after the copy was followed, so a node asked for by showNode decides the final
        // scroll position.
        if (m_nodeToShow >= 0 && m_nodeToShow < m_tree.count())
            m_view->scrollTo(indexOf(m_nodeToShow));
        m_view->viewport()->update();
    }
    m_nodeToShow = -1;
}

void FileTreeModel::showNode(int id)
{
    // Within a batch only the last node asked for is shown.
    m_nodeToShow = id;
    if (!inBatch())
        syncView();
}

// Opens the path to the folder being filled and closes what is no longer on it. Going from A/B to
// A/C closes B, leaves A open and opens C. A negative id gives an empty path: everything the build
// opened closes and nothing is scrolled.
void FileTreeModel::followBuild(int fillingFolder)
{
    // The view must know the new nodes before it can open them; a reset here also empties the list
    // of opened folders.
    syncView();
    if (!m_view)
        return;
    std::vector<int> chain;
    for (int cur = fillingFolder; cur >= 0; cur = m_tree.node(cur).parent)
        chain.insert(chain.begin(), cur);
    // Close what the build opened before and is not on the way to the folder now.
    for (auto it = m_openedByBuild.rbegin(); it != m_openedByBuild.rend(); ++it) {
        if (std::find(chain.begin(), chain.end(), *it) == chain.end())
            m_view->collapse(indexOf(*it));
    }
    for (int id : chain)
        m_view->expand(indexOf(id));
    m_openedByBuild = chain;
    if (fillingFolder >= 0)
        m_view->scrollTo(indexOf(fillingFolder));
}

void FileTreeModel::followCopy(int id)
{
    // In a batch a later call replaces an earlier one, so the view jumps once, to the newest node.
    m_copyNode = id;
    if (!inBatch())
        syncView();
}

void FileTreeModel::applyFollowCopy()
{
    const int id = m_copyNode;
    // Cleared before the checks, so that a request is handled once even if there is no view or the
    // id is invalid.
    m_copyNode = -1;
    if (!m_view || id < 0 || id >= m_tree.count())
        return;
    std::vector<int> chain;  // the folders above the node, top first
    for (int cur = m_tree.node(id).parent; cur >= 0; cur = m_tree.node(cur).parent)
        chain.push_back(cur);
    std::reverse(chain.begin(), chain.end());
    const auto onChain = [&chain](int folder) { return std::find(chain.begin(), chain.end(), folder) != chain.end(); };
    // Deepest first, so a closed folder never hides one still to be closed.
    std::vector<int> kept;
    for (auto it = m_openedByCopy.rbegin(); it != m_openedByCopy.rend(); ++it) {
        if (onChain(*it))
            kept.insert(kept.begin(), *it);
        else
            m_view->collapse(indexOf(*it));
    }
    // Only folders that were closed count as ours: what the user opened stays open.
    for (int folder : chain) {
        const QModelIndex index = indexOf(folder);
        if (!m_view->isExpanded(index)) {
            m_view->expand(index);
            kept.push_back(folder);
        }
    }
    m_openedByCopy = std::move(kept);
    m_view->scrollTo(indexOf(id));
}

// Returns the number of all unsaved nodes but opens the folders of the first maxChains only. With
// a limit of 2 and five such nodes, two paths are opened, the node with the lowest id is selected
// and the result is 5. Nodes still marked busy count as unsaved too.
int FileTreeModel::showUnsaved(int maxChains)
{
    syncView();
    if (!m_view)
        return 0;
    // Every open and close below is only recorded; the view lays itself out once.
    m_view->relayoutLater();
    // What the copy opened is closed first, so that the paths to unsaved nodes stand out; those
    // needed again are reopened below.
    for (auto it = m_openedByCopy.rbegin(); it != m_openedByCopy.rend(); ++it)
        m_view->collapse(indexOf(*it));
    m_openedByCopy.clear();
    int first = -1;
    int unsaved = 0;
    for (int id = 0; id < m_tree.count(); ++id) {
        const CopyState state = m_tree.node(id).copyState;
        if (state != CopyState::Failed && state != CopyState::Busy)
            continue;
        if (unsaved++ >= maxChains)
            continue;
        if (first < 0)
            first = id;
        // The whole chain: an open folder may lie inside one that the user closed.
        for (int cur = m_tree.node(id).parent; cur >= 0; cur = m_tree.node(cur).parent)
            m_view->expand(indexOf(cur));
    }
    if (first >= 0) {
        const QModelIndex index = indexOf(first);
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_view->scrollTo(index);
    }
    return unsaved;
}

void FileTreeModel::endBuild()
{
    syncView();
    if (m_view) {
        for (auto it = m_openedByBuild.rbegin(); it != m_openedByBuild.rend(); ++it)
            m_view->collapse(indexOf(*it));
        if (!m_view->currentIndex().isValid() && rowCount() > 0)
            m_view->selectionModel()->setCurrentIndex(index(0, 0), QItemSelectionModel::NoUpdate);
    }
    m_openedByBuild.clear();
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const int id = m_tree.childAt(idOf(parent), row);
    if (id < 0)
        return QModelIndex();
    return createIndex(row, 0, quintptr(id));
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    const int id = idOf(child);
    if (id < 0)
        return QModelIndex();
    return indexOf(m_tree.node(id).parent);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    // Qt's tree models have children under column 0 only.
    if (parent.column() > 0)
        return 0;
    return m_tree.childCount(idOf(parent));
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    const int id = idOf(index);
    if (id < 0)
        return QVariant();
    const FileNode &n = m_tree.node(id);
    switch (role) {
    case Qt::DisplayRole: return displayText(m_tree.name(id));
    case Qt::CheckStateRole: return n.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
        switch (n.copyState) {
        case CopyState::None: return QVariant();
        case CopyState::Done: return QColor::fromRgba(kDoneColor);
        case CopyState::Busy:
        case CopyState::Failed: return QColor::fromRgba(kBusyColor);
        }
        return QVariant();
    case Qt::ForegroundRole: return n.copyState == CopyState::None ? QVariant() : QVariant(QColor(Qt::black));
    case Qt::AccessibleDescriptionRole:
        switch (n.copyState) {
        case CopyState::None: return QVariant();
        case CopyState::Busy: return tr("wird kopiert");
        case CopyState::Done: return tr("gesichert");
        case CopyState::Failed: return tr("nicht gesichert");
        }
        return QVariant();
    case Qt::DecorationRole: {
        // Looked up once: a style icon is decoded anew at every request.
        static const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        static const QIcon link = QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
        static const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        static const QIcon file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        if (n.readError || n.special || !m_tree.unstorableReason(id).isEmpty())
            return warning;
        if (n.link != LinkKind::None)
            return link;
        return n.tag == NodeTag::Folder ? folder : file;
    }
    case Qt::ToolTipRole:
        if (QString unstorable = m_tree.unstorableReason(id); !unstorable.isEmpty())
            return unstorable;
        if (n.readError)
            return tr("Dieser Ordner konnte nicht vollständig gelesen werden.");
        if (n.special)
            return tr("Keine gewöhnliche Datei (FIFO, Socket oder Gerät): Sie enthält keine Daten, die eine Version "
                      "aufnehmen kann, und wird nicht gesichert.");
        if (n.leftOut)
            return tr("Hier liegt der Revision-root. Der Ordner wird nicht gesichert, damit keine Version das "
                      "Repository enthält.");
        if (n.linksOutside)
            return tr("Die Verknüpfung zeigt aus dem Projekt hinaus: %1 (wird als Datei gesichert)")
                .arg(displayText(m_tree.outsideTarget(id)));
        switch (n.link) {
        case LinkKind::None: return QVariant();
        case LinkKind::ToFile: return tr("Verknüpfung auf eine Datei (wird als Datei gesichert)");
        case LinkKind::ToFolder: return tr("Verknüpfung auf einen Ordner (wird als Verknüpfung gesichert)");
        case LinkKind::Dangling: return tr("Die Verknüpfung zeigt ins Leere (wird als Verknüpfung gesichert)");
        }
        return QVariant();
    default: return QVariant();
    }
}

bool FileTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int id = idOf(index);
    // Repeats the conditions of flags(), so a call that does not look at the flags cannot change a
    // locked or left-out node either.
    if (id < 0 || role != Qt::CheckStateRole || !m_userChecks || m_tree.node(id).leftOut)
        return false;
    // Only the view calls this, for a user's click or space key.
    const bool checked = Qt::CheckState(value.toInt()) == Qt::Checked;
    m_tree.setChecked(id, checked, false);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    // Sent from here alone, so its receivers can tell a user's choice from checks set by the
    // program.
    Q_EMIT nodeCheckedByUser(id);
    return true;
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return tr("Dateien");
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    const int id = idOf(index);
    if (id < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const FileNode &n = m_tree.node(id);
    if (m_userChecks && !n.leftOut)
        f |= Qt::ItemIsUserCheckable;
    // A folder is tagged only once it is filled; until then it must stay expandable.
    if (n.tag == NodeTag::Size || n.link != LinkKind::None || n.leftOut)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

void FileTreeModel::nodesAdded()
{
    // Nodes are only ever added during a batched build.
    m_pendingReset = true;
    if (!inBatch())
        syncView();
}

void FileTreeModel::nodeChanged(int id)
{
    if (inBatch()) {
        // Kept by folder, so that a repaint during a copy signals the rows
        // that changed, not every folder of the tree.
        const int row = m_tree.node(id).row;
        // One span of rows per folder: changes in rows 7, 3 and 5 end as the single span 3 to 7.
        // Unchanged rows in between are repainted too, which costs little.
        auto [it, added] = m_changedRows.try_emplace(m_tree.node(id).parent, row, row);
        if (!added) {
            it->second.first = std::min(it->second.first, row);
            it->second.second = std::max(it->second.second, row);
        }
        return;
    }
    const QModelIndex i = indexOf(id);
    Q_EMIT dataChanged(i, i);
}

void FileTreeModel::allChanged()
{
    // The flag is enough, as syncView then signals every row and drops the collected spans.
    if (inBatch())
        m_pendingChanges = true;
    else
        emitAllChanged();
}

void FileTreeModel::emitAllChanged()
{
    // One signal per run of siblings: views and the accessibility layer learn
    // of every changed node without a reset that would close the folders.
    auto emitRange = [this](int parent) {
        if (const int rows = m_tree.childCount(parent); rows > 0)
            Q_EMIT dataChanged(index(0, 0, indexOf(parent)), index(rows - 1, 0, indexOf(parent)));
    };
    // The id -1 stands for the top level, which the loop over the nodes does not reach.
    emitRange(-1);
    for (int id = 0; id < m_tree.count(); ++id)
        emitRange(id);
}
