// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VersionListModel.h"

#include <QTreeView>

#include <array>

namespace {
struct Column {
    const char *header;
    int widthTwips;
};
const std::array<Column, 5> kColumns{{
    {"Version", 710},
    {"Benutzer", 1210},
    {"Kommentar", 1640},
    {"Datum", 1101},
    {"Größe", 1440},
}};
}  // namespace

// The pictures live in a static library, whose resources must be registered by hand.
static void registerIcons()
{
    Q_INIT_RESOURCE(resources);
}

QIcon versionIcon(const QString &key)
{
    // The static initializer runs once, at the first call, so the resources are registered before
    // the first icon is looked up.
    static const bool registered = (registerIcons(), true);
    Q_UNUSED(registered)
    return QIcon(QStringLiteral(":/icons/%1.png").arg(key));
}

VersionListModel::VersionListModel(VersionList &list, QObject *parent) : QAbstractTableModel(parent), m_list(list)
{
    m_list.setListener(this);
}

VersionListModel::~VersionListModel()
{
    m_list.setListener(nullptr);
}

int VersionListModel::columnWidth(int column)
{
    // The division drops the remainder: 710 twips become 47 pixels and 1101 become 73.
    return kColumns[size_t(column)].widthTwips / 15;
}

int VersionListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and the rows of a flat table have no children.
    return parent.isValid() ? 0 : m_list.count();
}

int VersionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(kColumns.size());
}

QVariant VersionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.count())
        return QVariant();
    const VersionItem &item = m_list.item(index.row());
    // Column 0 is the entry's own text, so columns 1 to 4 read subItems 0 to 3.
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? item.text : item.subItems[size_t(index.column() - 1)];
    if (role == Qt::DecorationRole && index.column() == 0)
        return versionIcon(item.iconKey);
    if (role == Qt::ToolTipRole)
        return item.tag;
    return QVariant();
}

QVariant VersionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(kColumns.size()))
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kColumns[size_t(section)].header);
    if (role == Qt::DecorationRole && section == 1)
        return versionIcon(QStringLiteral("person"));
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

void VersionListModel::listChanged()
{
    // The notification carries no detail, so everything is reset, which also drops the view's
    // current row.
    beginResetModel();
    endResetModel();
}

void VersionListModel::attachView(QTreeView *view)
{
    view->setModel(this);
    for (int c = 0; c < columnCount(); ++c)
        view->setColumnWidth(c, columnWidth(c));
    // The number column must show its icon and a three-digit number whole, the
    // date column its date; the list still scrolls sideways for the rest.
    const QFontMetrics metrics = view->fontMetrics();
    view->setColumnWidth(0, qMax(columnWidth(0), metrics.horizontalAdvance(QStringLiteral("0000")) + 30));
    view->setColumnWidth(3,
                         qMax(columnWidth(3), metrics.horizontalAdvance(QStringLiteral("88.88.8888 88:88:88")) + 12));
}
