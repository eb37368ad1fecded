// SPDX-License-Identifier: GPL-3.0-or-later
// What the probe finds out about a repository's target: on the local disk,
// on targets played by the system-call fakes (FAT, a share client that cuts
// names, a file system of short names), on the real Samba share through
// smbnetfs and gvfs; that it leaves nothing behind; and that a repository is
// probed once per run of the program, also when several ask at once.
#include "foundation/PosixFileSystem.h"
#include "repository/TargetProbe.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/memoryFs.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <thread>

Q_DECLARE_METATYPE(CallFaults)
Q_DECLARE_METATYPE(TargetFacts)

namespace {

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether cp can make a reflink in folder: the standard tool's answer to compare with.
bool cpMakesReflinks(const QString &folder)
{
    const QString a = folder + QStringLiteral("/reflink-a"), b = folder + QStringLiteral("/reflink-b");
    QFile file(a);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'r')) != 4096)
        return false;
    file.close();
    QProcess cp;
    cp.setStandardErrorFile(QProcess::nullDevice());
    cp.start(QStringLiteral("cp"), {QStringLiteral("--reflink=always"), a, b});
    const bool made = cp.waitForFinished() && cp.exitStatus() == QProcess::NormalExit && cp.exitCode() == 0;
    QFile::remove(a);
    QFile::remove(b);
    return made;
}

TargetFacts localDisk()
{
    TargetFacts f;
    f.probed = true;
    return f;
}

QString describe(const TargetFacts &f)
{
    return QStringLiteral("probed %1 share %2 ignoresCase %3 modes %4 links %5 hardLinks %6 clones %7 times %8 "
                          "step %9 nameMax %10 alters %11 refuses %12")
        .arg(f.probed)
        .arg(f.share)
        .arg(f.ignoresCase)
        .arg(f.keepsModes)
        .arg(f.storesLinks)
        .arg(f.hardLinks)
        .arg(f.clones)
        .arg(f.keepsTimes)
        .arg(f.timeStepNs)
        .arg(f.nameMax)
        .arg(f.altersNames)
        .arg(f.refusesOddNames);
}

}  // namespace

class TestTargetProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void localDiskAndFakes_data();
    void localDiskAndFakes();
    void folderThatCannotBeWritten();
    void repositoryNotMadeYet();
    void probedOncePerRepository();
    void copyGoesByTheProbe();
    void probeFolderOfAKilledRunGoes();
    void onTheShare_data();
    void onTheShare();
    void mountTypeNamesTheFileSystem_data();
    void mountTypeNamesTheFileSystem();
    void factsStayWithTheirMount();
};

void TestTargetProbe::localDiskAndFakes_data()
{
    QTest::addColumn<bool>("fake");
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<TargetFacts>("expected");

    // On the machine's disk (ext4, say), everything a Linux file system keeps;
    // clones are compared with what cp --reflink says, below.
    QTest::newRow("local disk") << false << CallFaults{} << localDisk();

    const CallFaults fat = fatLikeTarget();
    TargetFacts fatFacts = localDisk();
    fatFacts.keepsModes = false;
    fatFacts.storesLinks = false;
    fatFacts.hardLinks = false;
    fatFacts.timeStepNs = 2000000000;
    fatFacts.ignoresCase = true;
    fatFacts.refusesOddNames = true;
    QTest::newRow("FAT-like") << true << fat << fatFacts;

    // A share client that builds URLs of names: "a?b" becomes "a".
    CallFaults cutting;
    cutting.share = 1;
    cutting.ignoresCase = true;
    cutting.altersOddNames = 1;
    cutting.setModeErrno = EPERM;
    cutting.makeLinkErrno = ENOSYS;
    cutting.noHardLinks = true;
    cutting.cloneErrno = EOPNOTSUPP;
    TargetFacts cuttingFacts = localDisk();
    cuttingFacts.share = true;
    cuttingFacts.ignoresCase = true;
    cuttingFacts.keepsModes = false;
    cuttingFacts.storesLinks = false;
    cuttingFacts.hardLinks = false;
    cuttingFacts.altersNames = true;
    QTest::newRow("share client that cuts names") << true << cutting << cuttingFacts;

    // A file system that says 255 but keeps 143 bytes (eCryptfs, say), and drops times.
    CallFaults shortNames;
    shortNames.nameLimit = 143;
    shortNames.timesIgnored = true;
    shortNames.cloneErrno = EOPNOTSUPP;
    TargetFacts shortFacts = localDisk();
    shortFacts.nameMax = 143;
    shortFacts.keepsTimes = false;
    shortFacts.timeStepNs = 1000000000;
    QTest::newRow("short names, no times") << true << shortNames << shortFacts;

    // One byte less than it says: the longest name that works, exactly.
    CallFaults oneLess;
    oneLess.nameLimit = 254;
    oneLess.cloneErrno = EOPNOTSUPP;
    TargetFacts oneLessFacts = localDisk();
    oneLessFacts.nameMax = 254;
    QTest::newRow("keeps one byte less than it says") << true << oneLess << oneLessFacts;
}

