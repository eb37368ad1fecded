// SPDX-License-Identifier: GPL-3.0-or-later
// Counting the folders and files below a version folder.
#include "foundation/PosixFileSystem.h"
#include "repository/FolderCount.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QFile>
#include <QPair>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <memory>

#include <sys/stat.h>

namespace {

// Sets a stop flag while it lists the folder at the given call, as the
// window's thread does while a count runs on its own thread.
class StoppingFileSystem : public ForwardingFs {
public:
    std::atomic<bool> stop{false};
    int stopAtListing = 0;
    int listings = 0;
    Result<FolderListing> listFolder(const QString &path) override
    {
        if (++listings == stopAtListing)
            stop = true;
        return ForwardingFs::listFolder(path);
    }
};

}  // namespace

class TestCount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void counts_data();
    void counts();
    void linksAreFilesAndNotFollowed();
    void sizeIsOfTheRegularFilesOnly();
    void totalsGrowInnermostFirst();
    void stopsWhenAskedTo_data();
    void stopsWhenAskedTo();
    void stopFlagEndsBeforeTheNextListing_data();
    void stopFlagEndsBeforeTheNextListing();
    void unreadableFolderIsSkippedAndReported();

private:
    std::unique_ptr<TempTree> m_tree;
};

void TestCount::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
}

void TestCount::cleanup()
{
    m_tree.reset();
}

void TestCount::counts_data()
{
    QTest::addColumn<QStringList>("files");    // relative paths, parents made as needed
    QTest::addColumn<QStringList>("folders");  // extra (empty) folders
    QTest::addColumn<int>("folderCount");
    QTest::addColumn<int>("fileCount");

    QTest::newRow("no subfolders, three files") << QStringList{"a.txt", "b.txt", "c.txt"} << QStringList{} << 0 << 3;
    QTest::newRow("A with B, and C, a file in each")
        << QStringList{"top.txt", "A/a.txt", "A/B/b.txt", "C/c.txt"} << QStringList{} << 3 << 4;
    QTest::newRow("empty") << QStringList{} << QStringList{} << 0 << 0;
    QTest::newRow("only empty folders, deep") << QStringList{} << QStringList{"x", "x/y", "x/y/z", "w"} << 4 << 0;
    QTest::newRow("hidden entries count too")
        << QStringList{".hidden", ".git/config", "Ä ö/ß.txt"} << QStringList{} << 2 << 3;
}

void TestCount::counts()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, folderCount);
    QFETCH(int, fileCount);

    const QString root = m_tree->createDir(QStringLiteral("001_anna"));
    for (const QString &f : folders)
        m_tree->createDir(QStringLiteral("001_anna/") + f);
    for (const QString &f : files)
        m_tree->createFile(QStringLiteral("001_anna/") + f, "x");

    PosixFileSystem fs;
    int gotFolders = 99;
    int gotFiles = 99;
    // The counters start from zero whatever they held.
    QVERIFY(countFolderContents(fs, root, gotFolders, gotFiles, [] { return true; }));
    QCOMPARE(gotFolders, folderCount);
    QCOMPARE(gotFiles, fileCount);
}

void TestCount::linksAreFilesAndNotFollowed()
{
    const QString root = m_tree->createDir(QStringLiteral("v"));
    m_tree->createFile(QStringLiteral("v/A/one"), "1");
    m_tree->createFile(QStringLiteral("v/A/two"), "2");
    QVERIFY(QFile::link(root + QStringLiteral("/A"), root + QStringLiteral("/linkToA")));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), root + QStringLiteral("/dangling")));
    // A link to its own parent would loop forever if followed.
    QVERIFY(QFile::link(root, root + QStringLiteral("/A/up")));

    PosixFileSystem fs;
    int folders = 0;
    int files = 0;
    QVERIFY(countFolderContents(fs, root, folders, files, {}));
    QCOMPARE(folders, 1);
    QCOMPARE(files, 5);
}

