// SPDX-License-Identifier: GPL-3.0-or-later
// The copy run: included folders and files go into the version folder.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"
#include "repository/VersionScan.h"
#include "run/CopyCheckedItems.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/treeSupport.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seconds since the epoch in UTC. fillWideProject adds its own offset for each file and folder (up
// to 705 for the files, from 50000 on for the folders), so no two entries there share a time and a
// mixed-up one shows.
constexpr qint64 kOld = 978307200;  // 2001-01-01

// Lets chosen copies and folder creations fail (paths relative to the target),
// or makes every copy slow.
class FailingFs : public InjectingFs {
public:
    // Must be set before the run, without a slash at its end: the fault below cuts off its length
    // plus one character to get the relative path. As long as it is empty, no entry of the two
    // sets matches.
    QString targetRoot;
    // The tests fill both sets before the copy begins and leave them alone while it runs, so the
    // fault reads them without a lock.
    QSet<QString> failCopy;
    QSet<QString> failMake;
    // Pause before each copy in milliseconds; 0 means none. A copy that is going to fail waits as
    // well, because the pause comes before the look into failCopy.
    int delayMs = 0;
    FailingFs()
    {
        // The lambda holds a pointer to this object, so the object must stay where it was built.
        // An empty string lets the call go on; any other text becomes the error of that call.
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::Copy && delayMs > 0)
                QThread::msleep(delayMs);
            // With targetRoot "/tmp/t" (6 characters) the path "/tmp/t/A/a.txt" is cut from
            // position 7 and gives "A/a.txt", the form in which the sets hold their paths.
            const QString relative = path.mid(targetRoot.size() + 1);
            if (op == FsOp::Copy && failCopy.contains(relative))
                return QStringLiteral("Testfehler");
            if (op == FsOp::MakeFolder && failMake.contains(relative))
                return QStringLiteral("Testfehler");
            return QString();
        };
    }
};

// Everything below a folder, relative, sorted; folders end with "/".
QStringList contentsOf(const QString &root)
{
    QStringList entries;
    // Hidden and system entries are listed too, so that a leftover the run should have removed
    // turns up in the comparison. Links to folders are listed but not entered, as FollowSymlinks
    // is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // isDir() follows a link, so a link to a folder would get the "/" as well without the
        // second test. That way the expected lists can tell "dirlink", a link, from "docs/", a
        // real folder.
        entries.append(path.mid(root.size() + 1) + (info.isDir() && !info.isSymLink() ? "/" : ""));
    }
    // Sorted by character code, upper case before lower: "A/B/" and "A/E/" come before "A/a.txt".
    // Expected lists must be written in this order.
    entries.sort();
    return entries;
}

// Three values for four copy states. A test that must tell a failed node from a busy one has to
// look at the report, not at this.
enum class Look { Untouched, Busy, Done };

// Busy and failed look the same: the node keeps the busy colour.
Look lookOf(const FileTree &tree, int id)
{
    // No default here, so that a compiler which warns about missing cases points at this place
    // when CopyState gets a new value. The return after the switch is for values outside the enum.
    switch (tree.node(id).copyState) {
    case CopyState::None: return Look::Untouched;
    case CopyState::Busy:
    case CopyState::Failed: return Look::Busy;
    case CopyState::Done: return Look::Done;
    }
    return Look::Untouched;
}

// A project: A/(a.txt, B/b.txt, E/), C/c.txt, top.txt
void fillProject(TempTree &t)
{
    // Eight items in all: the folders A, A/B, A/E and C, and four files. The counts in the tests
    // below rest on this, for instance 3 files and 4 folders when one copy fails.
    t.createFile(QStringLiteral("A/a.txt"), "a");
    t.createFile(QStringLiteral("A/B/b.txt"), "bb");
    t.createDir(QStringLiteral("A/E"));
    t.createFile(QStringLiteral("C/c.txt"), "ccc");
    t.createFile(QStringLiteral("top.txt"), "t");
}

// QCOMPARE leaves a function with a bare return, which does not fit one that returns a tree. The
// outcome is therefore checked with Q_ASSERT, which takes effect in debug builds only.
FileTree buildOf(FileSystem &fs, const TempTree &t)
{
    FileTree tree;
    const BuildOutcome out = buildFileTree(tree, fs, t.path(), false, [](int) { return true; });
    Q_ASSERT(out.result == BuildResult::Done);
    return tree;
}

// A project of several folders with several files each, every file with its
// own content, mode and time, every folder with its own mode and time. The
// folder "big" holds two files large enough to be copied by two workers.
QStringList fillWideProject(TempTree &t)
{
    // Collects 58 paths: 2 large files, 8 folders with 6 small files each, and the 8 folders
    // themselves. Callers compare their counts with the size of this list, so whatever is created
    // here must be added to it.
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        const QString path = QStringLiteral("big/large%1.bin").arg(i);
        // 33 MiB for the first file and one byte more for the second, each with its own letter.
        // The 'X' at offset 0 or 1000 breaks the uniform content, so a block written to the wrong
        // place can be noticed there.
        QByteArray content((33 << 20) + i, char('k' + i));
        content[i * 1000] = 'X';
        t.createFile(path, content, kOld + 7 + i);
        paths << path;
    }
    // Parents stand before their subfolders ("a", "a/x", "a/x/y"). The loop that sets modes and
    // times walks the list backwards and relies on that.
    const QStringList folders{"a", "a/x", "a/x/y", "b", "c", "big", "c/z", "d"};
    for (qsizetype f = 0; f < folders.size(); ++f) {
        for (int i = 0; i < 6; ++i) {
            const QString path = folders[f] + QStringLiteral("/file%1.bin").arg(i);
            // The length differs for all 48 files, since i * 131 is at most 655 and stays below
            // the step of 997 between folders. It runs from 0 bytes (a/file0.bin, so an empty file
            // is covered) to 7634 (d/file5.bin).
            const QByteArray content(int(f * 997 + i * 131), char('A' + (f + i) % 26));
            // The time is given at creation and the mode afterwards; chmod leaves the modification
            // time as it is.
            const QString full = t.createFile(path, content, kOld + f * 100 + i);
            ::chmod(qPrintable(full), i % 2 ? 0640 : 0754);
            paths << path;
        }
    }
    for (qsizetype f = folders.size() - 1; f >= 0; --f) {  // deepest first: a file made below changes a folder's time
        const QString full = t.path(folders[f]);
        ::chmod(qPrintable(full), f % 2 ? 0750 : 0775);
        TempTree::setMtime(full, kOld + 50000 + f);
        paths << folders[f];
    }
    return paths;
}

}  // namespace

