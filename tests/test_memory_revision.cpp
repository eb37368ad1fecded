// SPDX-License-Identifier: GPL-3.0-or-later
// Whole revisions on a file system in memory: the tree build, the checks,
// the reservation, the copy with its marker and sync, the version list and
// the changed-date selection, all through the FileSystem interface alone.
// No real disk is touched: the paths below do not exist on the machine.
#include "foundation/FileTree.h"
#include "foundation/ProjectContext.h"
#include "repository/ReferenceCopies.h"
#include "repository/Repository.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "testsupport/memoryFs.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>

namespace {

const QString kTop = QStringLiteral("/ablagor-in-memory");
const QString kProject = kTop + QStringLiteral("/Projekte/Kunde/web");
const QString kRepository = kTop + QStringLiteral("/Revisionen/Kunde/web");
constexpr qint64 kOld = 978307200;  // 2001-01-01
constexpr qint64 kRun = 1'700'000'000;

ProjectContext contextFor(int next, const QString &comment = QString())
{
    ProjectContext c;
    c.pathSourceRoot = kTop + QStringLiteral("/Projekte");
    c.pathSource = kProject;
    c.pathRevisionRoot = kTop + QStringLiteral("/Revisionen");
    c.user = QStringLiteral("anna");
    c.nextVersion = QString::number(next);
    c.comment = comment;
    c.pathRevision = makeRevisionPath(c.nextVersion, c.user, c.comment);
    return c;
}

// The ticked files of a tree, by their paths.
QStringList tickedFiles(const FileTree &tree)
{
    QStringList ticked;
    const std::vector<char> included = includedFlags(tree);
    for (int i = 0; i < tree.count(); ++i) {
        if (included[size_t(i)] && !tree.isFolderNode(i))
            ticked << tree.fullPath(i);
    }
    return ticked;
}

}  // namespace

class TestMemoryRevision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void wholeRevisionThenChangedOnly();
    void failedCopyLeavesTheMarker();

private:
    std::unique_ptr<MemoryFs> m_fs;
};

void TestMemoryRevision::init()
{
    QVERIFY(!QFileInfo::exists(kTop));
    m_fs = std::make_unique<MemoryFs>();
    m_fs->setNow(kRun);
    m_fs->addFile(kProject + QStringLiteral("/index.html"), "<html>", kOld);
    m_fs->addFile(kProject + QStringLiteral("/docs/notiz.txt"), "Hallo", kOld);
    m_fs->addFile(kProject + QStringLiteral("/docs/Ärger.txt"), "Umlaut", kOld);
    m_fs->addLink(kProject + QStringLiteral("/docs/verweis.txt"), QStringLiteral("notiz.txt"));
    m_fs->addFile(kProject + QStringLiteral("/_build/out.o"), "obj", kOld);
    m_fs->addFolder(kTop + QStringLiteral("/Revisionen"));
}

