// SPDX-License-Identifier: GPL-3.0-or-later
// Versions on the Samba share through both of its clients (smbnetfs, gvfs),
// where every folder is filled in a hidden staging folder and renamed into
// place once: the version equals the project with every time and the mode
// the share keeps, by the window's copy and the command line's, with a whole
// inventory that --verify finds in order; a run killed while a folder's files
// are written, before the folder's rename, or after it before the times
// leaves a version listed incomplete with only whole files at final paths
// (and no inventory), which its completion makes equal to the project; names the
// server cannot keep inside a staged folder are reported, the rest of the
// folder is saved.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TemporaryNames.h"
#include "repository/Repository.h"
#include "repository/TargetProbe.h"
#include "run/CopyCheckedItems.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDirIterator>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

constexpr qint64 kOld = 978307200;  // 2001-01-01 00:00:00 UTC

// The project: files at the top and three levels down, an empty folder, each file of its own time.
const char *const kFiles[] = {
    "oben.txt",          "A/a0.txt", "A/a1.txt", "A/a2.txt", "A/a3.txt", "A/a4.txt", "A/tief/t0.txt", "A/tief/t1.txt",
    "A/tief/ganz/g.txt", "B/b0.bin", "B/b1.bin", "B/b2.bin", "B/b3.bin", "B/b4.bin", "B/b5.bin",      "B/unter/u.txt"};

QString makeProject(TempTree &tree)
{
    const QString project = tree.createDir(QStringLiteral("Projekte/kunde"));
    qint64 at = kOld;
    for (const char *file : kFiles) {
        const QString relative = QString::fromLatin1(file);
        tree.createFile(QStringLiteral("Projekte/kunde/") + relative, relative.toUtf8().repeated(40), at);
        at += 3607;
    }
    tree.createDir(QStringLiteral("Projekte/kunde/leer"));
    for (const char *folder : {"A/tief/ganz", "A/tief", "A", "B/unter", "B", "leer"})
        TempTree::setMtime(project + QLatin1Char('/') + QLatin1String(folder), kOld - 86400);
    return project;
}

struct Entry {
    bool folder = false;
    qint64 mtime = 0;
    unsigned mode = 0;
    QByteArray bytes;
};

// Every entry below root by its relative path, hidden ones included.
QMap<QString, Entry> entriesBelow(const QString &root)
{
    QMap<QString, Entry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry e;
        e.folder = S_ISDIR(st.st_mode);
        e.mtime = qint64(st.st_mtime);
        e.mode = unsigned(st.st_mode & 07777);
        if (!e.folder)
            e.bytes = TempTree::readAll(path);
        entries.insert(path.mid(root.size() + 1), e);
    }
    return entries;
}

// The version's own files at its top, which no project has.
bool isRecord(const QString &relative)
{
    return relative.startsWith(QStringLiteral(".ablagor-"));
}

// The paths of staging folders (and temporary files) below root.
QStringList stagingBelow(const QMap<QString, Entry> &entries)
{
    QStringList found;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (isAblagorTemporaryName(it.key().section(QLatin1Char('/'), -1)))
            found << it.key();
    }
    return found;
}

// What --verify says of version 1 (its first line), and how it ends.
QString verifyLine(const QString &project, const QString &config, TempTree &tree, int *exitCode)
{
    const ProgramRun r = runWithoutDisplay({QStringLiteral("--verify"), QStringLiteral("1"), project}, config,
                                           tree.path(), tree.path());
    *exitCode = r.exitCode;
    return r.out.section(QLatin1Char('\n'), 0, 0) + r.err;
}

// The mode the share gives a file written and, once the client has closed
// it on the server, dated there: all a copy can keep.
unsigned shareFileMode(const QString &folder)
{
    // Not hidden: the server shows a hidden attribute as a bit of its own.
    const QString path = folder + QStringLiteral("/mode-probe");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("x");
    }
    QThread::sleep(1);
    TempTree::setMtime(path, kOld);
    struct stat st {};
    const bool looked = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    QFile::remove(path);
    return looked ? unsigned(st.st_mode & 07777) : 0u;
}

