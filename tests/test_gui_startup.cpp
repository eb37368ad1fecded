// Start-up, settings, title, the leave-validation and the keys of the main window.
#include "app/frmMain.h"
#include "foundation/modWindowsLogin.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsAtStart_data();
    void settingsAtStart();
    void firstStartWritesAllKeys();
    void handWrittenValueWithComma();
    void title_data();
    void title();
    void noArgumentTakesDefaultPath();
    void leavingPathBoxTrimsSeparator();
    void escapeClosesAndWritesSettings();
    void closeBoxWritesSettingsOnce();
    void enterInCommentPressesStart();
    void filesMenuStartsDisabled();
};

void StartupTest::settingsAtStart_data()
{
    QTest::addColumn<QStringList>("stored");  // key=value pairs; "-" for no file at all
    QTest::addColumn<QString>("revisionRoot");
    QTest::addColumn<QString>("sourceRoot");
    QTest::addColumn<bool>("excludeTicked");

    const QString defRev = frmMain::defaultRevisionRoot();
    const QString defSrc = frmMain::defaultSourceRoot();
    QTest::newRow("no settings file") << QStringList{"-"} << defRev << defSrc << false;
    QTest::newRow("stored values") << QStringList{"pathRevisionRoot=/srv/rev", "pathSourceRoot=/srv/src", "excludeFolder=0"}
                                   << "/srv/rev" << "/srv/src" << false;
    QTest::newRow("empty source root gives default") << QStringList{"pathSourceRoot="} << defRev << defSrc << false;
    QTest::newRow("empty revision root gives default") << QStringList{"pathRevisionRoot="} << defRev << defSrc << false;
    QTest::newRow("excludeFolder 1 ticks") << QStringList{"excludeFolder=1"} << defRev << defSrc << true;
    QTest::newRow("excludeFolder not an integer") << QStringList{"excludeFolder=ja"} << defRev << defSrc << false;
    QTest::newRow("excludeFolder other integer ticks") << QStringList{"excludeFolder=2"} << defRev << defSrc << true;
    QTest::newRow("excludeFolder empty") << QStringList{"excludeFolder="} << defRev << defSrc << false;
}

void StartupTest::settingsAtStart()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, revisionRoot);
    QFETCH(QString, sourceRoot);
    QFETCH(bool, excludeTicked);
    TempSettings settings;
    if (stored != QStringList{"-"}) {
        for (const QString &pair : stored)
            settings.write(pair.section('=', 0, 0), pair.section('=', 1));
    }
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(w.txtPathRevisionRoot->text(), revisionRoot);
    QCOMPARE(w.txtPathSourceRoot->text(), sourceRoot);
    QCOMPARE(w.chkExcludeFolder->isChecked(), excludeTicked);
    QCOMPARE(w.txtUser->text(), getWindowsUserName());
    QVERIFY(!w.txtUser->text().isEmpty());
}

void StartupTest::firstStartWritesAllKeys()
{
    TempSettings settings;
    QVERIFY(!QFile::exists(settings.file()));
    {
        frmMain w(QStringLiteral("/tmp/x/my_tool"));
        QVERIFY(!w.chkExcludeFolder->isChecked());
        w.endApplication(true);
        QVERIFY(w.applicationEnded());
    }
    QCOMPARE(settings.read("excludeFolder"), QStringLiteral("0"));
    QCOMPARE(settings.read("pathRevisionRoot"), frmMain::defaultRevisionRoot());
    QCOMPARE(settings.read("pathSourceRoot"), frmMain::defaultSourceRoot());

    // What the user changed on the options tab is what the next start shows.
    {
        frmMain w(QStringLiteral("/tmp/x/my_tool"));
        w.txtPathRevisionRoot->setText(QStringLiteral("/srv/Revisionen"));
        w.txtPathSourceRoot->setText(QString());
        w.chkExcludeFolder->setChecked(true);
        w.endApplication(true);
    }
    QCOMPARE(settings.read("pathSourceRoot"), QString());  // written as it is
    frmMain again(QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(again.txtPathRevisionRoot->text(), QStringLiteral("/srv/Revisionen"));
    QCOMPARE(again.txtPathSourceRoot->text(), frmMain::defaultSourceRoot());
    QVERIFY(again.chkExcludeFolder->isChecked());
}

void StartupTest::handWrittenValueWithComma()
{
    TempSettings settings;
    QFile file(settings.file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[settings]\npathRevisionRoot=/mnt/Server,Share/Rev\nexcludeFolder=1\n");
    file.close();
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(w.txtPathRevisionRoot->text(), QStringLiteral("/mnt/Server,Share/Rev"));
    QVERIFY(w.chkExcludeFolder->isChecked());
}

void StartupTest::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("underscore becomes blank") << "/tmp/x/my_tool" << "My tool - Ablagor";
    QTest::newRow("trailing separator") << "/tmp/x/my_tool/" << " - Ablagor";
    QTest::newRow("leading underscore") << "/tmp/_old_stuff" << " old stuff - Ablagor";
    QTest::newRow("umlaut") << "/tmp/über_mich" << "Über mich - Ablagor";
    QTest::newRow("blanks kept whole") << "/tmp/Mein Projekt 2" << "Mein Projekt 2 - Ablagor";
}

void StartupTest::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    TempSettings settings;
    frmMain w(path);
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(w.txtPathSource->text(), path);  // taken whole and unchanged
}