// Each test builds its trees and its file system as local objects, so nothing is carried from one
// test or data row to the next. The umask belongs to the whole process and is the exception: the
// test that changes it puts the old one back.
class TestCopyRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copiesIncludedOnly_data();
    void copiesIncludedOnly();
    void failedCopyStaysBusy();
    void failedFolderDoesNotStopTheRun();
    void folderTwinsOnATargetThatIgnoresCase();
    void unreadableFolderIsReported();
    void unreadableFoldersCountOnce();
    void keepsTimesAndModes();
    void vanishedFolderIsNotMade();
    void linksCopiedByWhatTheyPointTo();
    void linkOutOfTheProjectIsNamed();
    void manyHintsSayHowManyMore();
    void reportListsFirstFailures();
    void folderAttributesDeepestFirst();
    void nameTheTargetChangedIsReported();
    void stopEndsBeforeTheNextItem();
    void parallelRunCopiesEveryFolderWhole();
    void failedFileLeavesOtherFoldersComplete();
    void throwingWorkerLeavesNoThread();
    void progressCountsEachItemOnce_data();
    void progressCountsEachItemOnce();
    void keepsGroupWriteUnderAUmask();
};

// Qt Test calls this before copiesIncludedOnly and then runs that once per row. The first column
// names the nodes to untick, the second what the target must hold afterwards, in the order of
// contentsOf.
void TestCopyRun::copiesIncludedOnly_data()
{
    QTest::addColumn<QStringList>("unticked");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("everything") << QStringList{} << QStringList{"A/",      "A/B/", "A/B/b.txt", "A/E/",
                                                                "A/a.txt", "C/",   "C/c.txt",   "top.txt"};
    // The untick call names A alone. What lies below it has to stay out too, though no call
    // touches those nodes.
    QTest::newRow("folder unticked, its files ticked") << QStringList{"A"} << QStringList{"C/", "C/c.txt", "top.txt"};
    QTest::newRow("middle folder unticked")
        << QStringList{"A/B"} << QStringList{"A/", "A/E/", "A/a.txt", "C/", "C/c.txt", "top.txt"};
    // A/E holds nothing and must still be made, and A has to be made along with it as its parent.
    QTest::newRow("only the empty folder")
        << QStringList{"A/B", "A/a.txt", "C", "top.txt"} << QStringList{"A/", "A/E/"};
    // With no item included the run counts as complete, makes nothing and never calls the progress
    // function: 2 * 0 repaints.
    QTest::newRow("nothing") << QStringList{"A", "C", "top.txt"} << QStringList{};
}

void TestCopyRun::copiesIncludedOnly()
{
    QFETCH(QStringList, unticked);
    QFETCH(QStringList, expected);
    TempTree project;
    TempTree target;
    fillProject(project);
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    // Ticks are taken away on the finished tree, between the build and the copy, just as a
    // selection would be made.
    for (const QString &p : unticked)
        tree.setChecked(nodeByPath(tree, p), false);

    int repaints = 0;
    const CopyReport report =
        copyCheckedItems(tree, fs, project.path(), target.path(), [&](const CopyProgress &) { ++repaints; });
    QCOMPARE(contentsOf(target.path()), expected);
    QVERIFY(report.complete());
    QCOMPARE(report.foldersMade + report.filesCopied, int(expected.size()));
    // For the row "everything" that is 8 items and 16 calls. An extra call or a left-out one
    // breaks the count, also for folders.
    QCOMPARE(repaints, 2 * int(expected.size()));  // busy and done for each item
    // Goes over the whole tree and not just the copied items, so a node that was left out but got
    // a colour is found.
    for (int i = 0; i < tree.count(); ++i) {
        const bool included = isNodeIncluded(tree, i);
        QCOMPARE(lookOf(tree, i), included ? Look::Done : Look::Untouched);
    }
    // In the rows without C/c.txt the file is missing in the target, and reading it must then give
    // an empty array.
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("C/c.txt"))),
             QByteArray(expected.contains("C/c.txt") ? "ccc" : ""));
}

void TestCopyRun::failedCopyStaysBusy()
{
    TempTree project;
    TempTree target;
    fillProject(project);
    FailingFs fs;
    fs.targetRoot = target.path();
    fs.failCopy.insert(QStringLiteral("A/a.txt"));
    FileTree tree = buildOf(fs, project);

    // No progress function is passed; the run has to set the node states by itself, as the loop
    // below checks.
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    QCOMPARE(report.failedCount, 1);
    QCOMPARE(report.failedPaths(), QStringList{"A/a.txt"});
    QVERIFY(!report.complete());
    QCOMPARE(report.filesCopied, 3);
    QCOMPARE(report.foldersMade, 4);
    // The failure stays with its own node: the folder A is done although a file in it was lost.
    for (int i = 0; i < tree.count(); ++i) {
        const bool failed = tree.fullPath(i) == QLatin1String("A/a.txt");
        QCOMPARE(lookOf(tree, i), failed ? Look::Busy : Look::Done);
    }
    // The files after the failure were still copied.
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("C/c.txt"))), QByteArray("ccc"));
    // A failed file must leave nothing under its name, or the version would seem to hold it.
    QVERIFY(!QFileInfo::exists(target.path(QStringLiteral("A/a.txt"))));
}

