// SPDX-License-Identifier: GPL-3.0-or-later
// Ticking only what changed since the reference version.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "repository/FileComparison.h"
#include "repository/ReferenceCopies.h"
#include "repository/VersionComparison.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/treeSupport.h"
#include "tree/FileSelection.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kBase = 1600000000;  // a fixed time, far from "now"

// Sets the time of the link itself. Without AT_SYMLINK_NOFOLLOW the call would change the target
// instead, and would fail on a dangling link. Access and modification time both get the whole
// second.
bool setLinkMtime(const QString &path, qint64 mtime)
{
    struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    return ::utimensat(AT_FDCWD, qPrintable(path), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Counts what the selection asks of the file system.
class CountingFs : public InjectingFs {
public:
    // Number of List calls by folder path, so a test can see both which folders were asked for and
    // whether one was asked for twice.
    QHash<QString, int> listings;
    // Kind, Time, Size, Open and Read calls together. Work that grows with the number of files
    // shows up here.
    int perFileCalls = 0;
    CountingFs()
    {
        // The fault hook serves as a counter here: it receives the operation and its path.
        // Operations outside these six are left uncounted.
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::List)
                ++listings[path];
            else if (op == FsOp::Kind || op == FsOp::Time || op == FsOp::Size || op == FsOp::Open || op == FsOp::Read)
                ++perFileCalls;
            return QString();
        };
    }
};

}  // namespace

class TestChangedDate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeWindow_data();
    void timeWindow();
    void existence_data();
    void existence();
    void linksCompareWhatIsSaved_data();
    void linksCompareWhatIsSaved();
    void ticksChangedFilesAndTheirFolders();
    void listsEachReferenceFolderOnce();
    void referenceIsTheNewestVersionHoldingTheFile();
    void changedNowReadsTheProjectAgain();
    void statusText_data();
    void statusText();
};

void TestChangedDate::timeWindow_data()
{
    // The project's file against its copy: the copy's time off by an offset,
    // its size the same or one byte less. Equal sizes hold equal bytes here,
    // so the comparisons by content agree with the selection.
    QTest::addColumn<qint64>("referenceOffset");
    QTest::addColumn<bool>("sizeDiffers");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("reason");  // ChangeReason of the comparison with the project
    const int none = int(ChangeReason::None), date = int(ChangeReason::Date), size = int(ChangeReason::Size);
    QTest::newRow("same size, same time") << qint64(0) << false << false << none;
    QTest::newRow("same size, 3 s older") << qint64(-3) << false << false << none;
    QTest::newRow("same size, 3 s newer") << qint64(3) << false << false << none;
    QTest::newRow("same size, 4 s older") << qint64(-4) << false << true << date;
    QTest::newRow("same size, 4 s newer") << qint64(4) << false << true << date;
    QTest::newRow("same size, a day older") << qint64(-86400) << false << true << date;
    // An edit within the tolerance still changes the file when its size moved.
    QTest::newRow("other size, same time") << qint64(0) << true << true << size;
    QTest::newRow("other size, 3 s older") << qint64(-3) << true << true << size;
    QTest::newRow("other size, 3 s newer") << qint64(3) << true << true << size;
    QTest::newRow("other size, 4 s older") << qint64(-4) << true << true << size;
}

void TestChangedDate::timeWindow()
{
    QFETCH(qint64, referenceOffset);
    QFETCH(bool, sizeDiffers);
    QFETCH(bool, changed);
    QFETCH(int, reason);
    TempTree project;
    TempTree reference;
    project.createFile(QStringLiteral("d/f.txt"), "plan", kBase);
    reference.createFile(QStringLiteral("d/f.txt"), sizeDiffers ? "pla" : "plan", kBase + referenceOffset);
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project.path(), false, [](int) { return true; }).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(tree, fs, project.path(), reference.path()), changed ? 1 : 0);
    QCOMPARE(checkedPaths(tree), changed ? (QStringList{"d", "d/f.txt"}) : QStringList());

    // The version's copy against the project ("Vergleich mit dem Projekt").
    const VersionComparison compared = compareVersionWithProject(fs, reference.path(), project.path());
    QVERIFY(compared.finished);
    QCOMPARE(compared.changed, changed ? 1 : 0);
    if (changed)
        QCOMPARE(int(compared.changes.front().reason), reason);
    // The file against its predecessor ("Vergleich zum Vorgänger") goes by the bytes.
    const QString text =
        describeDifference(fs, reference.path(QStringLiteral("d/f.txt")), project.path(QStringLiteral("d/f.txt")), {});
    QCOMPARE(text.startsWith(QStringLiteral("Die beiden Dateien sind gleich.")), !sizeDiffers);
}

