// SPDX-License-Identifier: GPL-3.0-or-later
// The item-model adapters between the GUI-free tree and list and their views.
#include "app/BuildHandover.h"
#include "app/FileTreeModel.h"
#include "app/VersionListModel.h"
#include "foundation/PosixFileSystem.h"
#include "run/CopyCheckedItems.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/treeSupport.h"
#include "tree/FileSelection.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Builds small projects in temporary folders, fills a FileTree from them through buildFileTree,
// and checks what FileTreeModel and its attached view then report. Several tests bracket the build
// or the copy with beginBatch and endBatch and read rows only after the batch has closed. Tree
// nodes are addressed by integer id, rows by model index, and idOf and indexOf convert between the
// two. One test leaves the model out and compares two trees, the second fed only by hand-overs.
// The version list is tested on its own, with a single item added by hand.
class ModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void treeModelIsConsistent();
    void onlyTheUsersToggleRaisesNodeCheck();
    void viewFollowsTreeAfterBuildAndCopy();
    void linksAndTheRevisionRootSayWhatIsSaved();
    void buildHandoverReplaysTheTree_data();
    void buildHandoverReplaysTheTree();
    void versionModelShowsFiveColumns();
};

namespace {
// The tests rely on the order this gives: folders come before files, so A is row 0 and f row 1 at
// the top, and inside A the rows are B, empty and a1. A new entry here shifts the row numbers the
// tests use.
void makeProject(TempTree &t)
{
    t.createFile("A/a1", "12345");
    t.createFile("A/B/b1", "1");
    t.createDir("A/empty");
    t.createFile("f", "xy");
}
}  // namespace