void StartupTest::noArgumentTakesDefaultPath()
{
    TempSettings settings;
    frmMain w{QString()};
    QCOMPARE(w.txtPathSource->text(), frmMain::defaultSourcePath());
    QCOMPARE(w.windowTitle(), frmMain::titleFor(frmMain::defaultSourcePath()));
}

void StartupTest::leavingPathBoxTrimsSeparator()
{
    TempSettings settings;
    frmMain w(QStringLiteral("/tmp/x/my_tool/"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.txtPathSource->text(), QStringLiteral("/tmp/x/my_tool/"));
    w.activateWindow();
    w.txtPathSource->setFocus();
    QTRY_VERIFY(w.txtPathSource->hasFocus());
    w.txtComment->setFocus();
    QTRY_COMPARE(w.txtPathSource->text(), QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(w.windowTitle(), QStringLiteral(" - Ablagor"));  // built from the form the command line gave
    w.endApplication(true);
}

void StartupTest::escapeClosesAndWritesSettings()
{
    TempSettings settings;
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    QSignalSpy activated(&w, &frmMain::activated);
    w.show();
    QTRY_COMPARE(activated.count(), 1);
    w.txtComment->setFocus();
    QTest::keyClick(w.txtComment, Qt::Key_Escape);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(w.applicationEnded());
    QVERIFY(settings.has("pathRevisionRoot"));
    QVERIFY(settings.has("excludeFolder"));
}

void StartupTest::closeBoxWritesSettingsOnce()
{
    TempSettings settings;
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.close();  // the window's close box
    QVERIFY(w.applicationEnded());
    QCOMPARE(settings.read("excludeFolder"), QStringLiteral("0"));
}

void StartupTest::enterInCommentPressesStart()
{
    TempSettings settings;
    MessageCatcher messages;
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.cmdStart->isEnabled());
    // Without a login name the run refuses and changes nothing.
    w.txtUser->setText(QString());
    const QString before = w.txtPathRevision->text();
    QSignalSpy clicked(w.cmdStart, &QPushButton::clicked);
    w.txtComment->setFocus();
    QTest::keyClick(w.txtComment, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup gestoppt"));
    QCOMPARE(messages.records[0].text,
             QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die Programm-Einstellungen."));
    QCOMPARE(messages.records[0].icon, MsgIcon::Critical);
    QCOMPARE(w.tabMain->currentIndex(), 0);
    QCOMPARE(w.txtPathRevision->text(), before);
    QVERIFY(!w.treeBuilt());

    // A revision root of blanks counts as filled.
    w.txtUser->setText(QStringLiteral("mmuster"));
    w.txtPathRevisionRoot->setText(QStringLiteral("   "));
    QVERIFY(w.isInputComplete());
    w.endApplication(true);
}

void StartupTest::filesMenuStartsDisabled()
{
    TempSettings settings;
    frmMain w(QStringLiteral("/tmp/x/my_tool"));
    QVERIFY(!w.mnuFiles->menuAction()->isEnabled());
    QVERIFY(!w.mnuFilesSelectAll->isEnabled());
    QVERIFY(!w.mnuVersionCompare->isVisible());
    QCOMPARE(w.tabMain->currentIndex(), 0);
    QCOMPARE(w.tabMain->count(), 4);
    QCOMPARE(w.tabMain->tabText(3), QStringLiteral("&Optionen"));
}

QTEST_MAIN(StartupTest)
#include "test_gui_startup.moc"
