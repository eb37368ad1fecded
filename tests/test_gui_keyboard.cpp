// SPDX-License-Identifier: GPL-3.0-or-later
// The main window by keyboard alone: the Tab order of each page, the popups
// by the context-menu key and Shift+F10 with "Eigenschaften" run from them,
// Esc in the properties dialogs, Enter on a file and a version, and the
// focus after a tab's access key, and access keys that no two controls of a
// menu or a window share.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/dialogTour.h"
#include "testsupport/guiSupport.h"
#include "testsupport/windowChecks.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A project with a folder and two files, and one version of it.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString project, version;

    Setup()
    {
        const QString sourceRoot = root.createDir("Projekte");
        const QString revisionRoot = root.createDir("Revisionen");
        project = root.createDir("Projekte/my_tool");
        root.createFile("Projekte/my_tool/docs/a.txt", "alpha");
        root.createFile("Projekte/my_tool/b.txt", "beta");
        version = root.createDir("Revisionen/my_tool/001_anna");
        root.createFile("Revisionen/my_tool/001_anna/b.txt", "beta");
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
        settings.write("excludeFolder", "0");
    }
};

// Shows the window and returns once it is active and has emitted activated() at least once. The
// checks in here return only from this helper: after a failure the calling test still runs on to
// its next line.
void showActive(MainWindow &w)
{
    // The spy is connected before show(), so an activated() emitted while the window is being
    // shown is counted too.
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY(activated.count() >= 1);
}

// Gives the focus as an object name, so a failed comparison prints the control's name. Without any
// focus it returns "(none)" instead of dereferencing a null pointer.
QString focusName(MainWindow &w)
{
    QWidget *f = QApplication::focusWidget();
    if (!f)
        return QStringLiteral("(none)");
    // What takes the focus is the tab widget's inner tab bar, not the widget named tabMain. It is
    // mapped to that name so the expected lists can use it.
    if (f == child<QTabWidget>(w, "tabMain")->tabBar())
        return QStringLiteral("tabMain");
    return f->objectName();
}

// Once a modal dialog is up (it blocks the caller in exec()), notes its name
// and title and sends it Esc.
struct EscapeWhenModal {
    QString name, title;
    // Stays false both when no dialog ever came up and when Esc left the dialog open.
    bool closed = false;
    QTimer timer;
    EscapeWhenModal()
    {
        timer.setInterval(20);
        // exec() runs an event loop of its own, so the timer keeps firing while the code that
        // opened the dialog is blocked. The callback uses this object's fields. As the timer is a
        // member, it ends together with them.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopping first limits this to one dialog: a later tick can neither overwrite the
            // noted name nor send Esc to another window.
            timer.stop();
            name = modal->objectName();
            title = modal->windowTitle();
            QTest::keyClick(modal, Qt::Key_Escape);
            // keyClick() delivers the key before it returns, so this tells whether Esc itself
            // closed the dialog.
            closed = !modal->isVisible();
        });
        timer.start();
    }
};

// Searches the file tree for a path relative to the project, such as "docs/a.txt", and makes that
// node current by turning its id into a model index. The tree must already be built, so the
// callers wait with waitUntilIdle() after switching to tab 1. If nothing matches, QFAIL marks the
// test as failed but returns only from here.
void selectNode(MainWindow &w, const QString &fullPath)
{
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    for (int id = 0; id < w.fileTree().count(); ++id) {
        if (w.fileTree().fullPath(id) == fullPath) {
            view->setCurrentIndex(model->indexOf(id));
            return;
        }
    }
    QFAIL(qPrintable("no node " + fullPath));
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabOrderFollowsTheScreen();
    void popupKeysOpenAtTheItem_data();
    void popupKeysOpenAtTheItem();
    void enterOpensFileAndVersion_data();
    void enterOpensFileAndVersion();
    void accessKeyFocusesThePage_data();
    void accessKeyFocusesThePage();
    void firstKeyInTheReadTree_data();
    void firstKeyInTheReadTree();
    void enterInTheReadTreeStartsTheRun();
    void repositoryCommandsBeforeTheTreeIsRead_data();
    void repositoryCommandsBeforeTheTreeIsRead();
    void keyboardFocusAppendsToTheComment_data();
    void keyboardFocusAppendsToTheComment();
    void accessKeysDifferWithinEachMenuAndWindow();
};

