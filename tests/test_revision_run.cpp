// SPDX-License-Identifier: GPL-3.0-or-later
// A whole revision through the core run, and the box it ends with.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/treeSupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Takes a RevisionRun through its order of use on a temporary project: build the file tree, check
// refusal(), reserve() the version folder, copy() into it, then turn the report into a notice with
// summarize(). The first two tests check what reaches the disk, including the folder's date and
// the entries that must be left out. The last one fills reports by hand, so each wording can be
// checked without provoking the real fault. The old file time cannot be confused with the time of
// the test run, so finding it on a copy proves it was carried over.
constexpr qint64 kOld = 978307200;  // 2001-01-01

// Only puts paths together and creates nothing: the tests make src and rev themselves. The project
// lies two levels below the source root, and pathRevision is the name that reserve() is expected
// to give the first version.
ProjectContext contextFor(const TempTree &root)
{
    ProjectContext c;
    c.pathSourceRoot = root.path(QStringLiteral("src"));
    c.pathRevisionRoot = root.path(QStringLiteral("rev"));
    c.pathSource = root.path(QStringLiteral("src/kunde/web"));
    c.user = QStringLiteral("anna");
    c.pathRevision = QStringLiteral("001_anna");
    return c;
}

}  // namespace

class RevisionRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeRunMakesTheVersion();
    void specialEntriesAreShownButNeverCopied();
    void summary_data();
    void summary();
};

void RevisionRunTest::wholeRunMakesTheVersion()
{
    TempTree root;
    root.createFile(QStringLiteral("src/kunde/web/index.html"), "<p>", kOld);
    root.createFile(QStringLiteral("src/kunde/web/css/site.css"), "p{}", kOld);
    root.createDir(QStringLiteral("rev"));
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(
        buildFileTree(tree, fs, root.path(QStringLiteral("src/kunde/web")), false, [](int) { return true; }).result,
        BuildResult::Done);

    RevisionRun run(fs, contextFor(root));
    QVERIFY(!run.refusal());
    // Read before reserve(), in whole seconds like the file times it is compared with.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY_RESULT(reserved);
    QCOMPARE(reserved->name, QStringLiteral("001_anna"));
    // Puts more than a second between the reservation and the arrival of the files.
    QThread::msleep(1100);  // a copy that takes a while
    const CopyReport report = run.copy(tree, nullptr);
    QVERIFY(report.complete());
    QCOMPARE(TempTree::readAll(reserved->path + QStringLiteral("/css/site.css")), QByteArray("p{}"));
    // Copied files keep the time of their source, while the version folder has a date of its own,
    // checked below.
    QCOMPARE(TempTree::mtimeOf(reserved->path + QStringLiteral("/index.html")), kOld);
    // The version is dated when it began, not when its last file arrived.
    const qint64 dated = TempTree::mtimeOf(reserved->path);
    // The extra second allows for the clock moving on between reading "before" and the
    // reservation. Adding entries to a folder changes its time, so the date has to be set after
    // the last of them.
    QVERIFY2(dated >= before && dated <= before + 1, qPrintable(QString::number(dated - before)));
}

void RevisionRunTest::specialEntriesAreShownButNeverCopied()
{
    TempTree root;
    root.createFile(QStringLiteral("src/kunde/web/index.html"), "<p>", kOld);
    root.createDir(QStringLiteral("src/kunde/web/run"));
    root.createDir(QStringLiteral("rev"));
    // Both entries are FIFOs, whatever their names say: one at the top of the project and one in a
    // subfolder, so the count and the skipping are tested at both depths. Reading from a FIFO
    // without a writer would block.
    for (const char *fifo : {"src/kunde/web/pipe", "src/kunde/web/run/socket-like"})
        QCOMPARE(::mkfifo(qPrintable(root.path(QString::fromLatin1(fifo))), 0600), 0);
    PosixFileSystem fs;
    FileTree tree;
    const BuildOutcome built =
        buildFileTree(tree, fs, root.path(QStringLiteral("src/kunde/web")), false, [](int) { return true; });
    QCOMPARE(built.specialEntries, 2);
    const int pipe = nodeByPath(tree, QStringLiteral("pipe"));
    // Has to come before the index is used, since a negative value means that the path is not in
    // the tree.
    QVERIFY(pipe >= 0);
    QVERIFY(tree.node(pipe).special && !tree.node(pipe).checked);
    // Never ticked, and no reason for a "Teilbackup" marker.
    setAllChecked(tree, true);
    QVERIFY(!tree.node(pipe).checked);
    // An unticked special entry must not count as a deselected one, or no project containing a
    // FIFO could ever be backed up as a whole.
    QVERIFY(isFullSelection(tree));

    RevisionRun run(fs, contextFor(root));
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    const CopyReport report = run.copy(tree, nullptr);
    QVERIFY(report.complete());
    // Entries left out are counted separately and do not make the report incomplete.
    QCOMPARE(report.specialsLeftOut, 2);
    QVERIFY(!QFileInfo::exists(reserved->path + QStringLiteral("/pipe")));
    QVERIFY(!QFileInfo::exists(reserved->path + QStringLiteral("/run/socket-like")));
    // The empty braces stand for a version list that was read without error, so only the report
    // shapes the notice.
    const Notice notice = RevisionRun::summarize(report, reserved->number, {});
    QCOMPARE(notice.severity, Severity::Information);
    QVERIFY2(notice.text.startsWith(QStringLiteral("Backup wurde durchgeführt.")), qPrintable(notice.text));
    QVERIFY2(notice.text.contains(QStringLiteral("2 besondere Einträge wurden ausgelassen")), qPrintable(notice.text));
}

