// SPDX-License-Identifier: GPL-3.0-or-later
// Inclusion rule, size total, selection commands and the partial-backup marker.
#include "foundation/FileTree.h"
#include "testsupport/treeSupport.h"
#include "tree/FileSelection.h"

#include <QHash>
#include <QtTest>

#include <functional>

namespace {

constexpr qint64 kFolder = -1;
constexpr qint64 kUntagged = -2;  // a node whose tag was never set (its folder could not be read)
constexpr qint64 kGiB = qint64(1) << 30;

struct Entry {
    const char *path;
    qint64 size;  // kFolder for a folder node, kUntagged for none
};

// Builds a tree by hand in the given order; a parent must come before its children.
FileTree makeTree(std::initializer_list<Entry> entries)
{
    FileTree tree;
    QHash<QString, int> ids;
    for (const Entry &e : entries) {
        const QString path = QString::fromUtf8(e.path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const int parent = slash < 0 ? -1 : ids.value(path.left(slash), -2);
        Q_ASSERT(parent != -2);
        const int id = tree.addNode(parent, path.mid(slash + 1));
        tree.setChecked(id, true, false);
        if (e.size == kFolder)
            tree.setFolderTag(id);
        else if (e.size != kUntagged)
            tree.setSizeTag(id, e.size);
        ids.insert(path, id);
    }
    return tree;
}

// The project used by most cases:
//   A/ a1(10)  A/B/ b1(100) b2(1000)   C/ (empty)   f(1)
FileTree sample()
{
    return makeTree(
        {{"A", kFolder}, {"A/B", kFolder}, {"A/B/b1", 100}, {"A/B/b2", 1000}, {"A/a1", 10}, {"C", kFolder}, {"f", 1}});
}

// Only the marks of the named nodes are removed. Their descendants keep their own ticks, and marks
// removed earlier are not restored.
void setTicks(FileTree &tree, const QStringList &unticked)
{
    for (const QString &p : unticked)
        tree.setChecked(nodeByPath(tree, p), false);
}

}  // namespace

// The cases share no state: those that need a tree build a fresh one, so they can run alone or in
// any order. Qt Test calls a slot ending in _data first and then runs the slot of the same name
// once for each row.
class TestSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeFollowsInclusion_data();
    void sizeFollowsInclusion();
    void untickAndRetickRestoresSubtree();
    void sizeIs64Bit();
    void onePassMatchesAncestorWalk();
    void includedSizeFollowsEveryTick();
    void hasSelectedAncestor();
    void checkOnlySelected_data();
    void checkOnlySelected();
    void checkChildrenOfSelected_data();
    void checkChildrenOfSelected();
    void checkParentsOfSelected();
    void bulkCommandsNotifyOnce();
    void marker_data();
    void marker();
    void fullSelection_data();
    void fullSelection();
};

void TestSelection::sizeFollowsInclusion_data()
{
    QTest::addColumn<QStringList>("unticked");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QStringList>("includedFiles");
    // 100 + 1000 + 10 + 1 = 1111. The sizes are different powers of ten, so a wrong total shows
    // which file was counted or left out.
    QTest::newRow("all ticked") << QStringList{} << qint64(1111) << QStringList{"A/B/b1", "A/B/b2", "A/a1", "f"};
    // Unticking A/B alone takes out b1 and b2, though both keep their own ticks: 1111 - 1100 = 11.
    QTest::newRow("folder unticked") << QStringList{"A/B"} << qint64(11) << QStringList{"A/a1", "f"};
    QTest::newRow("top folder unticked") << QStringList{"A"} << qint64(1) << QStringList{"f"};
    QTest::newRow("one file unticked") << QStringList{"A/B/b2"} << qint64(111) << QStringList{"A/B/b1", "A/a1", "f"};
    QTest::newRow("empty folder unticked")
        << QStringList{"C"} << qint64(1111) << QStringList{"A/B/b1", "A/B/b2", "A/a1", "f"};
    // Unticking the three top-level nodes is enough; everything below A drops out with it.
    QTest::newRow("nothing") << QStringList{"A", "C", "f"} << qint64(0) << QStringList{};
}