// Puts the focus on the tab bar of each page and presses Tab once per expected entry. As each list
// ends with tabMain, the walk must come full circle: page 0 has five fields and three shared
// stops, so the eighth Tab is back on the tab bar.
void KeyboardTest::tabOrderFollowsTheScreen()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    auto *tabs = child<QTabWidget>(w, "tabMain");
    const QStringList buttons{QStringLiteral("cmdStart"), QStringLiteral("cmdCancel"), QStringLiteral("tabMain")};
    // Tab 1 last: its build locks the options of tab 3.
    const QList<std::pair<int, QStringList>> pages{
        {0, QStringList{"txtPathSource", "txtPathRevision", "txtUser", "txtNextVersion", "txtComment"} + buttons},
        {2, QStringList{"lstVersions"} + buttons},
        {3, QStringList{"txtPathSourceRoot", "txtPathRevisionRoot", "chkExcludeFolder", "chkCloneUnchanged"} + buttons},
        {1, QStringList{"trvFiles"} + buttons},
    };
    for (const auto &[page, expected] : pages) {
        tabs->setCurrentIndex(page);
        // Switching to the file page starts a build that locks controls, and a locked control
        // would drop out of the Tab order.
        QVERIFY(waitUntilIdle(w));
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusName(w), QStringLiteral("tabMain"));
        QStringList walked;
        for (int i = 0; i < expected.size(); ++i) {
            // The key goes to whichever widget has the focus now, so the receiver is asked for
            // anew at each step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << focusName(w);
        }
        QCOMPARE(walked, expected);
        // Shift+Tab walks back the same way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // The walk ended on the last entry, tabMain, so one step back is the entry before it. With
        // the four entries of page 2 that is index 2, cmdCancel.
        QCOMPARE(focusName(w), expected.at(expected.size() - 2));
    }
    w.endApplication(true);
}

void KeyboardTest::popupKeysOpenAtTheItem_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("node");  // the tree node to select; empty on the version list
    // Key and modifiers travel as plain int and are cast back to their Qt types where the key is
    // sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("dialog");  // what "&Eigenschaften" opens, or empty when the popup has none

    QTest::newRow("file, menu key") << 1 << "b.txt" << int(Qt::Key_Menu) << 0 << "mnuFile"
                                    << "frmFileDetails";
    QTest::newRow("file, Shift+F10") << 1 << "docs/a.txt" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "mnuFile"
                                     << "frmFileDetails";
    // The empty dialog name makes the test close this popup with Esc instead of choosing an entry
    // from it.
    QTest::newRow("folder, menu key") << 1 << "docs" << int(Qt::Key_Menu) << 0 << "mnuFolder"
                                      << "";
    QTest::newRow("version, menu key") << 2 << "" << int(Qt::Key_Menu) << 0 << "mnuVersion"
                                       << "frmFolderDetails";
    QTest::newRow("version, Shift+F10") << 2 << "" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "mnuVersion"
                                        << "frmFolderDetails";
}

