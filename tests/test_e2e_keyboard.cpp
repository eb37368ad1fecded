// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in a real X server, driven by the keyboard alone:
// Enter starts the run, Enter closes the message box, Esc closes the program.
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

#include <sys/stat.h>

namespace {

// Far enough in the past that a copy stamped with the current time cannot match. The files add 0,
// 30 and 90 seconds, so times swapped between them would show too.
constexpr qint64 kOld = 978307200;  // 2001-01-01

}  // namespace

class KeyboardRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void enterMakesVersionAndEscCloses();

private:
    QString m_binary;
};

// A missing X tool skips the test, while a missing program fails it.
void KeyboardRunTest::initTestCase()
{
    if (const QString missing = xDriverMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_binary = programUnderTest();
    QVERIFY2(QFileInfo(m_binary).isExecutable(), qPrintable("no program at " + m_binary));
}

void KeyboardRunTest::enterMakesVersionAndEscCloses()
{
    TempTree root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    const QString sourceRoot = root.createDir("Projekte");
    const QString revisionRoot = root.createDir("Revisionen");
    const QString project = root.createDir("Projekte/Kunde/web_seite");
    root.createFile("Projekte/Kunde/web_seite/index.html", "<html></html>\n", kOld);
    root.createFile("Projekte/Kunde/web_seite/css/site.css", "body {}\n", kOld + 30);
    const QString tool = root.createFile("Projekte/Kunde/web_seite/bin/deploy.sh", "#!/bin/sh\n", kOld + 90);
    ::chmod(toNativePath(tool).constData(), 0750);
    root.createFile("Projekte/Kunde/web_seite/_build/big.tmp", "scratch");
    root.createFile("Projekte/Kunde/web_seite/_readme.txt", "kept");
    const QString config = root.createDir("config");
    {
        QSettings s(config + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathSourceRoot", sourceRoot);
        s.setValue("settings/pathRevisionRoot", revisionRoot);
        s.setValue("settings/excludeFolder", "1");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString repository = revisionRoot + "/Kunde/web_seite";
    const QString user = loginName();

    for (int round = 1; round <= 2; ++round) {
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(m_binary, {project});
        QVERIFY(app.waitForStarted());
        const QString main = waitForWindow(QStringLiteral("^Web seite - Ablagor$"));
        QVERIFY2(!main.isEmpty(), "the main window did not appear");
        QTest::qWait(800);  // the first activation fills the version number
        pressKey(main, QStringLiteral("Return"));
        const QString box = waitForWindow(QStringLiteral("^Backup$"), 30000);
        QVERIFY2(!box.isEmpty(), "no message box after Enter");
        pressKey(box, QStringLiteral("Return"));
        QTest::qWait(300);
        pressKey(main, QStringLiteral("Escape"));
        QVERIFY2(app.waitForFinished(20000), "Esc did not close the program");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        const QString name = QStringLiteral("%1_%2").arg(round, 3, 10, QLatin1Char('0')).arg(user);
        const QString version = repository + "/" + name;
        QVERIFY2(QFileInfo(version).isDir(), qPrintable("missing " + version));
        QCOMPARE(TempTree::readAll(version + "/index.html"), QByteArray("<html></html>\n"));
        QCOMPARE(TempTree::mtimeOf(version + "/index.html"), kOld);
        QCOMPARE(TempTree::mtimeOf(version + "/css/site.css"), kOld + 30);
        QCOMPARE(TempTree::mtimeOf(version + "/bin/deploy.sh"), kOld + 90);
        struct stat st;
        QCOMPARE(::stat(toNativePath(version + "/bin/deploy.sh").constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0550u);  // its 0750, sealed
        QVERIFY(QFileInfo::exists(version + "/_readme.txt"));
        QVERIFY(!QFileInfo::exists(version + "/_build"));
        QCOMPARE(QDir(repository).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), round);
    }
    QSettings s(config + "/backup.ini", QSettings::IniFormat);
    QCOMPARE(s.value("settings/excludeFolder").toString(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(KeyboardRunTest)
#include "test_e2e_keyboard.moc"
