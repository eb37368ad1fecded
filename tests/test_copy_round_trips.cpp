// What a folder copy learns once and then no longer asks the target: that
// copy_file_range is refused, which names are free where the target has no
// rename that refuses to replace, and, on a target whose rename resets the
// time, that a time set on the final name is kept. Each of these must still
// give what asking every time gave: no file replaced, no time or mode lost
// without a word, no file left that could not be finished.
#include "foundation/PosixFileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr qint64 kDate2001 = 978307200;  // 2001-01-01 00:00:00 UTC

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A target with neither renameat2's RENAME_NOREPLACE nor hard links: the
// copy must find out itself whether a name is free.
CallFaults withoutNoReplace()
{
    CallFaults f;
    f.noRenameNoReplace = true;
    f.noHardLinks = true;
    return f;
}

// A share: the rename resets the time, which then goes on the final name.
CallFaults shareLike()
{
    CallFaults f = withoutNoReplace();
    f.renameResetsTimes = true;
    f.resetDetected = 1;
    return f;
}

}  // namespace

Q_DECLARE_METATYPE(CallFaults)

class TestCopyRoundTrips : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_tree = std::make_unique<TempTree>(); }
    void cleanup() { m_tree.reset(); }

    void namesTakenBeforeTheCopy_data();
    void namesTakenBeforeTheCopy();
    void kernelCopyRefusedOnce();
    void finishedOnTheFinalName_data();
    void finishedOnTheFinalName();

private:
    std::unique_ptr<TempTree> m_tree;
};

void TestCopyRoundTrips::namesTakenBeforeTheCopy_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<QStringList>("existing");  // in the target before the folder copy opens
    QTest::addColumn<QStringList>("refused");   // the source files that must not be placed

    const QStringList none;
    QTest::newRow("free names") << withoutNoReplace() << none << none;
    QTest::newRow("one name there") << withoutNoReplace() << QStringList{QStringLiteral("b.txt")}
                                    << QStringList{QStringLiteral("b.txt")};
    QTest::newRow("a folder of that name")
        << withoutNoReplace() << QStringList{QStringLiteral("c.txt/")} << QStringList{QStringLiteral("c.txt")};
    QTest::newRow("the same on a share") << shareLike() << QStringList{QStringLiteral("a.txt")}
                                         << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("with renameat2") << CallFaults() << QStringList{QStringLiteral("b.txt")}
                                    << QStringList{QStringLiteral("b.txt")};
}

// Whatever was in the target folder when the copy began stays as it was, and
// the error names it, though no file is looked up one by one.
void TestCopyRoundTrips::namesTakenBeforeTheCopy()
{
    QFETCH(CallFaults, faults);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, refused);
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                            QStringLiteral("d.txt")};
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("src/") + name, "new " + name.toUtf8(), kDate2001);
    m_tree->createDir(QStringLiteral("dst"));
    for (const QString &name : existing) {
        if (name.endsWith(QLatin1Char('/')))
            m_tree->createDir(QStringLiteral("dst/") + name.chopped(1));
        else
            m_tree->createFile(QStringLiteral("dst/") + name, "already there");
    }

    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    Result<std::unique_ptr<FolderCopy>> copy =
        fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")));
    QVERIFY_RESULT(copy);
    for (const QString &name : files) {
        const Result<CopyInfo> result = (*copy)->copyFileAs(name, name, CopyOptions{false});
        const QString target = m_tree->path(QStringLiteral("dst/") + name);
        if (refused.contains(name)) {
            QVERIFY2(!result, qPrintable(name));
            QCOMPARE(result.error(), QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
            if (!QFileInfo(target).isDir())
                QCOMPARE(TempTree::readAll(target), QByteArray("already there"));
        } else {
            QVERIFY_RESULT(result);
            QCOMPARE(TempTree::readAll(target), "new " + name.toUtf8());
            QCOMPARE(TempTree::mtimeOf(target), kDate2001);
        }
    }
    // No temporary file is left beside them.
    QStringList expected = files;
    expected.sort();
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), expected);
}

// A target that refuses copy_file_range (another file system, a share) is
// asked once per folder copy; every file still arrives whole, and a folder
// copy of its own asks again.
void TestCopyRoundTrips::kernelCopyRefusedOnce()
{
    QByteArray big(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 5);
    const QStringList files{QStringLiteral("one.bin"), QStringLiteral("two.bin"), QStringLiteral("three.bin")};
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("src/") + name, big + name.toUtf8());
    m_tree->createDir(QStringLiteral("dst"));

    CallFaults faults;
    faults.copyRangeErrno = EXDEV;
    int asked = 0;
    faults.duringCopy = [&asked](int) { ++asked; };
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    for (int folderCopy = 1; folderCopy <= 2; ++folderCopy) {
        Result<std::unique_ptr<FolderCopy>> copy =
            fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")));
        QVERIFY_RESULT(copy);
        for (const QString &name : files) {
            QVERIFY_RESULT((*copy)->copyFileAs(name, name, CopyOptions{true}));
            QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("dst/") + name)), big + name.toUtf8());
        }
        QCOMPARE(asked, folderCopy);
    }
}

