// SPDX-License-Identifier: GPL-3.0-or-later
// Building the checkbox tree from a project folder.
#include "foundation/FileTree.h"
#include "foundation/NativePath.h"
#include "foundation/PosixFileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/treeSupport.h"
#include "tree/FileSelection.h"

#include <QSet>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what the view would be told.
class RecordingListener : public FileTreeListener {
public:
    // Must be set before the listener is handed to the tree, since nodesAdded reads the count
    // through it.
    FileTree *tree = nullptr;
    int nodesAddedCalls = 0;
    int lastAnnouncedCount = 0;
    int quietViolations = 0;  // single-node change signals during the build
    void nodesAdded() override
    {
        ++nodesAddedCalls;
        lastAnnouncedCount = tree->count();
    }
    void nodeChanged(int) override { ++quietViolations; }
};

QStringList fullPaths(const FileTree &tree)
{
    QStringList paths;
    // Ids follow the order of building, so the list also shows that order: each folder, then what
    // is below it.
    for (int i = 0; i < tree.count(); ++i)
        paths.append(tree.fullPath(i));
    return paths;
}

// The answer to the build's question whether to go on; false would end it as Aborted.
const std::function<bool(int)> kGoOn = [](int) { return true; };

}  // namespace

class TestTreeBuild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storageMatchesPlainLists();
    void orderTagsAndTicks();
    void excludeUnderscore_data();
    void excludeUnderscore();
    void unusualNames();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void symlinksAreLeaves();
    void revisionRootInsideIsLeftOut_data();
    void revisionRootInsideIsLeftOut();
    void specialFilesLeftOut();
    void unreadableSubfolder_data();
    void unreadableSubfolder();
    void unreadableSubfolderAsNobody();
    void missingOrEmptySource_data();
    void missingOrEmptySource();
    void linkedProjectFolder();
    void abortStopsAtOnce();
    void viewLearnsInLargeSteps();
};

// The tree keeps nodes and names in blocks and finds children by skipping
// subtrees; a large random tree (many blocks of each) must read back exactly
// as plain lists of children and names say, in any order of asking.
void TestTreeBuild::storageMatchesPlainLists()
{
    FileTree tree;
    std::vector<std::vector<int>> children(1);  // [0]: the top level, [id + 1]: below id
    QStringList names;
    // -1 stands for the top level and is never dropped, because the resize below keeps at least
    // one entry.
    std::vector<int> open{-1};  // the chain of folders a new node may go below
    quint32 seed = 4711;
    // A fixed seed gives the same tree on every run, so a failure can be repeated. The unsigned
    // product wraps, which is well defined, and the shift drops the low bits, which repeat after a
    // few steps in such a generator.
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 30000; ++i) {
        // Cuts the chain to a random length and takes its last folder as parent. With {-1, 0, 3}
        // and a remainder of 1 the chain becomes {-1, 0}: the node goes below 0, and 3 gets no
        // further children. So nodes arrive in depth-first order, each subtree as one run of ids.
        open.resize(size_t(1 + next() % open.size()));
        const int parent = open.back();
        // The number makes each name unique; 0 to 39 characters from U+00E4 to U+00E6 follow, so
        // lengths vary and most of the text is not plain ASCII.
        QString name = QStringLiteral("n%1_").arg(i) + QString(int(next() % 40), QChar(0xe4 + int(i % 3)));
        const int id = tree.addNode(parent, name);
        QCOMPARE(id, i);
        names << name;
        // The shift by one makes room for the top level: a child of -1 goes into list 0, a child
        // of 7 into list 8. The empty list appended next belongs to the new node itself.
        children[size_t(parent + 1)].push_back(id);
        children.emplace_back();
        if (next() % 3 == 0)
            open.push_back(id);
    }
    for (int parent = -1; parent < tree.count(); ++parent) {
        const std::vector<int> &expected = children[size_t(parent + 1)];
        QCOMPARE(tree.childCount(parent), int(expected.size()));
        std::vector<int> walked;
        for (int id : tree.children(parent))
            walked.push_back(id);
        QCOMPARE(walked, expected);
        // Backwards, so that no answer comes from the last one.
        for (int row = int(expected.size()) - 1; row >= 0; --row) {
            QCOMPARE(tree.childAt(parent, row), expected[size_t(row)]);
            QCOMPARE(tree.node(expected[size_t(row)]).row, row);
            QCOMPARE(tree.node(expected[size_t(row)]).parent, parent);
        }
        // One row past the end gives -1, also for a node without children, where that is row 0.
        QCOMPARE(tree.childAt(parent, int(expected.size())), -1);
    }
    for (int id = 0; id < tree.count(); ++id)
        QCOMPARE(tree.name(id), names[id]);
    // children has one list more than there are nodes, so this is the id added last: 30001 lists
    // give 29999.
    const int deepest = int(children.size()) - 2;
    QString path = names[deepest];
    for (int cur = tree.node(deepest).parent; cur >= 0; cur = tree.node(cur).parent)
        path = names[cur] + QLatin1Char('/') + path;
    QCOMPARE(tree.fullPath(deepest), path);
}

