// SPDX-License-Identifier: GPL-3.0-or-later
// The copy that fills each folder of a version in a hidden staging folder and
// renames it into place once (a share's), played on the local disk with a
// target that the probe calls a share: the version equals the project by the
// window's copy and by the command line's, a large folder shared among
// workers included, and is listed whole in its inventory; a folder whose staging folder cannot be made, renamed or
// is stored under another name is reported with everything below it and
// leaves nothing behind; of two folders whose names differ only in case the
// first is saved; a stop leaves whole folders and what it did not reach (and
// no inventory), which a completion adds (with one).
#include "foundation/PosixFileSystem.h"
#include "foundation/TemporaryNames.h"
#include "repository/Repository.h"
#include "repository/TargetProbe.h"
#include "repository/VersionRecord.h"
#include "run/CopyCheckedItems.h"
#include "run/RevisionRun.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDirIterator>
#include <QHash>
#include <QTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kOld = 978307200;  // 2001-01-01 00:00:00 UTC

// A local disk the probe calls a share: the copy stages its folders there.
class ShareLikeFs : public InjectingFs {
public:
    using InjectingFs::InjectingFs;
    TargetFacts probeTarget(const QString &folder) override
    {
        TargetFacts facts = InjectingFs::probeTarget(folder);
        facts.share = true;
        return facts;
    }
    // Names a listing of the folder leaves out (a share that stored them under others).
    QHash<QString, QStringList> hidden;
    Result<QStringList> listedNames(const QString &folder, Result<QStringList> names) const override
    {
        if (names) {
            for (const QString &name : hidden.value(folder))
                names->removeAll(name);
        }
        return names;
    }
};

void setTime(const QString &path, qint64 seconds, long nanoseconds)
{
    const struct timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct Entry {
    bool folder = false;
    qint64 seconds = 0;
    long nanoseconds = 0;
    unsigned mode = 0;
    QByteArray bytes;
    bool operator==(const Entry &) const = default;
};

QMap<QString, Entry> entriesBelow(const QString &root)
{
    QMap<QString, Entry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (relative.startsWith(QStringLiteral(".ablagor-")))
            continue;  // the version's own files
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry e;
        e.folder = S_ISDIR(st.st_mode);
        e.seconds = qint64(st.st_mtim.tv_sec);
        e.nanoseconds = long(st.st_mtim.tv_nsec);
        e.mode = unsigned(st.st_mode & 07777);
        if (!e.folder)
            e.bytes = TempTree::readAll(path);
        entries.insert(relative, e);
    }
    return entries;
}

QStringList temporariesBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isAblagorTemporaryName(path.section(QLatin1Char('/'), -1)))
            found << path.mid(root.size() + 1);
    }
    return found;
}

ProjectContext contextFor(const QString &sourceRoot, const QString &project, const QString &revisionRoot)
{
    ProjectContext c;
    c.pathSourceRoot = sourceRoot;
    c.pathSource = project;
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("tester");
    c.nextVersion = QStringLiteral("1");
    c.pathRevision = makeRevisionPath(c.nextVersion, c.user, QString());
    return c;
}

// A run as the window makes it, on a target of share facts: the name check, the reservation, the copy.
CopyReport windowRun(FileSystem &fs, const ProjectContext &c, int workers, QString *version,
                     RevisionRun **running = nullptr)
{
    FileTree tree;
    if (buildFileTree(tree, fs, c.pathSource, false, {}).result != BuildResult::Done)
        return {};
    RevisionRun run(fs, c);
    run.workerCount = workers;
    run.identity.pid = endedProcessId();  // a stopped run's version can be completed
    if (running)
        *running = &run;
    TargetFacts facts;
    facts.share = true;
    if (run.refusal() || !run.markUnstorableNames(tree, facts).empty())
        return {};
    const Result<VersionReservation> reserved = run.reserve(&tree);
    if (!reserved)
        return {};
    *version = reserved->path;
    return run.copy(tree, {});
}

}  // namespace

class TestStagedCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionEqualsProject_data();
    void versionEqualsProject();
    void folderNotPlaced_data();
    void folderNotPlaced();
    void twinFoldersInCase();
    void stopLeavesWholeFolders();
};

void TestStagedCopy::versionEqualsProject_data()
{
    QTest::addColumn<bool>("window");  // the window's copy of a read tree, else the command line's
    QTest::addColumn<int>("workers");
    QTest::newRow("window, one worker") << true << 1;
    QTest::newRow("window, four workers") << true << 4;
    QTest::newRow("command line, one worker") << false << 1;
    QTest::newRow("command line, four workers") << false << 4;
}