void TestCopyRoundTrips::finishedOnTheFinalName_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<bool>("modeFails");   // a file whose mode must be set fails and leaves nothing
    QTest::addColumn<bool>("timeWarned");  // "Das Änderungsdatum konnte nicht gesetzt werden" on every file
    QTest::addColumn<bool>("noPermissionBits");

    CallFaults share = shareLike();
    CallFaults timesDropped = share;
    timesDropped.timesIgnored = true;
    CallFaults timesRefused = share;
    timesRefused.setTimesErrno = EPERM;  // futimens only: the final name still takes it
    CallFaults modesDropped = share;
    modesDropped.modeIgnored = true;
    CallFaults modesRefused = share;
    modesRefused.setModeErrno = EPERM;
    CallFaults modeFails = share;
    modeFails.setModeErrno = EIO;
    QTest::newRow("kept") << share << false << false << false;
    QTest::newRow("times dropped") << timesDropped << false << true << false;
    QTest::newRow("futimens refused") << timesRefused << false << false << false;
    QTest::newRow("modes dropped") << modesDropped << false << false << true;
    QTest::newRow("modes refused") << modesRefused << false << false << true;
    QTest::newRow("mode fails with EIO") << modeFails << true << false << false;
}

// On a share the time (and a mode the creation did not give) goes on the
// final name. Once the target has kept a time and a mode, the look after
// is left out; a target that drops them is told for every file, and one
// whose mode fails leaves no file of that name.
void TestCopyRoundTrips::finishedOnTheFinalName()
{
    QFETCH(CallFaults, faults);
    QFETCH(bool, modeFails);
    QFETCH(bool, timeWarned);
    QFETCH(bool, noPermissionBits);
    UmaskScope mask(022);
    // Modes the umask would change (0664, 0660), and one it leaves (0644), twice each.
    const QList<QPair<QString, unsigned>> files{{QStringLiteral("a.txt"), 0664u}, {QStringLiteral("b.txt"), 0644u},
                                                {QStringLiteral("c.txt"), 0660u}, {QStringLiteral("d.txt"), 0664u},
                                                {QStringLiteral("e.txt"), 0644u}, {QStringLiteral("f.txt"), 0660u}};
    for (int i = 0; i < files.size(); ++i) {
        const QString source = m_tree->createFile(QStringLiteral("src/") + files[i].first,
                                                  "data " + QByteArray::number(i), kDate2001 + 2 * i);
        QCOMPARE(::chmod(toNativePath(source).constData(), files[i].second), 0);
    }
    m_tree->createDir(QStringLiteral("dst"));

    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    Result<std::unique_ptr<FolderCopy>> copy =
        fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")));
    QVERIFY_RESULT(copy);
    for (int i = 0; i < files.size(); ++i) {
        const QString &name = files[i].first;
        const Result<CopyInfo> result = (*copy)->copyFileAs(name, name, CopyOptions{false});
        const QString target = m_tree->path(QStringLiteral("dst/") + name);
        const bool copied = !modeFails || files[i].second == 0644u;
        QCOMPARE(bool(result), copied);
        if (!copied) {
            QVERIFY(!result.error().isEmpty());
            QVERIFY(!QFileInfo::exists(target));
            continue;
        }
        QCOMPARE(TempTree::readAll(target), "data " + QByteArray::number(i));
        QCOMPARE(result->warning.isEmpty(), !timeWarned);
        if (!timeWarned)
            QCOMPARE(TempTree::mtimeOf(target), kDate2001 + 2 * i);
        QCOMPARE(result->noPermissionBits, noPermissionBits);
        if (!noPermissionBits)
            QCOMPARE(modeOf(target), files[i].second);
    }
    const QStringList expected =
        modeFails ? QStringList{QStringLiteral("b.txt"), QStringLiteral("e.txt")}
                  : QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                QStringLiteral("d.txt"), QStringLiteral("e.txt"), QStringLiteral("f.txt")};
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), expected);
}

QTEST_GUILESS_MAIN(TestCopyRoundTrips)
#include "test_copy_round_trips.moc"
