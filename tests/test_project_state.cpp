// SPDX-License-Identifier: GPL-3.0-or-later
// The project as it was at a version, on a repository of five versions made
// by hand (two partial, a file the project has since deleted, a copy
// unchanged over three versions): the plan, the folder it is written into,
// a stop, the comparison of a version with the project, and --state as a
// process with its exit codes.
#include "foundation/PosixFileSystem.h"
#include "repository/ProjectState.h"
#include "repository/VersionComparison.h"
#include "repository/VersionScan.h"
#include "run/ScriptedState.h"
#include "run/StateCopy.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/stateFixture.h"
#include "testsupport/verifyResult.h"

#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <atomic>

using namespace stateFixture;

namespace {

std::vector<VersionFolder> listedVersions(FileSystem &fs, const Fixture &f)
{
    VersionList list;
    VersionListState state;
    (void)fillVersionList(list, state, f.context(), false, fs);
    return versionFoldersOf(list);
}

// chmod sets exactly this mode, whatever the umask of the test process is.
void makeOpen(const QString &path, int mode = 0755)
{
    ::chmod(toNativePath(path).constData(), mode_t(mode));
}

}  // namespace

class TestProjectState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void stateEqualsTheTreeWorkedOutByHand_data();
    void stateEqualsTheTreeWorkedOutByHand();
    void incompleteVersionIsNoBaseAndLacksWhatItsMarkerNames();
    void eachFolderOfAVersionIsListedOnce();
    void leftoverTemporariesAreNoPartOfIt();
    void stopLeavesNoHalfFile();
    void targetIsNewOrEmptyAndNeverInTheRepository_data();
    void targetIsNewOrEmptyAndNeverInTheRepository();
    void comparisonWithTheProject_data();
    void comparisonWithTheProject();
    void commandLine_data();
    void commandLine();
    void commandLineSaysWhatWasNotWritten();
    void killedStateLeavesOnlyItsHiddenFolder_data();
    void killedStateLeavesOnlyItsHiddenFolder();

private:
    // runAs is a command with its options that is to start the program, such as setpriv; it stays
    // empty for a run as the present user.
    ProgramRun run(const QStringList &arguments, const QStringList &runAs = {}, const QString &program = QString());

    // A pointer, so that init() can put a new tree in its place. The paths in m_f and m_config lie
    // below this tree and are valid only until then.
    std::unique_ptr<TempTree> m_tree;
    Fixture m_f;
    QString m_config;
};

// Qt Test calls this before every test function and again before every data row, so a row may
// change the repository without affecting the next one.
void TestProjectState::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_f = make(m_tree->path());
    m_config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(m_config, m_f.sourceRoot, m_f.revisionRoot);
}

// The figures in brackets are files per version and add up to the total: for version 4, two files
// from 004 and four from 003 make six. Versions 001 and 002 are not named there, because the whole
// version 003 is the base and nothing older is needed.
void TestProjectState::stateEqualsTheTreeWorkedOutByHand_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("summary");
    QTest::newRow("partial on a whole version")
        << 2 << QStringLiteral("5 Dateien, 13 Bytes, aus den Versionen 002 (2), 001 (3)");
    QTest::newRow("partial on a later whole version") << 4
                                                      << QStringLiteral("6 Dateien, 17 Bytes, aus den Versionen 004 "
                                                                        "(2), 003 (4)");
    QTest::newRow("whole version") << 5 << QStringLiteral("4 Dateien, 10 Bytes, aus der Version 005 (4)");
}

