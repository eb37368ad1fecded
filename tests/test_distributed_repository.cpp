// SPDX-License-Identifier: GPL-3.0-or-later
// One repository reached from two computers at once, through the built
// program: on the local disk (both computers on one folder, the second one
// under another host name), on the Samba share through both of its clients,
// and on a real GlusterFS volume mounted twice (one mount per computer).
// Runs that race for numbers, a run killed on one computer and completed on
// the other, a computer whose clock is ahead, and a volume whose servers are
// gone.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TargetFacts.h"
#include "foundation/TemporaryNames.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "run/RepositoryQueries.h"
#include "run/ScriptedRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/glusterVolume.h"
#include "testsupport/sambaShare.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <utime.h>

namespace {

const QString kMarker = QString::fromUtf16(kIncompleteMarkerName);

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Where the two computers reach the repository, and how the second one differs.
enum class Target { LocalDisk, Smbnetfs, Gvfs, Volume };

// A computer: its backup.ini (XDG_CONFIG_HOME) and what its programs are started with.
struct Computer {
    QString config;
    QString host;        // empty: this machine's own name
    QString clockAhead;  // a faketime offset ("+10m"), empty for none
};

// The program's environment on a computer: no display, its own backup.ini.
QProcessEnvironment environmentOf(const Computer &computer)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), computer.config);
    return env;
}

