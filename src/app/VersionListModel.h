// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shows a VersionList as the five-column report of the versions tab.
#include "repository/VersionList.h"

#include <QAbstractTableModel>
#include <QIcon>

class QTreeView;

class VersionListModel : public QAbstractTableModel, public VersionListListener {
    Q_OBJECT
public:
    explicit VersionListModel(VersionList &list, QObject *parent = nullptr);
    ~VersionListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Column widths in logical pixels.
    static int columnWidth(int column);
    // Shows the list in view with the designed column widths.
    void attachView(QTreeView *view);

private:
    void listChanged() override;

    VersionList &m_list;
};

// The pictures of imgVersions: "person", "version", "versionNew".
QIcon versionIcon(const QString &key);
