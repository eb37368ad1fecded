// SPDX-License-Identifier: GPL-3.0-or-later
// The run marks its version incomplete until every item is saved and written out.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/ProcessInfo.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "run/RunMarker.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/memoryFs.h"
#include "testsupport/treeSupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

namespace {

const QString kMarker = QString::fromUtf16(kIncompleteMarkerName);

// Chosen copies fail; every copy sees whether the marker is there already.
// The closing sync and the writes may be watched or changed too.
class WatchingFs : public InjectingFs {
public:
    QSet<QString> failCopy;  // file names
    std::atomic<bool> markerMissingAtACopy{false};
    std::atomic<int> copies{0};
    QString version;
    // Asks the run to stop at the copy of this many-th file (with one worker,
    // the files after it are never started).
    int stopAfter = 0;
    RevisionRun *run = nullptr;
    // Called before the closing sync: a non-empty text fails it.
    std::function<QString(const QString &folder)> beforeSync;
    // Writes in place of the real write (which is inner().writeFile).
    std::function<Result<void>(const QString &path, const QByteArray &content)> writeInstead;
    WatchingFs()
    {
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::Sync)
                return beforeSync ? beforeSync(path) : QString();
            if (op != FsOp::Copy)
                return QString();
            // The file that asks still goes through; the next one is not started.
            if (++copies == stopAfter)
                run->requestStop();
            if (!version.isEmpty() && !QFileInfo::exists(version + QLatin1Char('/') + kMarker))
                markerMissingAtACopy = true;
            return failCopy.contains(path.section(QLatin1Char('/'), -1)) ? QStringLiteral("Eingabe-/Ausgabefehler")
                                                                         : QString();
        };
    }
    // The run writes its marker through the version folder it holds.
    Result<void> writeThrough(HeldFolder &folder, const QString &name, const QString &path,
                              const QByteArray &content) override
    {
        if (writeInstead)
            return writeInstead(path, content);
        return InjectingFs::writeThrough(folder, name, path, content);
    }
};

QStringList filesBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(root.size() + 1);
    entries.sort();
    return entries;
}

}  // namespace

class TestRunMarker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void outcomes_data();
    void outcomes();
    void projectEntriesWithOwnNamesAreNotCopied();
    void unmarkableVersionCopiesNothing();
    void listShowsIncompleteVersion();
    void changedDateTicksWhatTheVersionLacks();
    void fullDiskKeepsTheMarkerWhole_data();
    void fullDiskKeepsTheMarkerWhole();
    void throwingCallbackEndsTheRunMarked();
    void marksCountOnlyForTheFolderOwner_data();
    void marksCountOnlyForTheFolderOwner();

private:
    const ProjectContext &context() const { return m_context; }
    std::unique_ptr<TempTree> m_tree;
    ProjectContext m_context;
};

void TestRunMarker::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_context = makeSmallProject(*m_tree);
}

void TestRunMarker::outcomes_data()
{
    QTest::addColumn<QString>("failing");  // a file name whose copy fails
    QTest::addColumn<bool>("syncFails");
    QTest::addColumn<int>("stopAfterFiles");  // 0: no stop; -1: the stop comes during the sync
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("markerNames");  // what the marker must name
    QTest::addColumn<QString>("title");

    QTest::newRow("all saved") << "" << false << 0 << true << QStringList() << "Backup";
    QTest::newRow("a copy fails") << "c.txt" << false << 0 << false << QStringList{"B/c.txt — Eingabe-/Ausgabefehler"}
                                  << "Backup unvollständig";
    QTest::newRow("the sync fails") << "" << true << 0 << false << QStringList{"Fehler am Ende: ", "syncfs kaputt"}
                                    << "Backup unvollständig";
    // Stopped after B/c.txt: D's file, a.txt and z.txt are not reached; D
    // (made, but empty) stands for its contents.
    QTest::newRow("stopped") << "" << false << 2 << false
                             << QStringList{"Nicht erreicht, da abgebrochen (3):\nD\na.txt\nz.txt\n"}
                             << "Backup abgebrochen";
    // A stop answered when nothing was left to copy changes nothing: the version is whole.
    QTest::newRow("stopped at the last file") << "" << false << 5 << true << QStringList() << "Backup";
    QTest::newRow("stopped during the sync") << "" << false << -1 << true << QStringList() << "Backup";
}