void TestCopyRun::failedFolderDoesNotStopTheRun()
{
    TempTree project;
    TempTree target;
    fillProject(project);
    FailingFs fs;
    fs.targetRoot = target.path();
    // Only the creation of this folder is made to fail. No fault is set for the file in it, so its
    // failure comes from the missing parent.
    fs.failMake.insert(QStringLiteral("A/B"));
    FileTree tree = buildOf(fs, project);

    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    // The folder and the file that needed it failed; the rest went through.
    QCOMPARE(report.failedPaths(), (QStringList{"A/B", "A/B/b.txt"}));
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("A/B"))), Look::Busy);
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("A/B/b.txt"))), Look::Busy);
    // The sibling folder is made and done, which shows that a failure reaches down to what lies
    // below and not sideways.
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("A/E"))), Look::Done);
    QCOMPARE(contentsOf(target.path()), (QStringList{"A/", "A/E/", "A/a.txt", "C/", "C/c.txt", "top.txt"}));
}

void TestCopyRun::folderTwinsOnATargetThatIgnoresCase()
{
    TempTree project, target;
    // Two collisions once case is ignored: the folder A with the file a, and the folder Dir with
    // the folder dir. The source itself must lie on a file system that tells case apart, or these
    // would already be one entry here.
    project.createFile(QStringLiteral("A/x.txt"), "x");
    project.createFile(QStringLiteral("a"), "file a");
    project.createFile(QStringLiteral("Dir/one"), "1");
    project.createFile(QStringLiteral("Dir/same"), "from Dir");
    // Both twins have a file "same" with different content, so a merge of the two folders would
    // show in what Dir/same holds.
    project.createFile(QStringLiteral("dir/same"), "from dir");
    project.createFile(QStringLiteral("dir/two"), "2");
    project.createFile(QStringLiteral("dir/sub/deep.txt"), "deep");
    CaseFoldingFs fs;
    fs.targetRoot = target.path();
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);

    // Nothing of dir went into Dir; dir stands for everything below it.
    QCOMPARE(contentsOf(target.path()), (QStringList{"A/", "A/x.txt", "Dir/", "Dir/one", "Dir/same"}));
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("Dir/same"))), QByteArray("from Dir"));
    // The twin that comes first keeps the name: Dir wins over dir, the folder A over the file a.
    // Even dir/two, which has no counterpart in Dir, is refused, as its folder was never made. The
    // file a stands last because the top folder's files follow its subfolders.
    QCOMPARE(report.failedPaths(), (QStringList{"dir", "dir/sub", "dir/sub/deep.txt", "dir/same", "dir/two", "a"}));
    // The sum fits the source: 7 files and 4 folders are 11 items, of which 3 files and 2 folders
    // are saved and 6 fail.
    QCOMPARE(report.failedCount, 6);
    QCOMPARE(report.filesCopied, 3);
    QCOMPARE(report.foldersMade, 2);
    // The reason names the folder where the trouble began. For dir/sub/deep.txt that is dir as
    // well, not its direct parent dir/sub.
    const QString blocked = QStringLiteral("Der übergeordnete Ordner „dir“ konnte nicht angelegt werden");
    const QStringList reasons{QStringLiteral("Der Name kollidiert auf dem Ziel mit „Dir“ (Groß-/Kleinschreibung)"),
                              blocked,
                              blocked,
                              blocked,
                              blocked,
                              QStringLiteral("Der Name kollidiert auf dem Ziel mit „A“ (Groß-/Kleinschreibung)")};
    // Both lists run in step, entry k of one belongs to entry k of the other. The comparison of
    // the paths above has already fixed the length at six.
    for (size_t k = 0; k < report.failed.size(); ++k)
        QCOMPARE(report.failed[k].reason, reasons[qsizetype(k)]);
    for (const char *path : {"dir", "dir/sub/deep.txt", "dir/two", "a"})
        QCOMPARE(lookOf(tree, nodeByPath(tree, QString::fromUtf8(path))), Look::Busy);
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("Dir/same"))), Look::Done);
}

void TestCopyRun::unreadableFolderIsReported()
{
    TempTree project;
    TempTree target;
    fillProject(project);
    InjectingFs fs;
    // The lock must be set before the tree is built, because it is the build that meets the folder
    // and marks its node with readError.
    fs.lockedFolders << project.path(QStringLiteral("A/B"));
    FileTree tree = buildOf(fs, project);
    const int b = nodeByPath(tree, QStringLiteral("A/B"));
    QVERIFY(tree.node(b).readError);

    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    // The folder is made, but the version misses what it holds: not a success.
    QCOMPARE(report.failedPaths(), QStringList{"A/B"});
    QVERIFY(!report.complete());
    // Made on the target and still not done: the colour follows the report, not the mere presence
    // of the folder.
    QCOMPARE(lookOf(tree, b), Look::Busy);
    QVERIFY(QFileInfo(target.path(QStringLiteral("A/B"))).isDir());
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("C/c.txt"))), QByteArray("ccc"));
}

