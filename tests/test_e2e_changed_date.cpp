// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in a real X server: a file edited after the tree was
// read, while the window stays open, is ticked by "Nur bei geändertem Datum"
// (Ctrl+D) and saved by the run that follows.
#include "foundation/LoginName.h"
#include "testsupport/fixture.h"
#include "testsupport/xdriver.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

constexpr qint64 kOld = 978307200;  // 2001-01-01

}  // namespace

class ChangedDateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void editWhileTheWindowIsOpenIsSaved();

private:
    QString m_binary;
};

void ChangedDateTest::initTestCase()
{
    if (const QString missing = xDriverMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_binary = programUnderTest();
    QVERIFY2(QFileInfo(m_binary).isExecutable(), qPrintable("no program at " + m_binary));
}

void ChangedDateTest::editWhileTheWindowIsOpenIsSaved()
{
    TempTree root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    const QString sourceRoot = root.createDir("Projekte");
    const QString revisionRoot = root.createDir("Revisionen");
    const QString project = root.createDir("Projekte/Kunde/web_seite");
    root.createFile("Projekte/Kunde/web_seite/index.html", "<html></html>\n", kOld);
    root.createFile("Projekte/Kunde/web_seite/css/site.css", "body {}\n", kOld + 30);
    const QString config = root.createDir("config");
    {
        QSettings s(config + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathSourceRoot", sourceRoot);
        s.setValue("settings/pathRevisionRoot", revisionRoot);
        s.setValue("settings/excludeFolder", "0");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    const QString repository = revisionRoot + "/Kunde/web_seite";

    // Version 001 holds the project as it is.
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(m_binary, {QStringLiteral("--make-version"), project});
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);

    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(m_binary, {project});
    QVERIFY(app.waitForStarted());
    const QString main = waitForWindow(QStringLiteral("^Web seite - Ablagor$"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    QTest::qWait(800);
    pressKey(main, QStringLiteral("alt+d"));  // tab "Dateien": the tree is read
    QTest::qWait(1500);

    // Edited now, as an editor saves it, after the tree was read.
    root.createFile("Projekte/Kunde/web_seite/css/site.css", "body { color: red; }\n");
    pressKey(main, QStringLiteral("ctrl+d"));
    QTest::qWait(1500);
    pressKey(main, QStringLiteral("alt+r"));  // "Revisionieren"
    const QString box = waitForWindow(QStringLiteral("^Backup$"), 30000);
    QVERIFY2(!box.isEmpty(), "no message box after the run");
    pressKey(box, QStringLiteral("Return"));
    QTest::qWait(300);
    pressKey(main, QStringLiteral("Escape"));
    QVERIFY2(app.waitForFinished(20000), "Esc did not close the program");
    QCOMPARE(app.exitCode(), 0);

    const QStringList versions = QDir(repository).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions[1], QStringLiteral("002_%1_teilbackup").arg(loginName()));
    const QString version = repository + "/" + versions[1];
    QCOMPARE(TempTree::readAll(version + "/css/site.css"), QByteArray("body { color: red; }\n"));
    QVERIFY(!QFileInfo::exists(version + "/index.html"));
}

QTEST_GUILESS_MAIN(ChangedDateTest)
#include "test_e2e_changed_date.moc"
