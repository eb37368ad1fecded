// SPDX-License-Identifier: GPL-3.0-or-later
// --verify NNN and --verify-all as a nightly job runs them: the program as a
// process, without a display, on the five versions, the four whole ones
// with an inventory and sealed; its line per version on stdout, every
// finding on stderr, its exit codes (0 as saved, 1 changed, 2 not to be
// checked), the record it leaves beside the version, and what --status
// makes of a failed check. A signal stops it as it stops a run.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionCheck.h"
#include "testsupport/fixture.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"
#include "testsupport/versionsFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QStringList lines;  // stdout
    QString err;
};

using Change = std::function<void(const FiveVersions &)>;

using inventorySupport::changeSealed;

void changeFirstByte(const QString &path)
{
    QVERIFY(inventorySupport::changeFirstByte(path));
}

// The stdout line of a version: number, state, deviations (the item and byte counts as "N").
QString summary(const QString &line)
{
    QStringList fields = line.split(QLatin1Char('\t'));
    for (int i = 3; i < fields.size(); ++i) {
        if (!fields[i].isEmpty())
            fields[i] = QStringLiteral("N");
    }
    return fields.join(QLatin1Char('|'));
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestCommandLineVerify : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void verifyOneVersion_data();
    void verifyOneVersion();
    void verifyAllOverAMix_data();
    void verifyAllOverAMix();
    void statusSaysWhenACheckFailed_data();
    void statusSaysWhenACheckFailed();
    void signalStopsTheCheck();
    void anotherCheckerInAStickyRepository();

private:
    Run run(const QStringList &arguments, const QStringList &runAs = {}, const QString &program = QString());
    std::unique_ptr<TempTree> m_tree;
    FiveVersions m_five;
    QString m_config;
};

void TestCommandLineVerify::init()
{
    QVERIFY(!qEnvironmentVariable("ABLAGOR_BINARY").isEmpty());
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(makeFiveVersions(m_tree->path(), &m_five));
    QVERIFY(addFiveInventories(m_five));
    for (const FixtureFacts &facts : kFiveInventoryFacts)
        QVERIFY(inventorySupport::sealVersion(m_five.version(QString::fromUtf8(facts.folder))));
    m_config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(m_config, m_five.sourceRoot, m_five.revisionRoot);
}

