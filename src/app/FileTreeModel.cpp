#include "app/FileTreeModel.h"

#include "foundation/FileSystem.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

namespace {
// More expand changes than this at once are cheaper as one reset.
constexpr size_t kDirectExpandLimit = 64;
}  // namespace

FileTreeModel::FileTreeModel(FileTree &tree, QObject *parent) : QAbstractItemModel(parent), m_tree(tree)
{
    m_tree.setListener(this);
}

FileTreeModel::~FileTreeModel()
{
    if (m_tree.listener() == this)
        m_tree.setListener(nullptr);
}

void FileTreeModel::attachView(FileTreeView *view)
{
    m_view = view;
    view->setModel(this);
    view->setUniformRowHeights(true);
    view->setHeaderHidden(true);
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_syncingView)
            m_tree.setExpanded(idOf(index), true, false);
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_syncingView)
            m_tree.setExpanded(idOf(index), false, false);
    });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (!m_syncingView)
            m_tree.setSelected(idOf(current));
    });
}

QModelIndex FileTreeModel::indexOf(int id) const
{
    if (id < 0 || id >= m_tree.count())
        return QModelIndex();
    return createIndex(m_tree.node(id).row, 0, quintptr(id));
}

void FileTreeModel::beginBatch()
{
    ++m_batch;
}

void FileTreeModel::endBatch()
{
    if (m_batch > 0 && --m_batch == 0)
        syncView();
}

void FileTreeModel::syncView()
{
    m_syncingView = true;
    if (m_pendingReset) {
        // New nodes: one reset, then every expanded folder again. Right after
        // a reset the view only stores expanded indexes and lays them out once.
        m_pendingReset = false;
        m_pendingExpanded.clear();
        beginResetModel();
        endResetModel();
        if (m_view) {
            for (int id = 0; id < m_tree.count(); ++id) {
                if (m_tree.node(id).expanded && !m_tree.node(id).children.empty())
                    m_view->expand(indexOf(id));
            }
            const int sel = m_tree.selected();
            if (sel >= 0)
                m_view->selectionModel()->setCurrentIndex(indexOf(sel), QItemSelectionModel::ClearAndSelect);
        }
    } else if (!m_pendingExpanded.empty()) {
        std::vector<int> ids;
        ids.swap(m_pendingExpanded);
        applyExpanded(ids);
    }
    if (m_view) {
        // Scrolling to a node opens its parents in the view, so only a node
        // that the tree shows open is scrolled to, and only once.
        if (m_lastVisible >= 0 && m_lastVisible < m_tree.count() && ancestorsExpanded(m_lastVisible))
            m_view->scrollTo(indexOf(m_lastVisible));
        m_lastVisible = -1;
        m_view->viewport()->update();
    }
    m_syncingView = false;
}

bool FileTreeModel::ancestorsExpanded(int id) const
{
    for (int cur = m_tree.node(id).parent; cur >= 0; cur = m_tree.node(cur).parent)
        if (!m_tree.node(cur).expanded)
            return false;
    return true;
}

void FileTreeModel::applyExpanded(const std::vector<int> &ids)
{
    if (!m_view)
        return;
    const bool wasSyncing = m_syncingView;
    m_syncingView = true;
    if (ids.size() > kDirectExpandLimit)
        m_view->relayoutLater();
    for (int id : ids)
        m_view->setExpanded(indexOf(id), m_tree.node(id).expanded);
    m_syncingView = wasSyncing;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const std::vector<int> &children = m_tree.childrenOf(idOf(parent));
    if (size_t(row) >= children.size())
        return QModelIndex();
    return createIndex(row, 0, quintptr(children[size_t(row)]));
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
    if (parent.column() > 0)
        return 0;
    return int(m_tree.childrenOf(idOf(parent)).size());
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
    case Qt::DisplayRole: return displayText(n.text);
    case Qt::CheckStateRole: return n.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: return n.hasBackColor ? QVariant(QColor::fromRgba(n.backColor)) : QVariant();
    case Qt::ForegroundRole: return n.hasForeColor ? QVariant(QColor::fromRgba(n.foreColor)) : QVariant();
    case Qt::DecorationRole: {
        // Looked up once: a style icon is decoded anew at every request.
        static const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        static const QIcon link = QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
        static const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        static const QIcon file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        if (n.readError)
            return warning;
        if (n.isLink)
            return link;
        return n.tag == NodeTag::Folder ? folder : file;
    }
    case Qt::ToolTipRole:
        if (n.readError)
            return tr("Dieser Ordner konnte nicht vollständig gelesen werden.");
        if (n.isLink)
            return tr("Verknüpfung (wird als Verknüpfung gesichert)");
        return QVariant();
    default: return QVariant();
    }
}

bool FileTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int id = idOf(index);
    if (id < 0 || role != Qt::CheckStateRole || !m_userChecks)
        return false;
    // Only the view calls this, for a user's click or space key.
    const bool checked = Qt::CheckState(value.toInt()) == Qt::Checked;
    m_tree.setChecked(id, checked, false);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT nodeCheckedByUser(id);
    return true;
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    const int id = idOf(index);
    if (id < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_userChecks)
        f |= Qt::ItemIsUserCheckable;
    // A folder is tagged only once it is filled; until then it must stay expandable.
    const FileNode &n = m_tree.node(id);
    if (n.tag == NodeTag::Size || n.isLink)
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
    if (inBatch())
        return;
    const QModelIndex i = indexOf(id);
    Q_EMIT dataChanged(i, i);
}

void FileTreeModel::allChanged()
{
    if (inBatch())
        return;
    if (m_view)
        m_view->viewport()->update();
}

void FileTreeModel::expandedChanged(int id)
{
    m_pendingExpanded.push_back(id);
    if (inBatch())
        return;
    if (!m_flushPending) {
        m_flushPending = true;
        QTimer::singleShot(0, this, [this] { flushExpanded(); });
    }
}

void FileTreeModel::flushExpanded()
{
    m_flushPending = false;
    if (inBatch() || m_pendingExpanded.empty())
        return;
    std::vector<int> ids;
    ids.swap(m_pendingExpanded);
    applyExpanded(ids);
}

void FileTreeModel::selectedChanged(int id)
{
    if (inBatch() || !m_view)
        return;
    m_syncingView = true;
    if (id >= 0)
        m_view->selectionModel()->setCurrentIndex(indexOf(id), QItemSelectionModel::ClearAndSelect);
    else
        m_view->selectionModel()->clear();
    m_syncingView = false;
}

void FileTreeModel::ensureVisible(int id)
{
    m_lastVisible = id;
    if (inBatch() || !m_view)
        return;
    flushExpanded();
    m_view->scrollTo(indexOf(id));
    m_lastVisible = -1;
}

void FileTreeModel::refresh()
{
    if (inBatch())
        return;
    if (m_view)
        m_view->viewport()->update();
}