void TestProjectState::stateEqualsTheTreeWorkedOutByHand()
{
    QFETCH(int, number);
    QFETCH(QString, summary);
    PosixFileSystem fs;
    const Tree versionsBefore = dump(m_f.revisionRoot);
    const Result<ProjectStatePlan> plan = planProjectState(fs, listedVersions(fs, m_f), number);
    QVERIFY_RESULT(plan);
    // A stopped plan is also a successful Result, so success alone does not show that the versions
    // were read to the end.
    QVERIFY(plan->finished);
    QCOMPARE(projectStateSummary(*plan), summary);

    const QString target = m_tree->path(QStringLiteral("home/Wiederhergestellt/Web_00%1").arg(number));
    // The parents "home" and "Wiederhergestellt" do not exist yet; making the target has to create
    // them as well. This comes before the writing, which gets the finished folder.
    QVERIFY_RESULT(makeStateTarget(fs, target, {m_f.revisionRoot}));
    int calls = 0;
    const StateCopyReport report = writeProjectState(fs, *plan, target, [&](const CopyProgress &) { ++calls; });
    QVERIFY2(report.complete(), qPrintable(stateCopySummary(report, *plan, target)));
    QCOMPARE(report.filesWritten, int(plan->files.size()));
    QVERIFY(calls > 0);
    QCOMPARE(dump(target), expectedState(number));
    // Nothing was written into a version.
    QCOMPARE(dump(m_f.revisionRoot), versionsBefore);
}

// A version a run left incomplete: the copy its marker names as missing is
// no copy, and the version is never the base (what it lacks was not deleted).
void TestProjectState::incompleteVersionIsNoBaseAndLacksWhatItsMarkerNames()
{
    // The marker has to be there before the versions are listed. The file docs/b.txt still lies in
    // 005, but being named here it no longer counts as a copy and must come from an earlier
    // version.
    m_tree->createFile(QStringLiteral("rev/Web/005_anna/.ablagor-unvollstaendig"),
                       "Nicht gesichert (1):\ndocs/b.txt — Eingabe-/Ausgabefehler\n");
    PosixFileSystem fs;
    const Result<ProjectStatePlan> plan = planProjectState(fs, listedVersions(fs, m_f), 5);
    QVERIFY_RESULT(plan);
    const QString target = m_tree->path(QStringLiteral("out"));
    QVERIFY_RESULT(makeStateTarget(fs, target, {m_f.revisionRoot}));
    QVERIFY(writeProjectState(fs, *plan, target, {}).complete());
    Tree expected;
    // Unmarked, 005 would be a whole version and the state would hold its four files alone. Now
    // 005 only overlays 003: old.txt and docs-link return because their absence from 005 proves
    // nothing. 004 is partial and so cannot be the base. The marker itself must not appear in the
    // target.
    expectFrom(expected, 5, {"a.txt", "keep.txt", "docs", "docs/c.txt"});
    expectFrom(expected, 3, {"old.txt", "docs/b.txt", "docs-link"});  // 003 is the base
    QCOMPARE(dump(target), expected);
}

// A killed copy leaves its temporary file beside the name it was to take, in
// the version and in the base before it: none is a file of the project.
void TestProjectState::leftoverTemporariesAreNoPartOfIt()
{
    for (const char *folder :
         {"rev/Web/005_anna", "rev/Web/005_anna/docs", "rev/Web/003_anna", "rev/Web/004_bert_teilbackup"}) {
        // The folders keep their times: the state takes them over.
        const QString path = m_tree->path(QLatin1String(folder));
        const qint64 time = TempTree::mtimeOf(path);
        m_tree->createFile(QLatin1String(folder) + QLatin1Char('/') + temporaryNameFor(QStringLiteral("keep.txt")),
                           "halb");
        TempTree::setMtime(path, time);
    }
    PosixFileSystem fs;
    for (const int number : {4, 5}) {
        const Result<ProjectStatePlan> plan = planProjectState(fs, listedVersions(fs, m_f), number);
        QVERIFY_RESULT(plan);
        for (const StateFile &file : plan->files)
            QVERIFY2(!isAblagorTemporaryName(file.relative.section(QLatin1Char('/'), -1)), qPrintable(file.relative));
        const QString target = m_tree->path(QStringLiteral("out%1").arg(number));
        QVERIFY_RESULT(makeStateTarget(fs, target, {m_f.revisionRoot}));
        QVERIFY(writeProjectState(fs, *plan, target, {}).complete());
        QCOMPARE(dump(target), expectedState(number));
    }
}

