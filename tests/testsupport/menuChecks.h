// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is wrong with a table of menus (app/MenuTable.h), looked at row by
// row, so that a row added later is checked as the first ones were.
#include "app/MenuTable.h"
#include "testsupport/windowChecks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// One text per fault: a command without a handler or without a text; two
// entries of one menu, or two menus of the bar, on one access key (the key
// then only moves between them); an entry in a menu the table does not
// have; a Submenu entry for a menu that is no submenu, or a submenu no entry
// places; two rows of one objectName (the window and its tests find an
// entry by it).
inline QStringList menuTableFaults(const MenuTable &table)
{
    QStringList faults;
    QHash<QString, QHash<QChar, QString>> keyOwners;  // by group: a menu's entries, or the bar's menus
    const auto claim = [&](const QString &group, const QString &text, const QString &name) {
        const QChar key = windowcheck::accessKeyOf(text);
        if (key.isNull())
            return;
        QHash<QChar, QString> &owners = keyOwners[group];
        if (owners.contains(key))
            faults << QStringLiteral("%1: %2 and %3 share the access key %4").arg(group, owners[key], name, key);
        else
            owners.insert(key, name);
    };
    QSet<QString> names;
    const auto nameOnce = [&](const QString &name) {
        if (name.isEmpty())
            faults << QStringLiteral("a row without an objectName");
        else if (names.contains(name))
            faults << QStringLiteral("%1: two rows of this objectName").arg(name);
        names.insert(name);
    };
    for (const MenuHead &head : table.menus) {
        const QString name = QLatin1String(head.name);
        nameOnce(name);
        if (head.place == MenuPlace::Bar)
            claim(QStringLiteral("the menu bar"), head.text, name);
        if (head.place != MenuPlace::Submenu)
            continue;
        int placed = 0;
        for (const MenuEntry &entry : table.entries)
            placed += entry.kind == MenuEntryKind::Submenu && name == QLatin1String(entry.name);
        if (placed != 1)
            faults << QStringLiteral("%1: a submenu placed %2 times, not once").arg(name).arg(placed);
    }
    for (const MenuEntry &entry : table.entries) {
        const QString menu = QLatin1String(entry.menu);
        const QString name = QLatin1String(entry.name);
        if (!table.menu(menu))
            faults << QStringLiteral("%1: in the menu %2, which the table does not have").arg(name, menu);
        switch (entry.kind) {
        case MenuEntryKind::Command:
            nameOnce(name);
            if (!entry.handler)
                faults << QStringLiteral("%1: a command without a handler").arg(name);
            if (entry.text.isEmpty())
                faults << QStringLiteral("%1: a command without a text").arg(name);
            break;
        case MenuEntryKind::Separator: nameOnce(name); break;
        case MenuEntryKind::Submenu: {
            const MenuHead *head = table.menu(name);
            if (!head || head->place != MenuPlace::Submenu)
                faults << QStringLiteral("%1: placed as a submenu, but the table has no such submenu").arg(name);
            break;
        }
        }
        claim(menu, table.textOf(entry), name);
    }
    return faults;
}