void TestCopyRun::unreadableFoldersCountOnce()
{
    // Two folders nobody may read, in a whole run of the real program's core
    // as an unprivileged user: each is one failure, in the box and the marker.
    TempTree t;
    // The helper runs as another user when the tests run as root, and that user must be able to
    // pass through the temporary root to reach the project.
    QVERIFY(::chmod(qPrintable(t.path()), 0755) == 0);
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    t.createFile(QStringLiteral("Projekte/web/a/inner.txt"), "a");
    t.createFile(QStringLiteral("Projekte/web/b/inner.txt"), "b");
    t.createFile(QStringLiteral("Projekte/web/ok.txt"), "ok");
    const QString revisions = t.createDir(QStringLiteral("Revisionen"));
    // The version folder is created by the helper's user, so the place for it has to be writable
    // for everyone.
    QVERIFY(::chmod(qPrintable(revisions), 0777) == 0);
    // Mode 0 comes last, after the files inside exist. Root would read such folders all the same,
    // which is why the run below must not be done as root.
    for (const char *folder : {"a", "b"})
        QVERIFY(::chmod(qPrintable(project + QLatin1Char('/') + QLatin1String(folder)), 0) == 0);

    // The name is handed to the helper and comes back in the version's name, so the expected
    // version is "001_nobody" or "001_tester".
    const QString user = runningAsRoot() ? QStringLiteral("nobody") : QStringLiteral("tester");
    const QString io = t.createDir(QStringLiteral("io"));
    QVERIFY(::chmod(qPrintable(io), 0777) == 0);
    const QString out = io + QStringLiteral("/out"), err = io + QStringLiteral("/err");
    // All seven values go in with a single arg() call. It replaces the markers in one pass, so a
    // "%1" inside a path is not taken for a marker. The single quotes protect blanks in paths, but
    // a path must not contain such a quote itself.
    const QString command = QStringLiteral("'%1' '%2' '%3' '%4' '%5' >'%6' 2>'%7'")
                                .arg(copyForNobody(helperProgram(QStringLiteral("helper_run"))), sourceRoot, project,
                                     revisions, user, out, err);
    const int code = runningAsRoot() ? runAsNobody(command)
                                     : QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    const QString stderrText = QString::fromUtf8(TempTree::readAll(err));
    // 1 stands for a version that was saved with items missing: the name of the version is still
    // printed, and the message goes to the error output.
    QCOMPARE(code, 1);
    const QString version = QString::fromUtf8(TempTree::readAll(out)).trimmed();
    QCOMPARE(version, QStringLiteral("001_") + user);
    QVERIFY2(stderrText.contains(QStringLiteral("aber 2 Elemente konnten nicht gesichert werden")),
             qPrintable(stderrText));
    // The marker lies in the version folder itself, at revisions/web/<version>/, and must give the
    // same count as the message.
    const QString marker = QString::fromUtf8(TempTree::readAll(
        revisions + QStringLiteral("/web/") + version + QLatin1Char('/') + QString::fromUtf16(kIncompleteMarkerName)));
    QVERIFY2(marker.contains(QStringLiteral("Nicht gesichert (2):")), qPrintable(marker));
    for (const QString &text : {stderrText, marker}) {
        for (const char *folder : {"a", "b"}) {
            // Matches a line that begins with the folder's name after blanks, followed by ": " or
            // a dash. The multiline option lets ^ match at every line start; without it only the
            // first line of the text could count.
            const QRegularExpression line(QStringLiteral("^ *%1(: | — )").arg(QLatin1String(folder)),
                                          QRegularExpression::MultilineOption);
            // Exactly one line per folder: a second one would mean that reading the tree and
            // copying it each reported the same failure.
            QCOMPARE(text.count(line), 1);
        }
    }
}

void TestCopyRun::keepsTimesAndModes()
{
    TempTree project;
    TempTree target;
    const QString script = project.createFile(QStringLiteral("bin/run.sh"), "#!/bin/sh\n", 1500000000);
    const QString data = project.createFile(QStringLiteral("bin/data.txt"), "d", 1400000000);
    QCOMPARE(::chmod(qPrintable(script), 0750), 0);
    QCOMPARE(::chmod(qPrintable(data), 0640), 0);
    // Folders keep theirs too: a private folder must not become readable for all
    // on the server, and a closed one must not keep its subfolders from being set.
    project.createFile(QStringLiteral("geheim/inner/x.txt"), "x");
    project.createDir(QStringLiteral("shared"));
    QCOMPARE(::chmod(qPrintable(project.path(QStringLiteral("geheim/inner"))), 0750), 0);
    QCOMPARE(::chmod(qPrintable(project.path(QStringLiteral("shared"))), 02775), 0);
    // Times are set after everything below exists, since a new entry changes the time of the
    // folder it is put into.
    QVERIFY(TempTree::setMtime(project.path(QStringLiteral("geheim/inner")), 1300000000));
    QVERIFY(TempTree::setMtime(project.path(QStringLiteral("geheim")), 1200000000));
    QVERIFY(TempTree::setMtime(project.path(QStringLiteral("shared")), 1100000000));
    QVERIFY(TempTree::setMtime(project.path(QStringLiteral("bin")), 1000000000));
    // Without write permission an ordinary user can add nothing to geheim. The copy therefore has
    // to make geheim/inner first and give its parent this mode afterwards.
    QCOMPARE(::chmod(qPrintable(project.path(QStringLiteral("geheim"))), 0500), 0);
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    ::chmod(qPrintable(project.path(QStringLiteral("geheim"))), 0700);
    // By now the source folder has been opened again. A failing QVERIFY leaves the function at
    // once, and an ordinary user could then not remove what lies in a folder with mode 0500.
    QVERIFY(report.complete());

    // No chmod above sets the 0755 of bin: it is the mode the folder was created with and so
    // depends on the umask of the test process.
    const struct {
        const char *path;
        qint64 mtime;
        mode_t mode;
    } expected[] = {{"bin/run.sh", 1500000000, 0750},   {"bin/data.txt", 1400000000, 0640},
                    {"bin", 1000000000, 0755},          {"geheim", 1200000000, 0500},
                    {"geheim/inner", 1300000000, 0750}, {"shared", 1100000000, 02775}};
    for (const auto &e : expected) {
        const QString copy = target.path(QString::fromUtf8(e.path));
        struct stat st;
        QVERIFY2(::lstat(qPrintable(copy), &st) == 0, e.path);
        QCOMPARE(qint64(st.st_mtim.tv_sec), e.mtime);
        // The mask 07777 keeps the setgid bit in the comparison, so shared must arrive as 02775
        // and not as 0775.
        QCOMPARE(st.st_mode & 07777, e.mode);
    }
    ::chmod(qPrintable(target.path(QStringLiteral("geheim"))), 0700);
}

