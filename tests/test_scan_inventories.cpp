// SPDX-License-Identifier: GPL-3.0-or-later
// The repository's scans on versions with inventories: the search (the
// command line's and the window's, through its index) and the deleted files
// answer exactly as the walk of the folders does, the whole versions read
// from their inventories with no folder of theirs listed, and the others
// walked: one without, one whose inventory is damaged at its end, one with
// another user's, one still marked, one whose inventory was swapped for
// another user's after the list was read. A whole version whose folders
// cannot be listed still answers from its inventory. The index keeps no
// inventory's paths, and no more than its budget of the walked versions.
#include "foundation/Checksum.h"
#include "foundation/NativePath.h"
#include "foundation/PosixFileSystem.h"
#include "repository/RepositoryScan.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/versionAccess.h"
#include "testsupport/versionsFixture.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kPatterns[] = {"PLAN", "*.txt", "?lt.*",  "*",        "skizze", "vorher",
                                 "link", "docs",  "inhalt", "unvollst", "fremd"};

bool setTimeNs(const QString &path, qint64 seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The program's own files in 005 that its inventory lists too (as an
// inventory of another program might): no reader takes them.
const QStringList kOwnIn005{"docs/.skizze.png.ablagor-tmp-Ab12cd", "docs/.neu.ablagor-state-Zz9yY8/skizze.png"};

// What makes an inventory's numbers matter, beside the five versions' files:
// a time with a fraction of a second (a listing gives the second it falls
// in), one before 1970, and a link (its own size and time); a file only the
// oldest version holds; and the program's own files.
bool addExtras(const FiveVersions &f)
{
    const QString sketch = f.version(QStringLiteral("005_anna_fertig/docs/skizze.png"));
    const QString before = f.version(QStringLiteral("003_anna/old/vorher.txt"));
    const QString link = f.version(QStringLiteral("005_anna_fertig/docs/plan-link.txt"));
    if (!writeFixtureFile(f.version(QStringLiteral("001_anna_erste/old/erste.txt")), "erste", FiveVersions::t0))
        return false;
    for (const QString &own : kOwnIn005) {
        if (!writeFixtureFile(f.version(QStringLiteral("005_anna_fertig/")) + own, "own", FiveVersions::t1))
            return false;
    }
    return writeFixtureFile(sketch, "png", FiveVersions::t1) && setTimeNs(sketch, FiveVersions::t1, 750'000'000)
           && writeFixtureFile(before, "1969", 0) && setTimeNs(before, -2, 500'000'000)
           && QFile::link(QStringLiteral("plan.txt"), link) && setTimeNs(link, FiveVersions::t1 + 5, 0);
}

std::vector<VersionFolder> versionsOf(FileSystem &fs, const ProjectContext &context)
{
    VersionList list;
    VersionListState state;
    (void)fillVersionList(list, state, context, false, fs);
    return versionFoldersOf(list);
}

// An inventory of the version as it lies on the disk, with files of the
// program's own it holds, and (lying) files more that it does not hold, one
// of them held by an older version only: what another user's or a damaged
// inventory might claim.
bool writeInventory(const QString &version, bool lying)
{
    PosixFileSystem fs;
    std::vector<InventoryItem> items;
    if (!inventorySupport::collectItems(fs, version, QString(), items))
        return false;
    QStringList extra;
    for (const QString &own : kOwnIn005) {
        if (QFile::exists(version + QLatin1Char('/') + own))
            extra << own;
    }
    if (lying)
        extra << QStringLiteral("docs/fremd.txt") << QStringLiteral("old/erste.txt");
    for (const QString &path : extra) {
        InventoryItem item;
        item.path = path;
        item.size = 3;
        item.mtimeNs = FiveVersions::t1 * 1'000'000'000;
        item.mode = 0644;
        item.checksum = Checksum::of("own");
        items.push_back(item);
    }
    InventoryWriter writer(fs, version);
    if (!writer.begin(
            inventorySupport::headerOf(lying ? QStringLiteral("mallory") : QStringLiteral("anna"), {}, false)))
        return false;
    for (const InventoryItem &item : items) {
        if (!writer.add(item))
            return false;
    }
    return writer.finish().ok();
}

QString inventoryOf(const QString &version)
{
    return version + QLatin1Char('/') + QString::fromUtf16(kInventoryName);
}

// A byte changed in an item's line: the header still reads, the digest at the end does not hold.
bool damage(const QString &version)
{
    QFile file(inventoryOf(version));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    if (!text.contains("\tdocs/plan.txt\n"))
        return false;
    text.replace("\tdocs/plan.txt\n", "\tdocs/plan.txT\n");
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool giveToNobody(const QString &path)
{
    return ::chown(toNativePath(path).constData(), 65534, 65534) == 0;
}

QString line(const std::vector<VersionFolder> &versions, const FoundCopy &c)
{
    return QStringLiteral("%1@%2 %3 %4").arg(c.path, versions[size_t(c.version)].numberText).arg(c.size).arg(c.mtime);
}

// Every answer of the scans, as lines: the deleted files as their dialog
// asks first; the command line's search and the window's (one index for all
// patterns, as the dialog keeps it); the deleted files from that index; each
// with its count of unreadable folders.
QStringList answers(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &project)
{
    QStringList lines;
    VersionIndex index(versions);
    VersionIndex fresh(versions);
    const auto collect = [&](const QString &what, const auto &scan) {
        std::vector<FoundCopy> found;
        SearchProgress last;
        const bool whole = scan([&](std::vector<FoundCopy> &&copies, const SearchProgress &progress) {
            std::move(copies.begin(), copies.end(), std::back_inserter(found));
            last = progress;
        });
        sortByPathAndVersion(found);
        for (const FoundCopy &c : found)
            lines << what + QStringLiteral(": ") + line(versions, c);
        lines << what
                     + QStringLiteral(": %1 of %2 read, %3 unreadable, %4")
                           .arg(last.versionsRead)
                           .arg(last.versionsTotal)
                           .arg(last.unreadableFolders)
                           .arg(whole ? QStringLiteral("whole") : QStringLiteral("stopped"));
    };
    collect(QStringLiteral("deleted first"),
            [&](const auto &found) { return findDeletedFiles(fs, fresh, project, {}, found); });
    for (const char *text : kPatterns) {
        const NamePattern pattern{QString::fromUtf8(text)};
        collect(QStringLiteral("find ") + QString::fromUtf8(text),
                [&](const auto &found) { return findInVersions(fs, versions, pattern, {}, found); });
        collect(QStringLiteral("search ") + QString::fromUtf8(text),
                [&](const auto &found) { return searchVersions(fs, index, pattern, {}, found); });
    }
    collect(QStringLiteral("deleted"),
            [&](const auto &found) { return findDeletedFiles(fs, index, project, {}, found); });
    return lines;
}

}  // namespace

class TestScanInventories : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersAsTheWalkGives_data();
    void answersAsTheWalkGives();
    void indexKeepsNoInventoryAndItsBudget();
};