void TestTreeBuild::orderTagsAndTicks()
{
    TempTree t;
    QVERIFY2(t.isValid(), qPrintable(t.errorString()));
    t.createFile(QStringLiteral("A/a1"), "12345");
    t.createFile(QStringLiteral("A/B/b1"), "xy");
    t.createFile(QStringLiteral("f"), "");
    t.createDir(QStringLiteral("Empty"));

    FileTree tree;
    PosixFileSystem fs;
    const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, kGoOn);
    QCOMPARE(out.result, BuildResult::Done);
    QCOMPARE(out.unreadableFolders, 0);

    QStringList texts;
    for (int i = 0; i < tree.count(); ++i)
        texts.append(tree.name(i));
    // Within a folder the subfolders come first, then the files, and a subfolder's content follows
    // it at once: B with b1 stands before a1, Empty before f.
    QCOMPARE(texts, (QStringList{"A", "B", "b1", "a1", "Empty", "f"}));
    QCOMPARE(tree.fullPath(2), QStringLiteral("A/B/b1"));
    std::vector<int> top;
    for (int id : tree.children(-1))
        top.push_back(id);
    QCOMPARE(top, (std::vector<int>{0, 4, 5}));

    for (int i = 0; i < tree.count(); ++i) {
        QVERIFY(tree.node(i).checked);
    }
    for (int id : {0, 1, 4})
        QCOMPARE(tree.tagText(id), QStringLiteral("folder"));
    QCOMPARE(tree.tagText(3), QStringLiteral("5"));
    QCOMPARE(tree.tagText(2), QStringLiteral("2"));
    QCOMPARE(tree.tagText(5), QStringLiteral("0"));  // an empty file is still a file
    QVERIFY(tree.childCount(4) == 0);
}

void TestTreeBuild::excludeUnderscore_data()
{
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The option drops underscore folders at the top level with all they hold. src/_tmp lies
    // deeper and _notes.txt is a file, so both stay in either case.
    const QStringList always{"src", "src/_tmp", "src/_tmp/t.o", "_notes.txt"};
    QTest::newRow("option on") << true << always << QStringList{"_build", "_build/out.bin"};
    QTest::newRow("option off") << false << (always + QStringList{"_build", "_build/out.bin"}) << QStringList{};
}

void TestTreeBuild::excludeUnderscore()
{
    QFETCH(bool, exclude);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    TempTree t;
    t.createFile(QStringLiteral("_build/out.bin"), "b");
    t.createFile(QStringLiteral("src/_tmp/t.o"), "t");
    t.createFile(QStringLiteral("_notes.txt"), "n");

    FileTree tree;
    PosixFileSystem fs;
    QCOMPARE(buildFileTree(tree, fs, t.path(), exclude, kGoOn).result, BuildResult::Done);
    const QStringList paths = fullPaths(tree);
    for (const QString &p : present)
        QVERIFY2(paths.contains(p), qPrintable(p));
    for (const QString &p : absent)
        QVERIFY2(!paths.contains(p), qPrintable(p));
}

