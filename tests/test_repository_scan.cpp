// SPDX-License-Identifier: GPL-3.0-or-later
// The repository scan on five versions (two partial, one incomplete, a file
// the project has deleted, a copy unchanged over three versions): the
// history of a file and its runs of unchanged copies, the walk over whole
// versions, the search by name, the deleted files, and that nothing is
// written and no folder is listed twice.
#include "foundation/PosixFileSystem.h"
#include "repository/RepositoryScan.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/versionsFixture.h"

#include <QDirIterator>
#include <QMutex>
#include <QTest>

#include <unistd.h>

namespace {

std::vector<VersionFolder> versionsOf(FileSystem &fs, const ProjectContext &context)
{
    VersionList list;
    VersionListState state;
    (void)fillVersionList(list, state, context, false, fs);
    return versionFoldersOf(list);
}

QStringList numbersOf(const std::vector<VersionFolder> &versions, const std::vector<HistoryCopy> &copies)
{
    QStringList numbers;
    for (const HistoryCopy &c : copies)
        numbers << versions[size_t(c.version)].numberText;
    return numbers;
}

// "path@version" of each find, in path and version order.
QStringList foundText(const std::vector<VersionFolder> &versions, std::vector<FoundCopy> copies)
{
    sortByPathAndVersion(copies);
    QStringList out;
    for (const FoundCopy &c : copies)
        out << c.path + QLatin1Char('@') + versions[size_t(c.version)].numberText;
    return out;
}

// Every file below a folder with its size and time: what "nothing written" compares.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Takes in hidden entries and all levels below the folder, so that a new dot file or a file
    // deep in a version would show up as well.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toSecsSinceEpoch());
    }
    // QDirIterator promises no order; without sorting, two snapshots of the same tree could
    // differ.
    entries.sort();
    return entries;
}

}  // namespace

// Most tests that inject faults or count listings still read the version list through m_fs and
// pass the InjectingFs only to the scan. The faults and counts then belong to the scan alone.
class TestRepositoryScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void historyListsEveryCopyNewestFirst();
    void unchangedCopiesFormRuns_data();
    void unchangedCopiesFormRuns();
    void historyLeavesOutCopiesBelowALink();
    void historyCountsUnreadableVersions();
    void walkListsEachFolderOnceInOrder();
    void walkStopsWhenAsked();
    void namePatternMatches_data();
    void namePatternMatches();
    void searchFindsCopies_data();
    void searchFindsCopies();
    void secondSearchListsNothingAgain();
    void deletedFilesWithNewestVersion();
    void unreadableFolderIsCounted();
    void nothingIsWritten();

private:
    // Held by pointer so that init can replace the whole tree.
    std::unique_ptr<TempTree> m_tree;
    // Refers to paths inside m_tree, so both have to be renewed together.
    FiveVersions m_five;
    PosixFileSystem m_fs;
};

// Qt Test calls this before each test function and each data row. A test may therefore delete or
// replace files without affecting the next one. If a check fails here, the test function itself is
// not run.
void TestRepositoryScan::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    QVERIFY(makeFiveVersions(m_tree->path(), &m_five));
}

void TestRepositoryScan::historyListsEveryCopyNewestFirst()
{
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    QCOMPARE(versions.size(), size_t(5));
    QVERIFY(versions[1].incomplete());  // 004
    const FileHistory history = readFileHistory(m_fs, versions, QStringLiteral("docs/plan.txt"));
    QVERIFY(history.finished);
    QVERIFY(history.unreadable.empty());
    // 004 holds a plan.txt, but its marker says it was not saved.
    QCOMPARE(numbersOf(versions, history.copies), (QStringList{"005", "003", "002", "001"}));
    QCOMPARE(history.copies[0].size, 2);
    QCOMPARE(history.copies[0].mtime, FiveVersions::t1 + 2);
    QCOMPARE(history.copies[3].size, 1);
    QCOMPARE(history.copies[3].mtime, FiveVersions::t0);

    // A deleted file has a history too; a file no version holds has none.
    QCOMPARE(numbersOf(versions, readFileHistory(m_fs, versions, QStringLiteral("old/alt.txt")).copies),
             (QStringList{"003", "001"}));
    QVERIFY(readFileHistory(m_fs, versions, QStringLiteral("neu.txt")).copies.empty());
    // A folder is no copy of a file.
    QVERIFY(readFileHistory(m_fs, versions, QStringLiteral("docs")).copies.empty());
}

