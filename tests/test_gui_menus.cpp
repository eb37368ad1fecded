// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus come from one table: every row of it is whole (a
// command has its handler, no two entries of a menu share an access key),
// the window shows each row as the table says, and each row's enabling rule
// holds. A row added to the table is checked by each of these at once.
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/menuChecks.h"

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

// A project with one file and no versions.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString project;

    Setup()
    {
        settings.write("pathSourceRoot", root.createDir("Projekte"));
        settings.write("pathRevisionRoot", root.createDir("Revisionen"));
        project = root.createDir("Projekte/my_tool");
        root.createFile("Projekte/my_tool/a.txt", "alpha");
    }
};

void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
}

// The table's entries of one menu, in their order.
std::vector<const MenuEntry *> entriesOf(const MenuTable &table, const char *menu)
{
    std::vector<const MenuEntry *> found;
    for (const MenuEntry &entry : table.entries) {
        if (qstrcmp(entry.menu, menu) == 0)
            found.push_back(&entry);
    }
    return found;
}

}  // namespace

class MenuTableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRowIsWhole();
    void faultyRowsAreFound();
    void windowShowsEachRow();
    void eachRowIsEnabledByItsRule();
};

void MenuTableTest::everyRowIsWhole()
{
    const QStringList faults = menuTableFaults(MainWindow::menuTable());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The check itself, on small tables with one fault each (and one without).
void MenuTableTest::faultyRowsAreFound()
{
    const MenuHandler handler = &MainWindow::startRevision;
    const std::vector<MenuHead> menus{{"mnuA", QStringLiteral("&Alpha"), MenuPlace::Bar},
                                      {"mnuB", QStringLiteral("&Beta"), MenuPlace::Bar},
                                      {"mnuSub", QStringLiteral("&Unter"), MenuPlace::Submenu}};
    const MenuEntry open{.menu = "mnuA", .name = "mnuAOpen", .text = QStringLiteral("Ö&ffnen"), .handler = handler};
    const MenuEntry sub{.menu = "mnuA", .kind = MenuEntryKind::Submenu, .name = "mnuSub"};
    const auto command = [&](const char *menu, const char *name, const char *text, MenuHandler h) {
        return MenuEntry{.menu = menu, .name = name, .text = QString::fromUtf8(text), .handler = h};
    };
    struct Case {
        const char *what;
        std::vector<MenuHead> menus;
        std::vector<MenuEntry> entries;
        QString fault;  // a part of the one fault found ("": none)
    };
    const std::vector<Case> cases{
        {"whole", menus, {open, sub, command("mnuB", "mnuBOpen", "Ö&ffnen", handler)}, QString()},
        {"a literal ampersand is no key", menus, {open, sub, command("mnuA", "mnuAAnd", "F && G", handler)}, QString()},
        {"no handler",
         menus,
         {open, sub, command("mnuA", "mnuAClose", "&Schliessen", nullptr)},
         QStringLiteral("mnuAClose: a command without a handler")},
        {"one key twice in a menu",
         menus,
         {open, sub, command("mnuA", "mnuAFind", "&finden", handler)},
         QStringLiteral("mnuA: mnuAOpen and mnuAFind share the access key f")},
        {"the submenu's key among its menu's",
         menus,
         {open, sub, command("mnuA", "mnuARename", "&Umbenennen", handler)},
         QStringLiteral("mnuA: mnuSub and mnuARename share the access key u")},
        {"one key twice in the bar",
         {menus[0], menus[1], menus[2], {"mnuC", QStringLiteral("&Bild"), MenuPlace::Bar}},
         {open, sub},
         QStringLiteral("the menu bar: mnuB and mnuC share the access key b")},
        {"an unknown menu",
         menus,
         {open, sub, command("mnuX", "mnuXOpen", "Ö&ffnen", handler)},
         QStringLiteral("mnuXOpen: in the menu mnuX, which the table does not have")},
        {"one name twice",
         menus,
         {open, sub, command("mnuB", "mnuAOpen", "&Neu", handler)},
         QStringLiteral("mnuAOpen: two rows of this objectName")},
        {"a submenu never placed", menus, {open}, QStringLiteral("mnuSub: a submenu placed 0 times, not once")},
    };
    for (const Case &c : cases) {
        const QStringList faults = menuTableFaults(MenuTable{c.menus, c.entries});
        if (c.fault.isEmpty()) {
            QVERIFY2(faults.isEmpty(),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), faults.join(u'\n'))));
        } else {
            QVERIFY2(faults == QStringList{c.fault},
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), faults.join(u'\n'))));
        }
    }
}

