// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in a real X server on a fresh home, as the README's
// first steps go: the first Enter makes the built-in revision root and the
// first version; a configured root that is missing is only made when the
// user says so, and Enter on that question means Nein.
#include "foundation/FileSystem.h"
#include "foundation/LoginName.h"
#include "testsupport/fixture.h"
#include "testsupport/xdriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

}  // namespace

class FirstRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstEnterMakesRootAndVersion_data();
    void firstEnterMakesRootAndVersion();

private:
    QString m_binary;
};

void FirstRunTest::initTestCase()
{
    if (const QString missing = xDriverMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_binary = programUnderTest();
    QVERIFY2(QFileInfo(m_binary).isExecutable(), qPrintable("no program at " + m_binary));
}

void FirstRunTest::firstEnterMakesRootAndVersion_data()
{
    QTest::addColumn<bool>("configuredRoot");  // a root in backup.ini that is not there
    QTest::newRow("built-in defaults") << false;
    QTest::newRow("configured root missing") << true;
}

void FirstRunTest::firstEnterMakesRootAndVersion()
{
    QFETCH(bool, configuredRoot);
    TempTree home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    home.createFile("Projekte/Test/docs/notiz.txt", "Hallo\n");
    const QString config = home.createDir(".config");
    const QString share = home.path("mnt/share/Revisionen");
    if (configuredRoot) {
        QSettings s(config + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathRevisionRoot", share);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(m_binary, {home.path("Projekte/Test")});
    QVERIFY(app.waitForStarted());
    const QString main = waitForWindow(QStringLiteral("^Test - Ablagor$"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    QTest::qWait(800);
    pressKey(main, QStringLiteral("Return"));
    const QString box = waitForWindow(QStringLiteral("^Backup$"), 30000);
    QVERIFY2(!box.isEmpty(), "no box after Enter");
    pressKey(box, QStringLiteral("Return"));
    QTest::qWait(500);
    pressKey(main, QStringLiteral("Escape"));
    QVERIFY2(app.waitForFinished(20000), "Esc did not close the program");
    QCOMPARE(app.exitCode(), 0);

    const QString version = home.path("Revisionen/Projekte/Test/001_") + loginName();
    if (configuredRoot) {
        // The box was the question, and Enter answered Nein: nothing made.
        QVERIFY(!QFileInfo::exists(home.path("mnt")));
        QVERIFY(!QFileInfo::exists(home.path("Revisionen")));
    } else {
        QVERIFY2(QFileInfo(version).isDir(), qPrintable("missing " + version));
        QCOMPARE(TempTree::readAll(version + "/docs/notiz.txt"), QByteArray("Hallo\n"));
    }
}

QTEST_GUILESS_MAIN(FirstRunTest)
#include "test_e2e_first_run.moc"