// On a share each listing is a round trip: the plan lists every folder of the
// versions taking part once, and none of the versions before the base.
void TestProjectState::eachFolderOfAVersionIsListedOnce()
{
    QMutex mutex;
    QMap<QString, int> listed;
    InjectingFs fs;
    // Listed before the hook is set, so the map counts the folder listings of the plan alone.
    const auto versions = listedVersions(fs, m_f);
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::List) {
            // The lock keeps the count right should listings come from several threads at once.
            const QMutexLocker lock(&mutex);
            // Cuts off the repository path and its slash, leaving a key such as "003_anna/docs". A
            // folder seen for the first time starts at zero.
            ++listed[path.mid(m_f.repository.size() + 1)];
        }
        // An empty text injects no fault, so the hook only watches and the listing goes ahead.
        return QString();
    };
    QVERIFY_RESULT(planProjectState(fs, versions, 4));
    QMap<QString, int> once;
    for (const char *folder : {"004_bert_teilbackup", "004_bert_teilbackup/docs", "003_anna", "003_anna/docs"})
        once.insert(QString::fromLatin1(folder), 1);
    // Comparing the whole maps catches a second listing of a folder as well as a listing of 001,
    // 002 or 005, which have no part in state 4.
    QCOMPARE(listed, once);
}

// A stop while a file is copied: that file is finished, no other is
// started, and no file in the folder is half written or left under a
// temporary name.
void TestProjectState::stopLeavesNoHalfFile()
{
    // Each file has its own fill byte and its own time, so contents or times mixed up between two
    // files would show. With the four files of the fixture the plan holds 16.
    for (int i = 0; i < 12; ++i)
        m_tree->createFile(QStringLiteral("rev/Web/005_anna/big/f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                           QByteArray(512 * 1024, char('a' + i)), kT + i);
    std::atomic<bool> stop{false};
    std::atomic<int> copies{0};
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &) {
        // fetch_add returns the value before the addition, so 5 is seen by the sixth copy. The
        // hook then returns no fault, and that copy must still run to its end.
        if (op == FsOp::Copy && copies.fetch_add(1) == 5)
            stop = true;  // during the sixth copy
        return QString();
    };
    const Result<ProjectStatePlan> plan = planProjectState(fs, listedVersions(fs, m_f), 5);
    QVERIFY_RESULT(plan);
    const QString target = m_tree->path(QStringLiteral("out"));
    QVERIFY_RESULT(makeStateTarget(fs, target, {m_f.revisionRoot}));
    const StateCopyReport report = writeProjectState(fs, *plan, target, {}, &stop, 1);
    QVERIFY(report.stopped);
    // Exactly six holds only as long as no other copy is under way when the sixth sets the stop.
    // The remaining 16 - 6 = 10 files count as not written.
    QCOMPARE(report.filesWritten, 6);
    QCOMPARE(report.notWritten, int(plan->files.size()) - 6);
    QVERIFY(!report.complete());
    const Tree written = dump(target);
    QCOMPARE(temporaryNamesIn(written), QStringList());
    // Every file there is whole: its version's bytes, time and mode.
    const Tree source = dump(m_f.version(5));
    // Folders and links are passed over below. The count makes sure that the comparison really met
    // six files and did not succeed on an empty folder.
    int files = 0;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (!it.value().startsWith(QStringLiteral("file ")))
            continue;
        ++files;
        QCOMPARE(it.value(), source.value(it.key()));
    }
    QCOMPARE(files, 6);

    // A stop while the versions are read: no plan to write.
    const Result<ProjectStatePlan> stopped = planProjectState(fs, listedVersions(fs, m_f), 5, &stop);
    QVERIFY_RESULT(stopped);
    QVERIFY(!stopped->finished);
}