void TestTreeBuild::unusualNames()
{
    TempTree t;
    // On POSIX systems the backslash is an ordinary character: this is one folder, "back\slash",
    // with one file, "in\side.txt". Treating it as a separator would split both names.
    t.createFile(QStringLiteral("back\\slash/in\\side.txt"), "abc");
    t.createFile(QStringLiteral(".hidden"), "h");
    t.createFile(QStringLiteral(".git/config"), "c");
    t.createFile(QStringLiteral("Ümlaut ä.txt"), "u");

    FileTree tree;
    PosixFileSystem fs;
    // The filter is on here, which shows that it leaves names with a leading dot alone.
    QCOMPARE(buildFileTree(tree, fs, t.path(), true, kGoOn).result, BuildResult::Done);
    const int inside = nodeByPath(tree, QStringLiteral("back\\slash/in\\side.txt"));
    QVERIFY(inside >= 0);
    QCOMPARE(tree.name(inside), QStringLiteral("in\\side.txt"));
    QCOMPARE(tree.node(inside).size, qint64(3));
    QVERIFY(tree.isFolderNode(tree.node(inside).parent));
    for (const char *p : {".hidden", ".git", ".git/config", "Ümlaut ä.txt"})
        QVERIFY2(nodeByPath(tree, QString::fromUtf8(p)) >= 0, p);
}

// The tree stores a name in one byte a character where it can, else as
// UTF-16: names from the disk, readable or not, must come back byte for byte.
void TestTreeBuild::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("ASCII") << QByteArray("plain.txt");
    // These characters go up to U+00FF, the last one that fits into one byte.
    QTest::newRow("Latin-1 range in UTF-8") << QByteArray("\xc3\x9cmlaut \xc3\xa4\xc3\xbf");
    // The last character before ".txt" lies beyond U+FFFF and takes two UTF-16 units.
    QTest::newRow("not Latin") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac \xce\xa9 \xf0\x9f\x98\x80.txt");
    QTest::newRow("not UTF-8: a Latin-1 byte") << QByteArray("caf\xe9");
    QTest::newRow("not UTF-8: lone bytes") << QByteArray("\xff\xfe\x80x");
    // C0 AF is an overlong form of the slash, which UTF-8 forbids; decoded loosely it would put a
    // separator into the name.
    QTest::newRow("not UTF-8 beside non-Latin") << QByteArray("\xce\xa9\xc0\xaf\xe4");
}

void TestTreeBuild::namesKeepTheirBytes()
{
    QFETCH(QByteArray, raw);
    TempTree t;
    t.createFile(QStringLiteral("a.txt"), "a");
    const QByteArray folder = toNativePath(t.path()) + '/' + raw;
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const QByteArray file = folder + '/' + raw;
    const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "xyz", 3), ssize_t(3));
    ::close(fd);

    FileTree tree;
    PosixFileSystem fs;
    const BuildResult built = buildFileTree(tree, fs, t.path(), true, kGoOn).result;
    // Removed before the first check, because a failing QCOMPARE leaves the function at once. What
    // the checks need is in the tree by then.
    removeTreeRaw(AT_FDCWD, folder.constData());
    QCOMPARE(built, BuildResult::Done);
    QCOMPARE(tree.count(), 3);
    int inner = -1;
    for (int id = 0; id < tree.count(); ++id) {
        // Of the three nodes only the file inside the folder has a parent node; the folder and
        // a.txt are at the top level with -1.
        if (tree.node(id).parent >= 0)
            inner = id;
    }
    QVERIFY(inner >= 0);
    const int outer = tree.node(inner).parent;
    QCOMPARE(toNativePath(tree.name(outer)), raw);
    QCOMPARE(toNativePath(tree.name(inner)), raw);
    QCOMPARE(toNativePath(tree.fullPath(inner)), raw + '/' + raw);
    QCOMPARE(tree.node(inner).size, qint64(3));
    QVERIFY(nodeByPath(tree, QStringLiteral("a.txt")) >= 0);
}

