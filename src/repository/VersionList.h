// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The version list without any widget; entry 0 is the list's "item 1".
#include "repository/VersionRecord.h"

#include <QString>

#include <array>
#include <vector>

// One row: the version as its record tells it, and the texts the list shows.
struct VersionItem {
    QString text;                     // version number as written in the folder name
    QString iconKey;                  // "version", "versionNew" or "versionIncomplete"
    std::array<QString, 4> subItems;  // user, comment, date, size
    QString tag;                      // full path of the version folder
    bool incomplete = false;          // folder.incomplete(): the run that made it did not save every item
    bool live = false;                // folder.live(): its run (or a completion) is going on
    VersionFolder folder;
};

class VersionListListener {
public:
    virtual ~VersionListListener() = default;
    virtual void listChanged() {}
};

class VersionList {
public:
    void add(VersionItem item);
    int count() const { return int(m_items.size()); }
    const VersionItem &item(int index) const { return m_items[size_t(index)]; }
    void removeFirst();
    void clear();
    int selected() const { return m_selected; }  // -1: none
    void setSelected(int index);
    void setListener(VersionListListener *listener) { m_listener = listener; }

private:
    void changed();
    std::vector<VersionItem> m_items;
    int m_selected = -1;
    VersionListListener *m_listener = nullptr;
};

// The versions of a list as it shows them, newest first.
std::vector<VersionFolder> versionFoldersOf(const VersionList &list);