void TestSelection::sizeFollowsInclusion()
{
    QFETCH(QStringList, unticked);
    QFETCH(qint64, total);
    QFETCH(QStringList, includedFiles);
    FileTree tree = sample();
    setTicks(tree, unticked);
    QCOMPARE(computeSizeAll(tree), total);
    QStringList included;
    // Walks the nodes by index, that is in the order makeTree added them, so the expected lists
    // must keep the order of sample(). The rule for a single node is checked here apart from the
    // total above.
    for (int i = 0; i < tree.count(); ++i) {
        if (!tree.isFolderNode(i) && isNodeIncluded(tree, i))
            included.append(tree.fullPath(i));
    }
    QCOMPARE(included, includedFiles);
}

void TestSelection::untickAndRetickRestoresSubtree()
{
    FileTree tree = sample();
    const int a = nodeByPath(tree, QStringLiteral("A"));
    const int b2 = nodeByPath(tree, QStringLiteral("A/B/b2"));
    tree.setChecked(b2, false);
    QCOMPARE(computeSizeAll(tree), qint64(111));
    tree.setChecked(a, false);
    QCOMPARE(computeSizeAll(tree), qint64(1));
    // A ticked file under an unticked folder does not count.
    tree.setChecked(b2, true);
    QCOMPARE(computeSizeAll(tree), qint64(1));
    QVERIFY(!isNodeIncluded(tree, b2));
    // Leaves b2 unticked before A is ticked again. The total must then return to 111 and not 1111,
    // which shows that ticking a folder does not tick what is below it.
    tree.setChecked(b2, false);
    // Ticking the folder again brings back the subtree with its own marks.
    tree.setChecked(a, true);
    QCOMPARE(computeSizeAll(tree), qint64(111));
    QVERIFY(!tree.node(b2).checked);
}

void TestSelection::sizeIs64Bit()
{
    FileTree tree =
        makeTree({{"big", kFolder}, {"big/disk.img", 3 * kGiB}, {"big/more.img", 5 * kGiB / 2}, {"x", 512}});
    // 3 GiB + 2.5 GiB + 512 bytes. The sum, and even each of the two large files, is beyond the
    // range of a signed 32-bit int.
    const qint64 total = 3 * kGiB + 5 * kGiB / 2 + 512;
    QCOMPARE(computeSizeAll(tree), total);
    QCOMPARE(sizeAllCaption(computeSizeAll(tree)),
             QStringLiteral("Größe: 5767169 KB"));  // 5.5 GiB + 0.5 KB, rounded up
    QCOMPARE(sizeAllCaption(0), QStringLiteral("Größe: 0 Bytes"));
    QCOMPARE(computeSizeAll(FileTree()), qint64(0));
}

void TestSelection::onePassMatchesAncestorWalk()
{
    // A tag left empty counts 0, a folder never counts, whatever it holds,
    // and the last node below a folder counts only while the folder does.
    FileTree tree = makeTree({{"A", kFolder},
                              {"A/B", kFolder},
                              {"A/B/b1", 100},
                              {"A/B/b2", 1000},
                              {"A/B/late", 7},
                              {"A/cut short", kUntagged},
                              {"A/a1", 10},
                              {"C", kFolder},
                              {"f", 1}});
    tree.setSizeTag(nodeByPath(tree, QStringLiteral("C")), 1 << 20);
    tree.setFolderTag(nodeByPath(tree, QStringLiteral("C")));
    QCOMPARE(computeSizeAll(tree), qint64(1118));
    tree.setChecked(nodeByPath(tree, QStringLiteral("A/B")), false);
    QCOMPARE(computeSizeAll(tree), qint64(11));
    QVERIFY(!isNodeIncluded(tree, nodeByPath(tree, QStringLiteral("A/B/late"))));
    QVERIFY(isNodeIncluded(tree, nodeByPath(tree, QStringLiteral("A/cut short"))));
}