void TestScanInventories::answersAsTheWalkGives_data()
{
    QTest::addColumn<QStringList>("whole");   // versions given their inventory as they are
    QTest::addColumn<QStringList>("lying");   // given one that names a file they do not hold
    QTest::addColumn<QString>("howLying");    // foreign, damaged, or swapped (for another's after the list)
    QTest::addColumn<bool>("lockWhole");      // the folders of the whole versions cannot be listed
    QTest::addColumn<QStringList>("listed");  // the versions whose folders a scan lists
    QTest::addColumn<QStringList>("opened");  // those whose inventory it opens
    const QStringList all{"001_anna_erste", "002_bert_teilbackup", "003_anna", "005_anna_fertig"};
    QTest::newRow("no inventories") << QStringList{} << QStringList{} << QString() << false
                                    << QStringList{"001", "002", "003", "004", "005"} << QStringList{};
    QTest::newRow("every whole version") << all << QStringList{} << QString() << false << QStringList{"004"}
                                         << QStringList{"001", "002", "003", "005"};
    QTest::newRow("folders that cannot be listed")
        << all << QStringList{} << QString() << true << QStringList{"004"} << QStringList{"001", "002", "003", "005"};
    // 004 still holds its marker: what its inventory says does not count yet.
    QTest::newRow("damaged, and one still marked")
        << QStringList{"005_anna_fertig", "004_carl_teilbackup"} << QStringList{"002_bert_teilbackup"} << "damaged"
        << false << QStringList{"001", "002", "003", "004"} << QStringList{"002", "005"};
    QTest::newRow("another user's") << QStringList{"005_anna_fertig", "002_bert_teilbackup"} << QStringList{"003_anna"}
                                    << "foreign" << false << QStringList{"001", "003", "004"}
                                    << QStringList{"002", "005"};
    QTest::newRow("swapped for another's after the list was read")
        << all << QStringList{"003_anna"} << "swapped" << false << QStringList{"003", "004"}
        << QStringList{"001", "002", "003", "005"};
}