void TestRunMarker::outcomes()
{
    QFETCH(QString, failing);
    QFETCH(bool, syncFails);
    QFETCH(int, stopAfterFiles);
    QFETCH(bool, complete);
    QFETCH(QStringList, markerNames);
    QFETCH(QString, title);

    WatchingFs fs;
    if (!failing.isEmpty())
        fs.failCopy.insert(failing);
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; }).result, BuildResult::Done);
    RevisionRun run(fs, context());
    run.workerCount = 1;  // files in tree order, so a stop is at a known place
    fs.run = &run;
    fs.stopAfter = stopAfterFiles;
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY_RESULT(reserved);
    fs.version = reserved->path;
    const QString marker = reserved->path + QLatin1Char('/') + kMarker;

    int syncs = 0;
    int copiesAtSync = -1;
    fs.beforeSync = [&](const QString &folder) {
        ++syncs;
        copiesAtSync = fs.copies;
        if (folder != reserved->path)
            return QStringLiteral("falscher Ordner");
        if (stopAfterFiles < 0)
            run.requestStop();
        return syncFails ? QStringLiteral("syncfs kaputt") : QString();
    };
    const CopyReport report = run.copy(tree, nullptr);

    QVERIFY(!fs.markerMissingAtACopy);
    QCOMPARE(syncs, 1);
    QCOMPARE(copiesAtSync, fs.copies);  // after the last copy
    QCOMPARE(report.complete(), complete);
    QCOMPARE(QFileInfo::exists(marker), !complete);
    QCOMPARE(isIncompleteVersion(fs, reserved->path), !complete);
    const RunSummary summary = RevisionRun::summarize(report, reserved->number, {});
    QCOMPARE(summary.title, title);
    if (complete) {
        QCOMPARE(summary.text, QStringLiteral("Backup wurde durchgeführt."));
        QCOMPARE(filesBelow(reserved->path),
                 (QStringList{QString::fromUtf16(kInventoryName), "B/b.txt", "B/c.txt", "D/d.txt", "a.txt", "z.txt"}));
        QCOMPARE(inventorySupport::inventoryDifferences(fs, reserved->path), QStringList());
        return;
    }
    QVERIFY2(!summary.text.contains(QStringLiteral("durchgeführt")), qPrintable(summary.text));
    QVERIFY2(summary.text.contains(QStringLiteral("001")), qPrintable(summary.text));
    const QString text = QString::fromUtf8(TempTree::readAll(marker));
    QVERIFY2(text.startsWith(QStringLiteral("Diese Version ist unvollständig.\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(".NAME.ablagor-")), qPrintable(text));
    for (const QString &name : markerNames)
        QVERIFY2(text.contains(name), qPrintable(name + " not in:\n" + text));
    if (stopAfterFiles == 2) {
        // The folders are made before the files: only the three files are missing.
        QCOMPARE(report.notReachedCount, 3);
        QCOMPARE(report.missingCount(), 3);
        QVERIFY2(summary.text.contains(QStringLiteral("3 Elemente fehlen")), qPrintable(summary.text));
        // What was copied is whole; nothing half-written stays.
        QCOMPARE(filesBelow(reserved->path), (QStringList{kMarker, "B/b.txt", "B/c.txt"}));
        QCOMPARE(TempTree::readAll(reserved->path + "/B/b.txt"), QByteArray("bbbb"));
    }
}

// A project that is a copy of an incomplete (or completed) version holds the
// version's own files at its top. They are not saved, and named; the run's
// marker is never taken for them, nor they for it, by a run or a completion.
// Project entries named as the version's own files: the marker, the note and
// the inventory at the top, a copy's temporary file and a state's hidden
// folder at any depth. None is saved, each is named, and the version is
// whole; the marker's name deeper down is a project file like any other.
void TestRunMarker::projectEntriesWithOwnNamesAreNotCopied()
{
    const QString note = QString::fromUtf16(kCompletionNoteName);
    const QString inventory = QString::fromUtf16(kInventoryName);
    const QStringList notCopied{kMarker, note, inventory, QStringLiteral("B/.c.txt.ablagor-tmp-Ab12cd"),
                                QStringLiteral("D/.x.ablagor-state-Q1w2e3")};
    m_tree->createFile(QStringLiteral("src/Web/") + kMarker, "alt");
    m_tree->createFile(QStringLiteral("src/Web/") + note, "vervollständigt am …");
    m_tree->createFile(QStringLiteral("src/Web/") + inventory, "Ablagor-Inhaltsverzeichnis\t1\n");
    m_tree->createFile(QStringLiteral("src/Web/B/.c.txt.ablagor-tmp-Ab12cd"), "halb");
    m_tree->createFile(QStringLiteral("src/Web/D/.x.ablagor-state-Q1w2e3/in.txt"), "im Zustand");
    m_tree->createFile(QStringLiteral("src/Web/B/") + kMarker, "tiefer: gewöhnliche Datei");
    PosixFileSystem fs;
    FileTree tree;
    buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; });
    RevisionRun run(fs, context());
    const Result<VersionReservation> reserved = run.reserve(&tree);
    QVERIFY(reserved.ok());
    int lastTotal = 0;
    const CopyReport report = run.copy(tree, [&](const CopyProgress &p) {
        if (!p.syncing)
            lastTotal = p.filesTotal;
    });
    QVERIFY(report.complete());
    QCOMPARE(lastTotal, 6);
    QVERIFY(!isIncompleteVersion(fs, reserved->path));
    QVERIFY(QFileInfo::exists(reserved->path + "/B/" + kMarker));
    const QString notSaved = QStringLiteral("nicht gesichert: Der Name ist Ablagors eigenen Dateien in der Version "
                                            "vorbehalten.");
    QCOMPARE(report.warningCount, int(notCopied.size()));
    const QString hints = RevisionRun::hintsText(report);
    // The version's own inventory is the run's, not the project's file of that name.
    QCOMPARE(inventorySupport::inventoryDifferences(fs, reserved->path), QStringList());
    for (const QString &name : notCopied) {
        QVERIFY2(!QFileInfo::exists(reserved->path + "/" + name) || name == kMarker || name == inventory,
                 qPrintable(name));
        QVERIFY2(hints.contains(QStringLiteral("\n  ") + name + QStringLiteral(": ") + notSaved), qPrintable(hints));
    }

    // The same project into a version a run left with its first marker only.
    const QString version = m_tree->createDir(QStringLiteral("rev/Web/002_mmuster"));
    RunFacts facts = currentRunFacts(QStringLiteral("mmuster"), runStartAfterTheProject());
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    m_tree->createFile(QStringLiteral("rev/Web/002_mmuster/") + kMarker, incompleteMarkerText(facts, nullptr));
    VersionCompletion completion(fs, context(), version);
    QVERIFY(!completion.refusal());
    const CompletionReport completed = completion.complete({});
    QVERIFY2(completed.copy.complete(), qPrintable(VersionCompletion::summarize(completed, "002").text));
    QCOMPARE(completed.copy.filesKept, 0);
    QCOMPARE(completed.copy.filesCopied, 6);
    QCOMPARE(completed.copy.warningCount, int(notCopied.size()));
    QVERIFY(completed.changedSinceRun.isEmpty());
    // (The completion's own note and inventory are there now.)
    for (const QString &name : notCopied.mid(3))
        QVERIFY2(!QFileInfo::exists(version + "/" + name), qPrintable(name));
    QCOMPARE(inventorySupport::inventoryDifferences(fs, version), QStringList());
    QVERIFY(!QFileInfo::exists(version + QLatin1Char('/') + kMarker));
    QVERIFY(!isIncompleteVersion(fs, version));
    QCOMPARE(TempTree::readAll(version + "/B/" + kMarker), QByteArray("tiefer: gewöhnliche Datei"));
}