// Refusal has two grounds: the target already holds something or is a file, or it lies in the
// revision root. "rev/other" shows that the whole root is closed, including names that do not
// exist yet.
void TestProjectState::targetIsNewOrEmptyAndNeverInTheRepository_data()
{
    QTest::addColumn<QString>("target");  // relative to the test's root, "@" for a link made to the repository
    QTest::addColumn<bool>("accepted");
    QTest::newRow("new, parents missing") << "home/a/b/Web_005" << true;
    QTest::newRow("empty folder") << "emptyFolder" << true;
    QTest::newRow("folder with a file") << "full" << false;
    QTest::newRow("a file") << "full/x.txt" << false;
    QTest::newRow("inside a version") << "rev/Web/005_anna/state" << false;
    QTest::newRow("the repository") << "rev/Web" << false;
    QTest::newRow("below the revision root") << "rev/other" << false;
    // By its text this path lies outside the repository; only following the link shows where the
    // folder would really be made.
    QTest::newRow("through a link into the repository") << "@/new" << false;
    QTest::newRow("relative path") << "" << false;
}

void TestProjectState::targetIsNewOrEmptyAndNeverInTheRepository()
{
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    m_tree->createDir(QStringLiteral("emptyFolder"));
    m_tree->createFile(QStringLiteral("full/x.txt"), "mine");
    QCOMPARE(::symlink(toNativePath(m_f.repository).constData(),
                       toNativePath(m_tree->path(QStringLiteral("@"))).constData()),
             0);
    // An empty column selects a path that is really relative, since m_tree->path() would turn any
    // name into an absolute one.
    const QString path = target.isEmpty() ? QStringLiteral("relative/Web") : m_tree->path(target);
    PosixFileSystem fs;
    // Taken after the setup and over the whole tree, so parent folders left behind by a refused
    // target would show too.
    const Tree before = dump(m_tree->path());
    const Result<void> made = makeStateTarget(fs, path, {m_f.revisionRoot, m_f.repository});
    QCOMPARE(made.ok(), accepted);
    if (!accepted) {
        QVERIFY(!made.error().isEmpty());
        QCOMPARE(dump(m_tree->path()), before);  // nothing made
    } else {
        QVERIFY(fs.folderExists(path));
    }
}

// The changes lead from the version to the project: "hinzugefügt" is found only in the project,
// "entfernt" only in the version. Entries of the top folder come before those of docs, and the
// order is part of the check.
void TestProjectState::comparisonWithTheProject_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("counts");
    QTest::newRow("newest") << 5
                            << QStringList{QStringLiteral("a.txt geändert (Größe)"),
                                           QStringLiteral("docs/c.txt entfernt"),
                                           QStringLiteral("docs/d.txt hinzugefügt")}
                            << QStringLiteral("1 hinzugefügt, 1 entfernt, 1 geändert, 2 unverändert");
    // The listed changes match the counts: 1 + 2 + 2 = 5 lines, with the link counted like a file.
    // The unchanged entry appears in the counts alone.
    QTest::newRow("older, with the deleted file")
        << 3
        << QStringList{QStringLiteral("a.txt geändert (Größe)"), QStringLiteral("docs-link entfernt"),
                       QStringLiteral("old.txt entfernt"), QStringLiteral("docs/b.txt geändert (Datum)"),
                       QStringLiteral("docs/d.txt hinzugefügt")}
        << QStringLiteral("1 hinzugefügt, 2 entfernt, 2 geändert, 1 unverändert");
}

void TestProjectState::comparisonWithTheProject()
{
    QFETCH(int, number);
    QFETCH(QStringList, changes);
    QFETCH(QString, counts);
    PosixFileSystem fs;
    // This compares the version's own folder, not a state put together from several versions as
    // the plan does.
    const VersionComparison c = compareVersionFolders(fs, m_f.version(number), m_f.project);
    QVERIFY(c.finished);
    QStringList seen;
    for (const VersionChange &change : c.changes)
        seen << change.path + QLatin1Char(' ') + changeKindText(change);
    QCOMPARE(seen, changes);
    QCOMPARE(comparisonCountsText(c), counts);
}

// The program runs with the tree's root as its working folder, which is why the row with "rel/out"
// expects its result below that root.
ProgramRun TestProjectState::run(const QStringList &arguments, const QStringList &runAs, const QString &program)
{
    return runWithoutDisplay(arguments, m_config, m_tree->path(), m_tree->path(), runAs, program);
}