void TestCount::sizeIsOfTheRegularFilesOnly()
{
    // The walk that counts also sums the size, as folderTotalSize does: regular
    // files only, 64-bit, links and FIFOs adding nothing.
    const QString root = m_tree->createDir(QStringLiteral("v"));
    m_tree->createFile(QStringLiteral("v/a.txt"), QByteArray(100, 'a'));
    m_tree->createFile(QStringLiteral("v/A/B/b.txt"), QByteArray(2000, 'b'));
    const QString outside = m_tree->createFile(QStringLiteral("outside.bin"), QByteArray(5000, 'o'));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/A/link.bin")));
    QCOMPARE(::mkfifo(qPrintable(root + QStringLiteral("/A/pipe")), 0600), 0);
    QFile sparse(m_tree->createFile(QStringLiteral("v/A/sparse.img")));
    const qint64 threeGiB = qint64(3) << 30;
    QVERIFY(sparse.resize(threeGiB));

    PosixFileSystem fs;
    int folders = 0;
    int files = 0;
    qint64 bytes = -1;
    QVERIFY(countFolderContents(fs, root, folders, files, {}, nullptr, nullptr, &bytes));
    QCOMPARE(files, 5);
    QCOMPARE(bytes, threeGiB + 2100);
    QCOMPARE(bytes, *fs.folderTotalSize(root));
}

void TestCount::totalsGrowInnermostFirst()
{
    const QString root = m_tree->createDir(QStringLiteral("v"));
    m_tree->createFile(QStringLiteral("v/top.txt"), "x");
    m_tree->createFile(QStringLiteral("v/A/a.txt"), "x");
    m_tree->createFile(QStringLiteral("v/A/B/b.txt"), "x");
    m_tree->createFile(QStringLiteral("v/C/c.txt"), "x");

    PosixFileSystem fs;
    int folders = 0;
    int files = 0;
    QList<QPair<int, int>> seen;
    QVERIFY(countFolderContents(fs, root, folders, files, [&] {
        seen.append({folders, files});
        return true;
    }));
    // B is done first (A and B counted, b.txt), then A, then C, then the top folder.
    const QList<QPair<int, int>> expected{{2, 1}, {2, 2}, {3, 3}, {3, 4}};
    QCOMPARE(seen, expected);
}

void TestCount::stopsWhenAskedTo_data()
{
    QTest::addColumn<int>("stopAtCall");
    QTest::newRow("first folder") << 1;
    QTest::newRow("in the middle") << 3;
}

void TestCount::stopsWhenAskedTo()
{
    QFETCH(int, stopAtCall);

    const QString root = m_tree->createDir(QStringLiteral("v"));
    for (const char *f : {"v/A/a", "v/A/B/b", "v/C/c", "v/D/d", "v/E/e", "v/F/f"})
        m_tree->createFile(QString::fromLatin1(f), "x");

    PosixFileSystem fs;
    int folders = 0;
    int files = 0;
    int calls = 0;
    QList<QPair<int, int>> seen;
    const bool finished = countFolderContents(fs, root, folders, files, [&] {
        seen.append({folders, files});
        return ++calls < stopAtCall;
    });
    QVERIFY(!finished);
    QCOMPARE(calls, stopAtCall);
    // Nothing more is counted after the stop.
    const QPair<int, int> atEnd(folders, files);
    QCOMPARE(atEnd, seen.last());
}

void TestCount::stopFlagEndsBeforeTheNextListing_data()
{
    QTest::addColumn<int>("stopAtListing");
    QTest::newRow("the top folder") << 1;
    QTest::newRow("in the middle") << 3;
}

void TestCount::stopFlagEndsBeforeTheNextListing()
{
    QFETCH(int, stopAtListing);
    const QString root = m_tree->createDir(QStringLiteral("v"));
    for (const char *f : {"v/A/a", "v/A/B/b", "v/C/c", "v/D/d", "v/E/e"})
        m_tree->createFile(QString::fromLatin1(f), "x");

    StoppingFileSystem fs;
    fs.stopAtListing = stopAtListing;
    int folders = 0;
    int files = 0;
    const bool finished = countFolderContents(
        fs, root, folders, files, [] { return true; }, nullptr, &fs.stop);
    QVERIFY(!finished);
    // The folder being listed when the flag came is the last one read.
    QCOMPARE(fs.listings, stopAtListing);
}

void TestCount::unreadableFolderIsSkippedAndReported()
{
    const QString root = m_tree->createDir(QStringLiteral("v"));
    m_tree->createFile(QStringLiteral("v/A/a1"), "x");
    m_tree->createFile(QStringLiteral("v/A/a2"), "x");
    m_tree->createFile(QStringLiteral("v/B/b"), "x");

    InjectingFs fs;
    fs.lockedFolders << root + QStringLiteral("/A");
    int folders = 0;
    int files = 0;
    int unreadable = 7;
    QVERIFY(countFolderContents(fs, root, folders, files, {}, &unreadable));
    QCOMPARE(folders, 2);
    QCOMPARE(files, 1);
    QCOMPARE(unreadable, 1);
}

QTEST_GUILESS_MAIN(TestCount)
#include "test_count.moc"