void TestChangedDate::existence_data()
{
    // How the two sides look: "file", "missing", "folder", "link" (a dangling
    // link; all of the same time, the file and the link of the same size).
    // ticked: the project's item is ticked; only what the project holds as a file can be.
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("new file") << "file"
                              << "missing" << true;
    QTest::newRow("gone from project") << "missing"
                                       << "file" << false;
    QTest::newRow("folder in reference") << "file"
                                         << "folder" << true;
    QTest::newRow("folder in project") << "folder"
                                       << "file" << false;
    // A dangling link is saved as the link it is: the same link is unchanged.
    QTest::newRow("dangling link on both sides") << "link"
                                                 << "link" << false;
    // A link of the file's size and time where the project holds a file.
    QTest::newRow("link in reference") << "file"
                                       << "link" << true;
}

void TestChangedDate::existence()
{
    QFETCH(QString, project);
    QFETCH(QString, reference);
    QFETCH(bool, ticked);
    TempTree p;
    TempTree r;
    const auto make = [](TempTree &t, const QString &kind) {
        const QString path = t.path(QStringLiteral("item"));
        if (kind == QLatin1String("file"))
            t.createFile(QStringLiteral("item"), "nowhere", kBase);
        else if (kind == QLatin1String("folder"))
            QVERIFY(
                TempTree::setMtime(t.createDir(QStringLiteral("item")), kBase));  // same time: only the kind differs
        else if (kind == QLatin1String("link")) {
            QVERIFY(::symlink("nowhere", qPrintable(path)) == 0);
            QVERIFY(setLinkMtime(path, kBase));
        }
    };
    make(p, project);
    make(r, reference);
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, p.path(), false, [](int) { return true; }).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(tree, fs, p.path(), r.path()), ticked ? 1 : 0);
    QCOMPARE(checkedPaths(tree), ticked ? QStringList{QStringLiteral("item")} : QStringList());
}

void TestChangedDate::linksCompareWhatIsSaved_data()
{
    // The project holds a link; the reference holds what the copy saved of it:
    // the file for a file link, a link for a link to a folder or to nothing.
    QTest::addColumn<QString>("leadsTo");      // "file", "folder" or "nothing"
    QTest::addColumn<qint64>("linkOffset");    // the link's own time
    QTest::addColumn<qint64>("targetOffset");  // its target's time
    QTest::addColumn<bool>("changed");
    QTest::newRow("file link, target unchanged, link new") << "file" << qint64(5000) << qint64(0) << false;
    QTest::newRow("file link, target edited") << "file" << qint64(0) << qint64(60) << true;
    QTest::newRow("folder link, same link") << "folder" << qint64(0) << qint64(5000) << false;
    QTest::newRow("folder link, link made again") << "folder" << qint64(60) << qint64(0) << true;
    QTest::newRow("dangling link made again") << "nothing" << qint64(60) << qint64(0) << true;
}

void TestChangedDate::linksCompareWhatIsSaved()
{
    QFETCH(QString, leadsTo);
    QFETCH(qint64, linkOffset);
    QFETCH(qint64, targetOffset);
    QFETCH(bool, changed);
    TempTree project;
    TempTree reference;
    const bool toFile = leadsTo == QLatin1String("file");
    if (leadsTo != QLatin1String("nothing")) {
        const QString target =
            toFile ? project.createFile(QStringLiteral("real.txt"), "r") : project.createDir(QStringLiteral("docs"));
        QVERIFY(TempTree::setMtime(target, kBase + targetOffset));
    }
    const QString link = project.path(QStringLiteral("link"));
    QCOMPARE(::symlink(toFile ? "real.txt" : "docs", qPrintable(link)), 0);
    QVERIFY(setLinkMtime(link, kBase + linkOffset));
    const QString saved = reference.path(QStringLiteral("link"));
    if (!toFile) {
        QCOMPARE(::symlink("docs", qPrintable(saved)), 0);
        QVERIFY(setLinkMtime(saved, kBase));
    } else {
        reference.createFile(QStringLiteral("link"), "r", kBase);
    }
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project.path(), false, [](int) { return true; }).result, BuildResult::Done);
    selectChangedFiles(tree, fs, project.path(), reference.path());
    QCOMPARE(tree.node(nodeByPath(tree, QStringLiteral("link"))).checked, changed);
}