// The command line that starts the program as that computer: another host
// name in a UTS namespace of its own, a clock ahead through faketime;
// inFront goes first (strace, say).
QStringList commandOf(const Computer &computer, const QStringList &arguments, const QStringList &inFront = {})
{
    QStringList command = inFront;
    if (!computer.clockAhead.isEmpty())
        command << QStringLiteral("faketime") << QStringLiteral("-f") << computer.clockAhead;
    command << qEnvironmentVariable("ABLAGOR_BINARY") << arguments;
    if (computer.host.isEmpty())
        return command;
    return QStringList{QStringLiteral("unshare"), QStringLiteral("-u"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("hostname \"$0\" && exec \"$@\""), computer.host}
           + command;
}

void startOn(QProcess &p, const Computer &computer, const QStringList &arguments, const QStringList &inFront = {})
{
    const QStringList command = commandOf(computer, arguments, inFront);
    p.setProcessEnvironment(environmentOf(computer));
    p.start(command.first(), command.mid(1));
}

Ran runOn(const Computer &computer, const QStringList &arguments)
{
    QProcess p;
    startOn(p, computer, arguments);
    Ran r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every entry below a folder with its bytes and permission bits (the marker
// and the completion's note left out): what makes two versions equal. Only
// the kinds and bytes where the target keeps no modes and times (gvfs).
QMap<QString, QString> contentsOf(const QString &root, bool withModes = true)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        // The program's own files (the note, the inventory) are no project file.
        if (isBookkeepingName(relative.section(QLatin1Char('/'), -1), !relative.contains(QLatin1Char('/'))))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // A whole version is sealed: its items' write bits are not compared here.
        const uint mode = uint(st.st_mode) & ~0222u;
        QString text = withModes ? QStringLiteral("mode %1 mtime %2").arg(mode, 0, 8).arg(qint64(st.st_mtime))
                                 : (S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("file"));
        if (S_ISREG(st.st_mode))
            text += QStringLiteral(" bytes ") + QString::fromLatin1(TempTree::readAll(path).toHex());
        entries.insert(relative, text);
    }
    return entries;
}

int filesBelow(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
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

// The version folders of a repository folder.
QStringList versionsIn(const QString &repository)
{
    QStringList names;
    for (const QString &name : QDir(repository).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (versionNumberOf(name))
            names << name;
    }
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(FsOp)

class TestDistributedRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void runsAtOnceGetNumbersOfTheirOwn_data();
    void runsAtOnceGetNumbersOfTheirOwn();
    void killedRunIsCompletedOnTheOtherComputer_data();
    void killedRunIsCompletedOnTheOtherComputer();
    void clockAheadDoesNotEndALiveRun_data();
    void clockAheadDoesNotEndALiveRun();
    void probeNamesTheVolume();
    void volumeWithoutServersIsNoEmptyRepository();
    void repositoryGoneMidwayIsNoAnswer_data();
    void repositoryGoneMidwayIsNoAnswer();

private:
    // The revision root of each computer on target (B's is A's root through
    // B's mount); skips the row where the target cannot be had here.
    bool rootsOn(Target target, QString *rootA, QString *rootB);
    // A project of a few folders and files below the source root.
    QString makeProject(const QString &name, int files);
    // A run of computer A slowed down by strace, caught while it copies
    // into version (at least minFiles there).
    bool startSlowRun(QProcess &p, const Computer &a, const QString &project, const QString &version, int minFiles,
                      int delayUs, QString *why);

    GlusterVolume m_volume;
    GlusterVolume::State m_volumeState = GlusterVolume::State::Failed;
    QString m_volumeMessage;
    std::unique_ptr<SambaShare> m_share;
    std::unique_ptr<TempTree> m_tree;
    QString m_sourceRoot;
    Computer m_a;
    Computer m_b;
};

void TestDistributedRepository::initTestCase()
{
    // One volume for the whole test: it takes some seconds to start.
    m_volumeState = m_volume.start(&m_volumeMessage);
    if (m_volumeState == GlusterVolume::State::Failed)
        qWarning("the GlusterFS volume did not start: %s", qPrintable(m_volumeMessage));
}

void TestDistributedRepository::cleanupTestCase()
{
    m_share.reset();
    m_volume.stop();
}

void TestDistributedRepository::init()
{
    m_share.reset();
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_sourceRoot = m_tree->createDir(QStringLiteral("Projekte"));
    m_a = Computer{m_tree->createDir(QStringLiteral("config-a")), QString(), QString()};
    m_b = Computer{m_tree->createDir(QStringLiteral("config-b")), QStringLiteral("pc-b"), QString()};
}

bool TestDistributedRepository::rootsOn(Target target, QString *rootA, QString *rootB)
{
    QString message;
    switch (target) {
    case Target::LocalDisk:
        *rootA = *rootB = m_tree->createDir(QStringLiteral("Revisionen"));
        break;
    case Target::Smbnetfs:
    case Target::Gvfs: {
        m_share = std::make_unique<SambaShare>();
        const SambaShare::State started = m_share->start(&message, target == Target::Gvfs);
        if (started == SambaShare::State::Unavailable) {
            QTest::qSkip(qPrintable(message), __FILE__, __LINE__);
            return false;
        }
        if (started != SambaShare::State::Up) {
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
            return false;
        }
        *rootA = *rootB = m_share->mount() + QStringLiteral("/Revisionen");
        break;
    }
    case Target::Volume:
        if (m_volumeState == GlusterVolume::State::Unavailable) {
            QTest::qSkip(qPrintable(m_volumeMessage), __FILE__, __LINE__);
            return false;
        }
        if (m_volumeState != GlusterVolume::State::Up) {
            QTest::qFail(qPrintable(m_volumeMessage), __FILE__, __LINE__);
            return false;
        }
        {
            // A folder of this test function's own on the volume.
            const QString name = QStringLiteral("Revisionen-%1").arg(QDateTime::currentMSecsSinceEpoch());
            *rootA = m_volume.mountA() + QLatin1Char('/') + name;
            *rootB = m_volume.mountB() + QLatin1Char('/') + name;
        }
        break;
    }
    if (!QDir().mkpath(*rootA)) {
        QTest::qFail("the revision root cannot be made", __FILE__, __LINE__);
        return false;
    }
    writeBackupIni(m_a.config, m_sourceRoot, *rootA);
    writeBackupIni(m_b.config, m_sourceRoot, *rootB);
    return true;
}

QString TestDistributedRepository::makeProject(const QString &name, int files)
{
    const QString project = QStringLiteral("Projekte/") + name;
    for (int i = 0; i < files; ++i)
        m_tree->createFile(project + QStringLiteral("/%1/datei%2.txt").arg(QChar(u'A' + i % 4)).arg(i),
                           QByteArray::number(i).repeated(100 + i));
    m_tree->createFile(project + QStringLiteral("/liesmich.txt"), "Projekt " + name.toUtf8());
    return m_tree->path(project);
}

bool TestDistributedRepository::startSlowRun(QProcess &p, const Computer &a, const QString &project,
                                             const QString &version, int minFiles, int delayUs, QString *why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        *why = QStringLiteral("needs strace");
        return false;
    }
    // Every open waits a moment: the run is surely caught while it copies.
    startOn(p, a, {QStringLiteral("--make-version"), project},
            {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
             QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=openat"), QStringLiteral("-e"),
             QStringLiteral("inject=openat:delay_enter=%1").arg(delayUs)});
    if (!p.waitForStarted()) {
        *why = QStringLiteral("strace does not start");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (filesBelow(version) < minFiles && waited.elapsed() < 120000 && p.state() == QProcess::Running)
        QTest::qWait(10);
    if (filesBelow(version) < minFiles) {
        p.waitForFinished(120000);
        *why = QStringLiteral("the run was not caught while it copied");
        return false;
    }
    return true;
}

void TestDistributedRepository::runsAtOnceGetNumbersOfTheirOwn_data()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("local disk") << Target::LocalDisk;
    QTest::newRow("Samba share through smbnetfs") << Target::Smbnetfs;
    QTest::newRow("Samba share through gvfs") << Target::Gvfs;
    QTest::newRow("GlusterFS volume, two mounts") << Target::Volume;
}

// Sixteen runs of one project at once, eight on each computer, each with a
// comment of its own: every one gets a number of its own and a whole
// version, none is refused.
void TestDistributedRepository::runsAtOnceGetNumbersOfTheirOwn()
{
    QFETCH(Target, target);
    QString rootA, rootB;
    if (!rootsOn(target, &rootA, &rootB))
        return;
    const QString project = makeProject(QStringLiteral("kunde"), 12);
    const bool keepsModes = target != Target::Gvfs;
    const QMap<QString, QString> expected = contentsOf(project, keepsModes);
    constexpr int kRuns = 16;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kRuns; ++i) {
        auto p = std::make_unique<QProcess>();
        const Computer &computer = i % 2 == 0 ? m_a : m_b;
        startOn(*p, computer, {QStringLiteral("--make-version"), QStringLiteral("--comment"),
                               QStringLiteral("lauf %1").arg(i), project});
        runs.push_back(std::move(p));
    }
    QSet<int> numbers;
    QSet<QString> incomplete;
    for (int i = 0; i < kRuns; ++i) {
        QProcess &p = *runs[size_t(i)];
        QVERIFY2(p.waitForFinished(300000), "a run did not end");
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString name = QString::fromUtf8(p.readAllStandardOutput()).trimmed().section(QLatin1Char('/'), -1);
        // smbnetfs, one request at a time for sixteen processes, answers some
        // copies with EBUSY: such a run ends incomplete (1), but none is refused.
        const bool accepted = p.exitCode() == 0 || (target == Target::Smbnetfs && p.exitCode() == 1);
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && accepted,
                 qPrintable(QStringLiteral("run %1: %2").arg(i).arg(err)));
        if (p.exitCode() != 0) {
            qInfo("run %d: %s", i, qPrintable(err.trimmed()));
            incomplete << name;
        }
        QVERIFY2(name.endsWith(QStringLiteral("_lauf_%1").arg(i)), qPrintable(name));
        const int number = versionNumberOf(name).value_or(-1);
        QVERIFY2(!numbers.contains(number), qPrintable(QStringLiteral("%1 handed out twice").arg(number)));
        numbers.insert(number);
    }
    const QString repository = rootA + QStringLiteral("/kunde");
    const QStringList versions = versionsIn(repository);
    QCOMPARE(versions.size(), kRuns);
    for (const QString &version : versions) {
        if (incomplete.contains(version))
            continue;
        QCOMPARE(contentsOf(repository + QLatin1Char('/') + version, keepsModes), expected);
        PosixFileSystem fs;
        QCOMPARE(inventorySupport::inventoryDifferences(fs, repository + QLatin1Char('/') + version,
                                                        target == Target::LocalDisk || target == Target::Volume),
                 QStringList());
    }
    // Nothing tells of a run that goes on: no marker, no pending mark (once
    // the other mount's entry cache, a second, has passed).
    QTest::qWait(1500);
    const Ran listed = runOn(m_b, {QStringLiteral("--list-versions"), project});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.count(QStringLiteral(" (")), qsizetype(incomplete.size()));
    QCOMPARE(listed.out.count(QLatin1Char('\n')), kRuns);
}

