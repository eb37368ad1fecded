// SPDX-License-Identifier: GPL-3.0-or-later
// FileTree's packed storage: sizes and times at the edges of what a node
// holds itself, rows and subtrees of very wide and very deep folders, names
// across the blocks of the name store, and every field kept apart from the
// others, for a tree as it is built and for a copy of it.
#include "foundation/FileTree.h"

#include <QtTest>

#include <limits>

namespace {

// The limits are widened to qint64 so that kMax32 + 1 and kInt32Min - 1 in the rows below are
// computed without overflow.
constexpr qint64 kMax32 = qint64(std::numeric_limits<quint32>::max());
constexpr qint64 kInt32Min = qint64(std::numeric_limits<qint32>::min());
constexpr qint64 kInt32Max = qint64(std::numeric_limits<qint32>::max());

// Walks the children as every loop does and checks rows, ends and the ranges.
void checkChildren(const FileTree &tree, int parent)
{
    // Relies on ids being handed out parent first: a folder's first child has the id right after
    // its own, and each further child starts where the subtree of the one before ends. The top
    // level, parent -1, starts at id 0. A failed QCOMPARE leaves only this helper, so the calling
    // test still goes on to its next check.
    int row = 0;
    int expectedNext = parent < 0 ? 0 : parent + 1;
    for (const int child : tree.children(parent)) {
        QCOMPARE(child, expectedNext);
        const FileNode n = tree.node(child);
        QCOMPARE(n.parent, parent);
        QCOMPARE(n.row, row);
        QCOMPARE(tree.parentOf(child), parent);
        expectedNext = n.end;
        ++row;
    }
    QCOMPARE(row, tree.childCount(parent));
    // The last child's end must be the parent's end as well, or count() at the top level. For a
    // node without children this demands end == parent + 1.
    QCOMPARE(expectedNext, parent < 0 ? tree.count() : tree.node(parent).end);
}

}  // namespace

class TestFileTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizesAtTheirEdges_data();
    void sizesAtTheirEdges();
    void timesAtTheirEdges_data();
    void timesAtTheirEdges();
    void veryManyChildren_data();
    void veryManyChildren();
    void deepTree();
    void namesAcrossStoreBlocks();
    void fieldsStayApart();
    void copyStatesAndIdentitiesOfNeighbours();
};

// The rows sit on both sides of what 32 bits can hold. Cut to 32 bits, 5 TB would come back as
// 658067456, and -1 would look the same as the row 4 GiB - 1.
void TestFileTree::sizesAtTheirEdges_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("just below 4 GiB") << kMax32 - 1;
    QTest::newRow("4 GiB - 1") << kMax32;
    QTest::newRow("4 GiB") << kMax32 + 1;
    QTest::newRow("5 TB") << qint64(5000000000000);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("negative") << qint64(-1);
}

// A file's size, a folder's size before and after its first child, and a
// size that changes back into 32 bits.
void TestFileTree::sizesAtTheirEdges()
{
    // The ids come out as file 0, before 1, its child 2, after 3, its child 4 and last 5. The
    // small sizes 7 and 3 on the neighbours show whether a large size spills into the node next to
    // it.
    QFETCH(qint64, size);
    FileTree tree;
    const int file = tree.addNode(-1, QStringLiteral("file"));
    tree.setSizeTag(file, size);
    const int before = tree.addNode(-1, QStringLiteral("sized, then children"));
    tree.setSizeTag(before, size);
    const int child = tree.addNode(before, QStringLiteral("child"));
    tree.setSizeTag(child, 7);
    const int after = tree.addNode(-1, QStringLiteral("children, then sized"));
    tree.addNode(after, QStringLiteral("child"));
    tree.setSizeTag(after, size);
    const int last = tree.addNode(-1, QStringLiteral("last"));
    tree.setSizeTag(last, 3);

    for (const FileTree &t : {tree, FileTree(tree)}) {
        for (const int id : {file, before, after}) {
            QCOMPARE(t.node(id).size, size);
            QCOMPARE(t.sizeOf(id), size);
            QCOMPARE(t.tagText(id), QString::number(size));
            QCOMPARE(int(t.node(id).tag), int(NodeTag::Size));
        }
        QCOMPARE(t.node(child).size, qint64(7));
        QCOMPARE(t.node(last).size, qint64(3));
        QCOMPARE(t.node(before).childCount, 1);
        // Adding after must not stretch the folder before it: before ends at 3, one past its
        // child, and after ends at 5, which is the id of last.
        QCOMPARE(t.node(before).end, child + 1);
        QCOMPARE(t.node(after).end, last);
    }
    // Goes from the edge value to a small one and back again, so that neither a leftover of the
    // large size nor one of the small size may show through.
    tree.setSizeTag(file, 12);
    tree.setSizeTag(before, 13);
    QCOMPARE(tree.node(file).size, qint64(12));
    QCOMPARE(tree.node(before).size, qint64(13));
    tree.setSizeTag(file, size);
    QCOMPARE(tree.node(file).size, size);
}