void TestScanInventories::answersAsTheWalkGives()
{
    QFETCH(QStringList, whole);
    QFETCH(QStringList, lying);
    QFETCH(QString, howLying);
    QFETCH(bool, lockWhole);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, opened);
    if (!lying.isEmpty() && howLying != QLatin1String("damaged") && !runningAsRoot())
        QSKIP("needs root to give an inventory another owner");

    PosixFileSystem posix;
    TempTree plainTree, keptTree;
    FiveVersions plain, kept;
    QVERIFY(makeFiveVersions(plainTree.path(), &plain) && addExtras(plain));
    QVERIFY(makeFiveVersions(keptTree.path(), &kept) && addExtras(kept));
    for (const QString &name : whole + (howLying == QLatin1String("swapped") ? QStringList{} : lying)) {
        const QString version = kept.version(name);
        QVERIFY(writeInventory(version, lying.contains(name)));
        if (howLying == QLatin1String("damaged") && lying.contains(name))
            QVERIFY(damage(version));
        if (howLying == QLatin1String("foreign") && lying.contains(name))
            QVERIFY(giveToNobody(inventoryOf(version)));
    }
    const std::vector<VersionFolder> plainVersions = versionsOf(posix, plain.context);
    const std::vector<VersionFolder> keptVersions = versionsOf(posix, kept.context);
    if (howLying == QLatin1String("swapped")) {
        for (const QString &name : lying) {
            QVERIFY(QFile::remove(inventoryOf(kept.version(name))));
            QVERIFY(writeInventory(kept.version(name), true));
            QVERIFY(giveToNobody(inventoryOf(kept.version(name))));
        }
    }

    VersionAccess access(kept.repository);
    if (lockWhole)
        access.locked = whole;
    InjectingFs fs;
    fs.fault = access.hook();
    const QStringList expected = answers(posix, plainVersions, plain.project);
    const QStringList got = answers(fs, keptVersions, kept.project);
    QCOMPARE(got, expected);
    QCOMPARE(access.takeListed(), listed);
    QCOMPARE(access.takeOpened(), opened);

    // What the walk gives, and so the inventories too: the whole second of
    // a time, before 1970 as well, a link's own size and time, no file of
    // the program's own, none that an inventory only claims.
    for (const QString &wanted : {QStringLiteral("find skizze: docs/skizze.png@005 3 %1").arg(FiveVersions::t1),
                                  QStringLiteral("find vorher: old/vorher.txt@003 4 -2"),
                                  QStringLiteral("find link: docs/plan-link.txt@005 8 %1").arg(FiveVersions::t1 + 5),
                                  QStringLiteral("deleted: old/alt.txt@003 4 %1").arg(FiveVersions::t1),
                                  QStringLiteral("deleted: old/erste.txt@001 5 %1").arg(FiveVersions::t0),
                                  QStringLiteral("find *: 5 of 5 read, 0 unreadable, whole")})
        QVERIFY2(expected.contains(wanted), qPrintable(wanted));
    for (const QString &text : expected)
        QVERIFY2(!text.contains(QStringLiteral(".ablagor-")) && !text.contains(QStringLiteral("fremd.txt")),
                 qPrintable(text));
}

void TestScanInventories::indexKeepsNoInventoryAndItsBudget()
{
    PosixFileSystem posix;
    TempTree tree;
    FiveVersions five;
    QVERIFY(makeFiveVersions(tree.path(), &five));
    const auto search = [&](FileSystem &fs, VersionIndex &index, const char *pattern) {
        std::vector<FoundCopy> found;
        (void)searchVersions(fs, index, NamePattern(QString::fromUtf8(pattern)), {},
                             [&](std::vector<FoundCopy> &&copies, const SearchProgress &) {
                                 std::move(copies.begin(), copies.end(), std::back_inserter(found));
                             });
        sortByPathAndVersion(found);
        QStringList lines;
        for (const FoundCopy &c : found)
            lines << line(index.versions(), c);
        return lines;
    };
    const std::vector<VersionFolder> walked = versionsOf(posix, five.context);
    VersionIndex unbounded(walked);
    const QStringList everything = search(posix, unbounded, "*");
    QVERIFY(unbounded.unread().empty());

    // A budget for about two versions: the others are listed each time, and
    // answer as before.
    const qint64 budget = unbounded.bytes() / 2;
    VersionAccess access(five.repository);
    InjectingFs fs;
    fs.fault = access.hook();
    VersionIndex bounded(walked, budget);
    QCOMPARE(search(fs, bounded, "*"), everything);
    QVERIFY2(bounded.bytes() <= budget, qPrintable(QStringLiteral("%1 > %2").arg(bounded.bytes()).arg(budget)));
    const std::vector<int> unkept = bounded.unread();
    QVERIFY(!unkept.empty() && unkept.size() < 5);
    (void)access.takeListed();
    QCOMPARE(search(fs, bounded, "*"), everything);
    QStringList listedAgain;
    for (const int v : unkept)
        listedAgain << walked[size_t(v)].numberText;
    listedAgain.sort();
    QCOMPARE(access.takeListed(), listedAgain);

    // A version read from its inventory is not kept: the next search reads
    // the inventory again, and lists nothing.
    QVERIFY(addFiveInventories(five));
    const std::vector<VersionFolder> withInventories = versionsOf(posix, five.context);
    VersionIndex index(withInventories);
    QCOMPARE(search(fs, index, "*"), everything);
    QCOMPARE(index.unread(), (std::vector<int>{0, 2, 3, 4}));  // all but 004
    QCOMPARE(index.pathCount(), 1);                            // 004's readme.txt
    (void)access.takeListed();
    (void)access.takeOpened();
    QCOMPARE(search(fs, index, "*"), everything);
    QCOMPARE(access.takeListed(), QStringList{});
    QCOMPARE(access.takeOpened(), (QStringList{"001", "002", "003", "005"}));
}

QTEST_GUILESS_MAIN(TestScanInventories)
#include "test_scan_inventories.moc"