void TestDistributedRepository::killedRunIsCompletedOnTheOtherComputer_data()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("local disk") << Target::LocalDisk;
    QTest::newRow("GlusterFS volume, two mounts") << Target::Volume;
}

// A run killed on computer A: B sees it going on while its marker is fresh,
// and does not complete it; once the marker is older than a live run's
// refreshes, B lists it as aborted and completes it into a version equal to
// one that was never interrupted, without temporary files.
void TestDistributedRepository::killedRunIsCompletedOnTheOtherComputer()
{
    QFETCH(Target, target);
    QString rootA, rootB;
    if (!rootsOn(target, &rootA, &rootB))
        return;
    const QString project = makeProject(QStringLiteral("kunde"), 60);
    (void)runStartAfterTheProject();
    const QString versionA = rootA + QStringLiteral("/kunde/001_") + loginName();
    const QString versionB = rootB + QStringLiteral("/kunde/001_") + loginName();
    QProcess run;
    QString why;
    if (!startSlowRun(run, m_a, project, versionA, 8, 20000, &why))
        QSKIP(qPrintable(why));
    ::kill(pid_t(firstChildOf(run.processId())), SIGKILL);
    QVERIFY(run.waitForFinished(60000));
    QVERIFY(QFileInfo::exists(versionB + QLatin1Char('/') + kMarker));

    // Just killed: from another computer it is a run whose marker is fresh.
    Ran listed = runOn(m_b, {QStringLiteral("--list-versions"), project});
    QVERIFY2(listed.out.contains(QStringLiteral(" (wird angelegt: ")), qPrintable(listed.out + listed.err));
    Ran completed = runOn(m_b, {QStringLiteral("--complete-version"), QStringLiteral("001"), project});
    QVERIFY2(completed.exitCode == 2 && completed.err.contains(QStringLiteral("wird gerade angelegt")),
             qPrintable(completed.err));

    // Three minutes later, as far as its marker tells.
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 180;
    const struct utimbuf times {time_t(past), time_t(past)};
    QCOMPARE(::utime(QFile::encodeName(versionA + QLatin1Char('/') + kMarker).constData(), &times), 0);
    QTest::qWait(1500);  // past the volume's attribute cache
    listed = runOn(m_b, {QStringLiteral("--list-versions"), project});
    QVERIFY2(listed.out.startsWith(QStringLiteral("001\t")) && listed.out.contains(QStringLiteral(" (abgebrochen)")),
             qPrintable(listed.out + listed.err));
    completed = runOn(m_b, {QStringLiteral("--complete-version"), QStringLiteral("001"), project});
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.err));
    QCOMPARE(completed.out.trimmed(), versionB);
    QVERIFY(!QFileInfo::exists(versionA + QLatin1Char('/') + kMarker));
    QCOMPARE(temporariesBelow(versionA), QStringList());

    // Equal to the version of a run nobody stopped.
    const Ran whole = runOn(m_a, {QStringLiteral("--make-version"), project});
    QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
    QCOMPARE(contentsOf(versionA), contentsOf(whole.out.trimmed()));
    PosixFileSystem fs;
    QCOMPARE(inventorySupport::inventoryDifferences(fs, versionA, target != Target::Gvfs && target != Target::Smbnetfs),
             QStringList());
    listed = runOn(m_a, {QStringLiteral("--list-versions"), project});
    QVERIFY2(!listed.out.contains(QStringLiteral(" (")), qPrintable(listed.out));
}

