#pragma once
// Shows a FileTree in a QTreeView. The tree holds all state; this adapter
// only translates. Bulk work (the build, the copy run) runs with the view
// detached from per-node signals and is brought up to date by syncView()
// in one model reset, so 100,000 nodes never cost 100,000 signals.
#include "foundation/FileTree.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <QTreeView>

// The tree's view; it can be told to lay itself out anew later, so that many
// expand changes are stored first and laid out once.
class FileTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    void relayoutLater() { scheduleDelayedItemsLayout(); }
};

class FileTreeModel : public QAbstractItemModel, public FileTreeListener {
    Q_OBJECT
public:
    explicit FileTreeModel(FileTree &tree, QObject *parent = nullptr);
    ~FileTreeModel() override;

    void attachView(FileTreeView *view);
    FileTree &tree() { return m_tree; }

    QModelIndex indexOf(int id) const;
    static int idOf(const QModelIndex &index) { return index.isValid() ? int(index.internalId()) : -1; }

    // Whether the user can toggle the boxes (not while the tree is built or copied).
    void setUserChecks(bool enabled) { m_userChecks = enabled; }

    // While batched, node signals are only recorded; syncView() shows them.
    void beginBatch();
    void endBatch();
    bool inBatch() const { return m_batch > 0; }
    // Brings the view up to the tree: new nodes (by one reset), expanded
    // folders, colours, selection, and the last node asked to be visible.
    void syncView();

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Only the user's toggle of a box (mouse or space key) raises this.
    void nodeCheckedByUser(int id);

private:
    // FileTreeListener
    void nodesAdded() override;
    void nodeChanged(int id) override;
    void allChanged() override;
    void expandedChanged(int id) override;
    void selectedChanged(int id) override;
    void ensureVisible(int id) override;
    void refresh() override;

    void flushExpanded();
    void applyExpanded(const std::vector<int> &ids);
    bool ancestorsExpanded(int id) const;

    FileTree &m_tree;
    QPointer<FileTreeView> m_view;
    int m_batch = 0;
    int m_lastVisible = -1;
    bool m_syncingView = false;  // view signals caused by our own sync are not user actions
    bool m_flushPending = false;
    std::vector<int> m_pendingExpanded;
    bool m_pendingReset = false;
    bool m_userChecks = true;
};