Run TestCommandLineVerify::run(const QStringList &arguments, const QStringList &runAs, const QString &program)
{
    QStringList args = arguments;
    for (QString &a : args) {
        if (a == QLatin1String("P"))
            a = m_five.project;
    }
    const ProgramRun p = runWithoutDisplay(args, m_config, runAs.isEmpty() ? qEnvironmentVariable("HOME") : m_config,
                                           QStringLiteral("/"), runAs, program);
    Run r;
    r.exitCode = p.exitCode;
    r.err = p.err;
    for (const QString &line : p.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        r.lines << summary(line);
    return r;
}

void TestCommandLineVerify::verifyOneVersion_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");  // on stdout
    QTest::addColumn<QString>("err");   // stderr, whole

    const Change none = [](const FiveVersions &) {};
    QTest::newRow("untouched") << none << "5" << 0 << "005|in Ordnung|0|N|N"
                               << "";
    QTest::newRow("one byte, size and time put back")
        << Change(
               [](const FiveVersions &f) { changeFirstByte(f.version(QStringLiteral("005_anna_fertig/readme.txt"))); })
        << "005" << 1 << "005|Abweichungen|1|N|N"
        << "Version 005: 1 Abweichung\n  Inhalt geändert: readme.txt (Größe und Datum wie gesichert)\n";
    // Every finding is named, however many: no "… und N weitere" on the command line.
    QTest::newRow("a removed file and twelve added ones") << Change([](const FiveVersions &f) {
        const QString v = f.version(QStringLiteral("003_anna"));
        changeSealed(v + QStringLiteral("/readme.txt"), [&] {
            QVERIFY(QFile::remove(v + QStringLiteral("/readme.txt")));
            for (int i = 1; i <= 12; ++i) {
                QFile added(v + QStringLiteral("/neu%1.txt").arg(i, 2, 10, QLatin1Char('0')));
                QVERIFY(added.open(QIODevice::WriteOnly));
            }
        });
    }) << "3" << 1 << "003|Abweichungen|13|N|N" <<
        [] {
            QString err = QStringLiteral("Version 003: 13 Abweichungen\n");
            for (int i = 1; i <= 12; ++i)
                err += QStringLiteral("  Hinzugefügt: neu%1.txt\n").arg(i, 2, 10, QLatin1Char('0'));
            return err + QStringLiteral("  Fehlt: readme.txt\n");
        }();
    QTest::newRow("a write bit back") << Change([](const FiveVersions &f) {
        QVERIFY(::chmod(toNativePath(f.version(QStringLiteral("001_anna_erste/old/alt.txt"))).constData(), 0644) == 0);
    }) << "1" << 1 << "001|Abweichungen|1|N|N"
                                      << "Version 001: 1 Abweichung\n  Schreibschutz aufgehoben: old/alt.txt (0644 "
                                         "statt 0444)\n";
    QTest::newRow("not whole yet, so no inventory")
        << none << "4" << 2 << "004|nicht prüfbar|||"
        << "Version 004 hat noch kein Inhaltsverzeichnis (sie ist nicht vollständig: abgebrochen) und lässt sich "
           "nicht prüfen.\n";
    QTest::newRow("made before there were inventories") << Change([](const FiveVersions &f) {
        const QString inventory = f.version(QStringLiteral("003_anna/.ablagor-inhalt"));
        changeSealed(inventory, [&] { QVERIFY(QFile::remove(inventory)); });
    }) << "003" << 2 << "003|nicht prüfbar|||"
                                                        << "Version 003 hat noch kein Inhaltsverzeichnis (vor Ablagor "
                                                           "mit Inhaltsverzeichnissen angelegt) und lässt sich nicht "
                                                           "prüfen.\n";
    QTest::newRow("a damaged inventory") << Change([](const FiveVersions &f) {
        const QString inventory = f.version(QStringLiteral("002_bert_teilbackup/.ablagor-inhalt"));
        changeSealed(inventory, [&] {
            QByteArray text = TempTree::readAll(inventory);
            text.replace("docs/plan.txt", "docs/Plan.txt");
            QFile file(inventory);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        });
    }) << "2" << 1 << "002|Inhaltsverzeichnis beschädigt|||"
                                         << "Version 002: Inhaltsverzeichnis beschädigt\n  Das Inhaltsverzeichnis „"
                                            "VERSION/.ablagor-inhalt“ ist beschädigt: seine Prüfsumme stimmt nicht "
                                            "(ein Byte wurde geändert).\n";
}

void TestCommandLineVerify::verifyOneVersion()
{
    QFETCH(Change, change);
    QFETCH(QString, number);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QString, err);
    change(m_five);
    const Run r = run({QStringLiteral("--verify"), number, QStringLiteral("P")});
    QCOMPARE(r.err,
             QString(err).replace(QStringLiteral("VERSION"), m_five.version(QStringLiteral("002_bert_teilbackup"))));
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.lines, QStringList{line});
    // A check that ran is kept beside its version; one that could not run leaves nothing.
    PosixFileSystem fs;
    const QString name = QDir(m_five.repository)
                             .entryList({QStringLiteral("%1_*").arg(number.toInt(), 3, 10, QLatin1Char('0'))})
                             .value(0);
    const VersionFolder version = readVersionFolder(fs, m_five.version(name));
    const std::optional<CheckRecord> record = readCheckRecord(fs, version);
    QCOMPARE(record.has_value(), exitCode != 2);
    if (record)
        QCOMPARE(record->failed(), exitCode == 1);
    // The record is no version: the list is as before.
    const Run listed = run({QStringLiteral("--list-versions"), QStringLiteral("P")});
    QCOMPARE(listed.lines.size(), 5);
}