void TestSelection::includedSizeFollowsEveryTick()
{
    // A tree four deep with files of different sizes; ticks in a fixed
    // pseudo-random order, with a bulk command and a code tick in between.
    FileTree tree;
    // Counts files only. A folder takes the current number as its name, and the files made below
    // it move the number on, so siblings never share a name.
    int made = 0;
    // The lambda calls itself through the std::function, so it must capture by reference; a copy
    // would be taken before "fill" is set.
    const std::function<void(int, int)> fill = [&](int parent, int depth) {
        for (int k = 0; k < 4; ++k) {
            const int id = tree.addNode(parent, QStringLiteral("n%1").arg(made));
            tree.setChecked(id, true, false);
            // Folders are made at depths 0 to 3 for k = 0 and 2, and depth 4 holds only files.
            // That gives 124 nodes: 30 folders and 94 files.
            if (depth < 4 && k % 2 == 0) {
                tree.setFolderTag(id);
                fill(id, depth + 1);
            } else {
                // No two files share a size: the first gets 1 * 37 + 1 = 38, the last 94 * 37 + 1
                // = 3479.
                tree.setSizeTag(id, qint64(++made) * 37 + 1);
            }
        }
    };
    fill(-1, 0);
    IncludedSize size;
    // Gives the running total its starting value; from here on the test reports only single ticks
    // to it.
    size.recompute(tree);
    quint32 seed = 12345;
    for (int step = 0; step < 2000; ++step) {
        // Unsigned arithmetic wraps at 32 bits, so with the fixed seed the same nodes are toggled
        // in every run and a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so they are dropped. The
        // unsigned remainder keeps the id between 0 and count - 1.
        const int id = int((seed >> 8) % quint32(tree.count()));
        if (step == 700) {
            // "size" is not told about this. The toggle further down in the same step must still
            // lead to the right total.
            setAllChecked(tree, false);  // a bulk command between two ticks
        } else if (step == 1400) {
            // Neither reported nor compared: the next step's nodeToggled has to cope with a tick
            // that changed unnoticed.
            tree.setChecked(id, !tree.node(id).checked, false);  // a tick set by code
            continue;
        }
        tree.setChecked(id, !tree.node(id).checked, false);
        // The mark is changed first and reported after, so nodeToggled sees the new state of the
        // tree.
        size.nodeToggled(tree, id);
        // A full recount after each reported tick serves as the reference for the running total.
        QCOMPARE(size.total(), computeSizeAll(tree));
        bool all = true;
        for (int i = 0; i < tree.count(); ++i)
            all = all && tree.node(i).checked;
        QCOMPARE(isFullSelection(tree), all);
    }
}

void TestSelection::hasSelectedAncestor()
{
    FileTree tree = sample();
    const int a = nodeByPath(tree, QStringLiteral("A"));
    // The slot has the same name as the free function and hides it inside the class, hence the
    // leading "::" here and in other cases. -1 stands for no selection.
    QVERIFY(!::hasSelectedAncestor(tree, nodeByPath(tree, QStringLiteral("A/B/b1")), -1));  // nothing selected
    QVERIFY(!::hasSelectedAncestor(tree, a, a));  // the node itself does not count
    QVERIFY(::hasSelectedAncestor(tree, nodeByPath(tree, QStringLiteral("A/B")), a));
    QVERIFY(::hasSelectedAncestor(tree, nodeByPath(tree, QStringLiteral("A/B/b1")), a));
    QVERIFY(!::hasSelectedAncestor(tree, nodeByPath(tree, QStringLiteral("f")), a));
}