// Exit code 2 stands for a command that is refused before anything is written. Rows that succeed
// must have the version number as their second argument, because commandLine() takes the expected
// state from there.
void TestProjectState::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");  // PROJECT for the project folder, ROOT/ for the test's root
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("written");  // the folder written into, relative; "" when none
    QTest::addColumn<QString>("stderrHas");
    const QString p = QStringLiteral("PROJECT");
    QTest::newRow("state 4") << QStringList{"--state", "4", "--into", "ROOT/out", p} << 0 << "out"
                             << "";
    QTest::newRow("state 2, relative folder") << QStringList{"--state", "2", "--into", "rel/out", p} << 0 << "rel/out"
                                              << "";
    QTest::newRow("no such version") << QStringList{"--state", "9", "--into", "ROOT/out", p} << 2 << ""
                                     << "Die Version 009 gibt es in diesem Projekt nicht.";
    QTest::newRow("not a number") << QStringList{"--state", "vier", "--into", "ROOT/out", p} << 2 << ""
                                  << "--state erwartet die Nummer einer Version";
    QTest::newRow("no --into") << QStringList{"--state", "4", p} << 2 << ""
                               << "--into";
    QTest::newRow("into a version") << QStringList{"--state", "4", "--into", "ROOT/rev/Web/004_bert_teilbackup/x", p}
                                    << 2 << ""
                                    << "nie in eine Version";
    QTest::newRow("into a folder that is not empty") << QStringList{"--state", "4", "--into", "ROOT/src", p} << 2 << ""
                                                     << "ist nicht leer";
    QTest::newRow("--into alone") << QStringList{"--list-versions", "--into", "ROOT/out", p} << 2 << ""
                                  << "--into gilt nur mit --state.";
    QTest::newRow("two commands") << QStringList{"--make-version", "--state", "4", "--into", "ROOT/out", p} << 2 << ""
                                  << "genau eine der Optionen";
}

void TestProjectState::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, written);
    QFETCH(QString, stderrHas);
    // The tree's path is known only once init() has run for the row, so the placeholders are
    // filled in here. "rel/out" matches neither and stays relative.
    for (QString &a : arguments) {
        if (a == QStringLiteral("PROJECT"))
            a = m_f.project;
        a.replace(QStringLiteral("ROOT/"), m_tree->path() + QLatin1Char('/'));
    }
    const Tree versionsBefore = dump(m_f.revisionRoot);
    const ProgramRun r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
    QCOMPARE(dump(m_f.revisionRoot), versionsBefore);
    // A refused command prints nothing to standard output and leaves no "out" folder behind.
    if (written.isEmpty()) {
        QCOMPARE(r.out, QString());
        QVERIFY(!QFile::exists(m_tree->path(QStringLiteral("out"))));
        return;
    }
    // Standard output is just the folder's absolute path and a newline, even when --into was given
    // a relative one, so that a script can use it directly.
    QCOMPARE(r.out, m_tree->path(written) + QLatin1Char('\n'));
    QCOMPARE(dump(m_tree->path(written)), expectedState(arguments.at(1).toInt()));
}

// A file of a version that the user cannot read: the rest is written, the
// file is named with its reason, and the exit code is 1.
void TestProjectState::commandLineSaysWhatWasNotWritten()
{
    // Root could read the file whatever its mode, so the program has to run as another user, and
    // only root may switch to one.
    if (!runningAsRoot())
        QSKIP("needs root to run the program as nobody");
    const Tree all = dump(m_tree->path());
    // Nobody must be able to pass through every folder from the root down, or the run would fail
    // for a reason other than the one file.
    makeOpen(m_tree->path());
    // Links are left out, because chmod would follow them and change their targets.
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value().startsWith(QStringLiteral("folder ")))
            makeOpen(m_tree->path(it.key()), 0755);
        else if (it.value().startsWith(QStringLiteral("file ")))
            makeOpen(m_tree->path(it.key()), 0644);
    }
    // This comes after the loop, which would otherwise make the file readable again. With 0600 it
    // is open to its owner alone.
    makeOpen(m_f.version(5) + QStringLiteral("/docs/b.txt"), 0600);
    // Open to all for writing, since the program itself has to create "out" in it as nobody.
    makeOpen(m_tree->createDir(QStringLiteral("home")), 0777);
    const QString program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
    const QString into = m_tree->path(QStringLiteral("home/out"));
    const ProgramRun r =
        run({QStringLiteral("--state"), QStringLiteral("5"), QStringLiteral("--into"), into, m_f.project},
            {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
             QStringLiteral("--clear-groups"), QStringLiteral("--")},
            program);
    QCOMPARE(r.exitCode, 1);
    // The folder is still printed after a partial result, because three of the four files are
    // there to be used.
    QCOMPARE(r.out, into + QLatin1Char('\n'));
    QVERIFY2(r.err.contains(QStringLiteral("docs/b.txt")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("3 von 4 Dateien")), qPrintable(r.err));
    QVERIFY(!QFile::exists(into + QStringLiteral("/docs/b.txt")));
    QCOMPARE(TempTree::readAll(into + QStringLiteral("/docs/c.txt")), QByteArray("c4"));
}

