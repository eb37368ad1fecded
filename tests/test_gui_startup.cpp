// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, settings, title, the leave-validation and the keys of the main window.
#include "app/MainWindow.h"
#include "foundation/LoginName.h"
#include "foundation/Settings.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"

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
    void unreadableSettingsAreSaidOnceAndKept_data();
    void unreadableSettingsAreSaidOnceAndKept();
    void everySettingGoesThroughItsControl();
    void title_data();
    void title();
    void noArgumentTakesDefaultPath();
    void leavingPathBoxTrimsSeparator_data();
    void leavingPathBoxTrimsSeparator();
    void escapeClosesAndWritesSettings();
    void closeBoxWritesSettingsOnce();
    void enterInCommentPressesStart();
    void filesMenuStartsWithTheRepositoryCommandsOnly();
};

void StartupTest::settingsAtStart_data()
{
    QTest::addColumn<QStringList>("stored");  // key=value pairs; "-" for no file at all
    QTest::addColumn<QString>("revisionRoot");
    QTest::addColumn<QString>("sourceRoot");
    QTest::addColumn<bool>("excludeTicked");

    // The expected defaults come from Settings itself, so the rows hold for whichever user and
    // machine runs the test.
    const QString defRev = Settings::defaultRevisionRoot();
    const QString defSrc = Settings::defaultSourceRoot();
    QTest::newRow("no settings file") << QStringList{"-"} << defRev << defSrc << false;
    QTest::newRow("stored values") << QStringList{"pathRevisionRoot=/srv/rev", "pathSourceRoot=/srv/src",
                                                  "excludeFolder=0"}
                                   << "/srv/rev"
                                   << "/srv/src" << false;
    // A path key that is present but empty counts like a missing one. The row stores only this
    // key, so the other controls show their defaults too.
    QTest::newRow("empty source root gives default") << QStringList{"pathSourceRoot="} << defRev << defSrc << false;
    QTest::newRow("empty revision root gives default") << QStringList{"pathRevisionRoot="} << defRev << defSrc << false;
    QTest::newRow("excludeFolder 1 ticks") << QStringList{"excludeFolder=1"} << defRev << defSrc << true;
    // Text that is no integer leaves the box unticked, as a missing key does, and the start goes
    // on.
    QTest::newRow("excludeFolder not an integer") << QStringList{"excludeFolder=ja"} << defRev << defSrc << false;
    // 2 ticks just as 1 does, so the value is judged as a number and not compared with the text
    // "1".
    QTest::newRow("excludeFolder other integer ticks") << QStringList{"excludeFolder=2"} << defRev << defSrc << true;
    QTest::newRow("excludeFolder empty") << QStringList{"excludeFolder="} << defRev << defSrc << false;
}

void StartupTest::settingsAtStart()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, revisionRoot);
    QFETCH(QString, sourceRoot);
    QFETCH(bool, excludeTicked);
    // Has to exist before the window, which reads the stored values in its constructor.
    TempSettings settings;
    if (stored != QStringList{"-"}) {
        // The pair is split at the first "=" only. "pathSourceRoot=" gives the key pathSourceRoot
        // and an empty value, and a value with a further "=" would stay whole.
        for (const QString &pair : stored)
            settings.write(pair.section('=', 0, 0), pair.section('=', 1));
    }
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(child<QLineEdit>(w, "txtPathRevisionRoot")->text(), revisionRoot);
    QCOMPARE(child<QLineEdit>(w, "txtPathSourceRoot")->text(), sourceRoot);
    QCOMPARE(child<QCheckBox>(w, "chkExcludeFolder")->isChecked(), excludeTicked);
    QCOMPARE(child<QLineEdit>(w, "txtUser")->text(), loginName());
    // The comparison above would also hold if both names were empty, so this rules that case out.
    QVERIFY(!child<QLineEdit>(w, "txtUser")->text().isEmpty());
}