// Selects a node or a version, opens its popup by key, checks where it appears, and then either
// runs "Eigenschaften" from it or closes it.
void KeyboardTest::popupKeysOpenAtTheItem()
{
    QFETCH(int, tab);
    QFETCH(QString, node);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, popup);
    QFETCH(QString, dialog);

    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(tab);
    QVERIFY(waitUntilIdle(w));
    // Tab 1 means the file tree; any other value takes the version list, where Setup provides a
    // single version, so row 0 is the one to select.
    QTreeView *view = child<QTreeView>(w, tab == 1 ? "trvFiles" : "lstVersions");
    if (tab == 1)
        selectNode(w, node);
    else
        view->setCurrentIndex(view->model()->index(0, 0));
    view->setFocus();
    // visualRect() is in viewport coordinates, so the viewport does the mapping; the view itself
    // would be off by its header and frame. For an item at 100,200 that is 18 high, the check
    // further down accepts a popup with x from 84 to 116 and y from 200 to 218.
    const QRect item = view->visualRect(view->currentIndex());
    const QPoint itemTopLeft = view->viewport()->mapToGlobal(item.topLeft());

    // The next lines need the popup still open, so it has to be shown without blocking; a popup
    // run by exec() would hold this call until it closed.
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto *menu = child<QMenu>(w, qPrintable(popup));
    QTRY_VERIFY(menu->isVisible());
    // At the item: just below its top-left corner, not at the mouse pointer.
    QVERIFY2(qAbs(menu->pos().x() - itemTopLeft.x()) <= 16 && menu->pos().y() >= itemTopLeft.y()
                 && menu->pos().y() <= itemTopLeft.y() + item.height(),
             qPrintable(QStringLiteral("popup at %1,%2, item at %3,%4")
                            .arg(menu->pos().x())
                            .arg(menu->pos().y())
                            .arg(itemTopLeft.x())
                            .arg(itemTopLeft.y())));
    if (dialog.isEmpty()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    } else {
        // Must exist before the key is sent: the click on the entry blocks while the dialog is
        // open, and only this timer can close it from inside the dialog's event loop.
        EscapeWhenModal esc;
        QTest::keyClick(menu, Qt::Key_E);  // "&Eigenschaften"; returns once the dialog has closed
        QCOMPARE(esc.name, dialog);
        QVERIFY(esc.title.startsWith(QStringLiteral("Eigenschaften von  ")));
        QVERIFY2(esc.closed, "Esc did not close the properties dialog");
        // Catches a second modal window left open behind the one that was closed.
        QVERIFY(!QApplication::activeModalWidget());
    }
    // Neither the popup nor the dialog may have raised a message box on the way.
    QCOMPARE(messages.records.size(), 0);
    w.endApplication(true);
}

void KeyboardTest::enterOpensFileAndVersion_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("node");
    // %1 stands for the project folder and %2 for the version folder. Both are temporary paths
    // known only once Setup exists, so the test fills them in.
    QTest::addColumn<QString>("message");  // the box of the failing open; empty: Enter pressed "Revisionieren"

    QTest::newRow("file") << 1 << "docs/a.txt"
                          << "Die Datei „%1/docs/a.txt“ konnte nicht geöffnet werden";
    QTest::newRow("version") << 2 << ""
                             << "Der Versions-Ordner „%2“ konnte nicht geöffnet werden";
    QTest::newRow("folder") << 1 << "docs"
                            << "";
}

// Presses Enter on the current row and tells the two outcomes apart by the start button: a file or
// version is opened and leaves the button alone, while on a folder Enter arrives as one click on
// cmdStart.
void KeyboardTest::enterOpensFileAndVersion()
{
    QFETCH(int, tab);
    QFETCH(QString, node);
    QFETCH(QString, message);

    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(tab);
    QVERIFY(waitUntilIdle(w));
    QTreeView *view = child<QTreeView>(w, tab == 1 ? "trvFiles" : "lstVersions");
    if (tab == 1)
        selectNode(w, node);
    else
        view->setCurrentIndex(view->model()->index(0, 0));
    view->setFocus();

    // No opener can be found: the open fails, and the window must say so.
    const QByteArray path = qgetenv("PATH");
    // Has to live until PATH is restored, because its folder is removed with it.
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    // Counts clicks on the button itself, so Enter handed on to it is seen without looking at the
    // run's result.
    QSignalSpy started(child<QPushButton>(w, "cmdStart"), &QPushButton::clicked);
    QTest::keyClick(view, Qt::Key_Return);
    // PATH belongs to the whole process. It is put back right after the key, before any check can
    // return early, so that neither the run nor a later test sees the empty one.
    qputenv("PATH", path);
    QVERIFY(waitUntilIdle(w));  // Enter on a folder started a run

    if (message.isEmpty()) {
        QCOMPARE(started.count(), 1);
    } else {
        QCOMPARE(started.count(), 0);
        QCOMPARE(messages.records.size(), 1);
        QCOMPARE(messages.records[0].icon, MsgIcon::Warning);
        message.replace(QStringLiteral("%1"), s.project).replace(QStringLiteral("%2"), s.version);
        // Only the start is compared, because the box may go on with further text after this
        // sentence.
        QVERIFY2(messages.records[0].text.startsWith(message), qPrintable(messages.records[0].text));
    }
    w.endApplication(true);
}