void TestTreeBuild::symlinksAreLeaves()
{
    TempTree t;
    t.createFile(QStringLiteral("loop/data.txt"), "data");
    QCOMPARE(::symlink("..", qPrintable(t.path(QStringLiteral("loop/up")))), 0);
    QCOMPARE(::symlink("data.txt", qPrintable(t.path(QStringLiteral("loop/alias")))), 0);
    QCOMPARE(::symlink(".", qPrintable(t.path(QStringLiteral("self")))), 0);
    QCOMPARE(::symlink("no/such/target", qPrintable(t.path(QStringLiteral("dangling")))), 0);
    QCOMPARE(::mkfifo(qPrintable(t.path(QStringLiteral("pipe"))), 0600), 0);
    QCOMPARE(::symlink("pipe", qPrintable(t.path(QStringLiteral("toPipe")))), 0);

    FileTree tree;
    PosixFileSystem fs;
    QCOMPARE(buildFileTree(tree, fs, t.path(), false, kGoOn).result, BuildResult::Done);
    QCOMPARE(tree.count(), 8);  // loop, alias, data.txt, up, dangling, self, toPipe, pipe: nothing followed
    // A file link is sized as its file; any other link is kept as a link of
    // its own size (one to nothing, or to a FIFO, too).
    const struct {
        const char *path;
        LinkKind kind;
        qint64 size;
        bool keptAsLink;
    } links[] = {{"loop/up", LinkKind::ToFolder, 2, true},
                 {"self", LinkKind::ToFolder, 1, true},
                 {"loop/alias", LinkKind::ToFile, 4, false},
                 {"dangling", LinkKind::Dangling, 14, true},
                 {"toPipe", LinkKind::Dangling, 4, true}};
    for (const auto &link : links) {
        const int id = nodeByPath(tree, QString::fromUtf8(link.path));
        QVERIFY2(id >= 0, link.path);
        QCOMPARE(tree.node(id).link, link.kind);
        QCOMPARE(tree.node(id).isLink, link.keptAsLink);
        QVERIFY(!tree.isFolderNode(id));
        QVERIFY(tree.childCount(id) == 0);
        QVERIFY(tree.node(id).checked);
        QCOMPARE(tree.node(id).size, link.size);
    }
    QCOMPARE(tree.node(nodeByPath(tree, QStringLiteral("loop/data.txt"))).link, LinkKind::None);
    QCOMPARE(computeSizeAll(tree), qint64(4 + 4 + 2 + 1 + 14 + 4));
}

void TestTreeBuild::revisionRootInsideIsLeftOut_data()
{
    QTest::addColumn<QString>("project");  // the project folder's name
    QTest::addColumn<QString>("root");     // relative to the fixture
    QTest::addColumn<QString>("leftOut");
    QTest::newRow("nested") << "project"
                            << "project/work/Revisionen"
                            << "work/Revisionen";
    QTest::newRow("top level") << "project"
                               << "project/Revisionen"
                               << "Revisionen";
    // Here the root is spelled by way of a link to the project, so comparing the two paths as text
    // would not find it inside.
    QTest::newRow("through a link") << "project"
                                    << "linked/work/Revisionen"
                                    << "work/Revisionen";
    QTest::newRow("outside") << "project"
                             << "Revisionen"
                             << "";
    // A root equal to the project leaves nothing out; only a folder below the project is marked.
    QTest::newRow("the project itself") << "project"
                                        << "project"
                                        << "";
    // The byte 0xFF is no UTF-8: the paths must be compared as bytes.
    QTest::newRow("through a link, project named in other bytes")
        << QStringLiteral("pro") + QChar(0xDCFF) + QStringLiteral("ject") << "linked/work/Revisionen"
        << "work/Revisionen";
}

