// SPDX-License-Identifier: GPL-3.0-or-later
// The built program's window and SIGTERM: during a run the signal is a stop
// as after "Ja" (no question), the run ends with its box and the window stays
// and closes normally afterwards; outside a run it closes the program as the
// close box does (the settings are written); a second one ends it at once.
// strace slows every copy down, so that the signal surely comes mid-run.
#include "testsupport/fixture.h"
#include "testsupport/xdriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

class SignalStopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signal_data();
    void signal();
};

void SignalStopTest::signal_data()
{
    QTest::addColumn<bool>("duringRun");
    QTest::addColumn<bool>("twice");
    QTest::newRow("during a run") << true << false;
    QTest::newRow("during a run, twice") << true << true;
    QTest::newRow("outside a run") << false << false;
}

void SignalStopTest::signal()
{
    QFETCH(bool, duringRun);
    QFETCH(bool, twice);
    if (const QString missing = xDriverMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    const QString binary = programUnderTest();
    QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable("no program at " + binary));

    TempTree root;
    const QString sourceRoot = root.createDir("Projekte");
    const QString revisionRoot = root.createDir("Revisionen");
    const QString project = root.createDir("Projekte/langsam");
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i)
        root.createFile(QStringLiteral("Projekte/langsam/many/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                        QByteArray(4096, char('a' + i % 26)));
    const QString config = root.createDir("config");
    const QString ini = config + "/backup.ini";
    writeBackupIni(config, sourceRoot, revisionRoot, false);  // the program writes excludeFolder when it closes
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // strace follows everything the program starts: a session bus that D-Bus
    // would start on its own would outlive the program and keep strace waiting.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(strace, {"-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=copy_file_range", "-e",
                       "inject=copy_file_range:delay_enter=50000", binary, project});
    QVERIFY(app.waitForStarted());
    const QString main = waitForWindow(QStringLiteral("^Langsam - Ablagor$"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    const pid_t program = pid_t(firstChildOf(app.processId()));  // strace's child
    QVERIFY2(program > 0, "strace has no child");
    // Whatever fails, no window of this row stays for the next one to find.
    const auto cleanup = qScopeGuard([&] {
        if (app.state() == QProcess::Running) {
            ::kill(program, SIGKILL);
            app.waitForFinished(10000);
        }
    });
    const auto settingsWritten = [&] {
        return QSettings(ini, QSettings::IniFormat).contains("settings/excludeFolder");
    };

    if (!duringRun) {
        QTest::qWait(500);
        QVERIFY(::kill(program, SIGTERM) == 0);
        QVERIFY2(app.waitForFinished(20000), "SIGTERM did not close the program");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(settingsWritten());
        QVERIFY(QDir(revisionRoot).isEmpty());
        return;
    }

    QTest::qWait(500);
    pressKey(main, QStringLiteral("Return"));
    QString many;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        const QStringList made = QDir(revisionRoot + "/langsam").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!made.isEmpty()
            && QDir(revisionRoot + "/langsam/" + made.first() + "/many").entryList(QDir::Files).size() >= 3) {
            many = revisionRoot + "/langsam/" + made.first() + "/many";
            break;
        }
        QTest::qWait(20);
    }
    QVERIFY2(!many.isEmpty(), "the run did not start");
    QVERIFY(::kill(program, SIGTERM) == 0);
    if (twice) {
        QTest::qWait(5);
        ::kill(program, SIGTERM);
        QVERIFY2(app.waitForFinished(20000), "the second SIGTERM did not end the program");
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        QVERIFY(QDir(many).entryList(QDir::Files).size() < kFiles);
        return;
    }
    // The run stops with its box; the program goes on.
    const QString box = waitForWindow(QStringLiteral("^Backup abgebrochen$"));
    QVERIFY2(!box.isEmpty(), "no box after the stop");
    QCOMPARE(app.state(), QProcess::Running);
    const QString folder = many.section(QLatin1Char('/'), 0, -2);
    const QStringList copied = QDir(many).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(copied.size() < kFiles);
    for (const QString &name : copied)
        QVERIFY2(!name.contains(QStringLiteral(".ablagor-")), qPrintable("temporary file left: " + name));
    const QString marker = QString::fromUtf8(TempTree::readAll(folder + "/.ablagor-unvollstaendig"));
    QVERIFY2(marker.contains(QStringLiteral("Nicht erreicht, da abgebrochen (%1):").arg(kFiles - copied.size())),
             qPrintable(marker));
    pressKey(box, QStringLiteral("Return"));
    QTest::qWait(300);
    QCOMPARE(app.state(), QProcess::Running);
    // Then it closes as usual.
    pressKey(main, QStringLiteral("Escape"));
    QVERIFY2(app.waitForFinished(20000), "Esc did not close the program after the stop");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY(settingsWritten());
}

QTEST_GUILESS_MAIN(SignalStopTest)
#include "test_e2e_signal_stop.moc"
