// SPDX-License-Identifier: GPL-3.0-or-later
// The marker's facts and the three states of the list, the completion of a
// version whose run was killed (here and on the Samba share), and --status:
// through the core on fixture markers, and through the built program on a
// run that strace slows down and the test kills.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "run/RunMarker.h"
#include "run/ScriptedRun.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMarker = QString::fromUtf16(kIncompleteMarkerName);
const QString kNote = QString::fromUtf16(kCompletionNoteName);

// Today at hh:mm, local time, in seconds since the epoch.
qint64 todayAt(int hour, int minute)
{
    return QDateTime(QDate::currentDate(), QTime(hour, minute)).toSecsSinceEpoch();
}

QByteArray markerWith(const RunFacts &facts)
{
    return incompleteMarkerText(facts, nullptr);
}

// Every entry below a version, with what must be equal to a run that was
// never interrupted: kind, bytes, modification time and permission bits.
QMap<QString, QString> describeTree(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        // The program's own files: the note, and the inventory (compared by what it lists).
        if (relative == kNote || relative == QString::fromUtf16(kInventoryName))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString text = QStringLiteral("mode %1 mtime %2").arg(st.st_mode, 0, 8).arg(qint64(st.st_mtime));
        if (S_ISREG(st.st_mode))
            text += QStringLiteral(" bytes ") + QString::fromLatin1(TempTree::readAll(path).toHex());
        entries.insert(relative, text);
    }
    return entries;
}

QStringList temporariesBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isAblagorTemporaryName(it.fileName()))
            found << path;
    }
    return found;
}

