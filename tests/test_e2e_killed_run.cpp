// SPDX-License-Identifier: GPL-3.0-or-later
// The built program killed in the middle of a copy: the half version stays
// marked, holds only whole files, and the next start lists it as incomplete.
// Killed right before its marker (the events shim stops it at that step):
// the empty version is listed as incomplete all the same.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/xdriver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>

namespace {

// Counts hidden files too, so the marker and any temporary file in a version are part of the
// result. Callers that want the copied files have to allow for that.
int filesBelow(const QString &root)
{
    int count = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The versions as the window lists them.
bool listVersions(const QString &project, const QString &sourceRoot, const QString &revisionRoot, VersionList *list,
                  VersionListState *state)
{
    // Uses the real file system and the program's own refreshVersionList inside the test process,
    // so the list can be checked without reading it from the window. The result tells whether the
    // refresh succeeded; list and state are filled for the caller.
    PosixFileSystem fs;
    ProjectContext context;
    context.pathSource = project;
    context.pathSourceRoot = sourceRoot;
    context.pathRevisionRoot = revisionRoot;
    return refreshVersionList(*list, *state, context, false, fs).ok();
}

}  // namespace

// The tests share no members and each builds its own tree. The check for X tools sits in the first
// test and not in a common setup, because the second one works without a display.
class KilledRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedRunLeavesAMarkedVersion();
    void killedBeforeTheMarker_data();
    void killedBeforeTheMarker();
};