void TestCommandLineVerify::verifyAllOverAMix_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("err");

    const QString without = QStringLiteral("Ohne Inhaltsverzeichnis, nicht geprüft (1): 004\n");
    QTest::newRow("all as saved") << Change([](const FiveVersions &) {}) << 0
                                  << QStringList{"005|in Ordnung|0|N|N", "004|kein Inhaltsverzeichnis|||",
                                                 "003|in Ordnung|0|N|N", "002|in Ordnung|0|N|N", "001|in Ordnung|0|N|N"}
                                  << without;
    QTest::newRow("one changed in a middle version")
        << Change([](const FiveVersions &f) {
               changeFirstByte(f.version(QStringLiteral("002_bert_teilbackup/docs/plan.txt")));
           })
        << 1
        << QStringList{"005|in Ordnung|0|N|N", "004|kein Inhaltsverzeichnis|||", "003|in Ordnung|0|N|N",
                       "002|Abweichungen|1|N|N", "001|in Ordnung|0|N|N"}
        << "Version 002: 1 Abweichung\n  Inhalt geändert: docs/plan.txt "
           "(Größe und Datum wie gesichert)\n"
               + without;
    QTest::newRow("an old version without an inventory fails nothing")
        << Change([](const FiveVersions &f) {
               const QString inventory = f.version(QStringLiteral("001_anna_erste/.ablagor-inhalt"));
               changeSealed(inventory, [&] { QVERIFY(QFile::remove(inventory)); });
           })
        << 0
        << QStringList{"005|in Ordnung|0|N|N", "004|kein Inhaltsverzeichnis|||", "003|in Ordnung|0|N|N",
                       "002|in Ordnung|0|N|N", "001|kein Inhaltsverzeichnis|||"}
        << "Ohne Inhaltsverzeichnis, nicht geprüft "
           "(2): 004, 001\n";
}

void TestCommandLineVerify::verifyAllOverAMix()
{
    QFETCH(Change, change);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, err);
    change(m_five);
    const Run r = run({QStringLiteral("--verify-all"), QStringLiteral("P")});
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.lines, lines);
}

void TestCommandLineVerify::statusSaysWhenACheckFailed_data()
{
    QTest::addColumn<QString>("changed");  // the copy changed before the check, "" none
    QTest::addColumn<QString>("checked");  // the version checked
    QTest::addColumn<int>("exitCode");     // of --status after the check
    QTest::addColumn<bool>("said");        // a line names the failed check

    QTest::newRow("the newest whole version as saved") << ""
                                                       << "5" << 0 << false;
    QTest::newRow("the newest whole version changed") << "005_anna_fertig/docs/plan.txt"
                                                      << "5" << 1 << true;
    // An older version found changed is named; the newest whole one still stands.
    QTest::newRow("an older version changed") << "003_anna/docs/plan.txt"
                                              << "3" << 0 << true;
}

void TestCommandLineVerify::statusSaysWhenACheckFailed()
{
    QFETCH(QString, changed);
    QFETCH(QString, checked);
    QFETCH(int, exitCode);
    QFETCH(bool, said);
    if (!changed.isEmpty())
        changeFirstByte(m_five.version(changed));
    const Run check = run({QStringLiteral("--verify"), checked, QStringLiteral("P")});
    QCOMPARE(check.exitCode, changed.isEmpty() ? 0 : 1);
    const Run status = run({QStringLiteral("--status"), QStringLiteral("P")});
    QCOMPARE(status.exitCode, exitCode);
    QVERIFY2(status.lines.value(0).startsWith(QStringLiteral("Neueste vollständige Version: 005 vom ")),
             qPrintable(status.lines.join(QLatin1Char('\n'))));
    const QString number = QStringLiteral("%1").arg(checked.toInt(), 3, 10, QLatin1Char('0'));
    const QRegularExpression failed(
        QStringLiteral("^Prüfung fehlgeschlagen: %1 vom \\S+ \\S+ \\(zuletzt geprüft am \\S+ \\S+ von %2: 1 "
                       "Abweichung\\)$")
            .arg(number, QRegularExpression::escape(ownerName(::getuid()))));
    QCOMPARE(status.lines.filter(failed).size(), said ? 1 : 0);
    QCOMPARE(status.lines.filter(QStringLiteral("Prüfung")).size(), said ? 1 : 0);
}