// The project in the tree, its versions on the share, a backup.ini that says so.
struct ShareSetup {
    QString project;  // empty: the share's folder could not be made
    QString sourceRoot;
    QString revisionRoot;
    QString config;
};
ShareSetup setUpOnShare(TempTree &tree, const SambaShare &server)
{
    ShareSetup setup;
    setup.sourceRoot = tree.path(QStringLiteral("Projekte"));
    setup.revisionRoot = server.mount() + QStringLiteral("/Revisionen");
    if (!QDir().mkpath(setup.revisionRoot))
        return setup;
    setup.project = makeProject(tree);
    setup.config = tree.createDir(QStringLiteral("config"));
    writeBackupIni(setup.config, setup.sourceRoot, setup.revisionRoot);
    return setup;
}

}  // namespace

class TestStagedShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionEqualsProject_data();
    void versionEqualsProject();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void refusedNamesInStagedFolder_data();
    void refusedNamesInStagedFolder();
};

void TestStagedShare::versionEqualsProject_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::addColumn<bool>("window");  // the window's copy of a read tree, else --make-version
    QTest::newRow("smbnetfs, command line") << false << false;
    QTest::newRow("smbnetfs, window") << false << true;
    QTest::newRow("gvfs, command line") << true << false;
    QTest::newRow("gvfs, window") << true << true;
}

void TestStagedShare::versionEqualsProject()
{
    QFETCH(bool, gvfs);
    QFETCH(bool, window);
    SambaShare server;
    START_SHARE_OR_SKIP(server, gvfs);
    TempTree tree;
    const ShareSetup setup = setUpOnShare(tree, server);
    QVERIFY(!setup.project.isEmpty());
    const QString &project = setup.project;
    const QString &sourceRoot = setup.sourceRoot;
    const QString &revisionRoot = setup.revisionRoot;
    const QString &config = setup.config;
    QString version;
    if (window) {
        ProjectContext c;
        c.pathSourceRoot = sourceRoot;
        c.pathSource = project;
        c.pathRevisionRoot = revisionRoot;
        c.user = QStringLiteral("tester");
        c.nextVersion = QStringLiteral("1");
        c.pathRevision = makeRevisionPath(c.nextVersion, c.user, QString());
        PosixFileSystem fs;
        FileTree files;
        QCOMPARE(buildFileTree(files, fs, project, false, {}).result, BuildResult::Done);
        RevisionRun run(fs, c);
        QVERIFY(!run.refusal());
        TargetProbe probe;
        const TargetFacts facts = probe.factsFor(fs, run.repositoryPath());
        QVERIFY(facts.share);
        QVERIFY(run.markUnstorableNames(files, facts).empty());
        const Result<VersionReservation> reserved = run.reserve(&files);
        QVERIFY_RESULT(reserved);
        const CopyReport report = run.copy(files, {});
        QVERIFY2(report.complete(), qPrintable(RevisionRun::summarize(report, 1, {}).text));
        version = reserved->path;
    } else {
        const ProgramRun r =
            runWithoutDisplay({QStringLiteral("--make-version"), project}, config, tree.path(), tree.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        version = r.out.trimmed();
    }
    const QMap<QString, Entry> want = entriesBelow(project);
    QMap<QString, Entry> got = entriesBelow(version);
    QCOMPARE(stagingBelow(got), QStringList());
    for (auto it = got.begin(); it != got.end();)
        it = isRecord(it.key()) ? got.erase(it) : std::next(it);
    QCOMPARE(got.keys(), want.keys());
    const unsigned fileMode = shareFileMode(version);
    for (auto it = want.begin(); it != want.end(); ++it) {
        const Entry &copy = got.value(it.key());
        QVERIFY2(copy.mtime == it->mtime, qPrintable(it.key()));
        QCOMPARE(copy.bytes, it->bytes);
        if (!it->folder)
            QVERIFY2(
                copy.mode == fileMode,
                qPrintable(
                    QStringLiteral("%1: %2, the share: %3").arg(it.key()).arg(copy.mode, 0, 8).arg(fileMode, 0, 8)));
    }
    // Listed whole in its inventory, which the check of the version finds in order.
    PosixFileSystem fs;
    QCOMPARE(inventorySupport::inventoryDifferences(fs, version, false), QStringList());
    int exitCode = -1;
    const QString verified = verifyLine(project, config, tree, &exitCode);
    QVERIFY2(exitCode == 0 && verified.contains(QStringLiteral("in Ordnung")), qPrintable(verified));
}

void TestStagedShare::killedAtEachStep_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::addColumn<QString>("step");  // the shim's ABLAGOR_SHIM_KILL_ON
    QTest::addColumn<QString>("name");  // what it kills at, in the version
    QTest::addColumn<bool>("staging");  // B's staging folder is left
    for (const bool gvfs : {false, true}) {
        const char *client = gvfs ? "gvfs" : "smbnetfs";
        QTest::addRow("%s: writing a folder's files", client) << gvfs << "create"
                                                              << "b3.bin" << true;
        QTest::addRow("%s: before the folder's rename", client) << gvfs << "rename"
                                                                << ".B.ablagor-tmp-*" << true;
        QTest::addRow("%s: after the rename, before the times", client) << gvfs << "time"
                                                                        << "b2.bin" << false;
    }
}

