// SPDX-License-Identifier: GPL-3.0-or-later
// Work on a thread of its own that throws: the owner hears the reason after
// what the work posted before, and the windows that start such work say it
// instead of the program ending.
#include "app/MainWindow.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/FolderDetailsDialog.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "ui/BackgroundJob.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include <new>
#include <stdexcept>
#include <system_error>

namespace {

// Every listing of a folder below a folder throws, as an allocation that fails
// deep inside the core would.
class ThrowingListFs : public ForwardingFs {
public:
    explicit ThrowingListFs(const QString &below) : m_below(below) {}
    Result<FolderListing> listFolder(const QString &path) override
    {
        // The prefix is compared as plain text, so the folder given as below throws too, and so
        // does every path that begins with the same characters. Folders above it are still listed
        // by ForwardingFs.
        if (path.startsWith(m_below))
            throw std::bad_alloc();
        return ForwardingFs::listFolder(path);
    }
    Result<FolderNames> listFolderNames(const QString &path) override
    {
        if (path.startsWith(m_below))
            throw std::bad_alloc();
        return ForwardingFs::listFolderNames(path);
    }

private:
    QString m_below;
};

}  // namespace

class BackgroundJobTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureIsToldAfterWhatWasPosted_data();
    void failureIsToldAfterWhatWasPosted();
    void cancelledWorkTellsNothing();
    void dialogsSayWhatTheirWorkHitOn();
    void buildThatThrowsLeavesTheWindowUsable();
};

void BackgroundJobTest::failureIsToldAfterWhatWasPosted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("out of memory") << 0 << "Nicht genug Arbeitsspeicher.";
    QTest::newRow("system error") << 1 << "Kein Speicherplatz mehr frei.";
    // An empty reason means that the exact wording is left open; the test then only asks for some
    // text after "failed: ".
    QTest::newRow("something else") << 2 << "";
}

void BackgroundJobTest::failureIsToldAfterWhatWasPosted()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    BackgroundJob job;
    QStringList heard;
    QThread *ownerThread = QThread::currentThread();
    // Combined with && in the handler, so one call on another thread keeps it false for good.
    bool onOwnerThread = true;
    connect(&job, &BackgroundJob::failed, this, [&](const QString &why) {
        onOwnerThread = onOwnerThread && QThread::currentThread() == ownerThread;
        heard << QStringLiteral("failed: ") + why;
    });
    // The lambdas hold heard and kind by reference, so the work must have ended before this
    // function's locals go.
    job.start([&] {
        job.post([&] { heard << QStringLiteral("first"); });
        job.post([&] { heard << QStringLiteral("second"); });
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::system_error(ENOSPC, std::generic_category());
        // An int has no what() and is no std::exception, so only a handler that catches everything
        // can turn it into a message.
        throw 42;
    });
    // The macro keeps the event loop running while it waits, which queued calls to this thread
    // need. Two posts and one failure make 3.
    QTRY_COMPARE(heard.size(), 3);
    job.wait();
    QCOMPARE(heard.mid(0, 2), (QStringList{"first", "second"}));
    QVERIFY2(heard[2].startsWith(QStringLiteral("failed: ")), qPrintable(heard[2]));
    if (!reason.isEmpty())
        QCOMPARE(heard[2], QStringLiteral("failed: ") + reason);
    else
        QVERIFY(heard[2].size() > QStringLiteral("failed: ").size());  // some German text, never empty
    QVERIFY(onOwnerThread);
}

void BackgroundJobTest::cancelledWorkTellsNothing()
{
    BackgroundJob job;
    QSignalSpy failed(&job, &BackgroundJob::failed);
    std::atomic<bool> go{false};
    // The work spins until go is set, and go is set only after cancel(), so the exception always
    // comes from work that is already cancelled.
    job.start([&] {
        while (!go.load())
            QThread::msleep(1);
        throw std::runtime_error("zu spät");
    });
    job.cancel();
    go = true;
    job.wait();
    // A failure still queued for this thread would be delivered in these 50 ms. Without them a
    // count of 0 could just mean that no event had been handled yet.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 0);
}

// Each dialog that counts or compares on a thread shows the reason where its
// result would have been.
void BackgroundJobTest::dialogsSayWhatTheirWorkHitOn()
{
    TempTree root;
    const QString older = root.createDir("Revisionen/web/001_anna");
    const QString newer = root.createDir("Revisionen/web/002_anna");
    root.createFile("Revisionen/web/001_anna/a.txt", "alt");
    root.createFile("Revisionen/web/002_anna/a.txt", "neu");
    // Cuts the last two parts off the path: .../Revisionen/web/002_anna becomes .../Revisionen.
    // Listings of both versions and of web between them therefore throw.
    ThrowingListFs fs(newer.section(QLatin1Char('/'), 0, -3));
    {
        // Messages are caught in this block only. The comparison further down puts its reason into
        // lblCounts, so it is read from there.
        MessageCatcher messages;
        FolderDetailsDialog details(fs, newer);
        details.show();
        QTRY_VERIFY(
            messages.any(QStringLiteral("Der Inhalt konnte nicht gezählt werden: Nicht genug Arbeitsspeicher.")));
        QCOMPARE(child<QLabel>(details, "lblSize")->text(), QStringLiteral("unbekannt"));
    }
    {
        CompareVersionsDialog compare(fs, older, QStringLiteral("001_anna"), newer, QStringLiteral("002_anna"));
        compare.show();
        QTRY_COMPARE(child<QLabel>(compare, "lblCounts")->text(),
                     QStringLiteral("Der Vergleich ist fehlgeschlagen: Nicht genug Arbeitsspeicher."));
    }
}

void BackgroundJobTest::buildThatThrowsLeavesTheWindowUsable()
{
    TempTree root;
    TempSettings settings;
    settings.write("pathSourceRoot", root.createDir("Projekte"));
    settings.write("pathRevisionRoot", root.createDir("Revisionen"));
    const QString project = root.createDir("Projekte/web");
    root.createFile("Projekte/web/a.txt", "a");
    MessageCatcher messages;
    // Only the project's own folder and what lies below it throw. Projekte and Revisionen can
    // still be listed, so the failure belongs to reading the project and not to the two roots.
    ThrowingListFs fs(project);
    MainWindow w(fs, project);
    w.show();
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);  // the file tab builds the tree
    QTRY_VERIFY(messages.any(QStringLiteral("Nicht genug Arbeitsspeicher.")));
    // The last record is checked, so a message that came earlier does not disturb this comparison.
    QCOMPARE(messages.records.last().icon, MsgIcon::Critical);
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Projektordner nicht lesbar."));
    w.endApplication(true);
}

QTEST_MAIN(BackgroundJobTest)
#include "test_gui_background_job.moc"