int filesBelow(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The program's environment as a scheduled job has it: no display, its own backup.ini.
QProcessEnvironment withoutDisplay(const QString &config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return env;
}

struct JobRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A project of three levels, with its own times and permission bits.
void fillProject(TempTree &tree, const QString &project)
{
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 86400 * 3;
    for (int i = 0; i < 12; ++i) {
        tree.createFile(project + QStringLiteral("/A/a%1.txt").arg(i), QByteArray(3000 + i, char('a' + i)), old + i);
        tree.createFile(project + QStringLiteral("/A/tief/t%1.txt").arg(i), QByteArray(100 + i, 't'), old - i);
        tree.createFile(project + QStringLiteral("/B/b%1.bin").arg(i), QByteArray(5000, char(i)), old);
    }
    tree.createFile(project + QStringLiteral("/oben.txt"), "oben", old);
    tree.createFile(project + QStringLiteral("/_build/x.o"), "o", old);
    QFile::setPermissions(tree.path(project + QStringLiteral("/A/a3.txt")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    QFile::setPermissions(tree.path(project + QStringLiteral("/B")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    for (const char *folder : {"/A/tief", "/A", "/B", "/_build"})
        TempTree::setMtime(tree.path(project + QLatin1String(folder)), old - 7);
}

}  // namespace

class TestVersionCompletion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void listTellsTheStates_data();
    void listTellsTheStates();
    void hostileMarkerIsReadSafely();
    void refresherKeepsTheMarkerAlive();
    void liveVersionIsNotCompleted();
    void otherComputersMarkerMustStayUnchanged_data();
    void otherComputersMarkerMustStayUnchanged();
    void foreignMarksDoNotCount();
    void onlyTheOwnerCompletes();
    void completionCopiesOnlyWhatIsMissing();
    void completionWritesNowhereElse();
    void cutOffTimeIsSetAgain();
    void fileTheMarkerNamesIsNoCopy();
    void choiceIsKnownOnlyWhole_data();
    void choiceIsKnownOnlyWhole();
    void claimGivesWayToAnother_data();
    void claimGivesWayToAnother();
    void killedRunCompletes_data();
    void killedRunCompletes();
    void statusExitCodes();
    void linkToNothingKeepsNoVersionIncomplete();

private:
    JobRun runProgram(const QStringList &arguments, const QString &config);
    // Starts --make-version slowed down by strace and kills it mid-copy.
    bool killMidRun(const QString &config, const QString &project, const QString &version, QString *why);

    std::unique_ptr<TempTree> m_tree;
    ProjectContext m_context;
    QString m_repository;
};

void TestVersionCompletion::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_context = makeSmallProject(*m_tree);
    m_repository = m_tree->createDir(QStringLiteral("rev/Web"));
}

JobRun TestVersionCompletion::runProgram(const QStringList &arguments, const QString &config)
{
    QProcess p;
    p.setProcessEnvironment(withoutDisplay(config));
    p.start(qEnvironmentVariable("ABLAGOR_BINARY"), arguments);
    JobRun r;
    if (!p.waitForFinished(300000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool TestVersionCompletion::killMidRun(const QString &config, const QString &project, const QString &version,
                                       QString *why)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *why = QStringLiteral("needs strace");
        return false;
    }
    QProcess p;
    p.setProcessEnvironment(withoutDisplay(config));
    // Every open waits a moment: the kill surely comes while files are copied.
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-e"), QStringLiteral("trace=openat"), QStringLiteral("-e"),
                     QStringLiteral("inject=openat:delay_enter=15000"), qEnvironmentVariable("ABLAGOR_BINARY"),
                     QStringLiteral("--make-version"), project});
    if (!p.waitForStarted()) {
        *why = QStringLiteral("strace does not start");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (filesBelow(version) < 8 && waited.elapsed() < 120000 && p.state() == QProcess::Running)
        QTest::qWait(10);
    const pid_t program = pid_t(firstChildOf(p.processId()));
    if (program <= 0 || filesBelow(version) < 8) {
        p.waitForFinished(120000);
        *why = QStringLiteral("the run was not caught while it copied");
        return false;
    }
    ::kill(program, SIGKILL);
    p.waitForFinished(60000);
    return true;
}

// The three states from markers as other programs leave them: a live run of
// this computer (this very process), a dead one, one of another computer
// that refreshes its marker, and one that stopped doing so.
void TestVersionCompletion::listTellsTheStates_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<qint64>("refreshedAgo");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("live");

    QTest::newRow("live process here") << hostName() << currentProcessId() << qint64(3600)
                                       << QStringLiteral(" (wird angelegt: Mmuster auf %1, seit 10:02)").arg(hostName())
                                       << true;
    QTest::newRow("dead process here, just refreshed")
        << hostName() << endedProcessId() << qint64(0) << QStringLiteral(" (abgebrochen)") << false;
    QTest::newRow("another host, refreshed")
        << QStringLiteral("pc-12") << qint64(4242) << qint64(20)
        << QStringLiteral(" (wird angelegt: Mmuster auf pc-12, seit 10:02)") << true;
    QTest::newRow("another host, silent for 3 minutes")
        << QStringLiteral("pc-12") << qint64(4242) << qint64(180) << QStringLiteral(" (abgebrochen)") << false;
    QTest::newRow("another host, a time far ahead")
        << QStringLiteral("pc-12") << qint64(4242) << qint64(-86400) << QStringLiteral(" (abgebrochen)") << false;
}

void TestVersionCompletion::listTellsTheStates()
{
    QFETCH(QString, host);
    QFETCH(qint64, pid);
    QFETCH(qint64, refreshedAgo);
    QFETCH(QString, suffix);
    QFETCH(bool, live);

    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), todayAt(10, 2));
    facts.host = host;
    facts.pid = pid;
    facts.choiceKnown = true;
    if (pid != currentProcessId())
        facts.programStartedAt = todayAt(9, 0);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QDir().mkpath(m_repository + QStringLiteral("/001_mmuster_alt"));
    m_tree->createFile(QStringLiteral("rev/Web/002_mmuster_neu/") + kMarker, markerWith(facts), now - refreshedAgo);
    // Before its mkdir a run is known by its pending mark alone.
    m_tree->createDir(QStringLiteral("rev/Web/003_mmuster"));
    m_tree->createFile(QStringLiteral("rev/Web/") + newPendingMarkName(QStringLiteral("003_mmuster")),
                       markerWith(facts), now - refreshedAgo);

    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, m_context, false, fs).ok());
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.item(0).subItems[1], suffix);
    QCOMPARE(list.item(1).subItems[1], QStringLiteral("Neu") + suffix);
    QCOMPARE(list.item(2).subItems[1], QStringLiteral("Alt"));  // whole, as ever
    for (int i = 0; i < 2; ++i) {
        QVERIFY(list.item(i).incomplete);
        QCOMPARE(list.item(i).live, live);
        QCOMPARE(list.item(i).iconKey, QStringLiteral("versionIncomplete"));
    }
    QVERIFY(!list.item(2).incomplete);

    // --list-versions says the same.
    StoredSettings settings;
    settings.pathSourceRoot = m_context.pathSourceRoot;
    settings.pathRevisionRoot = m_context.pathRevisionRoot;
    const Result<QStringList> lines = versionLines(fs, settings, m_context.pathSource);
    QVERIFY(lines.ok());
    QVERIFY2(lines->at(1).contains(QStringLiteral("Neu") + suffix), qPrintable(lines->at(1)));

    // The properties name who, where and since when, in German.
    const VersionMarker marker = readVersionMarker(fs, m_repository + QStringLiteral("/002_mmuster_neu"));
    const QString shown = markerFactTexts(marker, now).join(QLatin1Char('\n'));
    for (const QString &part : {QStringLiteral("Angelegt von: mmuster"), QStringLiteral("Rechner: ") + host,
                                QStringLiteral("Prozess-ID: %1").arg(pid),
                                QStringLiteral("Revisionierung begonnen: ") + formatDateTime(todayAt(10, 2)),
                                QStringLiteral("Auswahl: alle Dateien")})
        QVERIFY2(shown.contains(part), qPrintable(shown + "\n lacks: " + part));
}

// A marker is another user's file: odd bytes are shown harmlessly, numbers
// out of range are no facts, and what it lists only unticks nodes.
void TestVersionCompletion::hostileMarkerIsReadSafely()
{
    const QByteArray text = QByteArray("Diese Version ist unvollständig.\n"
                                       "Benutzer: eve\x1b[31m\xe2\x80\xaeroot\n"
                                       "Rechner: ")
                            + QByteArray(5000, 'h')
                            + "\nProzess: 99999999999999999999\n"
                              "Programmstart: -5 (gestern)\n"
                              "Revisionierung seit: 1766651234 (irgendwann)\n"
                              "Ohne Ordner mit „_“ auf oberster Ebene: nein\n"
                              "Nicht ausgewählt (2):\n"
                              "  ../../etc\n"
                              "  B\n"
                              "Stand: begonnen\n";
    const std::optional<RunFacts> facts = parseRunFacts(text);
    QVERIFY(facts);
    QCOMPARE(facts->user, QStringLiteral("eve[31mroot"));
    QVERIFY(facts->host.size() <= 100);
    QCOMPARE(facts->pid, qint64(0));
    QCOMPARE(facts->programStartedAt, qint64(0));
    QCOMPARE(facts->runStartedAt, qint64(1766651234));
    QVERIFY(facts->choiceKnown);
    QCOMPARE(facts->leftOut, (QStringList{QStringLiteral("../../etc"), QStringLiteral("B")}));
    // No start, no facts: an older program's marker.
    QVERIFY(!parseRunFacts("Diese Version ist unvollständig.\nBegonnen: 01.01.2026 10:00:00 von anna\n"));
    QVERIFY(!parseRunFacts(QByteArray(kMaxMarkerBytes + 1, '\n')));
}