void TestStagedShare::killedAtEachStep()
{
    QFETCH(bool, gvfs);
    QFETCH(QString, step);
    QFETCH(QString, name);
    QFETCH(bool, staging);
    SambaShare server;
    START_SHARE_OR_SKIP(server, gvfs);
    TempTree tree;
    const ShareSetup setup = setUpOnShare(tree, server);
    QVERIFY(!setup.project.isEmpty());
    const QString &project = setup.project;
    const QString &revisionRoot = setup.revisionRoot;
    const QString &config = setup.config;
    const QString version = revisionRoot + QStringLiteral("/kunde/001_") + loginName();
    // The run begins after the project was written: a completion takes all of it.
    (void)runStartAfterTheProject();

    const QStringList killing{QStringLiteral("env"),
                              QStringLiteral("LD_PRELOAD=") + fsEventsShim(),
                              QStringLiteral("ABLAGOR_SHIM_WATCH=") + revisionRoot + QStringLiteral("/kunde"),
                              QStringLiteral("ABLAGOR_SHIM_MATCH=0*"),
                              QStringLiteral("ABLAGOR_SHIM_KILL_NAME=") + name,
                              QStringLiteral("ABLAGOR_SHIM_KILL_ON=") + step};
    const ProgramRun killed =
        runWithoutDisplay({QStringLiteral("--make-version"), project}, config, tree.path(), tree.path(), killing);
    QCOMPARE(killed.exitCode, -1);  // it did not end by itself
    QVERIFY(QFileInfo(version).isDir());

    const ProgramRun listed =
        runWithoutDisplay({QStringLiteral("--list-versions"), project}, config, tree.path(), tree.path());
    QVERIFY2(listed.out.startsWith(QStringLiteral("001\t")) && listed.out.contains(QStringLiteral("(abgebrochen)")),
             qPrintable(listed.out));
    // Only whole files at their final paths; the rest in staging folders.
    const QMap<QString, Entry> want = entriesBelow(project);
    const QMap<QString, Entry> left = entriesBelow(version);
    const QStringList stagings = stagingBelow(left);
    const bool stagingOfB = std::any_of(stagings.begin(), stagings.end(), [](const QString &s) {
        return s.startsWith(QStringLiteral(".B.ablagor-tmp-"));
    });
    QCOMPARE(stagingOfB, staging);
    int whole = 0;
    for (auto it = left.begin(); it != left.end(); ++it) {
        const bool inStaging = std::any_of(stagings.begin(), stagings.end(), [&](const QString &s) {
            return it.key() == s || it.key().startsWith(s + QLatin1Char('/'));
        });
        if (inStaging || isRecord(it.key()) || it->folder)
            continue;
        QVERIFY2(want.contains(it.key()), qPrintable(it.key()));
        QVERIFY2(it->bytes == want.value(it.key()).bytes, qPrintable(it.key()));
        ++whole;
    }
    QVERIFY(whole > 0);
    if (step == QLatin1String("time"))  // B is in place; b2.bin was never dated
        QVERIFY(left.value(QStringLiteral("B/b2.bin")).mtime != want.value(QStringLiteral("B/b2.bin")).mtime);
    PosixFileSystem fs;
    QCOMPARE(readInventory(fs, version, [](const InventoryItem &) { return true; }).state, InventoryState::Missing);

    const ProgramRun completed = runWithoutDisplay({QStringLiteral("--complete-version"), QStringLiteral("1"), project},
                                                   config, tree.path(), tree.path());
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.err));
    QMap<QString, Entry> got = entriesBelow(version);
    QCOMPARE(stagingBelow(got), QStringList());
    for (auto it = got.begin(); it != got.end();)
        it = isRecord(it.key()) ? got.erase(it) : std::next(it);
    QCOMPARE(got.keys(), want.keys());
    for (auto it = want.begin(); it != want.end(); ++it) {
        QCOMPARE(got.value(it.key()).bytes, it->bytes);
        if (!it->folder)
            QVERIFY2(got.value(it.key()).mtime == it->mtime, qPrintable(it.key()));
    }
    const ProgramRun after =
        runWithoutDisplay({QStringLiteral("--list-versions"), project}, config, tree.path(), tree.path());
    QVERIFY2(!after.out.contains(QStringLiteral(" (")), qPrintable(after.out));
    QCOMPARE(inventorySupport::inventoryDifferences(fs, version, false), QStringList());
    int exitCode = -1;
    const QString verified = verifyLine(project, config, tree, &exitCode);
    QVERIFY2(exitCode == 0 && verified.contains(QStringLiteral("in Ordnung")), qPrintable(verified));
}