void TestCopyRun::vanishedFolderIsNotMade()
{
    TempTree project;
    TempTree target;
    project.createFile(QStringLiteral("weg/x.txt"), "x");
    project.createFile(QStringLiteral("bleibt/y.txt"), "y");
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    // The folder goes after the tree was built, so the run works from nodes whose source is no
    // longer there.
    QVERIFY(QDir(project.path(QStringLiteral("weg"))).removeRecursively());
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    // An empty folder in its place would read as if the project had held an empty one.
    QVERIFY(!QFileInfo::exists(target.path(QStringLiteral("weg"))));
    QVERIFY(QFileInfo::exists(target.path(QStringLiteral("bleibt/y.txt"))));
    // The folder and the file below it count one each, although the file was never tried on its
    // own.
    QCOMPARE(report.failedCount, 2);
    QCOMPARE(report.failedPaths(), (QStringList{"weg", "weg/x.txt"}));
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("weg"))), Look::Busy);
}

void TestCopyRun::linksCopiedByWhatTheyPointTo()
{
    // A link to a file is the file (a version must hold its data, not a link
    // into the live project); a link to a folder stays a link, and so does
    // one that leads nowhere or to a FIFO (with a hint, the version is whole).
    TempTree project;
    TempTree target;
    project.createFile(QStringLiteral("docs/real.txt"), "r", kOld);
    QCOMPARE(::symlink("real.txt", qPrintable(project.path(QStringLiteral("docs/alias")))), 0);
    QCOMPARE(::symlink("../../outside", qPrintable(project.path(QStringLiteral("docs/dangling")))), 0);
    QCOMPARE(::symlink("docs", qPrintable(project.path(QStringLiteral("dirlink")))), 0);
    QCOMPARE(::mkfifo(qPrintable(project.path(QStringLiteral("pipe"))), 0600), 0);
    QCOMPARE(::symlink("pipe", qPrintable(project.path(QStringLiteral("toPipe")))), 0);
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    QVERIFY2(report.complete(), qPrintable(report.failedPaths().join(QLatin1Char(' '))));
    QStringList hints;
    for (const CopyFailure &w : report.warnings)
        hints << w.path + QStringLiteral(": ") + w.reason;
    QCOMPARE(hints, (QStringList{"docs/dangling: Die Verknüpfung zeigt ins Leere: ../../outside",
                                 "toPipe: Die Verknüpfung zeigt auf keine gewöhnliche Datei: pipe"}));

    const QFileInfo alias(target.path(QStringLiteral("docs/alias")));
    QVERIFY(!alias.isSymLink());
    QCOMPARE(TempTree::readAll(alias.filePath()), QByteArray("r"));
    QCOMPARE(TempTree::mtimeOf(alias.filePath()), kOld);
    const QFileInfo dirlink(target.path(QStringLiteral("dirlink")));
    QVERIFY(dirlink.isSymLink());
    QCOMPARE(dirlink.symLinkTarget(), target.path(QStringLiteral("docs")));
    for (const auto &[name, text] : {std::pair{"docs/dangling", "../../outside"}, std::pair{"toPipe", "pipe"}}) {
        char saved[64] = {};
        QCOMPARE(::readlink(qPrintable(target.path(QString::fromUtf8(name))), saved, sizeof saved - 1),
                 ssize_t(std::strlen(text)));
        QCOMPARE(QByteArray(saved), QByteArray(text));
    }
    QCOMPARE(contentsOf(target.path()),
             (QStringList{"dirlink", "docs/", "docs/alias", "docs/dangling", "docs/real.txt", "toPipe"}));
}

void TestCopyRun::linkOutOfTheProjectIsNamed()
{
    // Saved as its file, as every file link; but what lies outside the
    // project (a system file, say) may be nothing anybody meant to keep.
    TempTree root;
    const QString project = root.createDir(QStringLiteral("projekt"));
    root.createFile(QStringLiteral("projekt/docs/real.txt"), "inside");
    const QString secret = root.createFile(QStringLiteral("geheim/passwort.txt"), "secret");
    // Four links follow, and just this one ends outside the project; the other three must raise no
    // warning.
    QCOMPARE(::symlink("../geheim/passwort.txt", qPrintable(project + QStringLiteral("/passwort.txt"))), 0);
    QCOMPARE(::symlink("real.txt", qPrintable(project + QStringLiteral("/docs/alias.txt"))), 0);
    // Out and back in again: the target is inside.
    QCOMPARE(::symlink("../../projekt/docs/real.txt", qPrintable(project + QStringLiteral("/docs/round.txt"))), 0);
    // Absolute text, yet the target lies in the project. Together with round.txt this shows that
    // the resolved path decides, not whether the text begins with "/" or "..".
    QCOMPARE(::symlink(qPrintable(project + QStringLiteral("/docs/real.txt")),
                       qPrintable(project + QStringLiteral("/absolute.txt"))),
             0);
    TempTree target;
    PosixFileSystem fs;
    FileTree tree;
    // The project is a subfolder of the temporary tree here, so that something can lie beside it.
    // buildOf takes the whole tree as the project and does not fit.
    QCOMPARE(buildFileTree(tree, fs, project, false, {}).result, BuildResult::Done);
    const CopyReport report = copyCheckedItems(tree, fs, project, target.path(), nullptr);
    // A warning does not make the version incomplete: the data behind the link is saved, as the
    // next check shows.
    QVERIFY(report.complete());
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("passwort.txt"))), QByteArray("secret"));
    QCOMPARE(TempTree::readAll(target.path(QStringLiteral("docs/round.txt"))), QByteArray("inside"));
    QCOMPARE(report.warnings.size(), size_t(1));
    QCOMPARE(report.warnings[0].path, QStringLiteral("passwort.txt"));
    const QString warning = QStringLiteral("Die Verknüpfung zeigt aus dem Projekt hinaus: ") + secret;
    QCOMPARE(report.warnings[0].reason, warning);
    // The box says it under the saved version's hints.
    const RunSummary box = RevisionRun::summarize(report, 1, {});
    QCOMPARE(box.severity, Severity::Warning);
    QVERIFY2(box.text.startsWith(QStringLiteral("Backup wurde durchgeführt.")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("passwort.txt: ") + warning), qPrintable(box.text));
}