void TestVersionCompletion::refresherKeepsTheMarkerAlive()
{
    const QString marker = m_tree->createFile(QStringLiteral("rev/Web/m"), "x", 1000);
    PosixFileSystem fs;
    const Result<std::unique_ptr<HeldFolder>> folder =
        fs.holdFolder(m_tree->path(QStringLiteral("rev/Web")), HoldCheck::Existing);
    QVERIFY_RESULT(folder);
    {
        const MarkerRefresher refresher(**folder, QStringLiteral("m"), 20);
        QTRY_VERIFY(refresher.refreshes() >= 2);
    }
    QVERIFY(TempTree::mtimeOf(marker) > QDateTime::currentSecsSinceEpoch() - 60);
}

// A version that a live run is making cannot be completed: not this
// process's own, not through the command line.
void TestVersionCompletion::liveVersionIsNotCompleted()
{
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), QDateTime::currentSecsSinceEpoch());
    facts.choiceKnown = true;
    const QString version = m_repository + QStringLiteral("/001_mmuster");
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts));
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    const std::optional<RunSummary> refused = completion.refusal();
    QVERIFY(refused);
    QVERIFY2(refused->text.contains(QStringLiteral("wird gerade angelegt")), qPrintable(refused->text));
    const CompletionReport report = completion.complete({});
    QCOMPARE(report.copy.filesCopied, 0);
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
    QCOMPARE(TempTree::readAll(version + QLatin1Char('/') + kMarker), markerWith(facts));

    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, m_context.pathSourceRoot, m_context.pathRevisionRoot);
    const JobRun r =
        runProgram({QStringLiteral("--complete-version"), QStringLiteral("1"), m_context.pathSource}, config);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("wird gerade angelegt")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
}

void TestVersionCompletion::otherComputersMarkerMustStayUnchanged_data()
{
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("refreshed while it is watched") << true;
    QTest::newRow("unchanged") << false;
}

// A marker of another computer that looks dead by the clock (refreshed ten
// minutes ago, as a client whose clock is behind stamps it) is taken over
// only when it stays unchanged while it is watched: a refresh meanwhile
// shows its run going on, whatever the clocks say.
void TestVersionCompletion::otherComputersMarkerMustStayUnchanged()
{
    QFETCH(bool, refreshed);
    // The run began after the project was written, so all of it may go in.
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    facts.host = QStringLiteral("pc-12");
    facts.pid = 4242;
    facts.choiceKnown = true;
    const QString version = m_repository + QStringLiteral("/001_mmuster");
    const QString marker = version + QLatin1Char('/') + kMarker;
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts), now - 600);
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    completion.unchangedForMs = 1500;
    QVERIFY(!completion.refusal());
    std::atomic<bool> done{false};
    std::thread refresher([&] {
        // The other computer's refresh, stamped by its clock, still ten minutes behind.
        for (qint64 at = now - 590; refreshed && !done; at += 10) {
            QThread::msleep(300);
            (void)fs.setModifiedTime(marker, at);
        }
    });
    const CompletionReport report = completion.complete({});
    done = true;
    refresher.join();
    if (refreshed) {
        QVERIFY2(report.copy.startError.contains(QStringLiteral("wird gerade angelegt")),
                 qPrintable(report.copy.startError));
        QCOMPARE(report.copy.filesCopied, 0);
        QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
        QVERIFY(TempTree::readAll(marker).contains("pc-12"));
    } else {
        QVERIFY2(report.copy.startError.isEmpty(), qPrintable(report.copy.startError));
        QVERIFY(report.copy.complete());
        QVERIFY(QFileInfo::exists(version + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(marker));
    }
}