void TestStagedShare::refusedNamesInStagedFolder_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::newRow("smbnetfs") << false;
    QTest::newRow("gvfs") << true;
}

// The names the check before the run would have named, left to the share:
// inside a staged folder each fails on its own, a folder of a twin name is
// not put in place (nothing of it lands in its twin), and the rest of the
// folder is saved under exactly its names.
void TestStagedShare::refusedNamesInStagedFolder()
{
    QFETCH(bool, gvfs);
    SambaShare server;
    START_SHARE_OR_SKIP(server, gvfs);
    TempTree tree;
    const QString project = tree.createDir(QStringLiteral("p"));
    tree.createFile(QStringLiteral("p/docs/gut.txt"), "gut", kOld);
    tree.createFile(QStringLiteral("p/docs/was?.txt"), "frage", kOld + 10);
    tree.createFile(QStringLiteral("p/docs/zeit:plan.txt"), "doppelpunkt", kOld + 20);
    tree.createFile(QStringLiteral("p/docs/README.txt"), "gross", kOld + 30);
    tree.createFile(QStringLiteral("p/docs/Readme.txt"), "gemischt", kOld + 40);
    tree.createFile(QStringLiteral("p/Dir/same"), "aus Dir", kOld + 50);
    tree.createFile(QStringLiteral("p/dir/same"), "aus dir", kOld + 60);
    tree.createFile(QStringLiteral("p/dir/two"), "zwei", kOld + 70);
    const QString target = server.mount() + QStringLiteral("/v");
    QVERIFY(QDir().mkpath(target));

    PosixFileSystem fs;
    FileTree files;
    QCOMPARE(buildFileTree(files, fs, project, false, {}).result, BuildResult::Done);
    const CopyReport report = copyCheckedItems(files, fs, project, target, {}, nullptr, 0, nullptr, nullptr, IntoVersion{.stageFolders = true});
    QStringList failed = report.failedPaths();
    failed.sort();
    QCOMPARE(failed,
             (QStringList{"dir", "dir/same", "dir/two", "docs/Readme.txt", "docs/was?.txt", "docs/zeit:plan.txt"}));
    for (const CopyFailure &f : report.failed) {
        if (f.path == QLatin1String("dir"))
            QCOMPARE(f.reason, QStringLiteral("Der Name kollidiert auf dem Ziel mit „Dir“ (Groß-/Kleinschreibung)"));
        if (f.path == QLatin1String("dir/two"))
            QCOMPARE(f.reason, QStringLiteral("Der übergeordnete Ordner „dir“ konnte nicht angelegt werden"));
    }
    const QString onServer = server.serverSide() + QStringLiteral("/v");
    QCOMPARE(
        QDir(onServer).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{"Dir", "docs"}));
    QCOMPARE(QDir(onServer + QStringLiteral("/docs"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"README.txt", "gut.txt"}));
    QCOMPARE(TempTree::readAll(onServer + QStringLiteral("/docs/README.txt")), QByteArray("gross"));
    QCOMPARE(TempTree::mtimeOf(onServer + QStringLiteral("/docs/gut.txt")), kOld);
    QCOMPARE(QDir(onServer + QStringLiteral("/Dir")).entryList(QDir::Files | QDir::Hidden), QStringList{"same"});
    QCOMPARE(TempTree::readAll(onServer + QStringLiteral("/Dir/same")), QByteArray("aus Dir"));
}

QTEST_GUILESS_MAIN(TestStagedShare)
#include "test_staged_share.moc"
