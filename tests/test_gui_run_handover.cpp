// SPDX-License-Identifier: GPL-3.0-or-later
// What crosses between the window and its run's thread: the question about
// names the target cannot store comes on the window's thread before the run
// is handed over (nothing is made in the repository before the answer, and
// "Abbrechen" makes nothing); the run then posts its progress and its end,
// and while the window is too busy to take the progress, at most one batch
// waits for it.
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/treeSupport.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(activated.count() >= 1);
}

struct Project {
    TempTree root;
    TempSettings settings;
    QString revisionRoot, project;

    Project()
    {
        revisionRoot = root.createDir("Revisionen");
        project = root.createDir("Projekte/Kunde/my_tool");
        root.createFile("Projekte/Kunde/my_tool/ok.txt", "ok");
        settings.write("pathSourceRoot", root.path("Projekte"));
        settings.write("pathRevisionRoot", revisionRoot);
    }
    QString repository() const { return revisionRoot + "/Kunde/my_tool"; }
};

// Records what is changed below the revision root; copies and the target
// probe may be made slow.
class WatchingFs : public InjectingFs {
public:
    std::atomic<int> copies{0};
    int copyDelayMs = 0;
    int probeDelayMs = 0;

    explicit WatchingFs(const QString &revisionRoot)
    {
        fault = [this, revisionRoot](FsOp op, const QString &path) {
            if (op == FsOp::Probe) {
                QThread::msleep(static_cast<unsigned long>(probeDelayMs));
            } else if (op == FsOp::Copy) {
                QThread::msleep(static_cast<unsigned long>(copyDelayMs));
                ++copies;
            }
            const bool changes = op == FsOp::MakeFolder || op == FsOp::Write || op == FsOp::Rename
                                 || op == FsOp::Copy || op == FsOp::RemoveFolder || op == FsOp::Remove
                                 || op == FsOp::SetTime || op == FsOp::Attributes;
            if (changes && path.startsWith(revisionRoot)) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_changed << path;
            }
            return QString();
        };
    }
    QStringList changed() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_changed;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_changed;
};

}  // namespace

class RunHandoverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nameQuestionBeforeTheRun_data();
    void nameQuestionBeforeTheRun();
    void progressWaitsWhileTheWindowIsBusy();
};

void RunHandoverTest::nameQuestionBeforeTheRun_data()
{
    QTest::addColumn<bool>("factsKnown");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("facts known, Revisionieren ohne diese") << true << true;
    QTest::newRow("facts known, Abbrechen") << true << false;
    QTest::newRow("probe still running, Revisionieren ohne diese") << false << true;
    QTest::newRow("probe still running, Abbrechen") << false << false;
}

void RunHandoverTest::nameQuestionBeforeTheRun()
{
    QFETCH(bool, factsKnown);
    QFETCH(bool, goOn);
    Project p;
    const QString tooLong = QStringLiteral("a_name_longer_than_the_target_keeps.txt");
    p.root.createFile("Projekte/Kunde/my_tool/" + tooLong, "x");
    WatchingFs fs(p.revisionRoot);
    fs.nameLimit = 20;
    if (!factsKnown)
        fs.probeDelayMs = 300;  // the Optionen tab's probe still runs at the start
    MessageCatcher messages;
    messages.answer = goOn;
    MainWindow w(fs, p.project);
    w.copyRepaintMs = 1000000;  // no batch but the sync's
    showAndActivate(w);
    if (factsKnown)
        QTRY_VERIFY(!w.probing());
    else
        QVERIFY(w.probing());
    // Counted where they are posted: a delivery runs every call posted by then.
    std::atomic<int> mail{0};
    QObject::connect(&w.runJob(), &BackgroundJob::mailArrived, &w, [&] { ++mail; }, Qt::DirectConnection);
    int mailAtQuestion = -1;
    QStringList changedAtQuestion{"not asked"};
    messages.onQuestion = [&](const MessageRecord &) {
        mailAtQuestion = mail;
        changedAtQuestion = fs.changed();
    };
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));

    QCOMPARE(messages.questions.size(), 1);
    QVERIFY2(messages.questions[0].text.contains(tooLong), qPrintable(messages.questions[0].text));
    QCOMPARE(changedAtQuestion, QStringList());
    // Known facts: asked before anything went to the run's thread; else only the facts came back from there.
    QCOMPARE(mailAtQuestion, factsKnown ? 0 : 1);
    if (!goOn) {
        QCOMPARE(fs.changed(), QStringList());
        QVERIFY(!QFileInfo::exists(p.repository()));
        QCOMPARE(w.phase(), MainWindow::Phase::Built);
        QCOMPARE(mail.load(), factsKnown ? 0 : 1);
        w.endApplication(true);
        return;
    }
    QCOMPARE(w.phase(), MainWindow::Phase::Done);
    QVERIFY(QFileInfo::exists(p.repository() + "/001_" + child<QLineEdit>(w, "txtUser")->text() + "/ok.txt"));
    QCOMPARE(w.fileTree().node(nodeByPath(w.fileTree(), "ok.txt")).copyState, CopyState::Done);
    // After the question: the number, the sync's batch, the end.
    QCOMPARE(mail - mailAtQuestion, 3);
    w.endApplication(true);
}

void RunHandoverTest::progressWaitsWhileTheWindowIsBusy()
{
    Project p;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        p.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    WatchingFs fs(p.revisionRoot);
    fs.copyDelayMs = 5;
    MessageCatcher messages;
    MainWindow w(fs, p.project);
    w.copyRepaintMs = 1;
    showAndActivate(w);
    QTRY_VERIFY(!w.probing());
    // Counted where they are posted, on the run's thread, while this one sleeps
    // (one folder: its files are copied one after the other).
    std::atomic<bool> windowBusy{false};
    std::atomic<int> postedWhileBusy{0};
    QObject::connect(
        &w.runJob(), &BackgroundJob::mailArrived, &w,
        [&] {
            if (windowBusy.load())
                ++postedWhileBusy;
        },
        Qt::DirectConnection);
    int copiesBefore = -1;
    int copiesAfter = -1;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (fs.copies < 10)
            return;
        poll.stop();
        copiesBefore = fs.copies;
        windowBusy = true;
        QThread::msleep(300);
        windowBusy = false;
        copiesAfter = fs.copies;
    });
    poll.start();
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));

    QVERIFY2(copiesAfter - copiesBefore >= 20, "the run did not go on meanwhile");
    QVERIFY2(copiesAfter < kFiles, "the run ended meanwhile");
    // The batch on its way when the window fell busy holds back the next ones.
    QVERIFY2(postedWhileBusy.load() <= 1, qPrintable(QString::number(postedWhileBusy.load())));
    // Nothing is lost by it: every file is shown saved.
    const FileTree &tree = w.fileTree();
    for (int id = 0; id < tree.count(); ++id)
        QCOMPARE(tree.node(id).copyState, CopyState::Done);
    QVERIFY(messages.last().contains(QStringLiteral("Backup wurde durchgeführt.")));
    w.endApplication(true);
}

QTEST_MAIN(RunHandoverTest)
#include "test_gui_run_handover.moc"