void TestTreeBuild::revisionRootInsideIsLeftOut()
{
    QFETCH(QString, project);
    QFETCH(QString, root);
    QFETCH(QString, leftOut);
    root.replace(QStringLiteral("project"), project);
    TempTree t;
    t.createFile(project + QStringLiteral("/work/a.txt"), "a");
    t.createFile(project + QStringLiteral("/work/Revisionen/Projekte/p/001_u/a.txt"), "a");
    // The project has two folders named Revisionen in each case. As at most one is expected in the
    // list of left-out nodes, it is the path and not the name that decides.
    t.createFile(project + QStringLiteral("/Revisionen/x/001_u/b.txt"), "b");
    t.createFile(QStringLiteral("Revisionen/keep.txt"), "k");
    QCOMPARE(::symlink(toNativePath(project).constData(), qPrintable(t.path(QStringLiteral("linked")))), 0);

    FileTree tree;
    PosixFileSystem fs;
    QCOMPARE(buildFileTree(tree, fs, t.path(project), false, kGoOn, t.path(root)).result, BuildResult::Done);
    QStringList leftOutPaths;
    for (int i = 0; i < tree.count(); ++i) {
        if (tree.node(i).leftOut)
            leftOutPaths << tree.fullPath(i);
    }
    // Comparing whole lists also catches nodes marked beyond the expected one, such as the entries
    // below it.
    QCOMPARE(leftOutPaths, leftOut.isEmpty() ? QStringList() : QStringList{leftOut});
    if (leftOut.isEmpty())
        return;
    const int id = nodeByPath(tree, leftOut);
    // Shown, but empty, unticked, and never ticked again by any command.
    QVERIFY(tree.childCount(id) == 0);
    QVERIFY(tree.isFolderNode(id));
    QVERIFY(!tree.node(id).checked);
    // Neither ticking everything nor choosing this very node may bring it back; the last two
    // checks ask for the single node and in the flags for all nodes, which are indexed by id.
    setAllChecked(tree, true);
    QVERIFY(!tree.node(id).checked);
    checkOnlySelected(tree, id);
    QVERIFY(!isNodeIncluded(tree, id));
    QVERIFY(!includedFlags(tree)[size_t(id)]);
}

void TestTreeBuild::specialFilesLeftOut()
{
    // Shown after the files (so nobody wonders where it went), never ticked.
    TempTree t;
    t.createFile(QStringLiteral("sub/keep.txt"), "k");
    QCOMPARE(::mkfifo(qPrintable(t.path(QStringLiteral("sub/pipe"))), 0644), 0);

    FileTree tree;
    PosixFileSystem fs;
    const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, kGoOn);
    QCOMPARE(out.result, BuildResult::Done);
    // Special entries are counted in the outcome and do not keep the build from ending as Done.
    QCOMPARE(out.specialEntries, 1);
    QCOMPARE(fullPaths(tree), (QStringList{"sub", "sub/keep.txt", "sub/pipe"}));
    const FileNode &pipe = tree.node(nodeByPath(tree, QStringLiteral("sub/pipe")));
    QVERIFY(pipe.special && pipe.leftOut && !pipe.checked);
}

void TestTreeBuild::unreadableSubfolder_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("nextSibling");
    // In each case nextSibling lies in the folder that comes right after the failing one, where a
    // build that gave up too early would show the gap.
    QTest::newRow("top level") << QStringLiteral("B") << QStringLiteral("C/c.txt");
    QTest::newRow("nested") << QStringLiteral("A/X") << QStringLiteral("A/Y/y.txt");
}