void TestProjectState::killedStateLeavesOnlyItsHiddenFolder_data()
{
    QTest::addColumn<bool>("emptyFolderThere");  // the target is an empty folder, else it is new
    QTest::newRow("new folder") << false;
    QTest::newRow("empty folder") << true;
}

// --state killed half way (at its third folder or file): the target is as it
// was (missing, or empty), beside it only the hidden folder the state was
// written into; the next --state into it takes that away and writes the
// whole state. What only looks like such a folder stays.
void TestProjectState::killedStateLeavesOnlyItsHiddenFolder()
{
    SKIP_WITHOUT_FS_SHIM();
    QFETCH(bool, emptyFolderThere);
    const QString home = m_tree->createDir(QStringLiteral("home"));
    const QString into = home + QStringLiteral("/out");
    if (emptyFolderThere)
        m_tree->createDir(QStringLiteral("home/out"));
    const QStringList arguments{QStringLiteral("--state"), QStringLiteral("5"), QStringLiteral("--into"), into,
                                m_f.project};
    const ProgramRun killed =
        run(arguments, {QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + fsEventsShim(),
                        QStringLiteral("ABLAGOR_SHIM_WATCH=") + home, QStringLiteral("ABLAGOR_SHIM_MATCH=*out*"),
                        QStringLiteral("ABLAGOR_SHIM_KILL_AT=3")});
    QCOMPARE(killed.exitCode, -1);
    QCOMPARE(QFileInfo::exists(into), emptyFolderThere);
    if (emptyFolderThere)
        QCOMPARE(rawNames(into), QStringList());
    const QStringList left = rawNames(home).filter(QStringLiteral(".ablagor-state-"));
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith(QStringLiteral(".out.ablagor-state-")), qPrintable(left.first()));
    QVERIFY(!dump(home + QLatin1Char('/') + left.first()).isEmpty());

    // Names of that form that are no state's leftover of this user's.
    const QStringList others{QStringLiteral(".out.ablagor-state-file12"), QStringLiteral(".out.ablagor-state-short"),
                             QStringLiteral(".out.ablagor-state-other1"), QStringLiteral(".web.ablagor-state-abcdef")};
    m_tree->createFile(QStringLiteral("home/") + others[0], "kein Ordner");
    for (qsizetype i = 1; i < others.size(); ++i)
        m_tree->createFile(QStringLiteral("home/") + others[i] + QStringLiteral("/x.txt"), "fremd");
    if (runningAsRoot())
        QCOMPARE(::chown(toNativePath(home + QLatin1Char('/') + others[2]).constData(), 65534, 65534), 0);

    const ProgramRun again = run(arguments);
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QCOMPARE(again.out, into + QLatin1Char('\n'));
    QCOMPARE(dump(into), expectedState(5));
    QStringList expected = QStringList{QStringLiteral("out")} + others;
    if (!runningAsRoot())
        expected.removeOne(others[2]);  // the same user's then: it goes
    expected.sort();
    QCOMPARE(rawNames(home), expected);
}

QTEST_GUILESS_MAIN(TestProjectState)
#include "test_project_state.moc"
