// SPDX-License-Identifier: GPL-3.0-or-later
// The folder copy onto a real SMB share: a private Samba server on 127.0.0.1,
// mounted through FUSE (smbnetfs), started and stopped by this test.
#include "foundation/PosixFileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDate2001 = 978307200;  // 2001-01-01 00:00:00 UTC

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestCopyShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void casePairKeepsTheFirst();
    void folderTwinsCollide();
    void oldTimeIsKept();
    void privateFile();
    void linkToFileArrivesAsContent();
    void nameWithQuestionMark();

private:
    Result<CopyInfo> copyIntoShare(const QString &name);

    SambaShare m_server;
    QString m_share;       // the mounted share, as the program sees it
    QString m_serverSide;  // the folder the server keeps the files in
    std::unique_ptr<TempTree> m_tree;
    QString m_target;
    QString m_serverTarget;  // the same folder as the server keeps it
};

void TestCopyShare::initTestCase()
{
    START_SHARE_OR_SKIP(m_server, false);
    m_share = m_server.mount();
    m_serverSide = m_server.serverSide();
}

void TestCopyShare::cleanupTestCase()
{
    m_server.stop();
}

void TestCopyShare::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    m_tree->createDir(QStringLiteral("src"));
    // A fresh version folder on the share for each test.
    static int count = 0;
    const QString name = QStringLiteral("/v%1").arg(++count);
    m_target = m_share + name;
    m_serverTarget = m_serverSide + name;
    QVERIFY(QDir().mkdir(m_target));
}

Result<CopyInfo> TestCopyShare::copyIntoShare(const QString &name)
{
    PosixFileSystem fs;
    Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_target);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFile(name, CopyOptions{false});
}

void TestCopyShare::casePairKeepsTheFirst()
{
    m_tree->createFile(QStringLiteral("src/README.txt"), "upper case");
    m_tree->createFile(QStringLiteral("src/Readme.txt"), "mixed case");
    PosixFileSystem fs;
    const Result<FolderListing> listing = fs.listFolder(m_tree->path(QStringLiteral("src")));
    QVERIFY(listing);
    QCOMPARE(listing->files.at(0).name, QStringLiteral("README.txt"));

    const Result<CopyInfo> first = copyIntoShare(listing->files.at(0).name);
    QVERIFY_RESULT(first);
    const Result<CopyInfo> second = copyIntoShare(listing->files.at(1).name);
    QVERIFY(!second);
    QCOMPARE(second.error(),
             QStringLiteral("Der Name kollidiert auf dem Ziel mit „README.txt“ (Groß-/Kleinschreibung)"));
    QCOMPARE(namesIn(m_target), QStringList{"README.txt"});
    QCOMPARE(TempTree::readAll(m_target + QStringLiteral("/README.txt")), QByteArray("upper case"));
    QCOMPARE(namesIn(m_serverTarget), QStringList{"README.txt"});
}

void TestCopyShare::folderTwinsCollide()
{
    // A folder and its twin, and a file that is a folder's twin, collide as
    // two files do: named as the share lists what is there.
    m_tree->createFile(QStringLiteral("src/a"), "file a");
    for (const char *folder : {"src/Dir", "src/dir", "src/A"})
        m_tree->createDir(QString::fromUtf8(folder));
    PosixFileSystem fs;
    Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_target);
    QVERIFY_RESULT(copy);
    const Result<FolderMade> first = (*copy)->makeFolder(QStringLiteral("Dir"));
    QVERIFY_RESULT(first);
    const Result<FolderMade> twin = (*copy)->makeFolder(QStringLiteral("dir"));
    QVERIFY(!twin);
    QCOMPARE(twin.error(), QStringLiteral("Der Name kollidiert auf dem Ziel mit „Dir“ (Groß-/Kleinschreibung)"));
    const Result<FolderMade> again = (*copy)->makeFolder(QStringLiteral("Dir"));
    QVERIFY(!again);
    QCOMPARE(again.error(), QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
    QVERIFY((*copy)->makeFolder(QStringLiteral("A")));
    const Result<CopyInfo> file = (*copy)->copyFile(QStringLiteral("a"), CopyOptions{false});
    QVERIFY(!file);
    QCOMPARE(file.error(), QStringLiteral("Der Name kollidiert auf dem Ziel mit „A“ (Groß-/Kleinschreibung)"));
    QCOMPARE(namesIn(m_target), (QStringList{"A", "Dir"}));
}

