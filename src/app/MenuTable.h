// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's menus as a table: each menu is one row, each entry of a
// menu one row, in the order it shows. MainWindowUi builds the menus from
// it; the window connects every command to its handler and enables it by
// its rule. A new command is one row here and its handler in the window.
#include <QKeySequence>
#include <QString>

#include <vector>

class MainWindow;
using MenuHandler = void (MainWindow::*)();

enum class MenuPlace {
    Bar,      // in the menu bar, in the order of the table
    Popup,    // opened over a view (the file tree, the version list)
    Submenu,  // inside another menu, where an entry of kind Submenu places it
};

struct MenuHead {
    const char *name;  // objectName of the menu and of its action
    QString text;      // with its access key
    MenuPlace place;
};

enum class MenuEntryKind { Command, Separator, Submenu };

// What enables an entry.
enum class Enabling {
    Always,              // whenever the window takes input
    TreeReady,           // the Dateien tab shows its tree, built, and nothing reads the project
    CompletableVersion,  // the selected version's run died and this window works on nothing (as its popup opens)
};

// Where an entry's shortcut works.
enum class ShortcutScope {
    Window,    // anywhere in the window
    FileTree,  // while the file tree has the focus
};

struct MenuEntry {
    const char *menu = "";  // the menu it is in
    MenuEntryKind kind = MenuEntryKind::Command;
    const char *name = "";  // objectName; of a Submenu entry: the menu it places, whose text it shows
    QString text{};         // with its access key
    QKeySequence shortcut{};
    Enabling enabling = Enabling::Always;
    MenuHandler handler = nullptr;  // a Command's
    ShortcutScope scope = ShortcutScope::Window;
};

struct MenuTable {
    std::vector<MenuHead> menus;
    std::vector<MenuEntry> entries;

    const MenuHead *menu(const QString &name) const
    {
        for (const MenuHead &head : menus) {
            if (QLatin1String(head.name) == name)
                return &head;
        }
        return nullptr;
    }
    // The text an entry shows: its own, or a Submenu's that of its menu.
    QString textOf(const MenuEntry &entry) const
    {
        if (entry.kind != MenuEntryKind::Submenu)
            return entry.text;
        const MenuHead *head = menu(QLatin1String(entry.name));
        return head ? head->text : QString();
    }
};