void TestSelection::checkOnlySelected_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("ticked");
    // The files in A/B lose their ticks: only the selected node and its ancestors are ticked, not
    // its contents.
    QTest::newRow("folder") << QStringLiteral("A/B") << QStringList{"A", "A/B"};
    QTest::newRow("deep file") << QStringLiteral("A/B/b2") << QStringList{"A", "A/B", "A/B/b2"};
    QTest::newRow("top file") << QStringLiteral("f") << QStringList{"f"};
    // With no selection the command still unticks everything.
    QTest::newRow("nothing selected") << QString() << QStringList{};
}

void TestSelection::checkOnlySelected()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, ticked);
    FileTree tree = sample();
    tree.setChecked(nodeByPath(tree, QStringLiteral("A")), false);  // an unticked ancestor gets ticked again
    ::checkOnlySelected(tree, selected.isEmpty() ? -1 : nodeByPath(tree, selected));
    QCOMPARE(checkedPaths(tree), ticked);
}

void TestSelection::checkChildrenOfSelected_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QStringList>("ticked");
    // Start: A and A/B/b1 unticked, the rest ticked.
    QTest::newRow("tick below A") << QStringLiteral("A") << true
                                  << QStringList{"A/B", "A/B/b1", "A/B/b2", "A/a1", "C", "f"};
    // The command reaches all levels below A: b1 and b2 go as well as the direct children A/B and
    // a1.
    QTest::newRow("untick below A") << QStringLiteral("A") << false << QStringList{"C", "f"};
    QTest::newRow("tick below B") << QStringLiteral("A/B") << true
                                  << QStringList{"A/B", "A/B/b1", "A/B/b2", "A/a1", "C", "f"};
    QTest::newRow("file has no children")
        << QStringLiteral("f") << false << QStringList{"A/B", "A/B/b2", "A/a1", "C", "f"};
    QTest::newRow("nothing selected") << QString() << false << QStringList{"A/B", "A/B/b2", "A/a1", "C", "f"};
}

void TestSelection::checkChildrenOfSelected()
{
    QFETCH(QString, selected);
    QFETCH(bool, value);
    QFETCH(QStringList, ticked);
    FileTree tree = sample();
    setTicks(tree, {"A", "A/B/b1"});
    ::checkChildrenOfSelected(tree, selected.isEmpty() ? -1 : nodeByPath(tree, selected), value);
    QCOMPARE(checkedPaths(tree), ticked);
}

void TestSelection::checkParentsOfSelected()
{
    FileTree tree = sample();
    setTicks(tree, {"A", "A/B", "A/B/b1", "A/a1"});
    ::checkParentsOfSelected(tree, -1);  // nothing selected: no change
    QCOMPARE(checkedPaths(tree), (QStringList{"A/B/b2", "C", "f"}));
    ::checkParentsOfSelected(tree, nodeByPath(tree, QStringLiteral("A/B/b1")));
    // The ancestors get ticked; the node's own mark and its siblings stay.
    QCOMPARE(checkedPaths(tree), (QStringList{"A", "A/B", "A/B/b2", "C", "f"}));
    // Called directly with a node id; again the mark of the node itself must not change.
    checkAllParents(tree, nodeByPath(tree, QStringLiteral("A/a1")));
    QVERIFY(!tree.node(nodeByPath(tree, QStringLiteral("A/a1"))).checked);
}