void KeyboardTest::accessKeyFocusesThePage_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("focus");

    QTest::newRow("Alt+V") << int(Qt::Key_V) << 2 << "lstVersions";
    QTest::newRow("Alt+O") << int(Qt::Key_O) << 3 << "txtPathSourceRoot";
    QTest::newRow("Alt+D") << int(Qt::Key_D) << 1 << "trvFiles";
    // Going to the project page puts the focus on the comment, although txtPathSource comes first
    // in that page's Tab order.
    QTest::newRow("Alt+P") << int(Qt::Key_P) << 0 << "txtComment";
}

// Sends the access key to the window while the focus is outside the pages, then waits for the page
// to change and for the focus to arrive on it.
void KeyboardTest::accessKeyFocusesThePage()
{
    QFETCH(int, key);
    QFETCH(int, tab);
    QFETCH(QString, focus);

    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    auto *tabs = child<QTabWidget>(w, "tabMain");
    // The row that expects page 0 starts from page 2. Otherwise the key might have nothing to
    // switch and the index check would pass without it.
    if (tab == 0)
        tabs->setCurrentIndex(2);
    // cmdStart lies outside the tab pages, so a focus found on a page afterwards must have been
    // moved there by the key.
    child<QPushButton>(w, "cmdStart")->setFocus();
    QTest::keyClick(&w, Qt::Key(key), Qt::AltModifier);
    QTRY_COMPARE(tabs->currentIndex(), tab);
    QTRY_COMPARE(focusName(w), focus);
    w.endApplication(true);
}

void KeyboardTest::firstKeyInTheReadTree_data()
{
    QTest::addColumn<QString>("keys");  // pressed one after the other in the tree
    QTest::addColumn<int>("row");       // the top-level row current afterwards; -1: the last
    QTest::addColumn<QString>("popup");  // the popup that opens, if any

    QTest::newRow("End") << "End" << -1 << "";
    QTest::newRow("Down") << "Down" << 1 << "";
    QTest::newRow("Down twice") << "Down,Down" << 2 << "";
    QTest::newRow("Down, Home") << "Down,Home" << 0 << "";
    QTest::newRow("Shift+F10") << "Shift+F10" << 0 << "mnuFolder";
}

// Alt+D reads the tree and gives it the focus; the keys then start from its
// first node, as they would in any list the user enters.
void KeyboardTest::firstKeyInTheReadTree()
{
    QFETCH(QString, keys);
    QFETCH(int, row);
    QFETCH(QString, popup);

    Setup s;
    for (const char *name : {"c.txt", "d.txt", "e.txt"})
        s.root.createFile(QStringLiteral("Projekte/my_tool/") + QLatin1String(name), "x");
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    child<QPushButton>(w, "cmdStart")->setFocus();
    QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(child<QTabWidget>(w, "tabMain")->currentIndex(), 1);
    QVERIFY(waitUntilIdle(w));
    QTRY_VERIFY(w.treeBuilt());
    auto *view = child<QTreeView>(w, "trvFiles");
    QTRY_COMPARE(focusName(w), QStringLiteral("trvFiles"));
    // Current, not selected: nothing is chosen before the user moves.
    QCOMPARE(view->currentIndex(), view->model()->index(0, 0));
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(view->model()->data(view->currentIndex()).toString(), QStringLiteral("docs"));

    for (const QString &key : keys.split(QLatin1Char(',')))
        QTest::keySequence(view, QKeySequence::fromString(key));
    const int rows = view->model()->rowCount();
    QCOMPARE(rows, 5);
    QCOMPARE(view->currentIndex(), view->model()->index(row < 0 ? rows - 1 : row, 0));
    if (popup.isEmpty()) {
        QVERIFY(view->selectionModel()->isSelected(view->currentIndex()));
    } else {
        auto *menu = child<QMenu>(w, qPrintable(popup));
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }
    w.endApplication(true);
}