// SIGTERM during the check stops it: nothing is taken as checked, nothing
// recorded, and it exits with 2. strace slows every read, so that the
// signal comes while the files are read.
void TestCommandLineVerify::signalStopsTheCheck()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    // A version of many files, with its inventory, sealed.
    const QString v = m_five.version(QStringLiteral("006_anna"));
    for (int i = 0; i < 200; ++i)
        m_tree->createFile(QStringLiteral("rev/P/006_anna/viele/f%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                           QByteArray(512, char('a' + i % 26)), FiveVersions::t0);
    PosixFileSystem fs;
    QVERIFY_RESULT(
        inventorySupport::writeInventoryOf(fs, v, inventorySupport::headerOf(QStringLiteral("anna"), {}, false)));
    QVERIFY(inventorySupport::sealVersion(v));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    p.setProcessEnvironment(env);
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-e"), QStringLiteral("trace=read"), QStringLiteral("-e"),
                     QStringLiteral("inject=read:delay_enter=20000"), qEnvironmentVariable("ABLAGOR_BINARY"),
                     QStringLiteral("--verify"), QStringLiteral("6"), m_five.project});
    QVERIFY(p.waitForStarted());
    // Once it has a file of the version open, the check runs (and its handler is in).
    QElapsedTimer waited;
    waited.start();
    pid_t program = 0;
    bool reading = false;
    while (!reading && waited.elapsed() < 60000) {
        program = program > 0 ? program : pid_t(firstChildOf(p.processId()));
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(program));
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            reading = reading || QFile::symLinkTarget(fds.filePath(fd)).contains(QStringLiteral("/viele/"));
        if (!reading)
            QThread::msleep(5);
    }
    QVERIFY2(reading, "the check never read the version");
    QVERIFY(::kill(program, SIGTERM) == 0);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral("006\tnicht vollständig geprüft\t0\t")), qPrintable(out));
    QVERIFY2(err.contains(QStringLiteral("Die Prüfung wurde angehalten.")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Nicht geprüft: 006")), qPrintable(err));
    QVERIFY2(err.endsWith(QStringLiteral("Abgebrochen durch das Signal SIGTERM.\n")), qPrintable(err));
    QVERIFY(!readCheckRecord(fs, readVersionFolder(fs, v)));
}

// In a repository folder others may write to, which is sticky, no one may
// replace another's file: a second checker's check is kept all the same,
// and --status goes by the newest check, whoever made it.
void TestCommandLineVerify::anotherCheckerInAStickyRepository()
{
    if (!runningAsRoot())
        QSKIP("needs root to run the program as nobody");
    QCOMPARE(run({QStringLiteral("--verify"), QStringLiteral("5"), QStringLiteral("P")}).exitCode, 0);
    QVERIFY(::chmod(toNativePath(m_five.repository).constData(), 01777) == 0);
    for (QString dir = m_five.repository.section(QLatin1Char('/'), 0, -2); dir.size() > 1;
         dir = dir.section(QLatin1Char('/'), 0, -2)) {
        struct stat st;
        QVERIFY(::stat(toNativePath(dir).constData(), &st) == 0);
        QVERIFY(::chmod(toNativePath(dir).constData(), (st.st_mode & 07777) | 0005) == 0);
    }
    QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_config}), 0);
    changeFirstByte(m_five.version(QStringLiteral("005_anna_fertig/docs/plan.txt")));
    const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                               QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                               QStringLiteral("--")};
    const Run check = run({QStringLiteral("--verify"), QStringLiteral("5"), m_five.project}, asNobody,
                          copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY")));
    QCOMPARE(check.lines, QStringList{QStringLiteral("005|Abweichungen|1|N|N")});
    QCOMPARE(check.err, QStringLiteral("Version 005: 1 Abweichung\n  Inhalt geändert: docs/plan.txt (Größe und "
                                       "Datum wie gesichert)\n"));
    QCOMPARE(check.exitCode, 1);
    const Run status = run({QStringLiteral("--status"), QStringLiteral("P")});
    QVERIFY2(status.lines
                     .filter(QRegularExpression(QStringLiteral("^Prüfung fehlgeschlagen: 005 .* von nobody: 1 "
                                                               "Abweichung\\)$")))
                     .size()
                 == 1,
             qPrintable(status.lines.join(QLatin1Char('\n'))));
    QCOMPARE(status.exitCode, 1);
}

QTEST_GUILESS_MAIN(TestCommandLineVerify)
#include "test_command_line_verify.moc"