// Another member of a shared repository writes marks naming a live process
// (pid 1): one beside a whole version, one into another whole version it may
// write into. Neither counts: the list, --status and --complete-version see
// whole versions, and the properties name the foreign marks.
void TestVersionCompletion::foreignMarksDoNotCount()
{
    if (!runningAsRoot())
        QSKIP("needs root, to write as another user");
    const std::optional<qint64> initStarted = processStartTime(1);
    if (!initStarted)
        QSKIP("process 1 cannot be looked at");
    for (const QString &folder : {m_tree->path(), m_tree->path(QStringLiteral("rev"))})
        QVERIFY(::chmod(toNativePath(folder).constData(), 0755) == 0);
    QVERIFY(::chmod(toNativePath(m_repository).constData(), 0777) == 0);
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/a.txt"), "a");
    const QString open = m_tree->createDir(QStringLiteral("rev/Web/002_mmuster"));
    QVERIFY(::chmod(toNativePath(open).constData(), 0777) == 0);
    RunFacts facts = currentRunFacts(QStringLiteral("eve"), QDateTime::currentSecsSinceEpoch());
    facts.pid = 1;
    facts.programStartedAt = *initStarted;
    facts.choiceKnown = true;
    const QString text = m_tree->createFile(QStringLiteral("fake"), markerWith(facts));
    QVERIFY(::chmod(toNativePath(text).constData(), 0644) == 0);
    const QString beside = m_repository + QLatin1Char('/') + newPendingMarkName(QStringLiteral("001_mmuster"));
    for (const QString &target : {beside, open + QLatin1Char('/') + kMarker})
        QCOMPARE(runAsNobody(QStringLiteral("cp '%1' '%2'").arg(text, target)), 0);

    PosixFileSystem fs;
    for (const QString &version : {m_repository + QStringLiteral("/001_mmuster"), open}) {
        QVERIFY(!isIncompleteVersion(fs, version));
        const QStringList shown = markerFactTexts(readVersionMarker(fs, version, findPendingMarks(fs, version)), 0);
        QCOMPARE(shown, QStringList{QStringLiteral("Nicht beachtet: fremde Markierung von nobody")});
    }
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, m_context.pathSourceRoot, m_context.pathRevisionRoot);
    JobRun r = runProgram({QStringLiteral("--list-versions"), m_context.pathSource}, config);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.count(QLatin1Char('\n')) == 2 && !r.out.contains(QStringLiteral(" (")), qPrintable(r.out));
    r = runProgram({QStringLiteral("--status"), m_context.pathSource}, config);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Neueste vollständige Version: 002 vom ")), qPrintable(r.out));
    QVERIFY2(!r.out.contains(QStringLiteral("Unvollständig")), qPrintable(r.out));
    r = runProgram({QStringLiteral("--complete-version"), QStringLiteral("1"), m_context.pathSource}, config);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("ist vollständig")), qPrintable(r.err));
}

// A completion by another member writes its own marker into the version,
// which would not count there: only the version folder's owner (or root)
// completes it.
void TestVersionCompletion::onlyTheOwnerCompletes()
{
    if (!runningAsRoot())
        QSKIP("needs root, to run the program as another user");
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    // Everything open to nobody: the refusal is the rule's, not the disk's.
    QDirIterator all(m_tree->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        QVERIFY(::chmod(toNativePath(path).constData(), all.fileInfo().isDir() ? 0777 : 0666) == 0);
    }
    QVERIFY(::chmod(toNativePath(m_tree->path()).constData(), 0755) == 0);
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts));
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, m_context.pathSourceRoot, m_context.pathRevisionRoot);
    const ProgramRun r =
        runWithoutDisplay({QStringLiteral("--complete-version"), QStringLiteral("1"), m_context.pathSource}, config,
                          m_tree->path(), m_tree->path(),
                          {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                           QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")},
                          copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY")));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("Die Version 001 gehört root; nur dieser Benutzer oder root kann sie "
                                           "vervollständigen")),
             qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
    QCOMPARE(TempTree::readAll(version + QLatin1Char('/') + kMarker), markerWith(facts));
    // The owner does.
    PosixFileSystem fs;
    VersionCompletion own(fs, m_context, version);
    QVERIFY(!own.refusal());
    QVERIFY(own.complete({}).copy.complete());
}