// Each menu holds the table's rows in their order, with their texts,
// shortcuts and names; the bar holds its menus in the table's order; a
// shortcut of the file tree works there only.
void MenuTableTest::windowShowsEachRow()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    const MenuTable &table = MainWindow::menuTable();
    QStringList bar, barExpected;
    for (const QAction *a : w.menuBar()->actions())
        bar << a->objectName();
    for (const MenuHead &head : table.menus) {
        QMenu *menu = child<QMenu>(w, head.name);
        QVERIFY2(menu, head.name);
        QCOMPARE(menu->title(), head.text);
        if (head.place == MenuPlace::Bar)
            barExpected << QLatin1String(head.name);
        const QList<QAction *> shown = menu->actions();
        const std::vector<const MenuEntry *> rows = entriesOf(table, head.name);
        QCOMPARE(std::size_t(shown.size()), rows.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const MenuEntry &row = *rows[std::size_t(i)];
            const QAction *a = shown[i];
            QCOMPARE(a->objectName(), QLatin1String(row.name));
            QCOMPARE(a->isSeparator(), row.kind == MenuEntryKind::Separator);
            QCOMPARE(a->menu() != nullptr, row.kind == MenuEntryKind::Submenu);
            if (row.kind != MenuEntryKind::Command)
                continue;
            // The version state's text names the selected version; none is selected here.
            QCOMPARE(a->text(), row.text);
            QCOMPARE(a->shortcut(), row.shortcut);
            const bool onTree = row.scope == ShortcutScope::FileTree;
            QCOMPARE(a->shortcutContext(), onTree ? Qt::WidgetShortcut : Qt::WindowShortcut);
            QCOMPARE(child<QTreeView>(w, "trvFiles")->actions().contains(const_cast<QAction *>(a)), onTree);
        }
    }
    QCOMPARE(bar, barExpected);
    w.endApplication(true);
}

// Before the tree is built and on another tab, the entries that work on the
// tree are disabled; on the Dateien tab with its tree they are enabled; the
// others are enabled throughout. (An entry for a completable version is
// set only as its popup opens, by the version selected then.)
void MenuTableTest::eachRowIsEnabledByItsRule()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    const auto check = [&](bool treeReady, const char *when) {
        for (const MenuEntry &row : MainWindow::menuTable().entries) {
            QAction *a = nullptr;
            if (row.kind == MenuEntryKind::Command)
                a = child<QAction>(w, row.name);
            else if (row.kind == MenuEntryKind::Submenu)
                a = child<QMenu>(w, row.name)->menuAction();
            if (!a || row.enabling == Enabling::CompletableVersion)
                continue;
            const bool expected = row.enabling == Enabling::Always || treeReady;
            QVERIFY2(a->isEnabled() == expected,
                     qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(row.name), QLatin1String(when))));
        }
    };
    check(false, "before the tree");
    auto *tabs = child<QTabWidget>(w, "tabMain");
    tabs->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    check(true, "with the tree shown");
    tabs->setCurrentIndex(2);
    check(false, "on the Versionen tab");
    w.endApplication(true);
}

QTEST_MAIN(MenuTableTest)
#include "test_gui_menus.moc"