void TestTreeBuild::unreadableSubfolder()
{
    QFETCH(QString, failing);
    QFETCH(QString, nextSibling);
    TempTree t;
    t.createFile(QStringLiteral("A/X/x.txt"), "x");
    t.createFile(QStringLiteral("A/Y/y.txt"), "y");
    t.createFile(QStringLiteral("A/a.txt"), "a");
    t.createFile(QStringLiteral("B/b.txt"), "b");
    t.createFile(QStringLiteral("C/c.txt"), "c");
    t.createFile(QStringLiteral("top.txt"), "t");

    // The failure is injected by path, so the test also works as root, whom permission bits do not
    // stop.
    InjectingFs fs;
    fs.lockedFolders << t.path(failing);
    FileTree tree;
    const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, kGoOn);
    QCOMPARE(out.result, BuildResult::Done);
    // An unreadable subfolder is counted, not treated as a failed build.
    QCOMPARE(out.unreadableFolders, 1);

    const int bad = nodeByPath(tree, failing);
    QVERIFY(bad >= 0);
    const FileNode &n = tree.node(bad);
    // The folder stays in the tree, ticked but without children; readError tells it from a folder
    // that is really empty.
    QVERIFY(n.readError);
    QVERIFY(n.checked);
    QVERIFY(tree.isFolderNode(bad));
    QVERIFY(tree.childCount(bad) == 0);
    // The build went on with the siblings after it and the rest of the tree.
    for (const QString &p : {nextSibling, QStringLiteral("A/a.txt"), QStringLiteral("top.txt")})
        QVERIFY2(nodeByPath(tree, p) >= 0, qPrintable(p));
    int marked = 0;
    for (int i = 0; i < tree.count(); ++i)
        marked += tree.node(i).readError ? 1 : 0;
    QCOMPARE(marked, 1);
}

void TestTreeBuild::unreadableSubfolderAsNobody()
{
    // The same with a real permission failure: the build runs as nobody in a helper.
    const QString built = helperProgram(QStringLiteral("helper_tree_dump"));
    if (!runningAsRoot() || !QFileInfo::exists(built))
        QSKIP("needs root and helper_tree_dump");
    const QString helper = copyForNobody(built);
    TempTree t;
    t.createFile(QStringLiteral("A/secret/s.txt"), "s");
    t.createFile(QStringLiteral("A/z.txt"), "z");
    // Root owns the folder, so with 0700 the user nobody cannot list it.
    QVERIFY(::chmod(qPrintable(t.path(QStringLiteral("A/secret"))), 0700) == 0);
    const QString out = t.path(QStringLiteral("dump.txt"));
    // The dump is written by the command that runs as nobody, so the fixture's folder must let
    // others create files.
    QVERIFY(::chmod(qPrintable(t.path()), 0777) == 0);
    QCOMPARE(runAsNobody(QStringLiteral("'%1' '%2' > '%3'").arg(helper, t.path(QStringLiteral("A")), out)), 0);
    const QString dump = QString::fromUtf8(TempTree::readAll(out));
    // s.txt is missing from the dump, its folder carries readError, and z.txt after it is still
    // reached.
    QCOMPARE(dump, QStringLiteral("secret folder readError\nz.txt 1\nunreadable 1\n"));
}

void TestTreeBuild::missingOrEmptySource_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("emptyPath");
    QTest::addColumn<BuildResult>("expected");
    QTest::newRow("missing") << QStringLiteral("nope") << false << BuildResult::Failed;
    QTest::newRow("a file") << QStringLiteral("file.txt") << false << BuildResult::Failed;
    QTest::newRow("empty folder") << QStringLiteral("empty") << false << BuildResult::Done;
    // An empty path needs its own flag, because relative is joined to the fixture's folder. It
    // counts as a project without files and not as an error.
    QTest::newRow("empty path") << QString() << true << BuildResult::Done;
}