// sizes and times run in parallel, one pair for each copy, newest first.
void TestRepositoryScan::unchangedCopiesFormRuns_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QString>("runs");  // first-last of each run

    // The times 12, 11 and 10 lie within three seconds of the newest, and the sizes agree, so the
    // first three copies form one run. The last copy has another size and stands alone.
    QTest::newRow("fixture's plan.txt") << QList<qint64>{2, 2, 2, 1} << QList<qint64>{12, 11, 10, 0}
                                        << QStringLiteral("0-2 3-3");
    // Equal times are not enough; a different size always starts a new run.
    QTest::newRow("all differ") << QList<qint64>{1, 2, 3} << QList<qint64>{0, 0, 0} << QStringLiteral("0-0 1-1 2-2");
    // 100 - 96 = 4 seconds, one more than the tolerance.
    QTest::newRow("same size, time beyond tolerance")
        << QList<qint64>{5, 5} << QList<qint64>{100, 96} << QStringLiteral("0-0 1-1");
    // The tolerance of three seconds is inclusive: 100 - 97 = 3 still belongs to the run.
    QTest::newRow("three seconds is still the same")
        << QList<qint64>{5, 5} << QList<qint64>{100, 97} << QStringLiteral("0-1");
    // Each is measured against the run's newest, so small steps do not creep on.
    QTest::newRow("no creeping") << QList<qint64>{5, 5, 5, 5} << QList<qint64>{100, 98, 96, 94}
                                 << QStringLiteral("0-1 2-3");
    QTest::newRow("alone") << QList<qint64>{7} << QList<qint64>{1} << QStringLiteral("0-0");
    QTest::newRow("none") << QList<qint64>{} << QList<qint64>{} << QString();
}

void TestRepositoryScan::unchangedCopiesFormRuns()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<qint64>, times);
    QFETCH(QString, runs);
    std::vector<HistoryCopy> copies;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        copies.push_back({int(i), sizes[i], times[i], false});
    QStringList got;
    // first and last are positions in copies, both inclusive, so a single copy reads "0-0". In the
    // row "no creeping", 98 is 2 away from 100 and joins it, while 96 is 4 away and opens a new
    // run. 94 is then measured against 96, which gives "0-1 2-3".
    for (const UnchangedRun &run : unchangedRuns(copies))
        got << QStringLiteral("%1-%2").arg(run.first).arg(run.last);
    QCOMPARE(got.join(QLatin1Char(' ')), runs);
    // Does not depend on the row. The lower number is passed first here, whereas in a run the
    // first position is the newest copy.
    QCOMPARE(unchangedRunText(QStringLiteral("005"), QStringLiteral("009")), QStringLiteral("unverändert in 005–009"));
}

void TestRepositoryScan::historyLeavesOutCopiesBelowALink()
{
    // In 003, "docs" was saved as a link to a folder elsewhere: what lies
    // behind it is no copy of that version.
    const QString outside = m_tree->createDir(QStringLiteral("elsewhere"));
    m_tree->createFile(QStringLiteral("elsewhere/plan.txt"), "outside", FiveVersions::t1);
    const QString docs = m_five.version(QStringLiteral("003_anna/docs"));
    QVERIFY(QDir(docs).removeRecursively());
    QVERIFY(QFile::link(outside, docs));
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    QCOMPARE(numbersOf(versions, readFileHistory(m_fs, versions, QStringLiteral("docs/plan.txt")).copies),
             (QStringList{"005", "002", "001"}));
    // The link itself is what 003 holds under that name.
    QCOMPARE(numbersOf(versions, readFileHistory(m_fs, versions, QStringLiteral("docs")).copies), (QStringList{"003"}));
}