// The tester is attached while the model is still empty, so it also sees the signals of the build
// itself. In its QtTest mode an inconsistency fails this test.
void ModelsTest::treeModelIsConsistent()
{
    TempTree t;
    makeProject(t);
    FileTree tree;
    FileTreeModel model(tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    PosixFileSystem fs;
    model.beginBatch();
    QCOMPARE(buildFileTree(tree, fs, t.path(), false, [](int) { return true; }).result, BuildResult::Done);
    model.endBatch();
    QCOMPARE(model.rowCount(), 2);
    const QModelIndex a = model.index(0, 0);
    QCOMPARE(a.data().toString(), QStringLiteral("A"));
    QCOMPARE(model.rowCount(a), 3);
    const QModelIndex b1 = model.index(0, 0, model.index(0, 0, a));
    QCOMPARE(b1.data().toString(), QStringLiteral("b1"));
    // b1 lies in B and B lies in A, so two steps up from b1 must give an index equal to the one
    // first fetched for A.
    QCOMPARE(model.parent(b1).parent(), a);
    QVERIFY(model.flags(b1) & Qt::ItemNeverHasChildren);
    QCOMPARE(model.index(1, 0, a).data().toString(), QStringLiteral("empty"));
    QVERIFY(!(model.flags(model.index(1, 0, a)) & Qt::ItemNeverHasChildren));  // an empty folder
    QCOMPARE(b1.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

// Ticks set by code and ticks set through setData both change the tree, but only the second way
// may raise nodeCheckedByUser. The spies are created after the build, so signals raised while the
// tree was filled do not count.
void ModelsTest::onlyTheUsersToggleRaisesNodeCheck()
{
    TempTree t;
    makeProject(t);
    FileTree tree;
    FileTreeModel model(tree);
    PosixFileSystem fs;
    model.beginBatch();
    buildFileTree(tree, fs, t.path(), false, [](int) { return true; });
    model.endBatch();
    QSignalSpy nodeCheck(&model, &FileTreeModel::nodeCheckedByUser);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    setAllChecked(tree, false);
    tree.setChecked(0, true);
    checkOnlySelected(tree, 0);
    QCOMPARE(nodeCheck.count(), 0);
    QVERIFY(changed.count() >= 1);  // code ticks still repaint
    // Row 1 at the top is f. setData with the check role is the path a click in a view takes, so
    // it stands in for the user here.
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(nodeCheck.count(), 1);
    QCOMPARE(nodeCheck.at(0).at(0).toInt(), model.idOf(model.index(1, 0)));
    QVERIFY(tree.node(model.idOf(model.index(1, 0))).checked);
}

void ModelsTest::linksAndTheRevisionRootSayWhatIsSaved()
{
    TempTree t, elsewhere;
    t.createFile("docs/real.txt", "r");
    t.createFile("Revisionen/Test/001_u/real.txt", "r");
    const QString outside = elsewhere.createFile("geheim.txt", "g");
    QCOMPARE(::symlink(qPrintable(outside), qPrintable(t.path("outside.txt"))), 0);
    QCOMPARE(::symlink("docs/real.txt", qPrintable(t.path("alias.txt"))), 0);
    QCOMPARE(::symlink("docs", qPrintable(t.path("docs-link"))), 0);
    QCOMPARE(::symlink("nowhere", qPrintable(t.path("dangling"))), 0);
    FileTree tree;
    FileTreeModel model(tree);
    PosixFileSystem fs;
    model.beginBatch();
    QCOMPARE(buildFileTree(tree, fs, t.path(), false, {}, t.path("Revisionen")).result, BuildResult::Done);
    model.endBatch();
    const auto indexOf = [&](const QString &text) {
        const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first();
    };
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon link = QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
    const struct {
        QString name;
        QString tip;
        const QIcon &icon;
    } rows[] = {{"alias.txt", "Verknüpfung auf eine Datei (wird als Datei gesichert)", link},
                {"outside.txt",
                 "Die Verknüpfung zeigt aus dem Projekt hinaus: " + PosixFileSystem().canonicalPath(outside).value()
                     + " (wird als Datei gesichert)",
                 link},
                {"docs-link", "Verknüpfung auf einen Ordner (wird als Verknüpfung gesichert)", link},
                {"dangling", "Die Verknüpfung zeigt ins Leere (wird als Verknüpfung gesichert)", link}};
    for (const auto &row : rows) {
        const QModelIndex i = indexOf(row.name);
        QVERIFY2(i.isValid(), qPrintable(row.name));
        QCOMPARE(i.data(Qt::ToolTipRole).toString(), row.tip);
        QVERIFY2(i.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage() == row.icon.pixmap(16).toImage(),
                 qPrintable(row.name));
        QVERIFY(model.flags(i) & Qt::ItemNeverHasChildren);
    }
    // Only the link out of the project is marked so.
    QVERIFY(tree.node(model.idOf(indexOf("outside.txt"))).linksOutside);
    QVERIFY(!tree.node(model.idOf(indexOf("alias.txt"))).linksOutside);
    const QModelIndex root = indexOf(QStringLiteral("Revisionen"));
    QVERIFY(root.isValid());
    QVERIFY(root.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Hier liegt der Revision-root.")));
    QCOMPARE(root.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.rowCount(root), 0);
    QVERIFY(!(model.flags(root) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.setData(root, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!tree.node(model.idOf(root)).checked);
}

// Follows one view through a build and a copy. Folders opened by following close again, while a
// folder the user opened stays open.
void ModelsTest::viewFollowsTreeAfterBuildAndCopy()
{
    TempTree t;
    makeProject(t);
    TempTree target;
    FileTree tree;
    FileTreeModel model(tree);
    FileTreeView view;
    model.attachView(&view);
    view.resize(300, 300);
    view.show();
    PosixFileSystem fs;
    model.beginBatch();
    bool openSeen = false;  // a folder being filled shows open in the view
    buildFileTree(tree, fs, t.path(), false, [&](int filling) {
        model.followBuild(filling);
        // The callback can be given a negative id, which names no folder, so the id is tested
        // before it is turned into an index.
        openSeen |= filling >= 0 && view.isExpanded(model.indexOf(filling));
        return true;
    });
    model.endBatch();
    model.endBuild();
    QVERIFY(openSeen);
    const QModelIndex a = model.index(0, 0);
    const QModelIndex b = model.index(0, 0, a);
    // Every folder ends collapsed.
    QVERIFY(!view.isExpanded(a));
    QVERIFY(!view.isExpanded(b));

    // The copy run follows the node being copied; the view follows at a sync
    // with only the chain down to that node open, and the node's colour tells
    // its state.
    model.beginBatch();
    int lastBusy = -1;
    int deepestOpenSeen = -1;  // a folder two levels down, seen open on the way
    const CopyReport report = copyCheckedItems(tree, fs, t.path(), target.path(), [&](const CopyProgress &p) {
        if (p.state == CopyState::Busy) {
            lastBusy = p.node;
            model.followCopy(p.node);
        }
        // Following a node only takes effect in the view at a sync, so the sync comes before the
        // look at B.
        model.syncView();
        if (view.isExpanded(b))
            deepestOpenSeen = model.idOf(b);
    });
    model.endBatch();
    QVERIFY(report.complete());
    // lastBusy is used as a node id below, so the test must stop here if no node was ever reported
    // busy.
    QVERIFY(lastBusy >= 0);
    QCOMPARE(deepestOpenSeen, model.idOf(b));
    std::vector<char> onChain(size_t(tree.count()), 0);
    // Marks each folder above the last busy node by climbing parent ids until a negative one. For
    // b1 that would mark B and A; for f, which lies at the top, it marks none, and every folder
    // must be closed.
    for (int up = tree.node(lastBusy).parent; up >= 0; up = tree.node(up).parent)
        onChain[size_t(up)] = 1;
    for (int id = 0; id < tree.count(); ++id) {
        if (tree.isFolderNode(id))
            QCOMPARE(view.isExpanded(model.indexOf(id)), bool(onChain[size_t(id)]));
    }
    // A folder the user opened before the run stays open.
    view.expand(b);
    // Following b1 opens A, because A is on the chain down to it. B was already opened by the
    // user.
    model.followCopy(model.idOf(model.index(0, 0, b)));
    model.syncView();
    QVERIFY(view.isExpanded(a));
    // The last busy node lies outside A, so A, opened only by the following, closes again, and B
    // keeps the user's expansion.
    model.followCopy(lastBusy);
    model.syncView();
    QVERIFY(!view.isExpanded(a));
    QVERIFY(view.isExpanded(b));
    const QModelIndex deep = model.index(0, 0, b);
    QCOMPARE(deep.data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xFF, 0xC0));
    QCOMPARE(deep.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("gesichert"));
    // The user's selection is what the commands act on.
    view.setCurrentIndex(b);
    QCOMPARE(model.selectedNode(), model.idOf(b));
}

// Every kind of node the build makes: folders in folders, an empty one, a
// file and a folder link, a link out of the project and one to nothing, a
// FIFO, the revision root inside the project and a folder that cannot be read.
class LockedFolderFs : public ForwardingFs {
public:
    Result<FolderListing> listFolder(const QString &path) override
    {
        // The slash in the suffix limits the refusal to a folder named exactly "locked";
        // "unlocked" would still be listed. Everything else goes to the real file system.
        if (path.endsWith(QLatin1String("/locked")))
            return failure(QStringLiteral("Keine Berechtigung"));
        return ForwardingFs::listFolder(path);
    }
};

void ModelsTest::buildHandoverReplaysTheTree_data()
{
    QTest::addColumn<int>("every");  // hand over at every n-th folder the build finishes; 0: never
    QTest::newRow("after every folder") << 1;
    QTest::newRow("after every third folder") << 3;
    QTest::newRow("only the end") << 0;
}

// One tree is built while a second receives it in pieces, and after each piece the two must agree
// node for node. The same sender is used throughout, and its hand-overs are applied at once and in
// order.
void ModelsTest::buildHandoverReplaysTheTree()
{
    QFETCH(int, every);
    TempTree t;
    TempTree outside;
    makeProject(t);
    t.createFile("A/B/C/D/deep", "deep");
    t.createFile("Z/z1", "z");
    // The inner folder exists on disk, but its parent refuses to be listed.
    t.createDir("locked/inner");
    t.createDir("rev");
    const QString secret = outside.createFile("secret.txt", "s");
    QCOMPARE(::symlink("a1", qPrintable(t.path("A/alias"))), 0);
    QCOMPARE(::symlink("B", qPrintable(t.path("A/toB"))), 0);
    QCOMPARE(::symlink(qPrintable(secret), qPrintable(t.path("Z/out"))), 0);
    QCOMPARE(::symlink("nowhere", qPrintable(t.path("Z/dangling"))), 0);
    QCOMPARE(::mkfifo(qPrintable(t.path("A/B/pipe")), 0644), 0);

    LockedFolderFs fs;
    FileTree built;
    FileTree shown;  // the window's tree, fed only by hand-overs
    BuildHandoverSender sender;
    int finished = 0;
    int handovers = 0;
    // A failing QCOMPARE returns only from this lambda, not from the test. The counts are compared
    // first, so that no id is looked up that the shown tree lacks.
    const auto compareSoFar = [&](const FileTree &expected) {
        QCOMPARE(shown.count(), expected.count());
        for (int id = 0; id < expected.count(); ++id) {
            const FileNode &a = shown.node(id);
            const FileNode &b = expected.node(id);
            QCOMPARE(shown.fullPath(id), expected.fullPath(id));
            QCOMPARE(a.parent, b.parent);
            QCOMPARE(a.row, b.row);
            QCOMPARE(a.end, b.end);
            QCOMPARE(a.childCount, b.childCount);
            QCOMPARE(int(a.tag), int(b.tag));
            QCOMPARE(a.size, b.size);
            QCOMPARE(a.mtime, b.mtime);
            QCOMPARE(a.checked, b.checked);
            QCOMPARE(int(a.link), int(b.link));
            QCOMPARE(a.isLink, b.isLink);
            QCOMPARE(a.leftOut, b.leftOut);
            QCOMPARE(a.special, b.special);
            QCOMPARE(a.readError, b.readError);
            QCOMPARE(shown.outsideTarget(id), expected.outsideTarget(id));
        }
        QCOMPARE(shown.uncheckedCount(), expected.uncheckedCount());
    };
    const auto yield = [&](int fillingFolder) {
        // With every at 3, the third, sixth and ninth calls hand over. With 0 the first condition
        // ends the test early, which also avoids a remainder by zero.
        if (every > 0 && ++finished % every == 0) {
            applyBuildHandover(shown, sender.take(built, fillingFolder));
            ++handovers;
            // What the window shows is the build's tree so far, node for node.
            compareSoFar(built);
        }
        // Hands a failure inside compareSoFar on to the build as false, as the lambda could not
        // end the test itself.
        return !QTest::currentTestFailed();
    };
    QCOMPARE(buildFileTree(built, fs, t.path(), false, yield, t.path("rev")).result, BuildResult::Done);
    // The last hand-over passes -1, as no folder is being filled any more. In the row "only the
    // end" it is the only one and carries the whole tree.
    applyBuildHandover(shown, sender.take(built, -1));
    compareSoFar(built);
    // The final hand-over is not counted, so the count is 0 when every is 0. With every at 3, at
    // least six calls are needed to reach two, so the fixture must keep enough folders.
    QCOMPARE(handovers >= 2, every > 0);
    // The fixture holds every kind the hand-over must carry.
    QVERIFY(built.node(nodeByPath(built, "A/B/pipe")).special);
    QVERIFY(built.node(nodeByPath(built, "Z/out")).linksOutside);
    QVERIFY(built.node(nodeByPath(built, "locked")).readError);
    QVERIFY(built.node(nodeByPath(built, "rev")).leftOut);
    QCOMPARE(int(built.node(nodeByPath(built, "A/toB")).link), int(LinkKind::ToFolder));
}

// The item is added after the model was made, so the model must pick up the new row from the list,
// with the tester watching.
void ModelsTest::versionModelShowsFiveColumns()
{
    VersionList list;
    VersionListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.columnCount(), 5);
    const QStringList headers{"Version", "Benutzer", "Kommentar", "Datum", "Größe"};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
    VersionItem item;
    item.text = "007";
    item.iconKey = "versionNew";
    // The text fills column 0 and these four fill columns 1 to 4, so column 2 shows the second
    // entry, the comment.
    item.subItems = {"Mmuster", "Neue startseite", "22.12.2026 10:00:00", "Unknown"};
    item.tag = "/srv/rev/p/007_mmuster_neue_startseite";
    list.add(item);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("007"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Neue startseite"));
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    // The date and the number with its icon are shown whole.
    QTreeView view;
    // The view is attached once the row exists, and the widths are then measured against the text.
    // Column 0 needs 16 pixels more for its icon.
    model.attachView(&view);
    QVERIFY(view.columnWidth(3) > view.fontMetrics().horizontalAdvance(QStringLiteral("22.12.2026 10:00:00")));
    QVERIFY(view.columnWidth(0) > view.fontMetrics().horizontalAdvance(QStringLiteral("007")) + 16);
    // An empty icon would give a pixmap of size 0 by 0, so the size also proves that each key has
    // a picture.
    for (const char *key : {"person", "version", "versionNew"})
        QCOMPARE(versionIcon(key).pixmap(16, 16).size(), QSize(16, 16));
}

// The generated main creates the application object that the widgets and style icons need. The moc
// include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(ModelsTest)
#include "test_gui_models.moc"