void TestCopyRun::manyHintsSayHowManyMore()
{
    // The box lists the first hints only; it must not hide that there are more.
    TempTree root;
    const QString project = root.createDir(QStringLiteral("projekt"));
    root.createFile(QStringLiteral("draussen.txt"), "outside");
    // The number is padded to two digits so that the order of the names is the order of the
    // numbers: link09 comes before link10.
    for (int i = 0; i < 13; ++i) {
        const QString link = project + QStringLiteral("/link%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(::symlink("../draussen.txt", qPrintable(link)), 0);
    }
    TempTree target;
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}).result, BuildResult::Done);
    const CopyReport report = copyCheckedItems(tree, fs, project, target.path(), nullptr);
    QVERIFY(report.complete());
    // The count covers every warning, while the list below stops at kReportedFailures. The box
    // needs both to say how many are not shown.
    QCOMPARE(report.warningCount, 13);
    QCOMPARE(report.warnings.size(), size_t(kReportedFailures));
    const RunSummary box = RevisionRun::summarize(report, 1, {});
    QCOMPARE(box.severity, Severity::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("link09.txt: Die Verknüpfung zeigt aus dem Projekt hinaus")),
             qPrintable(box.text));
    // Ten are listed, link00 to link09, so link10 is the first that must be missing and 13 - 10
    // gives the 3 of the last line.
    QVERIFY2(!box.text.contains(QStringLiteral("link10.txt")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("\n  … und 3 weitere")), qPrintable(box.text));
}

void TestCopyRun::reportListsFirstFailures()
{
    TempTree project;
    TempTree target;
    FailingFs fs;
    fs.targetRoot = target.path();
    for (int i = 0; i < 15; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        project.createFile(name, "x");
        // All fifteen copies fail, so the list must be cut while the count goes on.
        fs.failCopy.insert(name);
    }
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    QCOMPARE(report.failedCount, 15);
    QCOMPARE(report.failed.size(), size_t(10));
    // The ten that are kept are the first in the order of the tree, f00 to f09, whichever copy
    // ended first.
    QCOMPARE(report.failedPaths().first(), QStringLiteral("f00.txt"));
    QCOMPARE(report.failedPaths().last(), QStringLiteral("f09.txt"));
}

void TestCopyRun::nameTheTargetChangedIsReported()
{
    // As a share does that stores "what?.txt" as "what" and says yes.
    class NameCuttingFs : public InjectingFs {
    public:
        Result<QStringList> listedNames(const QString &, Result<QStringList> names) const override
        {
            if (names) {
                for (QString &name : *names)
                    name = name.section(QLatin1Char('?'), 0, 0);
            }
            return names;
        }
    };
    TempTree project, target;
    project.createFile(QStringLiteral("docs/what?.txt"), "w");
    project.createFile(QStringLiteral("docs/fine.txt"), "f");
    project.createFile(QStringLiteral("odd?dir/inner/deep.txt"), "d");
    NameCuttingFs fs;
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    // A folder stored under another name holds nothing: what is below it is not saved either.
    QCOMPARE(report.failedPaths(),
             (QStringList{"odd?dir", "odd?dir/inner", "odd?dir/inner/deep.txt", "docs/what?.txt"}));
    QCOMPARE(report.failed[0].reason, QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"));
    QCOMPARE(report.failed[2].reason,
             QStringLiteral("Der übergeordnete Ordner „odd?dir“ konnte nicht angelegt werden"));
    QCOMPARE(report.failed[3].reason, QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"));
    QCOMPARE(report.filesCopied, 1);
    QCOMPARE(lookOf(tree, nodeByPath(tree, QStringLiteral("docs/fine.txt"))), Look::Done);
    QCOMPARE(contentsOf(target.path()), (QStringList{"docs/", "docs/fine.txt", "docs/what?.txt"}));
}

void TestCopyRun::folderAttributesDeepestFirst()
{
    // A read-only folder given its mode before its subfolders would shut the
    // run out of them (for any user but root), so children always go first.
    TempTree project, target;
    project.createFile(QStringLiteral("A/B/C/c.txt"), "c");
    project.createFile(QStringLiteral("A/D/d.txt"), "d");
    // Records the order in which folders get their attributes.
    InjectingFs fs;
    QStringList targets;
    // Makes nothing fail, it just notes the path and returns an empty string. The list has no
    // lock, so this holds as long as folders get their attributes from one thread at a time.
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::Attributes)
            targets << path;
        return QString();
    };
    FileTree tree = buildOf(fs, project);
    QVERIFY(copyCheckedItems(tree, fs, project.path(), target.path(), nullptr).complete());
    const QString t = target.path() + QLatin1Char('/');
    // The reverse of the order in which the tree lists them (A, A/B, A/B/C, A/D), which puts every
    // folder behind all that lie in it.
    QCOMPARE(targets, (QStringList{t + "A/D", t + "A/B/C", t + "A/B", t + "A"}));
}