// Killed after two files (in this process, so its process id is made a
// dead one's), one of them left as a temporary copy: the completion copies
// what is as it was when the run began, keeps what is whole, honours the
// run's choice, and leaves out (naming it, the version still marked) what
// was changed or made since; a second completion of a version that stayed
// incomplete copies only what failed.
void TestVersionCompletion::completionCopiesOnlyWhatIsMissing()
{
    PosixFileSystem plain;
    m_context.nextVersion = QStringLiteral("1");
    m_context.pathRevision = QStringLiteral("001_mmuster");
    FileTree tree;
    QCOMPARE(buildFileTree(tree, plain, m_context.pathSource, false, {}).result, BuildResult::Done);
    // z.txt unticked: the completion must leave it out too.
    for (int i = 0; i < tree.count(); ++i) {
        if (tree.fullPath(i) == QStringLiteral("z.txt"))
            tree.setChecked(i, false, false);
    }
    InjectingFs dying;
    std::atomic<int> copies{0};
    dying.fault = [&](FsOp op, const QString &) {
        if (op == FsOp::Copy && ++copies > 2)
            return QStringLiteral("getötet");
        return QString();
    };
    const qint64 began = runStartAfterTheProject();
    RevisionRun run(dying, m_context);
    run.workerCount = 1;
    run.identity.pid = endedProcessId();
    QVERIFY(run.reserve(&tree).ok());
    (void)run.copy(tree, {});
    const QString version = run.reservation().path;
    // What a kill leaves: the first marker, a temporary copy.
    const RunFacts killedFacts = [&] {
        RunFacts f = run.identity;
        f.runStartedAt = began;
        f.choiceKnown = true;
        f.leftOut = QStringList{QStringLiteral("z.txt")};
        return f;
    }();
    m_tree->createFile(version.mid(m_tree->path().size() + 1) + QLatin1Char('/') + kMarker, markerWith(killedFacts));
    const QString leftover = version + QStringLiteral("/D/") + temporaryNameFor(QStringLiteral("d.txt"));
    QDir().mkpath(version + QStringLiteral("/D"));
    m_tree->createFile(leftover.mid(m_tree->path().size() + 1), "halb");
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("B/b.txt"), QStringLiteral("B/c.txt"),
                            QStringLiteral("D/d.txt")};
    QMap<QString, QByteArray> saved;
    QStringList missing;
    for (const QString &file : files) {
        if (QFileInfo::exists(version + QLatin1Char('/') + file))
            saved.insert(file, TempTree::readAll(version + QLatin1Char('/') + file));
        else
            missing << file;
    }
    QCOMPARE(saved.size(), 2);
    QCOMPARE(missing.size(), 2);
    // Since the run began: one file it did not reach was edited (its time
    // set back, as an unpacked archive or cp -p does), one file is new, and
    // one it saved changed too.
    const QString failingFile = missing.at(0);
    const QString edited = missing.at(1);
    m_tree->createFile(QStringLiteral("src/Web/") + edited, "neu", began - 3600);
    m_tree->createFile(QStringLiteral("src/Web/B/neu.txt"), "ganz neu");
    m_tree->createFile(QStringLiteral("src/Web/") + saved.firstKey(), "auch neu");
    QStringList notTaken{edited, QStringLiteral("B/neu.txt")};
    notTaken.sort();  // in tree order

    InjectingFs failing;
    failing.fault = [&](FsOp op, const QString &path) {
        return op == FsOp::Copy && path.endsWith(QLatin1Char('/') + failingFile.section(QLatin1Char('/'), -1))
                   ? QStringLiteral("Eingabe-/Ausgabefehler")
                   : QString();
    };
    VersionCompletion first(failing, m_context, version);
    QVERIFY(!first.refusal());
    const CompletionReport one = first.complete({});
    QVERIFY(!one.copy.complete());
    QCOMPARE(one.copy.failedCount, 3);
    QCOMPARE(one.copy.filesCopied, 0);
    QCOMPARE(one.copy.filesKept, 2);
    QCOMPARE(one.temporariesRemoved, 1);
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY(QFileInfo::exists(version + QLatin1Char('/') + kMarker));
    for (auto it = saved.begin(); it != saved.end(); ++it)
        QCOMPARE(TempTree::readAll(version + QLatin1Char('/') + it.key()), it.value());
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/z.txt")));
    QCOMPARE(one.changedSinceRun, notTaken);
    for (const QString &file : notTaken)
        QVERIFY2(!QFileInfo::exists(version + QLatin1Char('/') + file), qPrintable(file));
    // The marker names them as not saved, with the reason.
    const QString marker = QString::fromUtf8(TempTree::readAll(version + QLatin1Char('/') + kMarker));
    for (const QString &file : notTaken)
        QVERIFY2(
            marker.contains(file + QStringLiteral(" — seit Beginn der Revisionierung geändert – nicht übernommen")),
            qPrintable(marker));
    const QString told = VersionCompletion::summarize(one, QStringLiteral("001")).text;
    QVERIFY2(told.contains(QStringLiteral("vervollständigt")) && !told.contains(QStringLiteral("angelegt")),
             qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("2 Dateien seit Beginn der Revisionierung geändert – nicht übernommen.")),
             qPrintable(told));

    // Stopped marker, dead again: the second one copies only the file that
    // failed; what changed since the run began stays out, and so does the marker.
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, m_context, false, plain).ok());
    QVERIFY(list.item(0).incomplete && !list.item(0).live);
    QVERIFY2(list.item(0).subItems[1].endsWith(QStringLiteral(" (unvollständig)")),
             qPrintable(list.item(0).subItems[1]));
    VersionCompletion second(plain, m_context, version);
    QVERIFY(!second.refusal());
    const CompletionReport two = second.complete({});
    QCOMPARE(two.copy.filesCopied, 1);
    QCOMPARE(two.copy.filesKept, 2);
    QCOMPARE(two.copy.failedCount, 2);
    QCOMPARE(two.changedSinceRun, notTaken);
    QCOMPARE(TempTree::readAll(version + QLatin1Char('/') + failingFile),
             TempTree::readAll(m_context.pathSource + QLatin1Char('/') + failingFile));
    QVERIFY(isIncompleteVersion(plain, version));
    // The properties tell it, once per completion that did something.
    const QStringList noted = completionNoteTexts(plain, version);
    // Neither made it whole: each says what the list says of the version then.
    QCOMPARE(
        noted.filter(QRegularExpression(QStringLiteral("^Vervollständigung am .* von mmuster: unvollständig$"))).size(),
        2);
    QVERIFY(noted.filter(QStringLiteral("vervollständigt am")).isEmpty());
    QVERIFY2(noted.contains(QStringLiteral("Seit dem Beginn der Revisionierung geändert – nicht übernommen (2):")),
             qPrintable(noted.join(QLatin1Char('\n'))));
}

