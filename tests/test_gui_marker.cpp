// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the marker: the three states in the version list (shown
// for a person to look at when ABLAGOR_SCREENSHOTS names a folder), "Version
// vervollständigen" from the version popup, and the desktop notification at
// the end of a run that the user did not watch, read back from a stand-in
// for the notification service on a session bus of the test's own.
#include "app/MainWindow.h"
#include "dialogs/FolderDetailsDialog.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionRecord.h"
#include "run/RunMarker.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "ui/DesktopNotification.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

const QString kMarker = QString::fromUtf16(kIncompleteMarkerName);

// The project lies two levels below the source root, and its versions are expected under the same
// relative path, Kunde/web, below the revision root.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString sourceRoot, revisionRoot, project;
    Setup()
    {
        sourceRoot = root.createDir("Projekte");
        revisionRoot = root.createDir("Revisionen");
        project = root.createDir("Projekte/Kunde/web");
        root.createFile("Projekte/Kunde/web/index.html", "<html>");
        root.createFile("Projekte/Kunde/web/css/site.css", "body {}");
        root.createFile("Projekte/Kunde/web/img/logo.png", "png");
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
        settings.write("excludeFolder", "0");
    }
    // Only names the folder; it comes into being when a test puts a version in it or a run creates
    // one.
    QString repository() const { return revisionRoot + "/Kunde/web"; }
    // A version folder holding a marker with these facts.
    void markedVersion(const QString &name, const RunFacts &facts, qint64 refreshedAt = -1)
    {
        // The default of -1 is used for the markers of this very process; the others pass the time
        // at which their run is said to have last refreshed the marker.
        root.createFile("Revisionen/Kunde/web/" + name + "/" + kMarker, incompleteMarkerText(facts, nullptr),
                        refreshedAt);
    }
};

// Starts from the facts of this process and replaces user, host and process id, so a test can
// describe a live, a dead or a remote run without starting one.
RunFacts factsOf(const QString &user, const QString &host, qint64 pid, qint64 startedAt)
{
    RunFacts facts = currentRunFacts(user, startedAt);
    facts.host = host;
    facts.pid = pid;
    // The program start time taken over belongs to this process and would not match another id. It
    // is set to a minute before the run: a run from 10:02 gets a program started at 10:01.
    if (pid != currentProcessId())
        facts.programStartedAt = startedAt - 60;
    facts.choiceKnown = true;
    return facts;
}

void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
}

}  // namespace

// The private bus lasts for all tests, while the notification helper is started and stopped by
// each test that needs it. Tests that do not send notifications run even where the bus could not
// be started.
class TestGuiMarker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listShowsTheThreeStates();
    void completeFromTheVersionPopup();
    void notificationGoesToTheSessionBus();
    void runEndIsNotifiedOnlyWhenAway_data();
    void runEndIsNotifiedOnlyWhenAway();

private:
    bool startService();
    void stopService();
    QStringList notifications();

    QProcess m_bus;
    QProcess m_service;
    // Empty while the bus is usable. Otherwise it holds the reason with which the notification
    // tests skip themselves instead of failing.
    QString m_busProblem;
    // All that the helper has printed since it was last started, because reading from the process
    // removes the output from it.
    QString m_received;
};