void TestCopyRun::stopEndsBeforeTheNextItem()
{
    TempTree project, target;
    for (int i = 0; i < 5; ++i)
        project.createFile(QStringLiteral("f%1.txt").arg(i), "x");
    FailingFs fs;
    fs.targetRoot = target.path();
    fs.delayMs = 30;  // the workers cannot run far ahead of the run
    FileTree tree = buildOf(fs, project);
    // Atomic because the progress function sets it while the run and its workers look at it.
    std::atomic<bool> stop{false};
    int done = 0;
    const CopyReport report = copyCheckedItems(
        tree, fs, project.path(), target.path(),
        [&](const CopyProgress &p) {
            // Counts finished items only, as each file is also reported as busy, and asks for the
            // stop at the second one.
            if (p.state == CopyState::Done && ++done == 2)
                stop = true;
        },
        &stop);
    QVERIFY(report.stopped);
    QVERIFY(!report.complete());
    // What is on disk is exactly what the report counts as saved; the rest is
    // reported as not saved, and no temporary file is left.
    QVERIFY(report.filesCopied >= 2 && report.filesCopied < 5);
    QCOMPARE(report.failedCount, 0);
    // Files that were not reached are no failures and have their own count: with 3 files copied it
    // is 2.
    QCOMPARE(report.notReachedCount, 5 - report.filesCopied);
    QStringList expected;
    // The saved files are the first ones without a gap, so f2 cannot be there while f1 is missing.
    for (int i = 0; i < report.filesCopied; ++i)
        expected << QStringLiteral("f%1.txt").arg(i);
    QCOMPARE(contentsOf(target.path()), expected);
}

void TestCopyRun::parallelRunCopiesEveryFolderWhole()
{
    TempTree project;
    TempTree target;
    const QStringList paths = fillWideProject(project);
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    QVERIFY(report.complete());
    // 58 items. The report counts a file shared by two workers once.
    QCOMPARE(report.filesCopied + report.foldersMade, int(paths.size()));
    for (const QString &path : paths) {
        struct stat from, to;
        QVERIFY2(::lstat(qPrintable(project.path(path)), &from) == 0, qPrintable(path));
        QVERIFY2(::lstat(qPrintable(target.path(path)), &to) == 0, qPrintable(path));
        // Compares the type along with the permission bits, so a folder that arrived as something
        // else is found too.
        QCOMPARE(to.st_mode, from.st_mode);
        QCOMPARE(qint64(to.st_mtim.tv_sec), qint64(from.st_mtim.tv_sec));
        if (S_ISREG(from.st_mode))
            QCOMPARE(TempTree::readAll(target.path(path)), TempTree::readAll(project.path(path)));
    }
    // The loop above finds what is missing; equal counts rule out anything extra, such as a
    // temporary file.
    QCOMPARE(contentsOf(target.path()).size(), paths.size());
}

void TestCopyRun::failedFileLeavesOtherFoldersComplete()
{
    TempTree project;
    TempTree target;
    const QStringList paths = fillWideProject(project);
    FailingFs fs;
    fs.targetRoot = target.path();
    // One small file and one of the large ones. They are written in the order of the tree because
    // the report must list them that way, whichever worker ended first.
    const QStringList failing{"a/x/file2.bin", "big/large0.bin"};
    for (const QString &path : failing)
        fs.failCopy.insert(path);
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    QCOMPARE(report.failedPaths(), failing);
    QCOMPARE(report.filesCopied + report.foldersMade, int(paths.size()) - 2);
    QVERIFY(!report.stopped);
    for (const QString &path : paths) {
        const bool failed = failing.contains(path);
        // Also holds for the folders a/x and big, which end as done although each lost a file.
        QCOMPARE(lookOf(tree, nodeByPath(tree, path)), failed ? Look::Busy : Look::Done);
        QCOMPARE(QFileInfo::exists(target.path(path)), !failed);
        if (!failed && QFileInfo(project.path(path)).isFile())
            QCOMPARE(TempTree::readAll(target.path(path)), TempTree::readAll(project.path(path)));
    }
}

void TestCopyRun::throwingWorkerLeavesNoThread()
{
    // A worker that throws (out of memory) gives the rest of its task an
    // outcome and goes on with the next task; no thread outlives the run.
    TempTree project;
    TempTree target;
    const QStringList paths = fillWideProject(project);
    InjectingFs fs;
    const QString throwing = target.path(QStringLiteral("a/x/file2.bin"));
    fs.fault = [&](FsOp op, const QString &path) -> QString {
        // Thrown out of the middle of a folder: file0 and file1 of a/x come before it and must be
        // kept.
        if (op == FsOp::Copy && path == throwing)
            throw std::bad_alloc();
        return QString();
    };
    FileTree tree = buildOf(fs, project);
    // Linux keeps one folder per thread of the process under /proc/self/task, so the number of
    // folders is the number of threads.
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    // Taken right before the run, so that threads the process already had do not disturb the
    // comparison.
    const qsizetype threadsBefore = threads();
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr, nullptr, 4);
    // Compared as soon as the call returns: the workers must have ended by then, not some time
    // later.
    QCOMPARE(threads(), threadsBefore);
    // One exception costs four files. file3 to file5 belong to the same task as file2 and are
    // given up with it, without being tried.
    const QStringList lost{"a/x/file2.bin", "a/x/file3.bin", "a/x/file4.bin", "a/x/file5.bin"};
    QCOMPARE(report.failedPaths(), lost);
    // Each says why in German, not in the library's words.
    for (const CopyFailure &f : report.failed)
        QCOMPARE(f.reason, QStringLiteral("Nicht genug Arbeitsspeicher."));
    QCOMPARE(report.filesCopied + report.foldersMade, int(paths.size()) - 4);
    // Covers the folders as well: a/x exists, and of the 58 paths just the four lost files are
    // missing.
    for (const QString &path : paths)
        QCOMPARE(QFileInfo::exists(target.path(path)), !lost.contains(path));
}