// The completion writes only below the version, through real folders: a
// link planted where the project has a folder leads nowhere, and a listed
// path with ".." unticks nothing outside.
void TestVersionCompletion::completionWritesNowhereElse()
{
    const QString outside = m_tree->createDir(QStringLiteral("outside"));
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    QVERIFY(QFile::link(outside, version + QStringLiteral("/B")));
    RunFacts facts = currentRunFacts(QStringLiteral("eve"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    facts.leftOut = QStringList{QStringLiteral("../../outside"), QStringLiteral("/etc")};
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts));
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    QVERIFY(!completion.refusal());
    const CompletionReport report = completion.complete({});
    QVERIFY(!report.copy.complete());
    QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/D/d.txt")), QByteArray("d"));
    QVERIFY(QFileInfo::exists(version + QLatin1Char('/') + kMarker));

    // A version that is itself a link is not completed where it leads.
    const QString elsewhere = m_tree->createDir(QStringLiteral("elsewhere"));
    m_tree->createFile(QStringLiteral("elsewhere/") + kMarker, markerWith(facts));
    QVERIFY(QFile::link(elsewhere, m_repository + QStringLiteral("/002_mmuster")));
    VersionCompletion linked(fs, m_context, m_repository + QStringLiteral("/002_mmuster"));
    QVERIFY(linked.refusal());
    QCOMPARE(linked.complete({}).copy.filesCopied, 0);
    QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/a.txt")));
}

// A share resets a file's time at the rename; a kill before the time is set
// again leaves whole bytes with the wrong time. Equal bytes are copied again
// with their time; other bytes are an older whole copy and stay.
void TestVersionCompletion::cutOffTimeIsSetAgain()
{
    constexpr qint64 kOld = 1'000'000'000;
    m_tree->createFile(QStringLiteral("src/Web/a.txt"), "aaa", kOld);
    m_tree->createFile(QStringLiteral("src/Web/B/b.txt"), "bbbb", kOld);
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/a.txt"), "aaa");
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/B/b.txt"), "alt!", kOld - 500);
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts));
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    const CompletionReport report = completion.complete({});
    QVERIFY2(report.copy.complete(), qPrintable(VersionCompletion::summarize(report, QStringLiteral("001")).text));
    QCOMPARE(TempTree::mtimeOf(version + QStringLiteral("/a.txt")), kOld);
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/B/b.txt")), QByteArray("alt!"));
    QCOMPARE(TempTree::mtimeOf(version + QStringLiteral("/B/b.txt")), kOld - 500);
}

// A copy the marker lists as not saved (whatever it holds) is no copy to
// rely on: it is not counted as whole, never replaced, and stays named.
void TestVersionCompletion::fileTheMarkerNamesIsNoCopy()
{
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/B/b.txt"), "kaputt",
                       TempTree::mtimeOf(m_context.pathSource + QStringLiteral("/B/b.txt")));
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    CopyReport ended;
    ended.failedCount = 1;
    ended.allFailures = {{QStringLiteral("B/b.txt"), QStringLiteral("Eingabe-/Ausgabefehler")}};
    ended.failed = ended.allFailures;
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, incompleteMarkerText(facts, &ended));
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    QVERIFY(!completion.refusal());
    const CompletionReport report = completion.complete({});
    QVERIFY(!report.copy.complete());
    QCOMPARE(report.copy.filesKept, 0);
    QCOMPARE(report.copy.failedCount, 1);
    QCOMPARE(report.copy.failed.front().path, QStringLiteral("B/b.txt"));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/B/b.txt")), QByteArray("kaputt"));
    const QString marker = QString::fromUtf8(TempTree::readAll(version + QLatin1Char('/') + kMarker));
    QVERIFY2(marker.contains(QStringLiteral("Nicht gesichert (1):\nB/b.txt — ")), qPrintable(marker));
    QVERIFY(isIncompleteVersion(fs, version));
}

void TestVersionCompletion::choiceIsKnownOnlyWhole_data()
{
    QTest::addColumn<QStringList>("without");  // the beginnings of the lines taken out of the marker
    QTest::addColumn<bool>("known");
    QTest::newRow("both parts") << QStringList() << true;
    QTest::newRow("without the line on folders with _") << QStringList{"Ohne Ordner mit"} << false;
    QTest::newRow("without the list of what was left out") << QStringList{"Nicht ausgewählt (", "  "} << false;
    QTest::newRow("without either") << QStringList{"Ohne Ordner mit", "Nicht ausgewählt (", "  "} << false;
}

// The choice is known only when the marker gives both of its parts: with one
// missing, a completion could copy what the run left out.
void TestVersionCompletion::choiceIsKnownOnlyWhole()
{
    QFETCH(QStringList, without);
    QFETCH(bool, known);
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    facts.leftOut = QStringList{QStringLiteral("z.txt")};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(markerWith(facts)).split(QLatin1Char('\n'))) {
        if (std::none_of(without.begin(), without.end(), [&](const QString &cut) { return line.startsWith(cut); }))
            lines << line;
    }
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    const std::optional<RunFacts> parsed = parseRunFacts(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->choiceKnown, known);
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, text);
    PosixFileSystem fs;
    VersionCompletion completion(fs, m_context, version);
    const std::optional<RunSummary> refused = completion.refusal();
    QCOMPARE(!refused, known);
    if (!known) {
        QVERIFY2(refused->text.contains(QStringLiteral("älteren Ablagor-Version")), qPrintable(refused->text));
        QCOMPARE(completion.complete({}).copy.filesCopied, 0);
        QVERIFY(!QFileInfo::exists(version + QStringLiteral("/z.txt")));
        QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
    }
}

void TestVersionCompletion::claimGivesWayToAnother_data()
{
    QTest::addColumn<QString>("differs");  // what the other program's claim has of its own
    QTest::newRow("another process of this computer") << "pid";
    QTest::newRow("another computer") << "host";
    QTest::newRow("a completion begun another second") << "since";
}