// Zero, -1 and the smallest qint64 are ordinary times here. A tree that used one of them to mean
// "no time" would fail its row.
void TestFileTree::timesAtTheirEdges_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("the epoch") << qint64(0);
    QTest::newRow("a second before the epoch") << qint64(-1);
    QTest::newRow("now") << qint64(1798000000);
    QTest::newRow("last 32-bit second (2038)") << kInt32Max;
    QTest::newRow("first second after it") << kInt32Max + 1;
    QTest::newRow("first 32-bit second (1901)") << kInt32Min;
    QTest::newRow("a second before it") << kInt32Min - 1;
    QTest::newRow("year 3000") << qint64(32503680000);
    QTest::newRow("year 1") << qint64(-62135596800);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
}

// The folder gets its time before it has children, and the file gets the same one. The node other
// holds a plain 32-bit time, which must stay as it is beside an extreme neighbour.
void TestFileTree::timesAtTheirEdges()
{
    QFETCH(qint64, seconds);
    FileTree tree;
    const int folder = tree.addNode(-1, QStringLiteral("folder"));
    tree.setModifiedTime(folder, seconds);
    const int file = tree.addNode(folder, QStringLiteral("file"));
    tree.setModifiedTime(file, seconds);
    const int other = tree.addNode(folder, QStringLiteral("other"));
    tree.setModifiedTime(other, 1700000000);
    for (const FileTree &t : {tree, FileTree(tree)}) {
        QCOMPARE(t.node(folder).mtime, seconds);
        QCOMPARE(t.node(file).mtime, seconds);
        QCOMPARE(t.modifiedTimeOf(file), seconds);
        QCOMPARE(t.node(other).mtime, qint64(1700000000));
    }
    tree.setModifiedTime(file, 5);
    QCOMPARE(tree.node(file).mtime, qint64(5));
    tree.setModifiedTime(file, seconds);
    QCOMPARE(tree.node(file).mtime, seconds);
}

// A row number kept in 16 bits starts again at 0 after 65535. The counts lie exactly at that
// point, one past it, and beyond three times it (3 * 65536 = 196608).
void TestFileTree::veryManyChildren_data()
{
    QTest::addColumn<int>("parentDepth");  // 0: the top level
    QTest::addColumn<int>("children");
    QTest::newRow("top level, past 65,536") << 0 << 70000;
    QTest::newRow("a folder, exactly 65,536") << 1 << 65536;
    QTest::newRow("a folder, 65,537") << 1 << 65537;
    QTest::newRow("a subfolder, past three wraps") << 2 << 200001;
}

// Rows past 16 bits: every row, childAt from the start and at random, and a
// folder among the files that holds its own children.
void TestFileTree::veryManyChildren()
{
    // With parentDepth 0 the loop does not run and parent stays -1, the top level. With 2 it makes
    // d0 (id 0) and d1 (id 1), and the children go below d1.
    QFETCH(int, parentDepth);
    QFETCH(int, children);
    FileTree tree;
    int parent = -1;
    for (int d = 0; d < parentDepth; ++d)
        parent = tree.addNode(parent, QStringLiteral("d%1").arg(d));
    // The two files shift every later id by two. With 70000 top-level children row 35000 has id
    // 35000, but row 35001 has id 35003, so an id cannot be had by adding the row to the first
    // child's id.
    const int inner = children / 2;  // this child is a folder of two files
    std::vector<int> ids;
    for (int i = 0; i < children; ++i) {
        ids.push_back(tree.addNode(parent, QStringLiteral("f%1").arg(i)));
        tree.setSizeTag(ids.back(), i);
        if (i == inner) {
            tree.addNode(ids.back(), QStringLiteral("x"));
            tree.addNode(ids.back(), QStringLiteral("y"));
        }
    }
    // A sibling of the wide folder, hence in row 1: below d0 for the subfolder, at the top level
    // for depth 1. With depth 0 the wide level is the top level itself and has no sibling.
    const int after = parentDepth > 0 ? tree.addNode(parentDepth > 1 ? 0 : -1, QStringLiteral("after")) : -1;

    for (const FileTree &t : {tree, FileTree(tree)}) {
        QCOMPARE(t.childCount(parent), children);
        checkChildren(t, parent);
        checkChildren(t, ids[size_t(inner)]);
        // Both sides of each multiple of 65536, then the last row. Rows that a smaller tree does
        // not have are skipped.
        for (const int row : {0, 1, 65534, 65535, 65536, 65537, 131071, 131072, 131073, 196608, children - 1}) {
            if (row >= children)
                continue;
            QCOMPARE(t.node(ids[size_t(row)]).row, row);
            QCOMPARE(t.childAt(parent, row), ids[size_t(row)]);
            QCOMPARE(t.node(ids[size_t(row)]).size, qint64(row));
            QCOMPARE(t.name(ids[size_t(row)]), QStringLiteral("f%1").arg(row));
        }
        // Row after row, as a view asks.
        for (int row = 0; row < children; row += 997)
            QCOMPARE(t.childAt(parent, row), ids[size_t(row)]);
        if (after >= 0) {
            QCOMPARE(t.node(after).row, 1);
            QCOMPARE(t.nextSibling(parent), after);
        }
    }
}