void TestStagedCopy::versionEqualsProject()
{
    QFETCH(bool, window);
    QFETCH(int, workers);
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    long ns = 1000;
    for (const char *file : {"oben.txt", "A/a1.txt", "A/a2.txt", "A/B/C/tief.txt", "A/B/b.txt", "D/d.txt"}) {
        const QString path = t.createFile(QStringLiteral("Projekte/web/") + QLatin1String(file), file);
        setTime(path, kOld + ns, ns);
        ns += 7777;
    }
    t.createDir(QStringLiteral("Projekte/web/leer"));
    t.createDir(QStringLiteral("Projekte/web/A/B/leer"));
    QCOMPARE(::chmod(toNativePath(project + QStringLiteral("/A/a2.txt")).constData(), 0600), 0);
    QCOMPARE(::chmod(toNativePath(project + QStringLiteral("/D")).constData(), 0750), 0);
    // Two large files (holes, cheap to make) and small ones in one folder:
    // more than one worker's share of bytes.
    for (int i = 0; i < 3; ++i) {
        const QString path = t.createFile(QStringLiteral("Projekte/web/gross/g%1.bin").arg(i), "g");
        QCOMPARE(::truncate(toNativePath(path).constData(), off_t(40) << 20), 0);
        setTime(path, kOld - i, 123);
    }
    for (int i = 0; i < 5; ++i)
        setTime(t.createFile(QStringLiteral("Projekte/web/gross/k%1.txt").arg(i), "k"), kOld + i, 5);
    for (const char *folder : {"A/B/C", "A/B/leer", "A/B", "A", "D", "leer", "gross"})
        setTime(project + QLatin1Char('/') + QLatin1String(folder), kOld - 86400, 42);
    const QString revisionRoot = t.createDir(QStringLiteral("Revisionen"));
    const ProjectContext c = contextFor(sourceRoot, project, revisionRoot);

    InjectingCalls calls;  // the real calls, counted
    ShareLikeFs fs(calls);
    QString version;
    CopyReport report;
    if (window) {
        report = windowRun(fs, c, workers, &version);
    } else {
        RevisionRun run(fs, c);
        run.workerCount = workers;
        QVERIFY(!run.refusal());
        FileTree tree;
        TargetProbe probe;
        const RevisionRun::StreamedRun streamed = run.readAndCopy(tree, probe, {});
        QVERIFY(streamed.reserved);
        report = streamed.report;
        version = run.reservation().path;
    }
    QVERIFY2(report.complete(), qPrintable(RevisionRun::summarize(report, 1, {}).text));
    QCOMPARE(report.filesCopied, 14);
    QCOMPARE(temporariesBelow(version), QStringList());
    // One rename for each of the seven folders, and for the one file at the top.
    QCOMPARE(calls.counted.noReplaceRenames.load(), 8);
    // A whole version on a target that keeps bits is sealed: every item
    // bears its project bits without the write bits.
    const InventoryRead read = readInventory(fs, version, [](const InventoryItem &) { return true; });
    QVERIFY(read.header.sealed);
    QMap<QString, Entry> want = entriesBelow(project);
    for (Entry &e : want)
        e.mode &= ~0222u;
    const QMap<QString, Entry> got = entriesBelow(version);
    QCOMPARE(got.keys(), want.keys());
    for (auto it = want.begin(); it != want.end(); ++it)
        QVERIFY2(got.value(it.key()) == *it, qPrintable(it.key()));
    // The version is listed whole in its inventory, each item as it lies there.
    QCOMPARE(inventorySupport::inventoryDifferences(fs, version), QStringList());
}

void TestStagedCopy::folderNotPlaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");  // of B; "" the fault's own
    QTest::newRow("its staging folder cannot be made") << "mkdir"
                                                       << "";
    QTest::newRow("the rename is refused") << "rename"
                                           << "";
    QTest::newRow("stored under another name") << "hidden"
                                               << "Der Name kann auf dem Ziel nicht gespeichert werden";
}

void TestStagedCopy::folderNotPlaced()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    TempTree t;
    const QString project = t.createDir(QStringLiteral("p"));
    t.createFile(QStringLiteral("p/A/a.txt"), "a", kOld);
    t.createFile(QStringLiteral("p/B/b.txt"), "b", kOld);
    t.createFile(QStringLiteral("p/B/sub/s.txt"), "s", kOld);
    t.createFile(QStringLiteral("p/z.txt"), "z", kOld);
    const QString target = t.createDir(QStringLiteral("v"));
    const QString fault = QStringLiteral("verweigert");
    ShareLikeFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        const bool ofB = path == target + QStringLiteral("/B");
        if ((how == QLatin1String("mkdir") && op == FsOp::MakeFolder && ofB)
            || (how == QLatin1String("rename") && op == FsOp::Rename && ofB))
            return fault;
        return QString();
    };
    if (how == QLatin1String("hidden"))
        fs.hidden.insert(target, {QStringLiteral("B")});

    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}).result, BuildResult::Done);
    const CopyReport report = copyCheckedItems(tree, fs, project, target, {}, nullptr, 2, nullptr, nullptr, IntoVersion{.stageFolders = true});
    QStringList failed = report.failedPaths();
    failed.sort();
    QCOMPARE(failed, (QStringList{"B", "B/b.txt", "B/sub", "B/sub/s.txt"}));
    for (const CopyFailure &f : report.failed) {
        if (f.path == QLatin1String("B"))
            QCOMPARE(f.reason, reason.isEmpty() ? fault : reason);
        else
            QCOMPARE(f.reason, QStringLiteral("Der übergeordnete Ordner „B“ konnte nicht angelegt werden"));
    }
    QCOMPARE(report.filesCopied, 2);
    // Nothing of B stays: no folder of its name, no staging folder.
    QCOMPARE(rawNames(target), (QStringList{"A", "z.txt"}));
    QCOMPARE(TempTree::readAll(target + QStringLiteral("/A/a.txt")), QByteArray("a"));
}