void TestTreeBuild::missingOrEmptySource()
{
    QFETCH(QString, relative);
    QFETCH(bool, emptyPath);
    QFETCH(BuildResult, expected);
    TempTree t;
    t.createFile(QStringLiteral("file.txt"), "f");
    t.createDir(QStringLiteral("empty"));
    FileTree tree;
    PosixFileSystem fs;
    const BuildOutcome out = buildFileTree(tree, fs, emptyPath ? QString() : t.path(relative), false, kGoOn);
    QCOMPARE(out.result, expected);
    // An error text is there exactly when the build has failed.
    QCOMPARE(out.error.isEmpty(), expected != BuildResult::Failed);
    QCOMPARE(tree.count(), 0);
}

void TestTreeBuild::linkedProjectFolder()
{
    // The project folder the user chose may itself be a link; links inside stay leaves.
    TempTree t;
    t.createFile(QStringLiteral("real/doc.txt"), "d");
    QCOMPARE(::symlink("doc.txt", qPrintable(t.path(QStringLiteral("real/alias")))), 0);
    QCOMPARE(::symlink("real", qPrintable(t.path(QStringLiteral("project")))), 0);
    FileTree tree;
    PosixFileSystem fs;
    QCOMPARE(buildFileTree(tree, fs, t.path(QStringLiteral("project")), false, kGoOn).result, BuildResult::Done);
    // Paths start below the chosen folder; neither "project" nor "real" appears in them.
    QCOMPARE(fullPaths(tree), (QStringList{"alias", "doc.txt"}));
    QCOMPARE(tree.node(0).link, LinkKind::ToFile);
}

void TestTreeBuild::abortStopsAtOnce()
{
    TempTree t;
    for (const char *p : {"A/B/b.txt", "A/a.txt", "C/c.txt", "D/d.txt", "top.txt"})
        t.createFile(QString::fromUtf8(p), "x");

    // The build asks after each finished subfolder, here B, A, C and D. Stopping at call 1, 2 or 3
    // therefore ends it before the files of the top level, and top.txt must be absent.
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        FileTree tree;
        PosixFileSystem fs;
        int calls = 0;
        int countAtStop = -1;
        const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, [&](int) {
            if (++calls < stopAt)
                return true;
            // The count at the refusal; an equal count afterwards shows that not one node was
            // added after it.
            countAtStop = tree.count();
            return false;
        });
        QCOMPARE(out.result, BuildResult::Aborted);
        QCOMPARE(calls, stopAt);
        QCOMPARE(tree.count(), countAtStop);
        QVERIFY(nodeByPath(tree, QStringLiteral("top.txt")) < 0);
    }
}

void TestTreeBuild::viewLearnsInLargeSteps()
{
    TempTree t;
    for (const char *p : {"A/B/b.txt", "A/a.txt", "C/c.txt", "top.txt"})
        t.createFile(QString::fromUtf8(p), "x");
    FileTree tree;
    RecordingListener listener;
    listener.tree = &tree;
    tree.setListener(&listener);
    PosixFileSystem fs;
    int yields = 0;
    int announcedAtYield = 0;
    QList<int> filling;
    const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, [&](int folder) {
        ++yields;
        // After B the build goes on in A; after A and C it is back at the top level, hence -1
        // twice in the expected list.
        filling.append(folder);
        announcedAtYield = listener.lastAnnouncedCount;
        // A false here aborts the build, so the check for Done below also proves that no yield ran
        // ahead of the announcements.
        return announcedAtYield == tree.count();  // every yield comes after the view learnt of the nodes
    });
    QCOMPARE(out.result, BuildResult::Done);
    QCOMPARE(yields, 3);  // one per folder: B, A, C
    // top.txt is added after the last yield and must still be announced.
    QCOMPARE(listener.lastAnnouncedCount, tree.count());
    QCOMPARE(listener.quietViolations, 0);
    // Each yield names the folder being filled then, so a view can follow.
    QCOMPARE(filling, (QList<int>{nodeByPath(tree, QStringLiteral("A")), -1, -1}));
}

QTEST_GUILESS_MAIN(TestTreeBuild)
#include "test_tree_build.moc"