// A chain of 20,000 folders with a file at the bottom, then a second top-level node.
void TestFileTree::deepTree()
{
    // Nodes 0 to 19999 are the chain, 20000 is the file and 20001 is second. Every folder in the
    // chain therefore ends at 20001, however deep it lies.
    constexpr int kDepth = 20000;
    FileTree tree;
    int parent = -1;
    for (int d = 0; d < kDepth; ++d) {
        parent = tree.addNode(parent, QStringLiteral("d"));
        tree.setFolderTag(parent);
    }
    const int file = tree.addNode(parent, QStringLiteral("file.txt"));
    const int second = tree.addNode(-1, QStringLiteral("second"));
    for (const FileTree &t : {tree, FileTree(tree)}) {
        QCOMPARE(t.count(), kDepth + 2);
        for (int d = 0; d < kDepth; ++d) {
            const FileNode n = t.node(d);
            QCOMPARE(n.parent, d - 1);
            QCOMPARE(n.end, kDepth + 1);
            QCOMPARE(n.childCount, 1);
            QCOMPARE(n.row, 0);
            QCOMPARE(t.firstChild(d), d + 1);
        }
        QCOMPARE(t.nextSibling(0), second);
        // Id 20001 follows the subtree of node 1 but has another parent, so the node after a
        // subtree is not by itself a sibling.
        QCOMPARE(t.nextSibling(1), -1);
        QCOMPARE(t.node(file).end, file + 1);
        QCOMPARE(t.firstChild(file), -1);
        QCOMPARE(t.node(second).row, 1);
        const QString path = t.fullPath(file);
        // Each folder adds "d/", two characters, and "file.txt" adds eight: 40008 in all.
        QCOMPARE(path.size(), qsizetype(kDepth) * 2 + 8);
        QVERIFY(path.endsWith(QStringLiteral("d/d/file.txt")));
    }
}

// Names of every kind, enough of them to fill many blocks of the store: each
// comes back exactly, the one before and after a block's end included.
void TestFileTree::namesAcrossStoreBlocks()
{
    // The kinds cover the empty name, text outside ASCII, lone surrogates as fromNativePath makes
    // them for undecodable bytes, long runs, and a character outside the 16-bit range.
    const QStringList kinds{QString(),
                            QStringLiteral("a"),
                            QStringLiteral("Größe_ä.txt"),
                            QStringLiteral("Ω-Datei"),
                            QString(QChar(0xDC80)) + QStringLiteral("escaped") + QChar(0xDCFF),
                            QString(300, QLatin1Char('x')),
                            QString(200, QChar(0x4E2D)),
                            QStringLiteral("😀 face")};
    FileTree tree;
    // names runs parallel to the ids: the name at index i belongs to node i, so every addNode
    // below needs its matching append in the same order.
    QStringList names;
    const int folder = tree.addNode(-1, QStringLiteral("Ordner"));
    names << QStringLiteral("Ordner");
    for (int i = 0; i < 6000; ++i) {
        // Every third name goes without a number, so equal names, empty ones among them, occur
        // several times in the same folder and each must still come back.
        const QString name = kinds[i % kinds.size()] + (i % 3 == 0 ? QString() : QString::number(i));
        tree.addNode(folder, name);
        names << name;
    }
    // A name as long as a block: it fills one on its own.
    const QString whole(65535, QLatin1Char('w'));
    tree.addNode(-1, whole);
    names << whole;
    // The short name and the empty one come straight after the long one, where a wrong start or
    // length would show up at once.
    tree.addNode(-1, QStringLiteral("z"));
    names << QStringLiteral("z");
    tree.addNode(-1, QString());
    names << QString();
    for (const FileTree &t : {tree, FileTree(tree)}) {
        QCOMPARE(t.count(), int(names.size()));
        for (int id = 0; id < t.count(); ++id) {
            QCOMPARE(t.name(id), names[id]);
            if (t.node(id).parent == folder)
                QCOMPARE(t.fullPath(id), QStringLiteral("Ordner/") + names[id]);
        }
    }
}