// Severity travels as an int, so the enum need not be known to Qt's meta-type system. The parts
// are fragments that must all occur in the text, in any order.
void RevisionRunTest::summary_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("noBits");
    QTest::addColumn<bool>("listOk");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("complete") << 0 << false << false << true << int(Severity::Information) << "Backup"
                              << QStringList{"Backup wurde durchgeführt."};
    // A target without permission bits is explained to the user but stays at Information, unlike a
    // lost file time, which raises a warning.
    QTest::newRow("no permission bits") << 0 << false << true << true << int(Severity::Information) << "Backup"
                                        << QStringList{"Backup wurde durchgeführt.",
                                                       "Das Ziel speichert keine Zugriffsrechte"};
    QTest::newRow("a time not kept") << 0 << true << false << true << int(Severity::Warning) << "Backup"
                                     << QStringList{"Backup wurde durchgeführt.",
                                                    "Hinweise:", "a/b.txt: Das Änderungsdatum"};
    // The copy itself succeeded here, so the title stays "Backup", and the text must name the
    // version as well as the error from reading the list.
    QTest::newRow("list unreadable") << 0 << false << false << false << int(Severity::Warning) << "Backup"
                                     << QStringList{"Die Version 007 wurde vollständig angelegt", "kaputt"};
    QTest::newRow("one failure with its reason")
        << 1 << false << false << true << int(Severity::Warning) << "Backup unvollständig"
        << QStringList{"1 Element konnte", "x/y.txt: Der Name kollidiert"};
    // Twelve failures with "2 weitere" at the end means that ten are listed by name.
    QTest::newRow("many failures") << 12 << false << false << true << int(Severity::Warning) << "Backup unvollständig"
                                   << QStringList{"12 Elemente konnten", "… und 2 weitere"};
}

void RevisionRunTest::summary()
{
    QFETCH(int, failed);
    QFETCH(bool, warning);
    QFETCH(bool, noBits);
    QFETCH(bool, listOk);
    QFETCH(int, severity);
    QFETCH(QString, title);
    QFETCH(QStringList, parts);
    CopyReport report;
    for (int i = 0; i < failed; ++i) {
        // Mirrors a capped report: details are kept for the first kReportedFailures only, while
        // failedCount goes on to the full number. The summary needs both to work out how many are
        // not listed.
        if (i < kReportedFailures)
            report.failed.push_back({QStringLiteral("x/y.txt"), QStringLiteral("Der Name kollidiert auf dem Ziel")});
        ++report.failedCount;
    }
    if (warning)
        report.warnings.push_back({QStringLiteral("a/b.txt"), QStringLiteral("Das Änderungsdatum konnte nicht "
                                                                             "gesetzt werden")});
    report.noPermissionBits = noBits;
    // Both branches are spelled out as Result<void> because the conditional operator needs a
    // common type.
    const Result<void> listed = listOk ? Result<void>() : Result<void>(failure(QStringLiteral("kaputt")));
    // Version number 7 has to appear padded as "007" in the row with the unreadable list.
    const Notice notice = RevisionRun::summarize(report, 7, listed);
    QCOMPARE(int(notice.severity), severity);
    QCOMPARE(notice.title, title);
    for (const QString &part : parts)
        QVERIFY2(notice.text.contains(part), qPrintable(notice.text));
    // With nothing to report, the text must be this sentence alone; the check for parts would let
    // extra remarks pass.
    if (failed == 0 && listOk && !warning && !noBits)
        QCOMPARE(notice.text, QStringLiteral("Backup wurde durchgeführt."));
}

QTEST_GUILESS_MAIN(RevisionRunTest)
#include "test_revision_run.moc"