// Of two folders whose names differ only in case, on a target that ignores
// case, the first in the tree's order is saved whichever is filled first;
// nothing of the other lands in it.
void TestStagedCopy::twinFoldersInCase()
{
    TempTree t;
    const QString project = t.createDir(QStringLiteral("p"));
    // The first has more to copy: filled side by side, the second would be done first.
    for (int i = 0; i < 40; ++i)
        t.createFile(QStringLiteral("p/Dir/f%1.txt").arg(i), "aus Dir", kOld);
    t.createFile(QStringLiteral("p/dir/f0.txt"), "aus dir", kOld);
    t.createFile(QStringLiteral("p/dir/zwei.txt"), "zwei", kOld);
    for (int round = 0; round < 5; ++round) {
        const QString target = t.createDir(QStringLiteral("v%1").arg(round));
        InjectingCalls calls;
        calls.faults.ignoresCase = true;
        ShareLikeFs fs(calls);
        FileTree tree;
        QCOMPARE(buildFileTree(tree, fs, project, false, {}).result, BuildResult::Done);
        const CopyReport report = copyCheckedItems(tree, fs, project, target, {}, nullptr, 4, nullptr, nullptr, IntoVersion{.stageFolders = true});
        QStringList failed = report.failedPaths();
        failed.sort();
        QCOMPARE(failed, (QStringList{"dir", "dir/f0.txt", "dir/zwei.txt"}));
        QCOMPARE(report.failed.front().reason,
                 QStringLiteral("Der Name kollidiert auf dem Ziel mit „Dir“ (Groß-/Kleinschreibung)"));
        QCOMPARE(rawNames(target), QStringList{"Dir"});
        QCOMPARE(rawNames(target + QStringLiteral("/Dir")).size(), 40);
        QCOMPARE(TempTree::readAll(target + QStringLiteral("/Dir/f0.txt")), QByteArray("aus Dir"));
    }
}

// A stop hands out no more folders: what is in place is whole, what was not
// reached is named, no staging folder stays, and the completion adds the rest.
void TestStagedCopy::stopLeavesWholeFolders()
{
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 5; ++i)
            t.createFile(QStringLiteral("Projekte/web/F%1/sub/s%2.txt").arg(f).arg(i), "s", kOld + i);
        t.createFile(QStringLiteral("Projekte/web/F%1/f.txt").arg(f), "f", kOld);
    }
    const ProjectContext c = contextFor(sourceRoot, project, t.createDir(QStringLiteral("Revisionen")));
    (void)runStartAfterTheProject();
    ShareLikeFs fs;
    QString version;
    RevisionRun *run = nullptr;
    // The stop comes as the third file is copied.
    std::atomic<int> copies{0};
    fs.fault = [&](FsOp op, const QString &) {
        if (op == FsOp::Copy && ++copies == 3)
            run->requestStop();
        return QString();
    };
    const CopyReport report = windowRun(fs, c, 1, &version, &run);
    fs.fault = nullptr;
    QVERIFY(report.stopped);
    QVERIFY(!report.notReached.isEmpty());
    QCOMPARE(temporariesBelow(version), QStringList());
    // Every folder in place holds its files whole, or the stop named them.
    const QMap<QString, Entry> want = entriesBelow(project);
    const QMap<QString, Entry> got = entriesBelow(version);
    for (auto it = got.begin(); it != got.end(); ++it) {
        QVERIFY2(want.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(it->bytes, want.value(it.key()).bytes);
    }
    for (const QString &missing : report.notReached)
        QVERIFY2(!got.contains(missing), qPrintable(missing));
    QVERIFY(got.size() < want.size());
    QCOMPARE(readInventory(fs, version, [](const InventoryItem &) { return true; }).state, InventoryState::Missing);

    VersionCompletion completion(fs, c, version);
    QVERIFY(!completion.refusal());
    const CompletionReport completed = completion.complete({});
    QVERIFY2(completed.copy.complete(),
             qPrintable(VersionCompletion::summarize(completed, QStringLiteral("001")).text));
    QCOMPARE(entriesBelow(version).keys(), want.keys());
    QCOMPARE(inventorySupport::inventoryDifferences(fs, version), QStringList());
}

QTEST_GUILESS_MAIN(TestStagedCopy)
#include "test_staged_copy.moc"