// Each setter changes its own field and no other one.
void TestFileTree::fieldsStayApart()
{
    // The file's fields are all set before the folder's and read only after both, so a setter that
    // writes into the other node is noticed too.
    FileTree tree;
    const int folder = tree.addNode(-1, QStringLiteral("folder"));
    const int file = tree.addNode(folder, QStringLiteral("file"));
    tree.setSizeTag(file, kMax32 + 5);
    tree.setModifiedTime(file, kInt32Max + 5);
    tree.setChecked(file, true);
    tree.setCopyState(file, CopyState::Failed);
    tree.setLinkKind(file, LinkKind::ToFolder);
    tree.setReadError(file, true);
    tree.setOutsideTarget(file, QStringLiteral("/etc/passwd"));
    tree.setFolderTag(folder);
    tree.setSpecial(folder);

    const FileNode n = tree.node(file);
    QCOMPARE(n.size, kMax32 + 5);
    QCOMPARE(n.mtime, kInt32Max + 5);
    QCOMPARE(int(n.tag), int(NodeTag::Size));
    QCOMPARE(int(n.copyState), int(CopyState::Failed));
    QCOMPARE(int(n.link), int(LinkKind::ToFolder));
    // isLink is expected with LinkKind::ToFolder. Further down, after setLinkKind() with ToFile,
    // it must be false although link still gives the kind.
    QVERIFY(n.checked && n.isLink && n.readError && n.linksOutside);
    QVERIFY(!n.leftOut && !n.special);
    QCOMPARE(tree.outsideTarget(file), QStringLiteral("/etc/passwd"));
    QCOMPARE(tree.name(file), QStringLiteral("file"));

    const FileNode f = tree.node(folder);
    QCOMPARE(int(f.tag), int(NodeTag::Folder));
    // The folder is left out without any call that names it so: setFolderTag() and setSpecial()
    // are all it received.
    QVERIFY(f.leftOut && f.special && !f.checked);
    QCOMPARE(int(f.copyState), int(CopyState::None));
    QCOMPARE(int(f.link), int(LinkKind::None));
    QVERIFY(!f.isLink && !f.readError && !f.linksOutside);
    QCOMPARE(tree.outsideTarget(folder), QString());

    tree.setLinkKind(file, LinkKind::ToFile);
    tree.setCopyState(file, CopyState::Done);
    tree.setReadError(file, false);
    tree.setChecked(file, false);
    const FileNode m = tree.node(file);
    QCOMPARE(int(m.link), int(LinkKind::ToFile));
    // The outside target was set on its own and must outlive the change of the link's kind; size
    // and time must outlive all four setters.
    QVERIFY(!m.isLink && !m.readError && !m.checked && m.linksOutside);
    QCOMPARE(int(m.copyState), int(CopyState::Done));
    QCOMPARE(m.size, kMax32 + 5);
    QCOMPARE(m.mtime, kInt32Max + 5);
    QCOMPARE(tree.uncheckedCount(), 1);  // the file; the folder is left out
}

// Identities lie in blocks beside the nodes, with the device kept once and
// shared by the copies of a tree, and copy states beside the other marks:
// each node keeps its own, across blocks and in a copy of the tree.
void TestFileTree::copyStatesAndIdentitiesOfNeighbours()
{
    FileTree tree;
    const int n = 9000;  // three blocks of nodes
    for (int i = 0; i < n; ++i)
        tree.addNode(-1, QString::number(i));
    const auto stateOf = [](int i) { return CopyState((i * 7 + i / 3) % 4); };
    const auto identityOf = [](int i) -> FileIdentity {
        if (i % 5 == 0)
            return {};  // a folder, say: nothing kept
        return {i % 97 == 1 ? 9u : 7u, quint64(1) << 40 | quint64(i)};
    };
    // Set out of order, and every state twice, the second time over another one.
    for (int i = n - 1; i >= 0; --i) {
        tree.setCopyState(i, CopyState::Busy, false);
        if (identityOf(i).known())
            tree.setIdentity(i, identityOf(i));
    }
    for (int i = 0; i < n; ++i)
        tree.setCopyState(i, stateOf(i), false);
    const FileTree copy = tree;
    const FileTree &built = tree;
    for (const FileTree *t : {&built, &copy}) {
        for (int i = 0; i < n; ++i) {
            QCOMPARE(int(t->node(i).copyState), int(stateOf(i)));
            QCOMPARE(t->identityOf(i), identityOf(i));
        }
    }
    QVERIFY(!FileTree().identityOf(0).known());
    // The copies share what they read until one of them is given another identity.
    FileTree changed = tree;
    changed.setIdentity(1, {9, 42});
    QCOMPARE(changed.identityOf(1), (FileIdentity{9, 42}));
    QCOMPARE(tree.identityOf(1), identityOf(1));
    QCOMPARE(copy.identityOf(1), identityOf(1));
}

QTEST_GUILESS_MAIN(TestFileTree)
#include "test_file_tree.moc"