void TestRunMarker::unmarkableVersionCopiesNothing()
{
    WatchingFs fs;
    FileTree tree;
    buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; });
    RevisionRun run(fs, context());
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    fs.writeInstead = [](const QString &, const QByteArray &) -> Result<void> {
        return failure(QStringLiteral("Keine Berechtigung"));
    };
    const CopyReport report = run.copy(tree, nullptr);
    QCOMPARE(fs.copies, 0);
    QVERIFY(!report.complete());
    QVERIFY(!QFileInfo::exists(reserved->path));  // our own empty folder is taken back
    const RunSummary summary = RevisionRun::summarize(report, reserved->number, {});
    QCOMPARE(summary.title, QStringLiteral("Backup gestoppt"));
    QVERIFY2(summary.text.contains(QStringLiteral("Keine Berechtigung")), qPrintable(summary.text));
}

void TestRunMarker::listShowsIncompleteVersion()
{
    m_tree->createDir(QStringLiteral("rev/Web/001_anna_erster_stand"));
    // A marker of an older program, not refreshed for an hour: its run is over.
    m_tree->createFile(QStringLiteral("rev/Web/002_bert_neu/") + kMarker, "x",
                       QDateTime::currentSecsSinceEpoch() - 3600);
    m_tree->createDir(QStringLiteral("rev/Web/003_carla"));
    m_tree->createDir(QStringLiteral("rev/Web/003_carla/") + kMarker);  // even a folder of that name marks it
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(list.count(), 3);
    const struct {
        const char *icon;
        const char *comment;
        bool incomplete;
    } expected[] = {{"versionIncomplete", " (abgebrochen)", true},
                    {"versionIncomplete", "Neu (abgebrochen)", true},
                    {"version", "Erster stand", false}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(list.item(i).iconKey, QString::fromUtf8(expected[i].icon));
        QCOMPARE(list.item(i).subItems[1], QString::fromUtf8(expected[i].comment));
        QCOMPARE(list.item(i).incomplete, expected[i].incomplete);
    }
    QCOMPARE(state.nextVersion, 4);  // an incomplete version keeps its number
}