// Enter right after Alt+D is the Enter of the window: the first node is only
// current, not chosen, so Revisionieren starts instead of a file opening.
void KeyboardTest::enterInTheReadTreeStartsTheRun()
{
    Setup s;
    MessageCatcher messages;
    // Only files: the first node is one.
    s.root.createFile("Projekte/flat/a.txt", "alpha");
    s.root.createFile("Projekte/flat/b.txt", "beta");
    MainWindow w(realFileSystem(), s.root.path("Projekte/flat"));
    showActive(w);
    child<QPushButton>(w, "cmdStart")->setFocus();
    QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(child<QTabWidget>(w, "tabMain")->currentIndex(), 1);
    QVERIFY(waitUntilIdle(w));
    QTRY_COMPARE(focusName(w), QStringLiteral("trvFiles"));
    auto *view = child<QTreeView>(w, "trvFiles");
    QCOMPARE(view->model()->data(view->currentIndex()).toString(), QStringLiteral("a.txt"));
    QSignalSpy started(child<QPushButton>(w, "cmdStart"), &QPushButton::clicked);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(started.count(), 1);
    QVERIFY(w.didRevisionize());
    w.endApplication(true);
}

void KeyboardTest::repositoryCommandsBeforeTheTreeIsRead_data()
{
    QTest::addColumn<QString>("how");     // a key sequence, or the action's objectName
    QTest::addColumn<bool>("versions");   // the project has a version
    QTest::addColumn<QString>("opened");  // the dialog's objectName; empty: a message box

    QTest::newRow("Ctrl+F, a name, Enter") << "Ctrl+F" << true << "frmSearchVersions";
    QTest::newRow("Ctrl+F without versions") << "Ctrl+F" << false << "";
    QTest::newRow("Gelöschte Dateien...") << "mnuFilesDeleted" << true << "frmDeletedFiles";
}

