// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/NameOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// The order of the user's file manager: German rules (Ärger beside Apfel, not
// after z), case ignored, runs of digits by value (datei2 before datei10).
// Built once per thread; a collator is not to be shared between threads.
const QCollator &nameCollator()
{
    thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::German, QLocale::Germany)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

}  // namespace

bool nameComesBefore(const QString &a, const QString &b)
{
    const int c = nameCollator().compare(a, b);
    return c != 0 ? c < 0 : a < b;
}

// One sort key per name rather than a collation per comparison: a folder of
// 100,000 entries sorts several times faster.
void sortByName(std::vector<DirEntry> &entries)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    const QCollator &collator = nameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const DirEntry &entry : entries)
        keys.push_back(collator.sortKey(entry.name));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = keys[a].compare(keys[b]);
        if (c != 0)
            return c < 0;
        return entries[a].name < entries[b].name;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(n);
    for (const size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}