void TestChangedDate::ticksChangedFilesAndTheirFolders()
{
    TempTree project;
    TempTree reference;
    // Files equal on both sides. The folder keep holds nothing else, at two depths, so it must
    // stay unticked as a whole; mixed also gets an edited file below.
    const char *same[] = {"keep/a.txt", "keep/deep/b.txt", "mixed/same.txt", "top.txt"};
    for (const char *p : same) {
        project.createFile(QString::fromUtf8(p), "x", kBase);
        reference.createFile(QString::fromUtf8(p), "x", kBase);
    }
    // Three reasons for a tick follow: a file 60 seconds newer than its copy, a file in a folder
    // the reference lacks, and a new file at the top. The empty folder on both sides gives no
    // reason.
    project.createFile(QStringLiteral("mixed/sub/edited.txt"), "new", kBase + 60);
    reference.createFile(QStringLiteral("mixed/sub/edited.txt"), "old", kBase);
    project.createFile(QStringLiteral("fresh/new.txt"), "n", kBase);
    project.createFile(QStringLiteral("added.txt"), "n", kBase);
    project.createDir(QStringLiteral("empty"));
    reference.createDir(QStringLiteral("empty"));

    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project.path(), false, [](int) { return true; }).result, BuildResult::Done);
    CountingListener listener;
    tree.setListener(&listener);
    const int count = selectChangedFiles(tree, fs, project.path(), reference.path());
    QCOMPARE(count, 3);
    // Each changed file brings its chain of parent folders: mixed is ticked for the sake of
    // mixed/sub/edited.txt, while mixed/same.txt beside it is not.
    QCOMPARE(checkedPaths(tree),
             (QStringList{"fresh", "fresh/new.txt", "mixed", "mixed/sub", "mixed/sub/edited.txt", "added.txt"}));
    // The selection reports itself once for the whole tree, not once per node, although six nodes
    // changed here.
    QCOMPARE(listener.single, 0);
    QCOMPARE(listener.all, 1);

    // Nothing changed against itself: every node ends unticked.
    QCOMPARE(selectChangedFiles(tree, fs, project.path(), project.path()), 0);
    // The same tree is used again, so this run also has to clear the six ticks left by the first
    // one.
    QVERIFY(checkedPaths(tree).isEmpty());
    // The empty folder is a node of the tree, so its absence from the ticked paths above is a real
    // result.
    QVERIFY(nodeByPath(tree, QStringLiteral("empty")) >= 0);
}

void TestChangedDate::listsEachReferenceFolderOnce()
{
    TempTree project;
    TempTree reference;
    for (const char *folder : {"a", "a/b", "c"}) {
        for (int i = 0; i < 5; ++i) {
            const QString file = QStringLiteral("%1/f%2.txt").arg(QString::fromUtf8(folder)).arg(i);
            project.createFile(file, "x", kBase);
            // Only f3.txt differs, by 60 seconds, in each of the three folders.
            reference.createFile(file, "x", i == 3 ? kBase - 60 : kBase);
        }
    }
    project.createFile(QStringLiteral("gone/x.txt"), "x", kBase);  // its folder is not in the reference
    project.createFile(QStringLiteral("top.txt"), "x", kBase);
    reference.createFile(QStringLiteral("top.txt"), "x", kBase);
    // A folder without files of its own: there is nothing to compare in it, so it must not cause a
    // listing.
    project.createDir(QStringLiteral("a/empty"));

    // The tree is built through a separate file system object, so that the counters below see only
    // the calls of the selection.
    PosixFileSystem plain;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, plain, project.path(), false, [](int) { return true; }).result, BuildResult::Done);
    CountingFs fs;
    // Three times f3.txt, in a, a/b and c, plus gone/x.txt.
    QCOMPARE(selectChangedFiles(tree, fs, project.path(), reference.path()), 4);
    QCOMPARE(checkedPaths(tree),
             (QStringList{"a", "a/b", "a/b/f3.txt", "a/f3.txt", "c", "c/f3.txt", "gone", "gone/x.txt"}));
    // One listing per reference folder that has files to compare, nothing per file.
    QCOMPARE(fs.perFileCalls, 0);
    // QHash returns its keys in no fixed order, so they are sorted before the comparison.
    QStringList listed = fs.listings.keys();
    listed.sort();
    // The folder gone is asked for once although the reference lacks it; that one listing settles
    // all its files. The folder a/empty does not appear.
    QCOMPARE(listed,
             (QStringList{reference.path(), reference.path(QStringLiteral("a")), reference.path(QStringLiteral("a/b")),
                          reference.path(QStringLiteral("c")), reference.path(QStringLiteral("gone"))}));
    for (int calls : std::as_const(fs.listings))
        QCOMPARE(calls, 1);
}