void TestRunMarker::changedDateTicksWhatTheVersionLacks()
{
    WatchingFs fs;
    FileTree tree;
    buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; });
    RevisionRun run(fs, context());
    run.workerCount = 1;
    fs.run = &run;
    fs.stopAfter = 2;
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    const CopyReport report = run.copy(tree, nullptr);
    QVERIFY(report.stopped);
    QVERIFY(isIncompleteVersion(fs, reserved->path));

    // The incomplete version is the reference: what it lacks counts as new,
    // what it holds whole and unchanged is left out.
    FileTree next;
    buildFileTree(next, fs, context().pathSource, false, [](int) { return true; });
    QCOMPARE(selectChangedFiles(next, fs, context().pathSource, reserved->path), 3);
    QCOMPARE(checkedPaths(next), (QStringList{"D", "D/d.txt", "a.txt", "z.txt"}));
}

void TestRunMarker::fullDiskKeepsTheMarkerWhole_data()
{
    QTest::addColumn<bool>("realShortWrite");
    // The disk fills while the final marker is written: first a part goes, then nothing.
    QTest::newRow("short write, then ENOSPC") << false;
    // The same on the real write path: a file size limit cuts the write short.
    QTest::newRow("file size limit") << true;
}

void TestRunMarker::fullDiskKeepsTheMarkerWhole()
{
    QFETCH(bool, realShortWrite);
    WatchingFs fs;
    fs.failCopy.insert(QStringLiteral("c.txt"));  // so the end rewrites the marker
    FileTree tree;
    buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; });
    RevisionRun run(fs, context());
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    const QString marker = reserved->path + QLatin1Char('/') + kMarker;
    QByteArray first;
    int writes = 0;
    fs.writeInstead = [&](const QString &path, const QByteArray &content) -> Result<void> {
        if (++writes == 1) {
            first = content;
            return fs.inner().writeFile(path, content);
        }
        if (!realShortWrite) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return failure(f.errorString());
            f.write(content.left(content.size() / 2));
            return failure(QStringLiteral("kein Speicherplatz mehr frei"));
        }
        // Beyond the limit the write stops short and the next one fails (EFBIG).
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = rlim_t(content.size() / 2);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Result<void> written = fs.inner().writeFile(path, content);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        return written;
    };
    const CopyReport report = run.copy(tree, nullptr);
    QCOMPARE(writes, 2);
    QVERIFY(!report.complete());
    QVERIFY(first.startsWith("Diese Version ist unvollständig.\n"));
    // The marker of the start is still there, whole; no half-written one beside it.
    QCOMPARE(TempTree::readAll(marker), first);
    QCOMPARE(filesBelow(reserved->path), (QStringList{kMarker, "B/b.txt", "D/d.txt", "a.txt", "z.txt"}));
    QVERIFY(isIncompleteVersion(fs, reserved->path));
}