void TestMemoryRevision::wholeRevisionThenChangedOnly()
{
    MemoryFs &fs = *m_fs;
    // The first version: everything but the left-out "_" folder.
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, kProject, true, {}).result, BuildResult::Done);
    QCOMPARE(tickedFiles(tree), (QStringList{"docs/Ärger.txt", "docs/notiz.txt", "docs/verweis.txt", "index.html"}));
    RevisionRun first(fs, contextFor(1));
    QVERIFY(!first.refusal());
    const qint64 reservedFrom = QDateTime::currentSecsSinceEpoch();
    const Result<VersionReservation> reserved = first.reserve();
    const qint64 reservedUntil = QDateTime::currentSecsSinceEpoch();
    QVERIFY_RESULT(reserved);
    QCOMPARE(reserved->path, kRepository + QStringLiteral("/001_anna"));
    const qsizetype before = fs.journal().size();
    int syncsTold = 0;
    const CopyReport report = first.copy(tree, [&](const CopyProgress &p) { syncsTold += p.syncing ? 1 : 0; });
    QVERIFY(report.complete());
    QCOMPARE(report.filesCopied, 4);
    QCOMPARE(report.foldersMade, 1);
    QCOMPARE(syncsTold, 1);

    // Marked before the first copy, written out after the last, unmarked last.
    const QString marker = reserved->path + QStringLiteral("/.ablagor-unvollstaendig");
    const QStringList run = fs.journal().mid(before);
    const qsizetype marked = run.indexOf(QStringLiteral("rename ") + marker + QStringLiteral(".neu > ") + marker);
    const qsizetype synced = run.indexOf(QStringLiteral("sync ") + reserved->path);
    const qsizetype unmarked = run.indexOf(QStringLiteral("remove ") + marker);
    QVERIFY2(marked >= 0 && synced > marked && unmarked > synced, qPrintable(run.join(QLatin1Char('\n'))));
    // The inventory goes into place after the last copy, and out with the data.
    const QString inventory = reserved->path + QStringLiteral("/.ablagor-inhalt");
    const qsizetype listed = run.indexOf(QRegularExpression(QStringLiteral("^rename .* > ") + QRegularExpression::escape(inventory) + QLatin1Char('$')));
    QVERIFY2(listed > marked && listed < synced, qPrintable(run.join(QLatin1Char('\n'))));
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (run[i].startsWith(QStringLiteral("copy ")))
            QVERIFY2(i > marked && i < listed, qPrintable(run[i]));
    }
    QCOMPARE(fs.contents(reserved->path), (QStringList{".ablagor-inhalt", "docs/", "docs/notiz.txt", "docs/verweis.txt",
                                                       "docs/Ärger.txt", "index.html"}));
    QCOMPARE(fs.content(reserved->path + QStringLiteral("/docs/verweis.txt")), QByteArray("Hallo"));
    QCOMPARE(fs.modifiedTime(reserved->path + QStringLiteral("/index.html")).value_or(0), kOld);
    // The version is dated when its number was taken.
    const qint64 dated = fs.modifiedTime(reserved->path).value_or(0);
    QVERIFY(dated >= reservedFrom && dated <= reservedUntil);

    // The list shows it, and the next number is 2.
    VersionList list;
    VersionListState state;
    QVERIFY_RESULT(fillVersionList(list, state, contextFor(2), false, fs));
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0).text, QStringLiteral("001"));
    QCOMPARE(list.item(0).subItems[0], QStringLiteral("Anna"));  // as the list shows a name
    QVERIFY(!list.item(0).incomplete);
    QCOMPARE(state.nextVersion, 2);

    // One file edited later: the changed-date selection ticks it alone.
    QVERIFY_RESULT(fs.setModifiedTime(kProject + QStringLiteral("/docs/notiz.txt"), kOld + 60));
    FileTree again;
    QCOMPARE(buildFileTree(again, fs, kProject, true, {}).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(again, fs, versionFoldersOf(list)), 2);  // the file, and the link to it
    QCOMPARE(tickedFiles(again), (QStringList{"docs/notiz.txt", "docs/verweis.txt"}));

    // A second, partial version of what changed; then nothing is new.
    ProjectContext partial = contextFor(2, applyPartialBackupMarker(QString(), true));
    RevisionRun second(fs, partial);
    QVERIFY(!second.refusal());
    const Result<VersionReservation> next = second.reserve();
    QVERIFY_RESULT(next);
    QCOMPARE(next->number, 2);
    QVERIFY(second.copy(again, {}).complete());
    QCOMPARE(fs.contents(next->path), (QStringList{".ablagor-inhalt", "docs/", "docs/notiz.txt", "docs/verweis.txt"}));
    // Its inventory says it is partial, and what the user left out.
    const InventoryRead facts = readInventoryHeader(fs, next->path);
    QCOMPARE(int(facts.state), int(InventoryState::Whole));
    QVERIFY(facts.header.partial);
    QCOMPARE(facts.header.leftOut, (QStringList{"docs/Ärger.txt", "index.html"}));
    VersionList both;
    QVERIFY_RESULT(fillVersionList(both, state, contextFor(3), false, fs));
    QCOMPARE(both.count(), 2);
    QCOMPARE(both.item(0).text, QStringLiteral("002"));
    QCOMPARE(state.nextVersion, 3);
    FileTree third;
    QCOMPARE(buildFileTree(third, fs, kProject, true, {}).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(third, fs, versionFoldersOf(both)), 0);
    QVERIFY(!QFileInfo::exists(kTop));
}

void TestMemoryRevision::failedCopyLeavesTheMarker()
{
    // A file removed after the tree was read is not saved: the version is
    // marked and listed as incomplete, the marker naming the file.
    MemoryFs &fs = *m_fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, kProject, true, {}).result, BuildResult::Done);
    QVERIFY_RESULT(fs.removeFile(kProject + QStringLiteral("/index.html")));
    RevisionRun run(fs, contextFor(1));
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY_RESULT(reserved);
    const CopyReport report = run.copy(tree, {});
    QVERIFY(!report.complete());
    QCOMPARE(report.failedPaths(), QStringList{"index.html"});
    QCOMPARE(report.failed.front().reason, QStringLiteral("Datei oder Ordner nicht vorhanden"));
    const QByteArray marker = fs.content(reserved->path + QStringLiteral("/.ablagor-unvollstaendig"));
    QVERIFY2(marker.contains("index.html — Datei oder Ordner nicht vorhanden"), marker.constData());
    QVERIFY(isIncompleteVersion(fs, reserved->path));
    // A version that is not whole gets no inventory, nor a piece of one.
    QVERIFY2(!fs.contents(reserved->path).join(QLatin1Char(' ')).contains(QStringLiteral("ablagor-inhalt")),
             qPrintable(fs.contents(reserved->path).join(QLatin1Char(' '))));
    VersionList list;
    VersionListState state;
    QVERIFY_RESULT(fillVersionList(list, state, contextFor(2), false, fs));
    QCOMPARE(list.count(), 1);
    QVERIFY(list.item(0).incomplete);
    QVERIFY(!QFileInfo::exists(kTop));
}

QTEST_GUILESS_MAIN(TestMemoryRevision)
#include "test_memory_revision.moc"