// Three versions, newest first: 003 incomplete (its copy of d/b.txt is named
// in its marker as not saved), 002 partial (a.txt only), 001 full. Each file
// is compared with its newest saved copy down to the newest whole version
// (001); no folder of a version is listed twice, and one a version lacks is
// not looked for below.
void TestChangedDate::referenceIsTheNewestVersionHoldingTheFile()
{
    TempTree root;
    for (const char *p : {"a.txt", "d/b.txt", "d/c.txt", "e/f.txt", "e/g/h.txt"}) {
        root.createFile(QStringLiteral("src/proj/") + QLatin1String(p), "x", kBase);
        root.createFile(QStringLiteral("rev/proj/001_anna/") + QLatin1String(p), "x", kBase);
    }
    root.createFile(QStringLiteral("src/proj/new.txt"), "n", kBase);
    root.createFile(QStringLiteral("rev/proj/002_anna_teilbackup/a.txt"), "x", kBase);
    root.createFile(QStringLiteral("rev/proj/003_anna/d/b.txt"), "torn", kBase - 600);
    root.createFile(QStringLiteral("rev/proj/003_anna/d/c.txt"), "x", kBase);
    root.createFile(QStringLiteral("rev/proj/003_anna/.ablagor-unvollstaendig"),
                    "Diese Version ist unvollständig.\nNicht gesichert (1):\nd/b.txt — Der Name kann auf dem Ziel "
                    "nicht gespeichert werden\n");
    ProjectContext context;
    context.pathSourceRoot = root.path(QStringLiteral("src"));
    context.pathSource = root.path(QStringLiteral("src/proj"));
    context.pathRevisionRoot = root.path(QStringLiteral("rev"));
    PosixFileSystem plain;
    VersionList list;
    VersionListState state;
    QVERIFY(fillVersionList(list, state, context, false, plain).ok());
    QCOMPARE(list.count(), 3);
    QVERIFY(list.item(0).incomplete);

    FileTree tree;
    QCOMPARE(buildFileTree(tree, plain, context.pathSource, false, {}).result, BuildResult::Done);
    CountingFs fs;
    QCOMPARE(selectChangedFiles(tree, fs, versionFoldersOf(list)), 1);
    QCOMPARE(checkedPaths(tree), QStringList{"new.txt"});
    for (auto it = fs.listings.cbegin(); it != fs.listings.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QVERIFY(!fs.listings.contains(root.path(QStringLiteral("rev/proj/003_anna/e/g"))));
    QVERIFY(!fs.listings.contains(root.path(QStringLiteral("rev/proj/002_anna_teilbackup/e/g"))));
    QCOMPARE(fs.perFileCalls, 1);  // the one marker, read once

    // The comparison's predecessor of each file.
    const QString rev = root.path(QStringLiteral("rev/proj/"));
    QCOMPARE(referenceVersionFor(plain, list, QStringLiteral("a.txt")), rev + QStringLiteral("002_anna_teilbackup"));
    QCOMPARE(referenceVersionFor(plain, list, QStringLiteral("d/b.txt")), rev + QStringLiteral("001_anna"));
    QCOMPARE(referenceVersionFor(plain, list, QStringLiteral("d/c.txt")), rev + QStringLiteral("003_anna"));
    QCOMPARE(referenceVersionFor(plain, list, QStringLiteral("e/g/h.txt")), rev + QStringLiteral("001_anna"));
    QCOMPARE(referenceVersionFor(plain, list, QStringLiteral("new.txt")), rev + QStringLiteral("003_anna"));
    QCOMPARE(referenceVersionFor(plain, VersionList(), QStringLiteral("a.txt")), std::nullopt);

    // One edit: only that file.
    TempTree::setMtime(context.pathSource + QStringLiteral("/e/g/h.txt"), kBase + 60);
    FileTree again;
    QCOMPARE(buildFileTree(again, plain, context.pathSource, false, {}).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(again, plain, versionFoldersOf(list)), 2);
    QCOMPARE(checkedPaths(again), (QStringList{"e", "e/g", "e/g/h.txt", "new.txt"}));
}

// The tree is read, then the project changes while the window stays open:
// the selection goes by the project as it is when it is asked for.
void TestChangedDate::changedNowReadsTheProjectAgain()
{
    TempTree project;
    TempTree reference;
    for (const char *file : {"a.txt", "c.txt", "k.txt", "d/b.txt", "locked/l.txt", "same.txt"}) {
        project.createFile(QString::fromLatin1(file), "x", kBase);
        reference.createFile(QString::fromLatin1(file), "x", kBase);
    }
    QCOMPARE(::symlink("c.txt", qPrintable(project.path(QStringLiteral("c-link")))), 0);
    reference.createFile(QStringLiteral("c-link"), "x", kBase);  // saved as the file it leads to
    QVERIFY(setLinkMtime(project.path(QStringLiteral("c-link")), kBase + 999));
    PosixFileSystem plain;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, plain, project.path(), false, {}).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(tree, plain, project.path(), reference.path()), 0);

    // After the build: an edit within the tolerance that changes the size, an
    // edit of a link's target, a file gone, one that became a folder, one
    // edited in a folder that cannot be listed now, and a new file.
    project.createFile(QStringLiteral("d/b.txt"), "edited", kBase + 1);
    project.createFile(QStringLiteral("c.txt"), "x", kBase + 60);
    QVERIFY(QFile::remove(project.path(QStringLiteral("a.txt"))));
    QVERIFY(QFile::remove(project.path(QStringLiteral("k.txt"))));
    project.createDir(QStringLiteral("k.txt"));
    project.createFile(QStringLiteral("locked/l.txt"), "edited", kBase + 60);
    project.createFile(QStringLiteral("new.txt"), "n", kBase);
    InjectingFs fs;
    fs.lockedFolders << project.path(QStringLiteral("locked"));

    FileTree working(tree);
    const ChangedNow found = findChangedNow(working, fs, project.path(), {versionFolderByName(reference.path())});
    // Only what moved is read back, and the tree is untouched until applied.
    QStringList read;
    for (const FileReading &r : found.readings)
        read << tree.fullPath(r.node) + (r.kindChanged ? QStringLiteral(" (kind)") : QString());
    read.sort();
    QCOMPARE(read, (QStringList{"c-link", "c.txt", "d/b.txt", "k.txt (kind)"}));
    QCOMPARE(tree.node(nodeByPath(tree, QStringLiteral("d/b.txt"))).size, qint64(1));
    QCOMPARE(applyChangedNow(tree, found), 4);
    QCOMPARE(checkedPaths(tree), (QStringList{"d", "d/b.txt", "c-link", "c.txt", "k.txt"}));
    // The node holds what the copy will find, so the size total agrees with it.
    const FileNode edited = tree.node(nodeByPath(tree, QStringLiteral("d/b.txt")));
    QCOMPARE(edited.size, qint64(6));
    QCOMPARE(edited.mtime, kBase + 1);
    QCOMPARE(tree.node(nodeByPath(tree, QStringLiteral("c-link"))).mtime, kBase + 60);  // its target's time
    QCOMPARE(computeSizeAll(tree), qint64(6 + 1 + 1 + 1));
    for (int i = 0; i < tree.count(); ++i) {
        QCOMPARE(working.node(i).size, tree.node(i).size);
        QCOMPARE(working.node(i).mtime, tree.node(i).mtime);
    }

    // Asked to stop at once, it reads no more than the top level.
    FileTree again(tree);
    const std::atomic<bool> stop{true};
    for (const FileReading &r :
         findChangedNow(again, fs, project.path(), {versionFolderByName(reference.path())}, &stop).readings)
        QCOMPARE(tree.node(r.node).parent, -1);
}

void TestChangedDate::statusText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // Zero has its own word and the plural, one alone takes the singular, and large numbers are
    // written without a group separator.
    QTest::newRow("0") << 0 << QStringLiteral("Keine Dateien mit geänderten Datum.");
    QTest::newRow("1") << 1 << QStringLiteral("1 Datei mit geänderten Datum.");
    QTest::newRow("2") << 2 << QStringLiteral("2 Dateien mit geänderten Datum.");
    QTest::newRow("12345") << 12345 << QStringLiteral("12345 Dateien mit geänderten Datum.");
}

void TestChangedDate::statusText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(changedFilesStatusText(count), text);
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestChangedDate)
#include "test_changed_date.moc"