void StartupTest::firstStartWritesAllKeys()
{
    TempSettings settings;
    // The test means something only if no file exists before the window starts.
    QVERIFY(!QFile::exists(settings.file()));
    {
        // The window lives in a block of its own, so it is gone before the file is checked and
        // before the next window starts on the same settings.
        MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
        QVERIFY(!child<QCheckBox>(w, "chkExcludeFolder")->isChecked());
        w.endApplication(true);
        QVERIFY(w.applicationEnded());
    }
    // Untouched defaults are written out in full, and the unticked box becomes "0" instead of
    // being left out.
    QCOMPARE(settings.read("excludeFolder"), QStringLiteral("0"));
    QCOMPARE(settings.read("pathRevisionRoot"), Settings::defaultRevisionRoot());
    QCOMPARE(settings.read("pathSourceRoot"), Settings::defaultSourceRoot());

    // What the user changed on the options tab is what the next start shows.
    {
        MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
        child<QLineEdit>(w, "txtPathRevisionRoot")->setText(QStringLiteral("/srv/Revisionen"));
        // An emptied source root is stored empty, yet the next start shows the default again. The
        // two checks after this block hold both halves of that rule.
        child<QLineEdit>(w, "txtPathSourceRoot")->setText(QString());
        child<QCheckBox>(w, "chkExcludeFolder")->setChecked(true);
        w.endApplication(true);
    }
    QCOMPARE(settings.read("pathSourceRoot"), QString());  // written as it is
    // A third window on the same file: it can know the changes only from what the second one
    // wrote.
    MainWindow again(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(child<QLineEdit>(again, "txtPathRevisionRoot")->text(), QStringLiteral("/srv/Revisionen"));
    QCOMPARE(child<QLineEdit>(again, "txtPathSourceRoot")->text(), Settings::defaultSourceRoot());
    QVERIFY(child<QCheckBox>(again, "chkExcludeFolder")->isChecked());
}

void StartupTest::handWrittenValueWithComma()
{
    TempSettings settings;
    QFile file(settings.file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as raw text and not with settings.write, so the comma stands unquoted, as someone
    // editing the file would leave it. A reader that takes a comma as a list separator would break
    // the path here.
    file.write("[settings]\npathRevisionRoot=/mnt/Server,Share/Rev\nexcludeFolder=1\n");
    // QFile buffers its writes, so the file is closed before the window reads it.
    file.close();
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    QCOMPARE(child<QLineEdit>(w, "txtPathRevisionRoot")->text(), QStringLiteral("/mnt/Server,Share/Rev"));
    // The key after the comma line must still arrive, not only the path itself.
    QVERIFY(child<QCheckBox>(w, "chkExcludeFolder")->isChecked());
}

void StartupTest::unreadableSettingsAreSaidOnceAndKept_data()
{
    QTest::addColumn<bool>("readable");  // false: reading fails; true: it is read but garbled
    QTest::addColumn<QString>("reason");
    QTest::newRow("garbled") << true << "In Zeile 2 ist ein Anführungszeichen nicht geschlossen";
    QTest::newRow("unreadable") << false << "Zugriff verweigert";
}

// backup.ini is there but cannot be read: one box says so, the window goes
// on with the built-in defaults, and the close leaves the file as it was
// (writing the defaults would destroy the user's settings).
void StartupTest::unreadableSettingsAreSaidOnceAndKept()
{
    QFETCH(bool, readable);
    QFETCH(QString, reason);
    TempSettings settings;
    MessageCatcher messages;
    const QByteArray content = readable ? QByteArray("[settings]\npathRevisionRoot=\"/mnt/server/Rev\n")
                                        : QByteArray("[settings]\npathRevisionRoot=/mnt/server/Rev\n");
    QFile file(settings.file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        return !readable && op == FsOp::Read && path == settings.file() ? reason : QString();
    };
    {
        MainWindow w(fs, QStringLiteral("/tmp/x/my_tool"));
        QSignalSpy activated(&w, &MainWindow::activated);
        w.show();
        QTRY_VERIFY(activated.count() >= 1);
        QCOMPARE(child<QLineEdit>(w, "txtPathRevisionRoot")->text(), Settings::defaultRevisionRoot());
        w.activate();  // again, as after a dialog: no second box
        QCOMPARE(messages.records.size(), 1);
        QCOMPARE(messages.records[0].icon, MsgIcon::Warning);
        QVERIFY2(messages.last().startsWith(
                     QStringLiteral("Die Einstellungsdatei „%1“ kann nicht gelesen werden: ").arg(settings.file())),
                 qPrintable(messages.last()));
        QVERIFY2(messages.last().contains(reason), qPrintable(messages.last()));
        QVERIFY2(messages.last().contains(QStringLiteral("eingebauten Vorgaben")), qPrintable(messages.last()));
        child<QLineEdit>(w, "txtPathRevisionRoot")->setText(QStringLiteral("/srv/anders"));
        w.endApplication(true);
        QVERIFY(w.applicationEnded());
    }
    QCOMPARE(TempTree::readAll(settings.file()), content);
}

// Each row of the settings table reaches its control on the Optionen tab and
// comes back from it, and no input there is left out of the table.
void StartupTest::everySettingGoesThroughItsControl()
{
    TempSettings settings;
    // Gives the text stored for an entry: the first value with changed false, the second with
    // changed true. Paths carry their own key, such as /srv/pathSourceRoot and then
    // /neu/pathSourceRoot, so two controls wired to each other's key would show up.
    const auto stored = [](const SettingEntry &e, bool changed) {
        const QString key = QString::fromLatin1(e.key);
        if (e.type == SettingType::Path)
            return (changed ? QStringLiteral("/neu/") : QStringLiteral("/srv/")) + key;
        // The first value is the opposite of the default and the second is the default. With
        // defaultOn false, changed false gives "1" and changed true gives "0"; with defaultOn true
        // it is "0" and then "1".
        return (e.defaultOn == changed) ? QStringLiteral("1") : QStringLiteral("0");
    };
    for (const SettingEntry &e : kSettingsTable)  // none at its default
        settings.write(QString::fromLatin1(e.key), stored(e, false));
    {
        MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
        QWidget *page = child<QWidget>(w, "tabPage3");
        QList<QWidget *> controls;
        for (const SettingEntry &e : kSettingsTable) {
            // An entry without a control name has nothing to find on the page. The last loop skips
            // it by the same condition.
            if (e.control[0] == '\0')
                continue;
            // The search starts at the page and not at the window, so a control of that name on
            // another tab does not count.
            QWidget *control = page->findChild<QWidget *>(QString::fromLatin1(e.control));
            QVERIFY2(control, e.control);
            controls << control;
            if (e.type == SettingType::Path) {
                auto *edit = qobject_cast<QLineEdit *>(control);
                QVERIFY2(edit, e.control);
                QCOMPARE(edit->text(), stored(e, false));
                edit->setText(stored(e, true));
            } else {
                auto *box = qobject_cast<QCheckBox *>(control);
                QVERIFY2(box, e.control);
                // Matches stored(e, false), which is the opposite of the default. Setting the box
                // to the default below then matches stored(e, true).
                QCOMPARE(box->isChecked(), !e.defaultOn);
                box->setChecked(e.defaultOn);
            }
        }
        // The other direction: a line edit or checkable button on the page that no table entry
        // named fails the test under its object name. Plain push buttons are not checkable and
        // pass.
        for (QWidget *input : page->findChildren<QWidget *>()) {
            const auto *button = qobject_cast<QAbstractButton *>(input);
            if (qobject_cast<QLineEdit *>(input) || (button && button->isCheckable()))
                QVERIFY2(controls.contains(input), qPrintable(input->objectName()));
        }
        w.endApplication(true);
    }
    for (const SettingEntry &e : kSettingsTable) {
        if (e.control[0] != '\0')
            QCOMPARE(settings.read(QString::fromLatin1(e.key)), stored(e, true));
    }
}

void StartupTest::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The name after the last "/" is taken, underscores become blanks and the first letter is
    // raised: my_tool, my tool, My tool.
    QTest::newRow("underscore becomes blank") << "/tmp/x/my_tool"
                                              << "My tool - Ablagor";
    // Nothing follows the last "/", so the name part of the title is empty.
    QTest::newRow("trailing separator") << "/tmp/x/my_tool/"
                                        << " - Ablagor";
    // The first character is now a blank, so raising it changes nothing and "old" stays small.
    QTest::newRow("leading underscore") << "/tmp/_old_stuff"
                                        << " old stuff - Ablagor";
    QTest::newRow("umlaut") << "/tmp/über_mich"
                            << "Über mich - Ablagor";
    QTest::newRow("blanks kept whole") << "/tmp/Mein Projekt 2"
                                       << "Mein Projekt 2 - Ablagor";
    QTest::newRow("backslash is part of the name") << "/tmp/x/back\\"
                                                   << "Back\\ - Ablagor";
}

void StartupTest::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    TempSettings settings;
    MainWindow w(realFileSystem(), path);
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(child<QLineEdit>(w, "txtPathSource")->text(), path);  // taken whole and unchanged
}