// Another program claims the version in the moment between this one's claim
// and its look back at the marker: the last claim holds it, and this one
// gives way without copying anything.
void TestVersionCompletion::claimGivesWayToAnother()
{
    QFETCH(QString, differs);
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    const QString marker = version + QLatin1Char('/') + kMarker;
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    m_tree->createFile(QStringLiteral("rev/Web/001_mmuster/") + kMarker, markerWith(facts));
    QByteArray rivalText;
    bool renamed = false;
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::Rename && path == marker)
            renamed = true;
        if (op == FsOp::Read && path == marker && renamed && rivalText.isEmpty()) {
            // The claim just written, as the other program writes its own.
            std::optional<RunFacts> rival = parseRunFacts(TempTree::readAll(marker));
            if (!rival)
                return QStringLiteral("kein Anspruch");
            if (differs == QLatin1String("pid"))
                rival->pid += 1;
            else if (differs == QLatin1String("host"))
                rival->host = QStringLiteral("pc-12");
            else
                rival->completingSince += 1;
            rivalText = incompleteMarkerText(*rival, nullptr);
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rivalText) != rivalText.size())
                return QStringLiteral("nicht geschrieben");
        }
        return QString();
    };
    VersionCompletion completion(fs, m_context, version);
    QVERIFY(!completion.refusal());
    const CompletionReport report = completion.complete({});
    QVERIFY(!rivalText.isEmpty());
    QCOMPARE(report.copy.startError, QStringLiteral("Ein anderes Programm vervollständigt die Version gerade."));
    QCOMPARE(report.copy.filesCopied, 0);
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/a.txt")));
    QCOMPARE(TempTree::readAll(marker), rivalText);  // the other one's claim stays
}

void TestVersionCompletion::killedRunCompletes_data()
{
    QTest::addColumn<bool>("onShare");
    QTest::newRow("local disk") << false;
    QTest::newRow("Samba share") << true;
}

// The built program killed mid-copy: listed as aborted, completed by
// --complete-version into a version equal, file for file with times and
// modes, to one that was never interrupted, without temporary files; the
// second completion copies nothing.
void TestVersionCompletion::killedRunCompletes()
{
    QFETCH(bool, onShare);
    SambaShare share;
    QString revisionRoot = m_tree->createDir(QStringLiteral("Revisionen"));
    if (onShare) {
        START_SHARE_OR_SKIP(share, false);
        revisionRoot = share.mount() + QStringLiteral("/Revisionen");
        QVERIFY(QDir().mkpath(revisionRoot));
    }
    const QString sourceRoot = m_tree->createDir(QStringLiteral("Projekte"));
    fillProject(*m_tree, QStringLiteral("Projekte/kunde"));
    const QString project = sourceRoot + QStringLiteral("/kunde");
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, sourceRoot, revisionRoot);
    const QString version = revisionRoot + QStringLiteral("/kunde/001_") + loginName();
    // The run begins after the project was written, so all of it is as it was then.
    (void)runStartAfterTheProject();

    QString why;
    if (!killMidRun(config, project, version, &why))
        QSKIP(qPrintable(why));
    QVERIFY(QFileInfo::exists(version + QLatin1Char('/') + kMarker));
    const int copiedBefore = filesBelow(version);
    JobRun listed = runProgram({QStringLiteral("--list-versions"), project}, config);
    QVERIFY2(listed.out.startsWith(QStringLiteral("001\t")) && listed.out.contains(QStringLiteral(" (abgebrochen)")),
             qPrintable(listed.out));
    // A copy the kill cut off, in a folder the run made.
    const QString leftover = version + QStringLiteral("/A/") + temporaryNameFor(QStringLiteral("a5.txt"));
    {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("halb");
    }

    const JobRun completed = runProgram({QStringLiteral("--complete-version"), QStringLiteral("001"), project}, config);
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.err));
    QCOMPARE(completed.out.trimmed(), version);
    QVERIFY(filesBelow(version) > copiedBefore);
    QVERIFY(!QFileInfo::exists(version + QLatin1Char('/') + kMarker));
    QCOMPARE(temporariesBelow(version), QStringList());
    listed = runProgram({QStringLiteral("--list-versions"), project}, config);
    QVERIFY2(!listed.out.contains(QStringLiteral(" (")), qPrintable(listed.out));

    // The same project saved by a run that nobody stopped.
    const QString config2 = m_tree->createDir(QStringLiteral("config2"));
    const QString revisionRoot2 = revisionRoot + QStringLiteral("2");
    QVERIFY(QDir().mkpath(revisionRoot2));
    writeBackupIni(config2, sourceRoot, revisionRoot2);
    const JobRun whole = runProgram({QStringLiteral("--make-version"), project}, config2);
    QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
    const QMap<QString, QString> expected = describeTree(whole.out.trimmed());
    const QMap<QString, QString> actual = describeTree(version);
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(actual.value(it.key()), it.value());
    QVERIFY(QFileInfo::exists(version + QLatin1Char('/') + kNote));
    // Its inventory, written by the completion, lists what the version holds
    // as the uninterrupted run's lists it, with the bits to restore.
    PosixFileSystem fs;
    const QStringList differences = inventorySupport::inventoryDifferences(fs, version, !onShare);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    QCOMPARE(inventorySupport::inventoryWithoutTimes(fs, version),
             inventorySupport::inventoryWithoutTimes(fs, whole.out.trimmed()));
    const InventoryRead facts = readInventoryHeader(fs, version);
    QVERIFY(facts.header.completed);
    QCOMPARE(facts.header.completed->user, loginName());
    QCOMPARE(facts.header.sealed, !onShare);

    // Twice: nothing more to copy, nothing changed.
    const JobRun again = runProgram({QStringLiteral("--complete-version"), QStringLiteral("1"), project}, config);
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(QStringLiteral("ist vollständig")), qPrintable(again.err));
    QCOMPARE(describeTree(version), actual);
}