void TestRunMarker::throwingCallbackEndsTheRunMarked()
{
    for (int i = 0; i < 40; ++i)
        m_tree->createFile(QStringLiteral("src/Web/many/f%1.txt").arg(i), QByteArray(1000, 'x'));
    PosixFileSystem fs;
    FileTree tree;
    buildFileTree(tree, fs, context().pathSource, false, [](int) { return true; });
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const qsizetype threadsBefore = threads();
    RevisionRun run(fs, context());
    run.workerCount = 4;
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(reserved.ok());
    int calls = 0;
    const CopyReport report = run.copy(tree, [&](const CopyProgress &) {
        if (++calls == 6)
            throw std::runtime_error("Fortschrittsanzeige kaputt");
    });
    QCOMPARE(calls, 6);  // never called again
    QCOMPARE(report.runError, QStringLiteral("Unerwarteter Fehler: Fortschrittsanzeige kaputt"));
    QVERIFY(!report.complete());
    QCOMPARE(threads(), threadsBefore);  // every worker joined
    const QString text = QString::fromUtf8(TempTree::readAll(reserved->path + QLatin1Char('/') + kMarker));
    QVERIFY2(text.contains(QStringLiteral("Fehler: Unerwarteter Fehler: Fortschrittsanzeige kaputt")),
             qPrintable(text));
    const RunSummary summary = RevisionRun::summarize(report, reserved->number, {});
    QCOMPARE(summary.title, QStringLiteral("Backup unvollständig"));
    QVERIFY2(summary.text.startsWith(QStringLiteral(
                 "Bei der Revisionierung ist ein Fehler aufgetreten: Unerwarteter Fehler: Fortschrittsanzeige "
                 "kaputt")),
             qPrintable(summary.text));
    // What was copied is whole, and no temporary file stays.
    for (const QString &name : filesBelow(reserved->path)) {
        QVERIFY2(!name.contains(QStringLiteral(".ablagor-tmp")), qPrintable(name));
        if (name != kMarker)
            QCOMPARE(TempTree::readAll(reserved->path + QLatin1Char('/') + name),
                     TempTree::readAll(context().pathSource + QLatin1Char('/') + name));
    }
}