void TestSelection::bulkCommandsNotifyOnce()
{
    // All commands get the same signature so that one loop can run them; the first two ignore the
    // id.
    const std::function<void(FileTree &, int)> commands[] = {
        [](FileTree &t, int) { setAllChecked(t, false); },
        [](FileTree &t, int) { setAllChecked(t, true); },
        [](FileTree &t, int id) { ::checkChildrenOfSelected(t, id, false); },
        [](FileTree &t, int id) { ::checkOnlySelected(t, id); },
        [](FileTree &t, int id) { ::checkParentsOfSelected(t, id); },
    };
    for (const auto &command : commands) {
        FileTree tree = sample();
        setTicks(tree, {"A", "A/B"});
        // Attached only after setTicks, so that just the command's own notices are counted.
        CountingListener listener;
        tree.setListener(&listener);
        command(tree, nodeByPath(tree, QStringLiteral("A/B/b1")));
        QCOMPARE(listener.single, 0);
        // One notice for the whole tree is expected even from checkChildrenOfSelected, although b1
        // is a file with nothing below it.
        QCOMPARE(listener.all, 1);
    }
    FileTree tree = sample();
    setAllChecked(tree, false);
    QVERIFY(checkedPaths(tree).isEmpty());
    setAllChecked(tree, true);
    QCOMPARE(checkedPaths(tree).size(), tree.count());
}

void TestSelection::marker_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gets it") << "abc" << true << "Teilbackup abc";
    QTest::newRow("loses it") << "Teilbackup abc" << false << "abc";
    QTest::newRow("keeps one") << "Teilbackup abc" << true << "Teilbackup abc";
    // The marker is first taken out, which leaves "ab c", and then put in front.
    QTest::newRow("moves to the front") << "ab Teilbackup c" << true << "Teilbackup ab c";
    QTest::newRow("middle goes") << "ab Teilbackup c" << false << "ab c";
    // All three markers go, the one inside "xTeilbackup " too, which leaves "x"; then a single one
    // is put in front.
    QTest::newRow("several") << "Teilbackup Teilbackup xTeilbackup " << true << "Teilbackup x";
    // Taking out the inner "Teilbackup " joins the rest to "Teilbackup x", a new marker. Removal
    // must therefore repeat until none is left.
    QTest::newRow("joined by removal") << "TeilTeilbackup backup x" << false << "x";
    QTest::newRow("other case stays") << "teilbackup abc" << false << "teilbackup abc";
    // The blank belongs to the marker, so the word without it is ordinary comment text.
    QTest::newRow("no blank stays") << "Teilbackupabc" << false << "Teilbackupabc";
    QTest::newRow("empty comment") << "" << true << "Teilbackup ";
}

void TestSelection::marker()
{
    QFETCH(QString, comment);
    QFETCH(bool, partial);
    QFETCH(QString, expected);
    QCOMPARE(applyPartialBackupMarker(comment, partial), expected);
}

void TestSelection::fullSelection_data()
{
    QTest::addColumn<QStringList>("unticked");
    QTest::addColumn<bool>("full");
    QTest::newRow("fresh tree") << QStringList{} << true;
    // 300106 bytes against 300100: the difference is lost in whole KB, so comparing captions could
    // not tell the two apart.
    QTest::newRow("tiny file in a large project") << QStringList{"tiny"} << false;
    // An empty file, like the empty folder in the next row, adds no bytes, so only its mark shows
    // that something is left out.
    QTest::newRow("empty file") << QStringList{"A/empty"} << false;
    QTest::newRow("empty folder") << QStringList{"C"} << false;
    QTest::newRow("folder, children still ticked") << QStringList{"A"} << false;
    QTest::newRow("big file") << QStringList{"big"} << false;
}

void TestSelection::fullSelection()
{
    QFETCH(QStringList, unticked);
    QFETCH(bool, full);
    // 293 KB in all; without "tiny" the caption still reads 293 KB.
    FileTree tree =
        makeTree({{"A", kFolder}, {"A/empty", 0}, {"A/a", 100}, {"C", kFolder}, {"big", 300000}, {"tiny", 6}});
    setTicks(tree, unticked);
    QCOMPARE(isFullSelection(tree), full);
    if (!full) {
        // Ticking just these nodes again must be enough, because the marks of all others,
        // including those below A, were never changed.
        for (const QString &p : unticked)
            tree.setChecked(nodeByPath(tree, p), true);
        QVERIFY(isFullSelection(tree));
    }
}

// Runs the cases with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSelection)
#include "test_selection.moc"