void TestGuiMarker::initTestCase()
{
    // A session bus of the test's own: nothing reaches the desktop of whoever runs it.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_busProblem = QStringLiteral("needs dbus-daemon");
        return;
    }
    // With --nofork the daemon stays a child of this process, so cleanupTestCase() can end it;
    // --print-address makes it write its address to the output read below.
    m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000)) {
        m_busProblem = QStringLiteral("dbus-daemon does not start");
        return;
    }
    const QByteArray address = m_bus.readLine().trimmed();
    // Set in this process's environment, which the helper started later inherits, so sender and
    // receiver meet on the same bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void TestGuiMarker::cleanupTestCase()
{
    // The helper is a client of the bus, so it goes first and can end in an orderly way while the
    // bus still runs.
    stopService();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

// Returns true only after the helper has reported READY, so a notification is not sent before
// there is someone to receive it. Lines from an earlier test are dropped first.
bool TestGuiMarker::startService()
{
    m_received.clear();
    m_service.start(helperProgram(QStringLiteral("helper_notifications")), QStringList());
    if (!m_service.waitForStarted() || !m_service.waitForReadyRead(10000))
        return false;
    return m_service.readLine().trimmed() == "READY";
}

void TestGuiMarker::stopService()
{
    if (m_service.state() == QProcess::NotRunning)
        return;
    // The end of its input is the helper's signal to finish; it is killed only if it has not done
    // so after five seconds. Calling this again without a running helper does nothing.
    m_service.closeWriteChannel();
    if (!m_service.waitForFinished(5000))
        m_service.kill();
    m_service.waitForFinished(5000);
}

// Returns all notification lines since startService(), not just the new ones, so it can be polled
// repeatedly by QTRY_COMPARE.
QStringList TestGuiMarker::notifications()
{
    m_received += QString::fromUtf8(m_service.readAllStandardOutput());
    QStringList lines = m_received.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.filter(QRegularExpression(QStringLiteral("^NOTIFY\t")));
}

// A live run here, a dead one, a live one on another computer, and a whole
// version, as the list shows them.
void TestGuiMarker::listShowsTheThreeStates()
{
    Setup s;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 at1002 = QDateTime(QDate::currentDate(), QTime(10, 2)).toSecsSinceEpoch();
    QDir().mkpath(s.repository() + "/001_anna_erster_stand");
    s.markedVersion("002_bert_nacht", factsOf("bert", hostName(), endedProcessId(), now - 7200), now - 7000);
    s.markedVersion("003_mmuster_neue_startseite", factsOf("mmuster", "pc-12", 4711, at1002), now - 10);
    s.markedVersion("004_carla", factsOf("carla", hostName(), currentProcessId(), now - 60));
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(2);
    const VersionList &list = w.versionList();
    QCOMPARE(list.count(), 4);
    QCOMPARE(list.item(0).subItems[1],
             QStringLiteral(" (wird angelegt: Carla auf %1, seit %2)")
                 .arg(hostName(), QDateTime::fromSecsSinceEpoch(now - 60).toString(QStringLiteral("hh:mm"))));
    QCOMPARE(list.item(1).subItems[1],
             QStringLiteral("Neue startseite (wird angelegt: Mmuster auf pc-12, seit 10:02)"));
    QCOMPARE(list.item(2).subItems[1], QStringLiteral("Nacht (abgebrochen)"));
    QCOMPARE(list.item(3).subItems[1], QStringLiteral("Erster stand"));
    // Wide enough to read the whole comment in the picture.
    auto *view = child<QTreeView>(w, "lstVersions");
    view->resizeColumnToContents(2);
    screenshot(w, QStringLiteral("version-list-states"));
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    screenshot(w, QStringLiteral("version-list-states-scrolled"));

    // The properties of the version being made elsewhere name who, where and since when.
    FolderDetailsDialog details(realFileSystem(), list.item(1).tag, &w);
    details.show();
    auto *note = child<QLabel>(details, "lblIncomplete");
    QVERIFY(note);
    for (const QString &part : {QStringLiteral("Diese Version wird gerade angelegt."),
                                QStringLiteral("Angelegt von: mmuster"), QStringLiteral("Rechner: pc-12"),
                                QStringLiteral("Prozess-ID: 4711"), QStringLiteral("Auswahl: alle Dateien")})
        QVERIFY2(note->text().contains(part), qPrintable(note->text()));
    QTRY_VERIFY(details.countFinished());
    screenshot(details, QStringLiteral("version-properties-live"));
    details.close();
    w.endApplication(true);
}

// The popup's command asks before it completes a dead version, and tells
// what it did as a completion; a live one is refused with its reason.
void TestGuiMarker::completeFromTheVersionPopup()
{
    Setup s;
    MessageCatcher messages;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    s.root.createFile("Revisionen/Kunde/web/001_mmuster/index.html", "<html>");
    const qint64 began = runStartAfterTheProject();
    s.markedVersion("001_mmuster", factsOf("mmuster", hostName(), endedProcessId(), began), began);
    s.markedVersion("002_mmuster", factsOf("mmuster", hostName(), currentProcessId(), now - 10));
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    auto *complete = child<QAction>(w, "mnuVersionComplete");
    QVERIFY(complete);
    QCOMPARE(complete->text(), QStringLiteral("Versio&n vervollständigen"));

    w.versionList().setSelected(0);  // 002, live
    complete->trigger();
    QVERIFY2(messages.any(QStringLiteral("wird gerade angelegt")), qPrintable(messages.last()));
    QVERIFY(messages.questions.isEmpty());  // refused: nothing to ask
    QVERIFY(!QFileInfo::exists(s.repository() + "/002_mmuster/index.html"));

    // 001, its run is over: asked first; "Nein" leaves it as it is.
    w.versionList().setSelected(1);
    const qsizetype toldBefore = messages.records.size();
    messages.answer = false;
    complete->trigger();
    QCOMPARE(messages.questions.size(), 1);
    const QString question = messages.questions.last().text;
    QVERIFY2(question.startsWith(QStringLiteral("Version 001 jetzt vervollständigen?")), qPrintable(question));
    QVERIFY2(question.contains(formatDateTime(began)), qPrintable(question));
    QCOMPARE(messages.records.size(), toldBefore);
    QVERIFY(!QFileInfo::exists(s.repository() + "/001_mmuster/css/site.css"));

    // "Ja", with a file made since the run began: the rest goes in, that one
    // stays out, and the box tells a completion, not a run.
    s.root.createFile("Projekte/Kunde/web/neu.txt", "neu");
    messages.answer = true;
    complete->trigger();
    QCOMPARE(messages.questions.size(), 2);
    QString told = messages.last();
    QVERIFY2(told.startsWith(QStringLiteral("Die Version 001 wurde vervollständigt")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("neu.txt: seit Beginn der Revisionierung geändert – nicht übernommen")),
             qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("angelegt")), qPrintable(told));
    QCOMPARE(TempTree::readAll(s.repository() + "/001_mmuster/css/site.css"), QByteArray("body {}"));
    QVERIFY(!QFileInfo::exists(s.repository() + "/001_mmuster/neu.txt"));
    QVERIFY(QFileInfo::exists(s.repository() + "/001_mmuster/" + kMarker));

    // Without it the project is as it was: whole now.
    QVERIFY(QFile::remove(s.project + "/neu.txt"));
    QTRY_COMPARE(w.versionList().count(), 2);
    w.versionList().setSelected(1);
    complete->trigger();
    told = messages.last();
    QVERIFY2(told.startsWith(QStringLiteral("Die Version 001 ist jetzt vollständig")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("angelegt")), qPrintable(told));
    QVERIFY(!QFileInfo::exists(s.repository() + "/001_mmuster/" + kMarker));
    // The dialog's end activates the window: the list shows it whole.
    QTRY_COMPARE(w.versionList().item(1).incomplete, false);
    w.endApplication(true);
}