void TestRunMarker::marksCountOnlyForTheFolderOwner_data()
{
    QTest::addColumn<QString>(
        "where");                     // "beside": a pending mark; "inside": the marker; "folder": a folder of its name
    QTest::addColumn<uint>("owner");  // of the mark; the version folder is MemoryFs::kOwner's
    QTest::addColumn<bool>("ownDeadMarkToo");  // the owner's own pending mark of a killed run lies beside it
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("foreign");

    const QString live = QStringLiteral(" (wird angelegt: Mmuster auf %1, seit ").arg(hostName());
    constexpr uint kOther = 4242;
    QTest::newRow("the owner's pending mark") << "beside" << MemoryFs::kOwner << false << live << false;
    QTest::newRow("root's pending mark") << "beside" << 0u << false << live << false;
    QTest::newRow("another user's pending mark") << "beside" << kOther << false << "" << true;
    QTest::newRow("another user's marker inside") << "inside" << kOther << false << "" << true;
    QTest::newRow("another user's folder of the marker's name") << "folder" << kOther << false << "" << true;
    // A foreign mark of the same name must not hide the one that counts.
    QTest::newRow("another user's live mark beside the owner's dead one")
        << "beside" << kOther << true << " (abgebrochen)" << true;
}

// A mark that another user wrote beside (or into) someone's version names a
// live process, here this one: only the folder owner's or root's is believed.
void TestRunMarker::marksCountOnlyForTheFolderOwner()
{
    QFETCH(QString, where);
    QFETCH(uint, owner);
    QFETCH(bool, ownDeadMarkToo);
    QFETCH(QString, suffix);
    QFETCH(bool, foreign);

    const QString top = QStringLiteral("/ablagor-in-memory");
    ProjectContext c;
    c.pathSourceRoot = top + QStringLiteral("/src");
    c.pathSource = top + QStringLiteral("/src/Web");
    c.pathRevisionRoot = top + QStringLiteral("/rev");
    c.user = QStringLiteral("mmuster");
    const QString repository = top + QStringLiteral("/rev/Web");
    const QString version = repository + QStringLiteral("/001_mmuster");
    MemoryFs fs;
    fs.addFile(c.pathSource + QStringLiteral("/a.txt"), "a");
    fs.addFile(version + QStringLiteral("/a.txt"), "a");
    RunFacts alive = currentRunFacts(QStringLiteral("mmuster"), QDateTime::currentSecsSinceEpoch());
    alive.choiceKnown = true;
    const QByteArray liveText = incompleteMarkerText(alive, nullptr);
    QString mark;
    if (where == QLatin1String("beside"))
        mark = repository + QLatin1Char('/') + newPendingMarkName(QStringLiteral("001_mmuster"));
    else
        mark = version + QLatin1Char('/') + kMarker;
    if (where == QLatin1String("folder"))
        fs.addFolder(mark);
    else
        fs.addFile(mark, liveText);
    fs.setOwner(mark, owner);
    if (ownDeadMarkToo) {
        RunFacts dead = alive;
        dead.pid = endedProcessId();
        fs.addFile(repository + QLatin1Char('/') + newPendingMarkName(QStringLiteral("001_mmuster")),
                   incompleteMarkerText(dead, nullptr));
    }

    VersionList list;
    VersionListState state;
    QVERIFY_RESULT(refreshVersionList(list, state, c, false, fs));
    QCOMPARE(list.count(), 1);
    if (suffix.isEmpty())
        QCOMPARE(list.item(0).subItems[1], QString());
    else
        QVERIFY2(list.item(0).subItems[1].startsWith(suffix), qPrintable(list.item(0).subItems[1]));
    QCOMPARE(list.item(0).incomplete, !suffix.isEmpty());
    QCOMPARE(isIncompleteVersion(fs, version), !suffix.isEmpty());
    // The properties name the foreign mark by its owner.
    const QStringList shown = markerFactTexts(readVersionMarker(fs, version, findPendingMarks(fs, version)),
                                              QDateTime::currentSecsSinceEpoch());
    const QString named = QStringLiteral("Nicht beachtet: fremde Markierung von ") + ownerName(4242);
    QCOMPARE(shown.contains(named), foreign);
}

QTEST_GUILESS_MAIN(TestRunMarker)
#include "test_run_marker.moc"