void TestRepositoryScan::historyCountsUnreadableVersions()
{
    InjectingFs fs;
    // The one look at 003's copy fails (an I/O error), as does its time.
    fs.fault = [](FsOp op, const QString &path) {
        return (op == FsOp::Kind || op == FsOp::Time) && path.contains(QStringLiteral("/003_anna/"))
                   ? QStringLiteral("E/A-Fehler")
                   : QString();
    };
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    const FileHistory history = readFileHistory(fs, versions, QStringLiteral("docs/plan.txt"));
    QCOMPARE(numbersOf(versions, history.copies), (QStringList{"005", "002", "001"}));
    QCOMPARE(history.unreadable.size(), size_t(1));
    QCOMPARE(versions[size_t(history.unreadable[0])].numberText, QStringLiteral("003"));
}

void TestRepositoryScan::walkListsEachFolderOnceInOrder()
{
    QMutex mutex;
    QStringList listed;
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::List) {
            QMutexLocker lock(&mutex);
            listed << path;
        }
        return QString();
    };
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    QStringList order;
    QStringList files;
    ScanControl control;
    control.inFlight = 3;
    const bool whole = walkVersions(fs, versions, {0, 1, 2, 3, 4}, {}, control, [&](ListedVersion &&v) {
        order << versions[size_t(v.version)].numberText;
        for (const ListedFile &f : v.files)
            files << versions[size_t(v.version)].numberText + QLatin1Char('/') + f.path;
        QCOMPARE(v.unreadableFolders, 0);
    });
    QVERIFY(whole);
    QCOMPARE(order, (QStringList{"005", "004", "003", "002", "001"}));
    files.sort();
    // The marker of 004 and the copy it names as not saved are left out.
    QCOMPARE(files, (QStringList{"001/docs/plan.txt", "001/old/alt.txt", "001/readme.txt", "002/docs/plan.txt",
                                 "003/docs/plan.txt", "003/old/alt.txt", "003/readme.txt", "004/readme.txt",
                                 "005/docs/plan.txt", "005/readme.txt"}));
    // Every folder of every version once: 5 tops, 5 docs, 2 old.
    QCOMPARE(listed.size(), 12);
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
}

void TestRepositoryScan::walkStopsWhenAsked()
{
    std::atomic<bool> stop{false};
    ScanControl control;
    control.stop = &stop;
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    int handed = 0;
    const bool whole = walkVersions(m_fs, versions, {0, 1, 2, 3, 4}, {}, control, [&](ListedVersion &&) {
        ++handed;
        stop = true;
    });
    QVERIFY(!whole);
    QCOMPARE(handed, 1);
}