void TestGuiMarker::notificationGoesToTheSessionBus()
{
    if (!m_busProblem.isEmpty())
        QSKIP(qPrintable(m_busProblem));
    QVERIFY(startService());
    QVERIFY(sendDesktopNotification(QStringLiteral("Backup"), QStringLiteral("Backup wurde durchgeführt.\nweb")));
    // The helper prints one line per notification with tabs between the fields. A line break in
    // the text arrives as the two characters "\n", so the notification still fits on one line.
    QTRY_COMPARE(notifications(),
                 QStringList{QStringLiteral("NOTIFY\tAblagor\tBackup\tBackup wurde durchgeführt.\\nweb\t1")});
    // Without the service the call says so, and the window asks for attention instead.
    stopService();
    QVERIFY(!sendDesktopNotification(QStringLiteral("Backup"), QStringLiteral("x")));
}

void TestGuiMarker::runEndIsNotifiedOnlyWhenAway_data()
{
    QTest::addColumn<bool>("away");
    // 0 makes even the shortest run count as long, and 600000, ten minutes, makes each run here
    // count as short, so no row has to wait for a long run.
    QTest::addColumn<int>("notifyAfterMs");
    QTest::addColumn<bool>("notified");
    QTest::newRow("long run, window not active") << true << 0 << true;
    QTest::newRow("long run, window active") << false << 0 << false;
    QTest::newRow("short run, window not active") << true << 600000 << false;
}

// Performs a real run with the window active or not and reads back what reached the helper. Only a
// run that is long enough and ends while the window is not active may notify.
void TestGuiMarker::runEndIsNotifiedOnlyWhenAway()
{
    QFETCH(bool, away);
    QFETCH(int, notifyAfterMs);
    QFETCH(bool, notified);
    if (!m_busProblem.isEmpty())
        QSKIP(qPrintable(m_busProblem));
    QVERIFY(startService());
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    w.notifyAfterMs = notifyAfterMs;
    showAndActivate(w);
    // A second top-level window of the same program takes the activation away from the main
    // window.
    QWidget elsewhere;
    if (away) {
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        QTRY_VERIFY(!w.isActiveWindow());
    } else {
        QApplication::setActiveWindow(&w);
        QTRY_VERIFY(w.isActiveWindow());
    }
    w.runRevision();
    QVERIFY(waitUntilIdle(w));
    // The message box with the result comes in each case; the notification is an addition to it,
    // not a replacement.
    QTRY_VERIFY(messages.any(QStringLiteral("Backup wurde durchgeführt.")));
    if (notified) {
        QTRY_COMPARE(notifications().size(), 1);
        QVERIFY2(notifications().first().startsWith(QStringLiteral("NOTIFY\tAblagor\tBackup\tBackup wurde "
                                                                   "durchgeführt.\\nweb")),
                 qPrintable(notifications().first()));
    } else {
        // Something that must not happen cannot be waited for, so a late notification gets 200 ms
        // to arrive before the list is found empty.
        QTest::qWait(200);
        QCOMPARE(notifications(), QStringList());
    }
    stopService();
    w.endApplication(true);
}

QTEST_MAIN(TestGuiMarker)
#include "test_gui_marker.moc"