// 0 while the newest whole version is young enough, 1 when it is too old or
// there is none (an incomplete one does not count), 2 when the repository
// cannot be read.
void TestVersionCompletion::statusExitCodes()
{
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, m_context.pathSourceRoot, m_context.pathRevisionRoot);
    const QStringList status{QStringLiteral("--status"), m_context.pathSource};

    JobRun r = runProgram(status, config);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(QStringLiteral("Keine vollständige Version.")), qPrintable(r.out));

    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), QDateTime::currentSecsSinceEpoch());
    facts.pid = endedProcessId();
    m_tree->createFile(QStringLiteral("rev/Web/002_mmuster/") + kMarker, markerWith(facts));
    r = runProgram(status, config);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(QStringLiteral("Nicht vollständig: 002 vom "))
                 && r.out.contains(QStringLiteral("(abgebrochen)")),
             qPrintable(r.out));

    m_tree->createDir(QStringLiteral("rev/Web/001_mmuster"));
    r = runProgram(status, config);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Neueste vollständige Version: 001 vom ")), qPrintable(r.out));
    // Too old for a limit of a few seconds.
    QTest::qWait(2100);
    r = runProgram(status + QStringList{QStringLiteral("--max-age"), QStringLiteral("0,00001")}, config);
    QCOMPARE(r.exitCode, 1);
    r = runProgram(status + QStringList{QStringLiteral("--max-age"), QStringLiteral("30")}, config);
    QCOMPARE(r.exitCode, 0);
    r = runProgram(status + QStringList{QStringLiteral("--max-age"), QStringLiteral("gestern")}, config);
    QCOMPARE(r.exitCode, 2);

    // The share is not mounted: that is no "no version".
    QVERIFY(QDir(m_context.pathRevisionRoot).removeRecursively());
    r = runProgram(status, config);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("nicht erreichbar")), qPrintable(r.err));
}

// A link that leads nowhere is saved as the link it is: a run's version is
// whole, --status says so, and a version an earlier run left incomplete over
// such a link is completed.
void TestVersionCompletion::linkToNothingKeepsNoVersionIncomplete()
{
    const QString project = m_context.pathSource;
    QCOMPARE(::symlink("../nirgends", qPrintable(project + QStringLiteral("/B/weg"))), 0);
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, m_context.pathSourceRoot, m_context.pathRevisionRoot);
    const auto savedLink = [](const QString &path) {
        char text[64] = {};
        return ::readlink(qPrintable(path), text, sizeof text - 1) > 0 ? QByteArray(text) : QByteArray();
    };

    const JobRun made = runProgram({QStringLiteral("--make-version"), project}, config);
    QCOMPARE(made.exitCode, 0);
    QVERIFY2(made.err.contains(QStringLiteral("B/weg: Die Verknüpfung zeigt ins Leere: ../nirgends")),
             qPrintable(made.err));
    const QString version = made.out.trimmed();
    QCOMPARE(QFileInfo(version).path(), m_repository);
    QVERIFY(!QFileInfo::exists(version + QLatin1Char('/') + kMarker));
    QCOMPARE(savedLink(version + QStringLiteral("/B/weg")), QByteArray("../nirgends"));
    QCOMPARE(runProgram({QStringLiteral("--status"), project}, config).exitCode, 0);

    // A version whose run could not save the link.
    const QString older = m_repository + QStringLiteral("/009_mmuster");
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), version, older}), 0);
    QCOMPARE(::unlink(qPrintable(older + QStringLiteral("/B/weg"))), 0);
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), QDateTime::currentSecsSinceEpoch() - 60);
    facts.pid = endedProcessId();
    // Its run began after the link was made: a completion takes only what predates it.
    facts.runStartedAt = runStartAfterTheProject();
    facts.choiceKnown = true;
    CopyReport lost;
    lost.failedCount = 1;
    lost.failed = lost.allFailures = {{QStringLiteral("B/weg"), QStringLiteral("Die Verknüpfung zeigt ins Leere")}};
    m_tree->createFile(older.mid(m_tree->path().size() + 1) + QLatin1Char('/') + kMarker,
                       incompleteMarkerText(facts, &lost));
    QCOMPARE(runProgram({QStringLiteral("--status"), project}, config).exitCode, 0);
    const JobRun completed = runProgram({QStringLiteral("--complete-version"), QStringLiteral("9"), project}, config);
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.err));
    QCOMPARE(savedLink(older + QStringLiteral("/B/weg")), QByteArray("../nirgends"));
    QVERIFY(!QFileInfo::exists(older + QLatin1Char('/') + kMarker));
    const JobRun status = runProgram({QStringLiteral("--status"), project}, config);
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.startsWith(QStringLiteral("Neueste vollständige Version: 009 vom ")), qPrintable(status.out));
}

QTEST_GUILESS_MAIN(TestVersionCompletion)
#include "test_version_completion.moc"