void TestDistributedRepository::clockAheadDoesNotEndALiveRun_data()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("local disk") << Target::LocalDisk;
    QTest::newRow("GlusterFS volume, two mounts") << Target::Volume;
}

// Computer B's clock is ten minutes ahead: a run going on at A is listed
// there as going on, and B refuses to complete it; A's run ends whole.
void TestDistributedRepository::clockAheadDoesNotEndALiveRun()
{
    QFETCH(Target, target);
    if (QStandardPaths::findExecutable(QStringLiteral("faketime")).isEmpty())
        QSKIP("needs faketime (Debian package faketime), to put a computer's clock ahead");
    QString rootA, rootB;
    if (!rootsOn(target, &rootA, &rootB))
        return;
    m_b.clockAhead = QStringLiteral("+10m");
    const QString project = makeProject(QStringLiteral("kunde"), 60);
    const QString versionA = rootA + QStringLiteral("/kunde/001_") + loginName();
    QProcess run;
    QString why;
    if (!startSlowRun(run, m_a, project, versionA, 4, 100000, &why))
        QSKIP(qPrintable(why));
    const Ran listed = runOn(m_b, {QStringLiteral("--list-versions"), project});
    const Ran completed = runOn(m_b, {QStringLiteral("--complete-version"), QStringLiteral("001"), project});
    const bool stillRunning = run.state() == QProcess::Running;
    QVERIFY(run.waitForFinished(300000));
    QVERIFY2(stillRunning, "the run ended before the other computer looked; slow it down more");
    QVERIFY2(listed.out.contains(QStringLiteral(" (wird angelegt: ")), qPrintable(listed.out + listed.err));
    QVERIFY2(completed.exitCode == 2 && completed.err.contains(QStringLiteral("wird gerade angelegt")),
             qPrintable(completed.err));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(versionA + QLatin1Char('/') + kMarker));
    QCOMPARE(contentsOf(versionA), contentsOf(project));
}