void TestTargetProbe::localDiskAndFakes()
{
    QFETCH(bool, fake);
    QFETCH(CallFaults, faults);
    QFETCH(TargetFacts, expected);
    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString folder = tree.createDir(QStringLiteral("repo"));
    tree.createFile(QStringLiteral("repo/001_mmuster/a.txt"), "a");
    const QStringList before = namesIn(folder);

    InjectingCalls calls(faults);
    PosixFileSystem fs(fake ? static_cast<SystemCalls &>(calls) : SystemCalls::standard());
    TargetFacts facts = fs.probeTarget(folder);
    if (!fake)
        expected.clones = cpMakesReflinks(folder);
    QCOMPARE(describe(facts), describe(expected));
    // Nothing of the probe stays.
    QCOMPARE(namesIn(folder), before);
}

void TestTargetProbe::folderThatCannotBeWritten()
{
    TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("locked"));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
    // As nobody, who may not write there; root may write anywhere.
    if (runningAsRoot()) {
        const QString probe = helperProgram(QStringLiteral("helper_probe"));
        QVERIFY2(QFileInfo(probe).isExecutable(), qPrintable(probe));
        QProcess child;
        const QString program = copyForNobody(probe);
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                QStringLiteral("--clear-groups"), program, folder});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QStringLiteral("probed 0 nameMax 255"));
    } else {
        const TargetFacts facts = PosixFileSystem().probeTarget(folder);
        QVERIFY(!facts.probed);
        QCOMPARE(facts.nameMax, qint64(255));
    }
    QVERIFY(namesIn(folder).isEmpty());
    // A folder that is not there is not probed either.
    QVERIFY(!PosixFileSystem().probeTarget(tree.path(QStringLiteral("missing"))).probed);
}

void TestTargetProbe::repositoryNotMadeYet()
{
    // The first version of a project: its repository folder is made by the
    // run, so the probe works in the nearest folder above it.
    TempTree tree;
    const QString root = tree.createDir(QStringLiteral("Revisionen"));
    PosixFileSystem real;
    QCOMPARE(probeFolderFor(real, root + QStringLiteral("/Projekte/Web")), root);
    TargetProbe probe;
    InjectingCalls calls;
    calls.faults.timesInTwoSeconds = true;
    PosixFileSystem fs(calls);
    const TargetFacts facts = probe.factsFor(fs, root + QStringLiteral("/Projekte/Web"));
    QVERIFY(facts.probed);
    QCOMPARE(facts.timeStepNs, qint64(2000000000));
    QVERIFY(namesIn(root).isEmpty());
}

void TestTargetProbe::probedOncePerRepository()
{
    MemoryFs fs;
    fs.addFolder(QStringLiteral("/rev/a"));
    fs.addFolder(QStringLiteral("/rev/b"));
    fs.targetFacts.ignoresCase = true;
    TargetProbe probe;
    QVERIFY(!probe.known(QStringLiteral("/rev/a")));
    // Several threads at once (the Optionen tab's and the run's): one probe.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { QVERIFY(probe.factsFor(fs, QStringLiteral("/rev/a")).ignoresCase); });
    threads.clear();
    QCOMPARE(fs.probeCalls, 1);
    QVERIFY(probe.known(QStringLiteral("/rev/a")));
    (void)probe.factsFor(fs, QStringLiteral("/rev/a"));
    QCOMPARE(fs.probeCalls, 1);
    // Another repository is another target.
    (void)probe.factsFor(fs, QStringLiteral("/rev/b"));
    QCOMPARE(fs.probeCalls, 2);
}