void TestCopyRun::progressCountsEachItemOnce_data()
{
    QTest::addColumn<QStringList>("failCopy");
    QTest::addColumn<QStringList>("failMake");
    QTest::addColumn<int>("stopAfterDone");  // 0: no stop
    QTest::newRow("all saved") << QStringList() << QStringList() << 0;
    // Here the very last item ends with a failure, so the count reaches its total only if failures
    // move it too.
    QTest::newRow("the last file fails") << QStringList{"z.txt"} << QStringList() << 0;
    // What lies in B falls with it, and each of those items still has to be told and counted.
    QTest::newRow("a folder fails") << QStringList() << QStringList{"B"} << 0;
    QTest::newRow("stopped, the rest not reached") << QStringList() << QStringList() << 2;
}

// The progress a window or a terminal shows: every item is counted once, in
// order, and the last report (the sync's too) stands at the totals, however
// the items ended.
void TestCopyRun::progressCountsEachItemOnce()
{
    QFETCH(QStringList, failCopy);
    QFETCH(QStringList, failMake);
    QFETCH(int, stopAfterDone);
    TempTree root;
    root.createDir(QStringLiteral("src/Web/B/E"));  // an empty folder too
    const ProjectContext c = makeSmallProject(root);
    FailingFs fs;
    // Copies are slowed down in the row with a stop only, so that the single worker cannot finish
    // everything before the request arrives.
    fs.delayMs = stopAfterDone > 0 ? 20 : 0;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, c.pathSource, false, {}).result, BuildResult::Done);
    RevisionRun run(fs, c);
    run.workerCount = 1;
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    // The version folder gets its name from reserve(), so the relative paths of the faults can be
    // cut correctly only from here on.
    fs.targetRoot = reserved->path;
    for (const QString &path : failCopy)
        fs.failCopy.insert(path);
    for (const QString &path : failMake)
        fs.failMake.insert(path);

    std::vector<CopyProgress> seen;
    int done = 0;
    const CopyReport report = run.copy(tree, [&](const CopyProgress &p) {
        seen.push_back(p);
        // done is counted only in the row with a stop, and the comparison with == makes the
        // request once, not again for later items.
        if (stopAfterDone > 0 && p.state == CopyState::Done && ++done == stopAfterDone)
            run.requestStop();
    });
    QVERIFY(seen.size() >= 2);
    // The last report belongs to the sync and not to an item.
    QVERIFY(seen.back().syncing);
    const CopyProgress &first = seen.front();
    QSet<int> ended;
    int endings = 0;
    int lastItems = 0;
    for (const CopyProgress &p : seen) {
        // The totals must be known with the first report and stay fixed, or a progress bar would
        // jump.
        QCOMPARE(p.itemsTotal, first.itemsTotal);
        QCOMPARE(p.filesTotal, first.filesTotal);
        QCOMPARE(p.bytesTotal, first.bytesTotal);
        QVERIFY(p.itemsDone >= lastItems && p.itemsDone <= p.itemsTotal);
        QVERIFY(p.filesDone <= p.filesTotal && p.bytesDone <= p.bytesTotal);
        lastItems = p.itemsDone;
        // Neither a sync report nor the start of an item ends anything. They are skipped only
        // here, after the checks of the ranges, which hold for them as well.
        if (p.syncing || p.state == CopyState::Busy)
            continue;
        // An item's end is told once, and it is what moves the count by one.
        QVERIFY2(!ended.contains(p.node), qPrintable(tree.fullPath(p.node)));
        ended.insert(p.node);
        // The report that ends an item already includes it: the first one carries itemsDone 1, the
        // next 2.
        QCOMPARE(p.itemsDone, ++endings);
    }
    // Items that a stop kept from being reached get their ending too, otherwise the row with the
    // stop would fall short here.
    QCOMPARE(endings, first.itemsTotal);
    const CopyProgress &last = seen.back();
    QCOMPARE(last.itemsDone, last.itemsTotal);
    QCOMPARE(last.filesDone, last.filesTotal);
    // Bytes of files that failed or were not reached are counted as done as well, so the display
    // ends at its full width.
    QCOMPARE(last.bytesDone, last.bytesTotal);
    QCOMPARE(report.complete(), failCopy.isEmpty() && failMake.isEmpty() && stopAfterDone == 0);
}

// Group write survives a umask that takes it away, for files and folders,
// on the real disk the tests run on.
void TestCopyRun::keepsGroupWriteUnderAUmask()
{
    TempTree project;
    TempTree target;
    // Under this mask a file created with 0664 or 0666 comes out as 0644 and a folder loses its
    // group write. A copy that left the mode to the creation would be caught by it.
    const mode_t oldMask = ::umask(022);
    const QString shared = project.createFile(QStringLiteral("team/plan.txt"), "p", kOld);
    const QString open = project.createFile(QStringLiteral("team/open.txt"), "o", kOld);
    // chmod is not subject to the umask, so the source gets exactly these modes.
    QCOMPARE(::chmod(qPrintable(shared), 0664), 0);
    QCOMPARE(::chmod(qPrintable(open), 0666), 0);
    QCOMPARE(::chmod(qPrintable(project.path(QStringLiteral("team"))), 02775), 0);
    PosixFileSystem fs;
    FileTree tree = buildOf(fs, project);
    const CopyReport report = copyCheckedItems(tree, fs, project.path(), target.path(), nullptr);
    ::umask(oldMask);
    QVERIFY(report.complete());
    // Needs a temporary folder on a file system that keeps permission bits.
    QVERIFY(!report.noPermissionBits);
    const struct {
        const char *path;
        mode_t mode;
    } expected[] = {{"team/plan.txt", 0664}, {"team/open.txt", 0666}, {"team", 02775}};
    for (const auto &e : expected) {
        struct stat st;
        QVERIFY2(::lstat(qPrintable(target.path(QString::fromUtf8(e.path))), &st) == 0, e.path);
        QCOMPARE(st.st_mode & 07777, e.mode);
    }
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCopyRun)
#include "test_copy_run.moc"