// The Optionen line names the volume for what it is.
void TestDistributedRepository::probeNamesTheVolume()
{
    QString rootA, rootB;
    if (!rootsOn(Target::Volume, &rootA, &rootB))
        return;
    const TargetFacts facts = PosixFileSystem().probeTarget(rootA);
    QVERIFY(facts.probed);
    QCOMPARE(facts.distributed, QStringLiteral("GlusterFS"));
    QVERIFY(!facts.share);
    QVERIFY2(targetFactsLine(facts).startsWith(QStringLiteral("Ziel: verteiltes Dateisystem (GlusterFS) · ")),
             qPrintable(targetFactsLine(facts)));
}

// Both servers of the volume gone (ENOTCONN below the mounts): every
// question exits with 2 and the reason, none answers "nothing", and a run
// makes nothing.
void TestDistributedRepository::volumeWithoutServersIsNoEmptyRepository()
{
    QString rootA, rootB;
    if (!rootsOn(Target::Volume, &rootA, &rootB))
        return;
    const QString project = makeProject(QStringLiteral("kunde"), 6);
    const Ran made = runOn(m_a, {QStringLiteral("--make-version"), project});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    const QString into = m_tree->path(QStringLiteral("Stand"));

    QVERIFY(m_volume.killBricks());
    const auto revive = qScopeGuard([&] { QVERIFY(m_volume.reviveBricks()); });
    const QList<QStringList> questions{
        {QStringLiteral("--list-versions"), project},
        {QStringLiteral("--find"), QStringLiteral("*.txt"), project},
        {QStringLiteral("--history"), project + QStringLiteral("/liesmich.txt")},
        {QStringLiteral("--complete-version"), QStringLiteral("001"), project},
        {QStringLiteral("--status"), project},
        {QStringLiteral("--state"), QStringLiteral("1"), QStringLiteral("--into"), into, project},
        {QStringLiteral("--make-version"), project},
    };
    for (const QStringList &question : questions) {
        const Ran r = runOn(m_a, question);
        const QString what = question.first() + QStringLiteral(": ") + r.err;
        QVERIFY2(r.exitCode == 2, qPrintable(what));
        QVERIFY2(r.out.isEmpty(), qPrintable(what + r.out));
        // The reason the system gives (ENOTCONN), not "nothing there".
        QVERIFY2(r.err.contains(QStringLiteral("Verbindung zum Server unterbrochen")), qPrintable(what));
        qInfo("%s", qPrintable(what.trimmed()));
    }
    QVERIFY(!QFileInfo::exists(into));
}