void TestTargetProbe::copyGoesByTheProbe()
{
    // The copy's rule for names a share client would change follows the
    // probe, not the mount: a client that cuts "a?b" to "a" is found by
    // doing it, and the copy then refuses such a name instead of saving it
    // under another.
    TempTree tree;
    const QString source = tree.createDir(QStringLiteral("src"));
    const QString target = tree.createDir(QStringLiteral("dst"));
    tree.createFile(QStringLiteral("src/what?.txt"), "x");
    CallFaults faults;
    faults.altersOddNames = 1;
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    QVERIFY(fs.probeTarget(target).altersNames);
    calls.faults.altersOddNames = 0;  // the mount's own answer no longer counts
    const Result<CopyInfo> copied =
        fs.copyFile(source + QStringLiteral("/what?.txt"), target + QStringLiteral("/what?.txt"));
    QVERIFY(!copied);
    QCOMPARE(copied.error(), QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"));
    QVERIFY(namesIn(target).isEmpty());
}

void TestTargetProbe::mountTypeNamesTheFileSystem_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("named");  // what the Optionen line begins with after "Ziel: "
    QTest::addColumn<bool>("share");
    QTest::newRow("GlusterFS through FUSE") << QByteArray("fuse.glusterfs") << "verteiltes Dateisystem (GlusterFS) · "
                                            << false;
    QTest::newRow("CephFS, the kernel's client") << QByteArray("ceph") << "verteiltes Dateisystem (CephFS) · " << false;
    QTest::newRow("CephFS through FUSE") << QByteArray("fuse.ceph-fuse") << "verteiltes Dateisystem (CephFS) · "
                                         << false;
    QTest::newRow("NFS") << QByteArray("nfs") << "Netzwerk-Dateisystem (NFS) · " << false;
    QTest::newRow("NFSv4") << QByteArray("nfs4") << "Netzwerk-Dateisystem (NFS) · " << false;
    QTest::newRow("CIFS") << QByteArray("cifs") << "Netzlaufwerk · " << true;
    QTest::newRow("SMB3") << QByteArray("smb3") << "Netzlaufwerk · " << true;
    QTest::newRow("smbnetfs") << QByteArray("fuse.smbnetfs") << "Netzlaufwerk · " << true;
    QTest::newRow("gvfs") << QByteArray("fuse.gvfsd-fuse") << "Netzlaufwerk · " << true;
    QTest::newRow("sshfs is none of them") << QByteArray("fuse.sshfs") << "mit Groß-/Kleinschreibung · " << false;
    QTest::newRow("ext4") << QByteArray("ext4") << "mit Groß-/Kleinschreibung · " << false;
}

// The kind of file system is told by the mount's type, and the Optionen line says it.
void TestTargetProbe::mountTypeNamesTheFileSystem()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, named);
    QFETCH(bool, share);
    QCOMPARE(mountKindOf(type).share, share);
    TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("repo"));
    CallFaults faults;
    faults.mountType = type;
    faults.share = share ? 1 : 0;
    faults.cloneErrno = EOPNOTSUPP;
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    TargetFacts facts = fs.probeTarget(folder);
    facts.ignoresCase = false;  // the line's first fact after the kind
    const QString line = targetFactsLine(facts);
    QVERIFY2(line.startsWith(QStringLiteral("Ziel: ") + named), qPrintable(line));
}

// What a probe found on one mount is not taken for another mount of the
// same file system (the same device number): a bind mount of the folder.
void TestTargetProbe::factsStayWithTheirMount()
{
    if (!runningAsRoot())
        QSKIP("needs root, for a bind mount");
    TempTree tree;
    const QString source = tree.createDir(QStringLiteral("src"));
    const QString target = tree.createDir(QStringLiteral("dst"));
    const QString bound = tree.createDir(QStringLiteral("bound"));
    tree.createFile(QStringLiteral("src/what?.txt"), "x");
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), target, bound}) != 0)
        QSKIP("a bind mount cannot be made here");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {bound}); });
    // The bound mount is probed as one that cuts odd names; the folder's own is not.
    CallFaults faults;
    faults.altersOddNames = 1;
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    QVERIFY(fs.probeTarget(bound).altersNames);
    calls.faults.altersOddNames = 0;
    const Result<CopyInfo> copied =
        fs.copyFile(source + QStringLiteral("/what?.txt"), target + QStringLiteral("/what?.txt"));
    QVERIFY_RESULT(copied);
    QCOMPARE(namesIn(target), QStringList{QStringLiteral("what?.txt")});
}

namespace {

// The probe folders in folder, by name.
QStringList probeFoldersIn(const QString &folder)
{
    return namesIn(folder).filter(QRegularExpression(QStringLiteral("^\\.ablagor-probe-")));
}

// Starts the probe helper, which stops itself in the middle of its probe
// (through program in front of it, when given), and waits until it has.
bool startStoppedProbe(QProcess &child, const QString &folder, const QStringList &inFront = {})
{
    const QStringList helper{helperProgram(QStringLiteral("helper_probe")), QStringLiteral("--stop-midway"), folder};
    const QStringList all = inFront + helper;
    child.start(all.first(), all.mid(1));
    if (!child.waitForStarted())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        const QByteArray stat = TempTree::readAll(QStringLiteral("/proc/%1/stat").arg(child.processId()));
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && stat.mid(close + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    }
    return false;
}

}  // namespace

