// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionList.h"

void VersionList::add(VersionItem item)
{
    m_items.push_back(std::move(item));
    changed();
}

void VersionList::removeFirst()
{
    if (m_items.empty())
        return;
    m_items.erase(m_items.begin());
    if (m_selected == 0)
        m_selected = -1;
    else if (m_selected > 0)
        --m_selected;
    changed();
}

void VersionList::clear()
{
    m_items.clear();
    m_selected = -1;
    changed();
}

void VersionList::setSelected(int index)
{
    m_selected = (index >= 0 && index < count()) ? index : -1;
}

void VersionList::changed()
{
    if (m_listener)
        m_listener->listChanged();
}

std::vector<VersionFolder> versionFoldersOf(const VersionList &list)
{
    std::vector<VersionFolder> versions;
    versions.reserve(size_t(list.count()));
    for (int i = 0; i < list.count(); ++i)
        versions.push_back(list.item(i).folder);
    return versions;
}
