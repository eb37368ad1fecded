// Comparing a version with its predecessor: added, removed, changed by size,
// content or date, and unchanged files, on three version folders on disk.
#include "foundation/PosixFileSystem.h"
#include "foundation/VersionList.h"
#include "repository/VersionComparison.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QtTest>

namespace {

// Checks compareVersionFolders and previousVersionIndex against exact expected results. Qt Test
// calls init before each test function, which builds a new temporary tree with the folders 001_a,
// 002_a and 003_a. The comparison tests read these folders through a plain or a fault-injecting
// file system, while the predecessor test uses a list in memory. Expected texts, positions and
// counts all follow from the files init creates, so a change there must be carried into the tests.
constexpr qint64 kT0 = 1700000000;

QString describe(const VersionChange &c)
{
    return c.path + QLatin1Char(' ') + changeKindText(c);
}

// Keeps the order of c.changes, so comparing the result with a literal list also pins the order of
// the changes.
QStringList describeAll(const VersionComparison &c)
{
    QStringList out;
    for (const VersionChange &change : c.changes)
        out << describe(change);
    return out;
}

}  // namespace

class TestVersionComparison : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void threeVersions();
    void stopsWhenAsked();
    void unreadableFolderIsCounted();
    void previousVersionByNumber();

private:
    // Replaced by init each time, so no test sees the files of the one before.
    std::unique_ptr<TempTree> m_tree;
};

void TestVersionComparison::init()
{
    m_tree = std::make_unique<TempTree>();
    // A failure here returns from init, and Qt Test then does not run the test function, which
    // would have no usable tree.
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    TempTree &t = *m_tree;
    // 001
    t.createFile(QStringLiteral("001_a/same.txt"), "unchanged", kT0);
    t.createFile(QStringLiteral("001_a/content.txt"), "hello", kT0);
    t.createFile(QStringLiteral("001_a/date.txt"), "same bytes", kT0);
    t.createFile(QStringLiteral("001_a/near.txt"), "same bytes", kT0);
    t.createFile(QStringLiteral("001_a/size.txt"), "short", kT0);
    t.createFile(QStringLiteral("001_a/gone.txt"), "bye", kT0);
    // The folder old has no counterpart in 002_a; it must be reported through the file two levels
    // down.
    t.createFile(QStringLiteral("001_a/old/deep/x.txt"), "x", kT0);
    t.createFile(QStringLiteral("001_a/sub/keep.txt"), "keep", kT0);
    // 002: one of each kind of change
    t.createFile(QStringLiteral("002_a/same.txt"), "unchanged", kT0);
    t.createFile(QStringLiteral("002_a/content.txt"), "jello", kT0 + 2);  // same size, within 3 s
    // Size and bytes match 001_a, so only the 60 seconds can make this a change.
    t.createFile(QStringLiteral("002_a/date.txt"), "same bytes", kT0 + 60);
    t.createFile(QStringLiteral("002_a/near.txt"), "same bytes", kT0 + 3);  // 3 s is no change
    t.createFile(QStringLiteral("002_a/size.txt"), "much longer", kT0);
    t.createFile(QStringLiteral("002_a/new.txt"), "new", kT0);
    t.createFile(QStringLiteral("002_a/fresh/n.txt"), "n", kT0);
    t.createFile(QStringLiteral("002_a/sub/keep.txt"), "keep", kT0);
    t.createFile(QStringLiteral("002_a/sub/added.txt"), "a", kT0);
    // 003: the same as 002
    for (const char *f : {"same.txt", "content.txt", "date.txt", "near.txt", "size.txt", "new.txt", "fresh/n.txt",
                          "sub/keep.txt", "sub/added.txt"}) {
        const QString rel = QString::fromLatin1(f);
        // The time is copied along with the bytes: content.txt keeps kT0 + 2 and date.txt kT0 +
        // 60. A file of 002_a missing from the list above would count as removed.
        t.createFile(QStringLiteral("003_a/") + rel, TempTree::readAll(t.path(QStringLiteral("002_a/") + rel)),
                     TempTree::mtimeOf(t.path(QStringLiteral("002_a/") + rel)));
    }
}

