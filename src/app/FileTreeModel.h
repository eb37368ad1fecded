// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shows a FileTree in a QTreeView. The tree holds the data (ticks, kinds,
// sizes, copy states); what is open, selected and scrolled to lives in the
// view alone, and this adapter drives it from the build's and the copy's
// progress. Bulk work runs with per-node signals held back and is brought up
// to date by syncView() in one step, so 100,000 nodes never cost 100,000 signals.
#include "foundation/FileTree.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>

#include <unordered_map>
#include <utility>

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
    // Brings the view up to the tree: new nodes (by one reset), changed
    // nodes, and the last node asked to be shown.
    void syncView();

    // The node the view has selected, -1 for none.
    int selectedNode() const;
    // Scrolls the node into view at the next sync (opening its parents).
    void showNode(int id);
    // While the tree is built: the folder being filled is shown open, the
    // folders done before it closed again.
    void followBuild(int fillingFolder);
    // After the build: the folders it opened close again, and the first node
    // becomes the view's current one, not selected, so that the first key in
    // the tree moves from there (End to the last row, Down to the second).
    void endBuild();
    // While the copy runs: at the next sync the node is scrolled to, with only
    // the chain of folders down to it open; folders this opened for earlier
    // nodes close again, so a run never leaves the whole tree expanded.
    void followCopy(int id);
    // After the copy: the folders opened only to follow it close again, and
    // the chain of folders down to each node that was not saved opens (for
    // the first maxChains of them, in tree order), so that the failures are
    // in sight; the first is selected and scrolled to. What the user had
    // opened stays open. Returns how many nodes were not saved.
    int showUnsaved(int maxChains = 1000);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The column's name, which a screen reader reads out (the view hides the header).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Only the user's toggle of a box (mouse or space key) raises this.
    void nodeCheckedByUser(int id);

private:
    // FileTreeListener
    void nodesAdded() override;
    void nodeChanged(int id) override;
    void allChanged() override;

    void emitAllChanged();
    void applyFollowCopy();

    FileTree &m_tree;
    QPointer<FileTreeView> m_view;
    int m_batch = 0;
    int m_nodeToShow = -1;
    bool m_pendingReset = false;
    bool m_pendingChanges = false;
    std::unordered_map<int, std::pair<int, int>> m_changedRows;  // by parent: first and last changed row
    bool m_userChecks = true;
    std::vector<int> m_openedByBuild;  // the chain the build shows open, top first
    int m_copyNode = -1;               // the node the copy asked to follow, -1 for none
    std::vector<int> m_openedByCopy;   // folders the copy opened and that are still open
};