void StartupTest::noArgumentTakesDefaultPath()
{
    TempSettings settings;
    // An empty path stands for a start without an argument.
    MainWindow w(realFileSystem(), QString());
    QCOMPARE(child<QLineEdit>(w, "txtPathSource")->text(), Settings::defaultSourcePath());
    QCOMPARE(w.windowTitle(), windowTitleFor(Settings::defaultSourcePath()));
}

void StartupTest::leavingPathBoxTrimsSeparator_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("left");   // the box after the focus left it
    QTest::addColumn<QString>("title");  // built from the form the command line gave
    // The box loses its slash, but the title is not built again. It keeps the empty name it got
    // from the path with the slash.
    QTest::newRow("trailing slash goes") << "/tmp/x/my_tool/"
                                         << "/tmp/x/my_tool"
                                         << " - Ablagor";
    // On Linux "\" is a character of the name: the folder "back\" is not "back".
    QTest::newRow("trailing backslash stays") << "/tmp/x/back\\"
                                              << "/tmp/x/back\\"
                                              << "Back\\ - Ablagor";
    QTest::newRow("only the slash after a backslash goes") << "/tmp/x/back\\/"
                                                           << "/tmp/x/back\\"
                                                           << " - Ablagor";
}

void StartupTest::leavingPathBoxTrimsSeparator()
{
    QFETCH(QString, path);
    QFETCH(QString, left);
    QFETCH(QString, title);
    TempSettings settings;
    MainWindow w(realFileSystem(), path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *box = child<QLineEdit>(w, "txtPathSource");
    // The path is still whole here, so the trimming comes from leaving the box and not from
    // loading it.
    QCOMPARE(box->text(), path);
    // A widget reports focus only in the active window. Without activation the wait below would
    // run out.
    w.activateWindow();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // Moving the focus to another control is the event under test; setting the text from code
    // would not cause it.
    child<QLineEdit>(w, "txtComment")->setFocus();
    QTRY_VERIFY(!box->hasFocus());
    QCOMPARE(box->text(), left);
    QCOMPARE(w.windowTitle(), title);
    w.endApplication(true);
}

void StartupTest::escapeClosesAndWritesSettings()
{
    TempSettings settings;
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    // Connected before show(), so the first activation cannot be missed.
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_COMPARE(activated.count(), 1);
    child<QLineEdit>(w, "txtComment")->setFocus();
    QTest::keyClick(child<QLineEdit>(w, "txtComment"), Qt::Key_Escape);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(w.applicationEnded());
    // The test never calls endApplication, so these keys can only come from closing by Escape.
    QVERIFY(settings.has("pathRevisionRoot"));
    QVERIFY(settings.has("excludeFolder"));
}

void StartupTest::closeBoxWritesSettingsOnce()
{
    TempSettings settings;
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.close();  // the window's close box
    QVERIFY(w.applicationEnded());
    QCOMPARE(settings.read("excludeFolder"), QStringLiteral("0"));
}

void StartupTest::enterInCommentPressesStart()
{
    TempSettings settings;
    // Catches the message of the refused run, which the checks below read from its records.
    MessageCatcher messages;
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A disabled button ignores clicks, so Enter is pressed only once the start button is ready.
    QTRY_VERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    // Without a login name the run refuses and changes nothing.
    child<QLineEdit>(w, "txtUser")->setText(QString());
    const QString before = child<QLineEdit>(w, "txtPathRevision")->text();
    // Shows that Enter goes through the button itself, with the same effect as a mouse click.
    QSignalSpy clicked(child<QPushButton>(w, "cmdStart"), &QPushButton::clicked);
    child<QLineEdit>(w, "txtComment")->setFocus();
    QTest::keyClick(child<QLineEdit>(w, "txtComment"), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup gestoppt"));
    QCOMPARE(messages.records[0].text,
             QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die Programm-Einstellungen."));
    QCOMPARE(messages.records[0].icon, MsgIcon::Critical);
    // The refused run leaves the first tab in front, the revision path as it was and the file tree
    // unbuilt.
    QCOMPARE(child<QTabWidget>(w, "tabMain")->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), before);
    QVERIFY(!w.treeBuilt());

    // A revision root of blanks counts as filled.
    child<QLineEdit>(w, "txtUser")->setText(QStringLiteral("mmuster"));
    child<QLineEdit>(w, "txtPathRevisionRoot")->setText(QStringLiteral("   "));
    // Asks the run for its refusal directly, without starting it. It must still refuse, but for a
    // reason other than missing entries. The optional is tested before its text is read.
    const std::optional<RunSummary> refused = RevisionRun(realFileSystem(), w.context()).refusal();
    QVERIFY(refused && !refused->text.contains(QStringLiteral("Angaben nicht vollständig")));
    w.endApplication(true);
}

void StartupTest::filesMenuStartsWithTheRepositoryCommandsOnly()
{
    TempSettings settings;
    MainWindow w(realFileSystem(), QStringLiteral("/tmp/x/my_tool"));
    // The search and the deleted files read the repository only; the rest waits for the tree.
    QVERIFY(child<QMenu>(w, "mnuFiles")->menuAction()->isEnabled());
    for (const char *action : {"mnuFilesSearch", "mnuFilesDeleted"})
        QVERIFY2(child<QAction>(w, action)->isEnabled(), action);
    for (const char *action : {"mnuFilesSelect", "mnuFilesSelectAll", "mnuFilesSelectChangedDate",
                               "mnuFilesCheckBySize", "mnuFilesExpandAll", "mnuFilesCollapseAll"})
        QVERIFY2(!child<QAction>(w, action)->isEnabled(), action);
    QVERIFY(child<QAction>(w, "mnuVersionCompare")->isVisible());
    QCOMPARE(child<QTabWidget>(w, "tabMain")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>(w, "tabMain")->count(), 4);
    QCOMPARE(child<QTabWidget>(w, "tabMain")->tabText(3), QStringLiteral("&Optionen"));
}

// Makes a main() that creates the application and runs the slots. The moc file is included below
// because the Q_OBJECT class stands in this .cpp and not in a header.
QTEST_MAIN(StartupTest)
#include "test_gui_startup.moc"