void TestRepositoryScan::namePatternMatches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("substring") << "LAN"
                               << "plan.txt" << true;
    QTest::newRow("substring absent") << "plan2"
                                      << "plan.txt" << false;
    QTest::newRow("umlaut case") << "ÄRGER"
                                 << "Ärger.odt" << true;
    QTest::newRow("star suffix") << "*.TXT"
                                 << "plan.txt" << true;
    QTest::newRow("wildcard is whole name") << "*.tx"
                                            << "plan.txt" << false;
    QTest::newRow("question mark") << "pl?n.*"
                                   << "PLAN.txt" << true;
    QTest::newRow("question needs a char") << "plan?.txt"
                                           << "plan.txt" << false;
    QTest::newRow("stars around") << "*a*"
                                  << "plan.txt" << true;
    QTest::newRow("backtracking") << "*a*b*c"
                                  << "aXbXaYbYc" << true;
    QTest::newRow("backtracking fails") << "*a*b*c"
                                        << "aXbXaYbY" << false;
    QTest::newRow("only star") << "*"
                               << "x" << true;
    // With "*" or "?" the pattern is the whole name, case ignored.
    QTest::newRow("trailing star") << "plan*"
                                   << "plan.pdf" << true;
    QTest::newRow("trailing star, other case") << "plan*"
                                               << "Plan_2.dwg" << true;
    QTest::newRow("trailing star is no part match") << "plan*"
                                                    << "xplan.pdf" << false;
    QTest::newRow("trailing star matches nothing") << "plan*"
                                                   << "plan" << true;
    QTest::newRow("trailing stars") << "plan**"
                                    << "PLAN" << true;
    QTest::newRow("leading star") << "*plan"
                                  << "Bauplan" << true;
    QTest::newRow("leading star is no part match") << "*plan"
                                                   << "plan.pdf" << false;
    QTest::newRow("inner star") << "pl*.pdf"
                                << "Plan_2.pdf" << true;
    QTest::newRow("inner star matches nothing") << "plan*.pdf"
                                                << "plan.pdf" << true;
    QTest::newRow("inner star, other ending") << "pl*.pdf"
                                              << "plan.pdf.bak" << false;
    QTest::newRow("star alone, a hidden name") << "*"
                                               << ".plan" << true;
    QTest::newRow("trailing question mark") << "plan.pd?"
                                            << "plan.pdf" << true;
    QTest::newRow("trailing question mark needs a char") << "plan.pd?"
                                                         << "plan.pd" << false;
    // Without them, a part of the name.
    QTest::newRow("part match") << "plan"
                                << "Bauplan_2.PDF" << true;
    QTest::newRow("empty pattern") << ""
                                   << "x" << false;
}

void TestRepositoryScan::namePatternMatches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(NamePattern(pattern).matches(name), matches);
}

void TestRepositoryScan::searchFindsCopies_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("substring") << "PLAN"
                               << QStringList{"docs/plan.txt@005", "docs/plan.txt@003", "docs/plan.txt@002",
                                              "docs/plan.txt@001"};
    // The question mark covers the "a" of alt.txt; no other file name in the five versions has
    // "lt." from its second character on.
    QTest::newRow("wildcard") << "?lt.*" << QStringList{"old/alt.txt@003", "old/alt.txt@001"};
    // Ten finds: four of plan.txt, two of alt.txt and four of readme.txt. 004 contributes only its
    // readme.txt, because its plan.txt counts as not saved.
    QTest::newRow("wildcard over all") << "*.txt"
                                       << QStringList{"docs/plan.txt@005", "docs/plan.txt@003", "docs/plan.txt@002",
                                                      "docs/plan.txt@001", "old/alt.txt@003",   "old/alt.txt@001",
                                                      "readme.txt@005",    "readme.txt@004",    "readme.txt@003",
                                                      "readme.txt@001"};
    // Only the last part of a path is compared, otherwise each docs/plan.txt would be found.
    QTest::newRow("folder names are not searched") << "docs" << QStringList{};
    QTest::newRow("the marker is no project file") << "unvollst" << QStringList{};
}

void TestRepositoryScan::searchFindsCopies()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, found);
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    // With the index (the dialog) and without (the command line): the same answer.
    VersionIndex index(versions);
    std::vector<FoundCopy> viaIndex;
    SearchProgress last;
    QVERIFY(
        searchVersions(m_fs, index, NamePattern(pattern), {}, [&](std::vector<FoundCopy> &&c, const SearchProgress &p) {
            viaIndex.insert(viaIndex.end(), c.begin(), c.end());
            QCOMPARE(p.versionsRead, last.versionsRead + 1);
            last = p;
        }));
    QCOMPARE(last.versionsRead, 5);
    QCOMPARE(last.versionsTotal, 5);
    QCOMPARE(foundText(versions, viaIndex), found);

    std::vector<FoundCopy> direct;
    QVERIFY(findInVersions(
        m_fs, versions, NamePattern(pattern), {},
        [&](std::vector<FoundCopy> &&c, const SearchProgress &) { direct.insert(direct.end(), c.begin(), c.end()); }));
    QCOMPARE(foundText(versions, direct), found);
    // Sizes and times are the copies' own.
    for (const FoundCopy &c : direct) {
        const QFileInfo info(versions[size_t(c.version)].path + QLatin1Char('/') + c.path);
        QCOMPARE(c.size, info.size());
        QCOMPARE(c.mtime, info.lastModified().toSecsSinceEpoch());
    }
}