void TestCopyShare::oldTimeIsKept()
{
    m_tree->createFile(QStringLiteral("src/alt.txt"), "from 2001", kDate2001 + 1);
    const Result<CopyInfo> result = copyIntoShare(QStringLiteral("alt.txt"));
    QVERIFY_RESULT(result);
    QVERIFY2(result->warning.isEmpty(), qPrintable(result->warning));
    QCOMPARE(result->mtime, kDate2001 + 1);
    // Within the two seconds a Windows-like server may round to.
    for (const QString &path : {m_target + QStringLiteral("/alt.txt"), m_serverTarget + QStringLiteral("/alt.txt")})
        QVERIFY2(qAbs(TempTree::mtimeOf(path) - (kDate2001 + 1)) <= 2, qPrintable(path));
    QCOMPARE(TempTree::readAll(m_target + QStringLiteral("/alt.txt")), QByteArray("from 2001"));
    QVERIFY(PosixFileSystem().flushToDisk(m_target));
}

void TestCopyShare::privateFile()
{
    const QString source = m_tree->createFile(QStringLiteral("src/geheim.txt"), "private", kDate2001);
    QCOMPARE(::chmod(toNativePath(source).constData(), 0600), 0);
    const Result<CopyInfo> result = copyIntoShare(QStringLiteral("geheim.txt"));
    QVERIFY_RESULT(result);
    QCOMPARE(TempTree::readAll(m_target + QStringLiteral("/geheim.txt")), QByteArray("private"));
    // This share maps modes itself: the copy must say so rather than claim 0600.
    struct stat st;
    QCOMPARE(::stat(toNativePath(m_target + QStringLiteral("/geheim.txt")).constData(), &st), 0);
    QVERIFY2((st.st_mode & 07777) == 0600 || result->noPermissionBits, qPrintable(QString::number(st.st_mode, 8)));
    QCOMPARE(namesIn(m_target), QStringList{"geheim.txt"});
}

void TestCopyShare::linkToFileArrivesAsContent()
{
    m_tree->createFile(QStringLiteral("src/real.txt"), "the content", kDate2001);
    QCOMPARE(::symlink("real.txt", toNativePath(m_tree->path(QStringLiteral("src/link.txt"))).constData()), 0);
    const Result<CopyInfo> result = copyIntoShare(QStringLiteral("link.txt"));
    QVERIFY_RESULT(result);
    QCOMPARE(result->made, EntryKind::File);
    PosixFileSystem fs;
    QCOMPARE(fs.kindOf(m_target + QStringLiteral("/link.txt"), false), EntryKind::File);
    QCOMPARE(TempTree::readAll(m_target + QStringLiteral("/link.txt")), QByteArray("the content"));
    QVERIFY(qAbs(TempTree::mtimeOf(m_target + QStringLiteral("/link.txt")) - kDate2001) <= 2);
}

void TestCopyShare::nameWithQuestionMark()
{
    // smbnetfs builds smb:// addresses from names: "Was?.txt" would be stored
    // as "Was". The copy refuses the name instead of saving it under another.
    m_tree->createFile(QStringLiteral("src/Was?.txt"), "question");
    const Result<CopyInfo> result = copyIntoShare(QStringLiteral("Was?.txt"));
    QVERIFY(!result);
    QCOMPARE(result.error(), QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"));
    QCOMPARE(namesIn(m_target), QStringList());
    QCOMPARE(namesIn(m_serverTarget), QStringList());
}

QTEST_GUILESS_MAIN(TestCopyShare)
#include "test_copy_share.moc"