// At the start, on the tab Projekt, the tree not read: the search and the
// deleted files open, and a name typed after Ctrl+F and its Enter stay in
// what opened (the search or the box that says why not) instead of
// reaching Revisionieren.
void KeyboardTest::repositoryCommandsBeforeTheTreeIsRead()
{
    QFETCH(QString, how);
    QFETCH(bool, versions);
    QFETCH(QString, opened);

    Setup s;
    if (!versions)
        QVERIFY(QDir(s.version).removeRecursively());
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    QCOMPARE(child<QTabWidget>(w, "tabMain")->currentIndex(), 0);
    QVERIFY(child<QPushButton>(w, "cmdStart")->hasFocus());
    QString seen, boxText;
    int found = -1;
    whenModal([&](QWidget *modal) {
        seen = modal->objectName();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            boxText = box->text();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("b.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (auto *results = modal->findChild<QTreeWidget *>(QStringLiteral("lstResults"))) {
            QTRY_VERIFY(results->topLevelItemCount() > 0);
            found = results->topLevelItemCount();
        }
        if (modal->isVisible()) {
            QVERIFY2(modal->findChild<QTreeWidget *>(), "a box that stayed open after Enter");
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    }, 1000);
    if (how.startsWith(QLatin1String("mnu")))
        child<QAction>(w, qPrintable(how))->trigger();
    else
        QTest::keySequence(&w, QKeySequence::fromString(how));
    if (seen.isEmpty() && boxText.isEmpty()) {
        // Nothing opened: the user types on as if it had, where the focus is.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("b.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntilIdle(w));
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    if (opened.isEmpty())
        QVERIFY2(boxText.contains(QStringLiteral("noch keine Version")), qPrintable(boxText));
    else
        QCOMPARE(seen, opened);
    if (opened == QLatin1String("frmSearchVersions"))
        QCOMPARE(found, 1);  // the name went into the search, Enter searched
    QTest::qWait(50);
    QVERIFY(!w.busy());
    QVERIFY(!w.didRevisionize());
    QVERIFY(!w.treeBuilt());
    QCOMPARE(QDir(s.root.path("Revisionen/my_tool")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             versions ? QStringList{QStringLiteral("001_anna")} : QStringList());
    w.endApplication(true);
}

// In the page's Tab order txtComment stands between txtNextVersion and cmdStart, so Tab from the
// first and Shift+Tab from the second must both land in it.
void KeyboardTest::keyboardFocusAppendsToTheComment_data()
{
    QTest::addColumn<QString>("from");  // the control that has the focus before the key
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Alt+P from the tree") << "trvFiles" << int(Qt::Key_P) << int(Qt::AltModifier);
    QTest::newRow("Tab from the version number") << "txtNextVersion" << int(Qt::Key_Tab) << 0;
    QTest::newRow("Shift+Tab from Revisionieren") << "cmdStart" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
}

// As the README tells it, by keyboard alone: untick an item, go to the
// comment, type. The focus puts the cursor at the end and selects nothing,
// so the typing goes after the "Teilbackup " marker instead of replacing it.
void KeyboardTest::keyboardFocusAppendsToTheComment()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showActive(w);
    auto *tabs = child<QTabWidget>(w, "tabMain");
    tabs->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    selectNode(w, QStringLiteral("b.txt"));
    auto *tree = child<QTreeView>(w, "trvFiles");
    tree->setFocus();
    // Space unticks the current node b.txt. The selection is then only partial, which puts the
    // marker, trailing space included, into the comment.
    QTest::keyClick(tree, Qt::Key_Space);
    auto *comment = child<QLineEdit>(w, "txtComment");
    QCOMPARE(comment->text(), QStringLiteral("Teilbackup "));

    // The tree row presses its key where it is, on tab 1. The others need page 0 in front first,
    // because a hidden field cannot take the focus.
    if (from != QLatin1String("trvFiles")) {
        tabs->setCurrentIndex(0);
        // The mouse reason keeps this preparation from counting as keyboard focus, so only the key
        // sent next can have placed the cursor in the comment.
        child<QWidget>(w, qPrintable(from))->setFocus(Qt::MouseFocusReason);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(focusName(w), QStringLiteral("txtComment"));
    QVERIFY(!comment->hasSelectedText());
    // The marker has 11 characters with its trailing space, so the cursor has to be at 11, and
    // "fix" then gives "Teilbackup fix".
    QCOMPARE(comment->cursorPosition(), comment->text().size());
    QTest::keyClicks(comment, QStringLiteral("fix"));
    QCOMPARE(comment->text(), QStringLiteral("Teilbackup fix"));
    // The comment also goes into the version's folder name, in lower case and with underscores for
    // spaces: "Teilbackup fix" becomes "_teilbackup_fix".
    QVERIFY(child<QLineEdit>(w, "txtPathRevision")->text().endsWith(QStringLiteral("_teilbackup_fix")));
    w.endApplication(true);
}

// Two entries of one menu, or two controls of one window (the main window,
// every dialog), on the same letter make the key only move between them
// instead of running either.
void KeyboardTest::accessKeysDifferWithinEachMenuAndWindow()
{
    QStringList clashes;
    {
        Setup s;
        MainWindow w(realFileSystem(), s.project);
        const auto menus = w.findChildren<QMenu *>();
        QVERIFY(!menus.isEmpty());
        for (const QMenu *menu : menus) {
            QHash<QChar, QString> owner;
            for (const QAction *a : menu->actions()) {
                const QChar key = windowcheck::accessKeyOf(a->text());
                if (key.isNull())
                    continue;
                if (owner.contains(key))
                    clashes << QStringLiteral("%1: %2 / %3").arg(menu->objectName(), owner[key], a->text());
                else
                    owner.insert(key, a->text());
            }
        }
        w.endApplication(true);
    }
    QStringList windows;
    visitEveryWindow([&](QWidget &window, const QString &name) {
        windows << name;
        for (const QString &clash : accessKeyClashes(window))
            clashes << name + QStringLiteral(": ") + clash;
    });
    QVERIFY2(windows.contains(QStringLiteral("frmMain")) && windows.contains(QStringLiteral("frmCompleteVersion")),
             qPrintable(windows.join(QStringLiteral(", "))));
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
}

QTEST_MAIN(KeyboardTest)
#include "test_gui_keyboard.moc"