void TestDistributedRepository::repositoryGoneMidwayIsNoAnswer_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<FsOp>("firstFailing");  // the look below a version with which the servers are gone
    QTest::newRow("--list-versions, at a version's folder") << "list" << FsOp::Kind;
    QTest::newRow("--status, at a version's marker") << "status" << FsOp::Kind;
    QTest::newRow("--find, at a version's listing") << "find" << FsOp::List;
    QTest::newRow("--history, at a version's copy") << "history" << FsOp::Kind;
}

// The repository is reachable when the question begins and gone in the
// middle of it (the volume's servers killed while versions are read): the
// answer is refused with the reason, not given with versions left out.
void TestDistributedRepository::repositoryGoneMidwayIsNoAnswer()
{
    QFETCH(QString, question);
    QFETCH(FsOp, firstFailing);
    const QString project = makeProject(QStringLiteral("kunde"), 3);
    const QString repository = m_tree->createDir(QStringLiteral("Revisionen/kunde"));
    for (const char *version : {"001_anna", "002_bert", "003_anna"})
        m_tree->createFile(QStringLiteral("Revisionen/kunde/%1/liesmich.txt").arg(QLatin1String(version)), "x");
    StoredSettings settings;
    settings.pathSourceRoot = m_sourceRoot;
    settings.pathRevisionRoot = m_tree->path(QStringLiteral("Revisionen"));

    InjectingFs fs;
    bool gone = false;
    const QString inVersions = repository + QStringLiteral("/00");
    const QString reason = QStringLiteral("Verbindung zum Server unterbrochen");
    fs.fault = [&](FsOp op, const QString &path) {
        const bool inside = path.startsWith(inVersions) && path.size() > inVersions.size() + 2;
        const bool historyLook = question != QLatin1String("history") || path.endsWith(QStringLiteral("/liesmich.txt"));
        if (!gone && op == firstFailing && inside && historyLook)
            gone = true;
        return gone ? reason : QString();
    };
    int exitCode = -1;
    QString message;
    QStringList lines;
    if (question == QLatin1String("list")) {
        const Result<QStringList> listed = versionLines(fs, settings, project);
        exitCode = listed ? 0 : 2;
        message = listed ? QString() : listed.error();
        lines = listed ? *listed : QStringList();
    } else if (question == QLatin1String("status")) {
        const StatusOutcome status = projectStatus(fs, settings, project, 1, QDateTime::currentSecsSinceEpoch());
        exitCode = status.exitCode;
        message = status.message;
        lines = status.lines;
    } else {
        const QueryOutcome answer = question == QLatin1String("find")
                                        ? findQuery(fs, settings, QStringLiteral("*.txt"), project)
                                        : historyQuery(fs, settings, project + QStringLiteral("/liesmich.txt"));
        exitCode = answer.exitCode;
        message = answer.message;
        lines = answer.lines;
    }
    QVERIFY(gone);
    QCOMPARE(exitCode, 2);
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(lines, QStringList());
}

QTEST_GUILESS_MAIN(TestDistributedRepository)
#include "test_distributed_repository.moc"