// A run killed while it probes leaves its probe folder; the next probe of
// that repository removes it once its process is provably gone, and keeps
// what it cannot prove: a process that still runs, another computer's
// probe, a folder of the older form that names no computer.
void TestTargetProbe::probeFolderOfAKilledRunGoes()
{
    TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("repo"));
    tree.createDir(QStringLiteral("repo/001_mmuster"));
    const QString older = QStringLiteral(".ablagor-probe-4242-abcdef");
    tree.createDir(QStringLiteral("repo/") + older);

    QProcess stopped;
    QVERIFY(startStoppedProbe(stopped, folder));
    const QStringList left =
        QStringList(probeFoldersIn(folder)).filter(QStringLiteral("-%1-").arg(stopped.processId()));
    QCOMPARE(left.size(), 1);  // its name says which process made it
    QStringList expected{older, left.first()};
    expected.sort();

    PosixFileSystem fs;
    QVERIFY(fs.probeTarget(folder).probed);
    QCOMPARE(probeFoldersIn(folder), expected);  // the stopped run still lives; the probe's own went
    QVERIFY(stopped.state() == QProcess::Running);

    // The same on another computer (its own host name): no process here tells.
    QProcess elsewhere;
    const bool otherHost = runningAsRoot() && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty();
    if (otherHost) {
        QVERIFY(startStoppedProbe(elsewhere, folder,
                                  {QStringLiteral("unshare"), QStringLiteral("--uts"), QStringLiteral("sh"),
                                   QStringLiteral("-c"), QStringLiteral("hostname anderer-pc && exec \"$@\""),
                                   QStringLiteral("sh")}));
        const QStringList other =
            QStringList(probeFoldersIn(folder)).filter(QStringLiteral(".ablagor-probe-anderer-pc-"));
        QCOMPARE(other.size(), 1);
        expected << other.first();
        expected.sort();
        elsewhere.kill();
        QVERIFY(elsewhere.waitForFinished());
    }

    stopped.kill();  // killed in the middle of its probe
    QVERIFY(stopped.waitForFinished());
    QCOMPARE(probeFoldersIn(folder), expected);
    QVERIFY(fs.probeTarget(folder).probed);
    expected.removeOne(left.first());
    QCOMPARE(probeFoldersIn(folder), expected);
    QVERIFY(QFileInfo(folder + QStringLiteral("/001_mmuster")).isDir());
    if (!otherHost)
        QSKIP("the probe of another computer needs root and unshare");
}

void TestTargetProbe::onTheShare_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::newRow("smbnetfs") << false;
    QTest::newRow("gvfs") << true;
}

void TestTargetProbe::onTheShare()
{
    QFETCH(bool, gvfs);
    SambaShare server;
    QString message;
    const SambaShare::State state = server.start(&message, gvfs);
    if (state == SambaShare::State::Unavailable || (gvfs && state == SambaShare::State::Failed))
        QSKIP(qPrintable(message));
    QVERIFY2(state == SambaShare::State::Up, qPrintable(message));
    const QString repository = server.mount() + QStringLiteral("/Revisionen");
    QVERIFY(QDir().mkpath(repository));

    PosixFileSystem fs;
    const TargetFacts facts = fs.probeTarget(repository);
    const QString found = describe(facts);
    qInfo("%s", qPrintable(found));
    // What the test's Samba server (case-insensitive for SMB2 clients, no
    // Unix extensions) keeps, as its clients pass it on.
    QVERIFY2(facts.probed, qPrintable(found));
    QVERIFY2(facts.share, qPrintable(found));
    QVERIFY2(facts.ignoresCase, qPrintable(found));
    QVERIFY2(!facts.storesLinks, qPrintable(found));
    QVERIFY2(!facts.hardLinks, qPrintable(found));
    QVERIFY2(!facts.clones, qPrintable(found));
    QVERIFY2(facts.keepsTimes, qPrintable(found));
    QVERIFY2(facts.timeStepNs >= 100 && facts.timeStepNs <= 1000000000, qPrintable(found));
    QCOMPARE(facts.nameMax, qint64(255));
    // Windows forbids "?": the client either refuses it or stores another name.
    QVERIFY2(facts.altersNames || facts.refusesOddNames, qPrintable(found));
    // Nothing stays, as the server itself sees it.
    QVERIFY(namesIn(server.serverSide() + QStringLiteral("/Revisionen")).isEmpty());
    server.stop();
}

QTEST_GUILESS_MAIN(TestTargetProbe)
#include "test_target_probe.moc"