void TestVersionComparison::threeVersions()
{
    PosixFileSystem fs;
    const VersionComparison first =
        compareVersionFolders(fs, m_tree->path(QStringLiteral("001_a")), m_tree->path(QStringLiteral("002_a")));
    QVERIFY(first.finished);
    // Files directly in the version folder come first, then those in subfolders, each group by
    // name.
    QCOMPARE(describeAll(first),
             (QStringList{"content.txt geändert (Inhalt)", "date.txt geändert (Datum)", "gone.txt entfernt",
                          "new.txt hinzugefügt", "size.txt geändert (Größe)", "fresh/n.txt hinzugefügt",
                          "old/deep/x.txt entfernt", "sub/added.txt hinzugefügt"}));
    QCOMPARE(first.added, 3);
    QCOMPARE(first.removed, 2);
    QCOMPARE(first.changed, 3);
    QCOMPARE(first.unchanged, 3);  // same.txt, near.txt, sub/keep.txt
    QCOMPARE(comparisonCountsText(first), QStringLiteral("3 hinzugefügt, 2 entfernt, 3 geändert, 3 unverändert"));

    // Sizes and times of both sides, where there is a side.
    const VersionChange &size = first.changes[4];
    // Index 4 is size.txt in the list checked above: "short" has 5 bytes, "much longer" 11.
    QCOMPARE(size.oldSize, qint64(5));
    QCOMPARE(size.newSize, qint64(11));
    const VersionChange &date = first.changes[1];
    QCOMPARE(date.oldTime, kT0);
    QCOMPARE(date.newTime, kT0 + 60);
    const VersionChange &gone = first.changes[2];
    // -1 stands for a side without the file, which keeps it distinct from an empty file of size 0.
    QCOMPARE(gone.newSize, qint64(-1));
    QCOMPARE(gone.oldSize, qint64(3));

    const VersionComparison second =
        compareVersionFolders(fs, m_tree->path(QStringLiteral("002_a")), m_tree->path(QStringLiteral("003_a")));
    QVERIFY(second.finished);
    QVERIFY(second.changes.empty());
    QCOMPARE(second.unchanged, 9);
}

void TestVersionComparison::stopsWhenAsked()
{
    PosixFileSystem fs;
    int calls = 0;
    // The callback answers true on the first call (1 < 2) and false on the second (2 < 2). A final
    // count of 2 shows that it is not asked again after saying no.
    const VersionComparison stopped = compareVersionFolders(
        fs, m_tree->path(QStringLiteral("001_a")), m_tree->path(QStringLiteral("002_a")), [&] { return ++calls < 2; });
    QVERIFY(!stopped.finished);
    QCOMPARE(calls, 2);
}

void TestVersionComparison::unreadableFolderIsCounted()
{
    // No listing for one folder, as a share that drops the connection would give.
    InjectingFs fs;
    fs.lockedFolders << m_tree->path(QStringLiteral("002_a/sub"));
    const VersionComparison c =
        compareVersionFolders(fs, m_tree->path(QStringLiteral("001_a")), m_tree->path(QStringLiteral("002_a")));
    // An unreadable folder is counted but does not end the comparison as a stop request does.
    QVERIFY(c.finished);
    QCOMPARE(c.unreadableFolders, 1);
    // What lies in the unreadable folder is neither added nor unchanged.
    QVERIFY(!describeAll(c).contains(QStringLiteral("sub/added.txt hinzugefügt")));
    // same.txt and near.txt remain; sub/keep.txt, the third in threeVersions, cannot be compared.
    QCOMPARE(c.unchanged, 2);
}

void TestVersionComparison::previousVersionByNumber()
{
    VersionList list;
    for (const char *number : {"010", "007", "003", "001"})
        list.add(VersionItem{QString::fromLatin1(number), {}, {}, {}});
    // The list runs from newest to oldest, so the predecessor of index 0 is index 1.
    QCOMPARE(previousVersionIndex(list, 0), std::optional<int>(1));  // 010 -> 007, numbers need not follow
    QCOMPARE(previousVersionIndex(list, 2), std::optional<int>(3));
    QCOMPARE(previousVersionIndex(list, 3), std::nullopt);  // the oldest
    // Index 9 lies beyond the four items and gives no predecessor instead of an invalid index.
    QCOMPARE(previousVersionIndex(list, 9), std::nullopt);
}

QTEST_GUILESS_MAIN(TestVersionComparison)
#include "test_version_comparison.moc"