// Starts a large copy, kills the program with SIGKILL once at least 300 files are there, and
// checks what is left on disk. Then it starts the program again on the same repository and checks
// the list.
void KilledRunTest::killedRunLeavesAMarkedVersion()
{
    if (const QString missing = xDriverMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString binary = programUnderTest();
    QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable("no program at " + binary));

    TempTree root;
    const QString sourceRoot = root.createDir("Projekte");
    const QString revisionRoot = root.createDir("Revisionen");
    const QString project = root.createDir("Projekte/gross");
    // Big enough that the copy takes a while: 60 folders of 100 files of 48 KiB.
    for (int d = 0; d < 60; ++d) {
        for (int f = 0; f < 100; ++f) {
            QByteArray content(48 * 1024, char('a' + (d + f) % 26));
            // Makes each file different, so that content landing under a wrong name is noticed:
            // folder 3, file 7 starts with 3007 and goes on with the letter k, as (3 + 7) % 26 is
            // 10.
            content.prepend(QByteArray::number(d * 1000 + f));
            root.createFile(QStringLiteral("Projekte/gross/d%1/f%2.bin").arg(d, 2, 10, QLatin1Char('0')).arg(f),
                            content);
        }
    }
    const QString config = root.createDir("config");
    writeBackupIni(config, sourceRoot, revisionRoot);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString repository = revisionRoot + "/gross";
    const QString version = repository + "/001_" + loginName();
    const QString marker = version + "/.ablagor-unvollstaendig";

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(binary, {project});
    QVERIFY(app.waitForStarted());
    const QString main = waitForWindow(QStringLiteral("^Gross - Ablagor$"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    QTest::qWait(800);
    // The key press names no window and goes to the one with the focus, so the focus has to be set
    // and settled first.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    QTest::qWait(150);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});

    // Killed once a part of the files is there.
    QElapsedTimer t;
    t.start();
    int copied = 0;
    while (t.elapsed() < 60000 && app.state() == QProcess::Running) {
        // The marker is tested first, so the files are not counted before it exists. The threshold
        // of 300 out of 6000 leaves most of the copy still to do when the kill comes. The short
        // sleep keeps the gap between threshold and kill small.
        if (QFileInfo::exists(marker) && (copied = filesBelow(version)) >= 300)
            break;
        QThread::msleep(2);
    }
    QVERIFY2(app.state() == QProcess::Running, "the run ended before it could be killed");
    ::kill(pid_t(app.processId()), SIGKILL);
    // Waits until the process is gone, so that nothing is written any more while the files are
    // counted and compared.
    QVERIFY(app.waitForFinished(10000));
    // Counted again, because the copy went on between the last look and the kill.
    copied = filesBelow(version);
    // One is taken off for the marker, which filesBelow counts as well. For the same reason a
    // complete copy with its marker would be 6001 files, the limit in the next check.
    qInfo("killed with %d of 6000 files in the version", copied - 1);
    QVERIFY2(copied < 6001, "the run ended before it was killed");

    // Every file with its final name is whole; only hidden temporaries may be half.
    QVERIFY(QFileInfo::exists(marker));
    QDirIterator it(version, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        // Skips the marker and the hidden temporaries; what remains carries a final name and has
        // to equal its source byte for byte.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // Cuts off the version folder and the slash after it, which leaves a path such as
        // d00/f0.bin that is valid below the project too.
        const QString relative = path.mid(version.size() + 1);
        QCOMPARE(TempTree::readAll(path), TempTree::readAll(project + "/" + relative));
    }

    // The next start: the list shows the version as incomplete, and it keeps its number.
    QProcess again;
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(binary, {project});
    QVERIFY(again.waitForStarted());
    const QString second = waitForWindow(QStringLiteral("^Gross - Ablagor$"));
    QVERIFY2(!second.isEmpty(), "the main window did not appear again");
    VersionList list;
    VersionListState state;
    // Reads the repository while the second program has its window open, so whatever that start
    // did to the folder is already included.
    QVERIFY(listVersions(project, sourceRoot, revisionRoot, &list, &state));
    QCOMPARE(list.count(), 1);
    QVERIFY(list.item(0).subItems[1].endsWith(QStringLiteral(" (abgebrochen)")));
    QCOMPARE(list.item(0).iconKey, QStringLiteral("versionIncomplete"));
    // The incomplete version 001 still takes its number, so the next one is 2.
    QCOMPARE(state.nextVersion, 2);
    // Closes with Escape; Enter would start another run and add a version.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), second});
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
    QVERIFY2(again.waitForFinished(20000), "Esc did not close the program");
    QVERIFY(QFileInfo::exists(marker));  // nothing of the half version was touched
}

void KilledRunTest::killedBeforeTheMarker_data()
{
    QTest::addColumn<QString>("step");  // the shim's ABLAGOR_SHIM_KILL_ON: the making of the file, or its rename
    QTest::addColumn<QString>("name");  // in the version folder
    QTest::newRow("opening the marker") << "create"
                                        << ".ablagor-unvollstaendig.neu";
    QTest::newRow("renaming the marker into place") << "rename"
                                                    << ".ablagor-unvollstaendig.neu";
}

void KilledRunTest::killedBeforeTheMarker()
{
    SKIP_WITHOUT_FS_SHIM();
    QFETCH(QString, step);
    QFETCH(QString, name);
    const QString binary = programUnderTest();
    QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable("no program at " + binary));

    TempTree root;
    const QString sourceRoot = root.createDir("Projekte");
    const QString revisionRoot = root.createDir("Revisionen");
    const QString project = root.createDir("Projekte/klein");
    root.createFile("Projekte/klein/a.txt", "a");
    root.createFile("Projekte/klein/sub/b.txt", "b");
    const QString config = root.createDir("config");
    writeBackupIni(config, sourceRoot, revisionRoot);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("XDG_CONFIG_HOME", config);
    const QString version = revisionRoot + "/klein/001_" + loginName();
    const auto run = [&](const QStringList &arguments, QProcess::ExitStatus *status = nullptr,
                         const QProcessEnvironment &with = {}) {
        QProcess p;
        p.setProcessEnvironment(with.isEmpty() ? env : with);
        p.start(arguments.first(), arguments.mid(1));
        p.waitForFinished(60000);
        if (status)
            *status = p.exitStatus();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QProcessEnvironment killing = env;
    killing.insert("LD_PRELOAD", fsEventsShim());
    killing.insert("ABLAGOR_SHIM_WATCH", revisionRoot + "/klein");
    killing.insert("ABLAGOR_SHIM_MATCH", "0*");
    killing.insert("ABLAGOR_SHIM_KILL_NAME", name);
    killing.insert("ABLAGOR_SHIM_KILL_ON", step);
    QProcess::ExitStatus killed = QProcess::NormalExit;
    run({binary, "--make-version", project}, &killed, killing);
    QCOMPARE(killed, QProcess::CrashExit);
    QVERIFY2(QFileInfo(version).isDir(), "the program was not killed after it made the version folder");
    QVERIFY(!QFileInfo::exists(version + "/.ablagor-unvollstaendig"));

    // The window's list and --list-versions both say incomplete; the number stays taken.
    VersionList list;
    VersionListState state;
    QVERIFY(listVersions(project, sourceRoot, revisionRoot, &list, &state));
    QCOMPARE(list.count(), 1);
    QVERIFY(list.item(0).incomplete);
    QCOMPARE(state.nextVersion, 2);
    const QString listed = run({binary, "--list-versions", project});
    QVERIFY2(listed.startsWith("001\t") && listed.contains("(abgebrochen)"), qPrintable(listed));
    QCOMPARE(run({binary, "--make-version", project}), revisionRoot + "/klein/002_" + loginName() + "\n");
}

QTEST_GUILESS_MAIN(KilledRunTest)
#include "test_e2e_killed_run.moc"