void TestRepositoryScan::secondSearchListsNothingAgain()
{
    int listings = 0;
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &) {
        if (op == FsOp::List)
            ++listings;
        return QString();
    };
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    VersionIndex index(versions);
    ScanControl one;
    one.inFlight = 1;  // listings counted without a lock
    const auto ignore = [](std::vector<FoundCopy> &&, const SearchProgress &) {};
    QVERIFY(searchVersions(fs, index, NamePattern(QStringLiteral("plan")), one, ignore));
    QCOMPARE(listings, 12);
    std::vector<FoundCopy> second;
    QVERIFY(searchVersions(
        fs, index, NamePattern(QStringLiteral("readme")), one,
        [&](std::vector<FoundCopy> &&c, const SearchProgress &) { second.insert(second.end(), c.begin(), c.end()); }));
    QCOMPARE(listings, 12);
    QCOMPARE(second.size(), size_t(4));
    // The deleted files of the same dialog's index need no listing either.
    QVERIFY(findDeletedFiles(fs, index, m_five.project, one, ignore));
    QCOMPARE(listings, 12);
}

void TestRepositoryScan::deletedFilesWithNewestVersion()
{
    // The project also lost its readme since: now two paths are gone.
    QVERIFY(QFile::remove(m_five.project + QStringLiteral("/readme.txt")));
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    VersionIndex index(versions);
    std::vector<FoundCopy> deleted;
    QStringList order;
    QVERIFY(findDeletedFiles(m_fs, index, m_five.project, {}, [&](std::vector<FoundCopy> &&c, const SearchProgress &) {
        for (const FoundCopy &f : c)
            order << f.path;
        deleted.insert(deleted.end(), c.begin(), c.end());
    }));
    // Each path once, with the newest version that holds it, the newest found first.
    QCOMPARE(order, (QStringList{"readme.txt", "old/alt.txt"}));
    QCOMPARE(foundText(versions, deleted), (QStringList{"old/alt.txt@003", "readme.txt@005"}));
    for (const FoundCopy &f : deleted) {
        if (f.path == QStringLiteral("old/alt.txt")) {
            QCOMPARE(f.size, 4);
            QCOMPARE(f.mtime, FiveVersions::t1);
        }
    }
}

void TestRepositoryScan::unreadableFolderIsCounted()
{
    InjectingFs fs;
    fs.lockedFolders << m_five.version(QStringLiteral("003_anna/old"));
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    std::vector<FoundCopy> found;
    SearchProgress last;
    QVERIFY(findInVersions(fs, versions, NamePattern(QStringLiteral("alt")), {},
                           [&](std::vector<FoundCopy> &&c, const SearchProgress &p) {
                               found.insert(found.end(), c.begin(), c.end());
                               last = p;
                           }));
    QCOMPARE(foundText(versions, found), (QStringList{"old/alt.txt@001"}));
    QCOMPARE(last.unreadableFolders, 1);
}

void TestRepositoryScan::nothingIsWritten()
{
    const QStringList before = snapshot(m_five.revisionRoot);
    const std::vector<VersionFolder> versions = versionsOf(m_fs, m_five.context);
    (void)readFileHistory(m_fs, versions, QStringLiteral("docs/plan.txt"));
    VersionIndex index(versions);
    const auto ignore = [](std::vector<FoundCopy> &&, const SearchProgress &) {};
    QVERIFY(searchVersions(m_fs, index, NamePattern(QStringLiteral("*")), {}, ignore));
    QVERIFY(findDeletedFiles(m_fs, index, m_five.project, {}, ignore));
    QCOMPARE(snapshot(m_five.revisionRoot), before);
}

QTEST_GUILESS_MAIN(TestRepositoryScan)
#include "test_repository_scan.moc"
