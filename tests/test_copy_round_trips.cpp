// SPDX-License-Identifier: GPL-3.0-or-later
// What a folder copy learns once and then no longer asks the target: that
// copy_file_range is refused, which names are free where the target has no
// rename that refuses to replace, and, on a target whose rename resets the
// time, that a time set on the final name is kept. What holds for the whole
// file system and cannot turn into a loss when wrong (the rename that refuses
// to replace and hard links are missing, the rename resets times, no clone
// can be made) is learnt once per file system object and device, not per folder. Each of these must still give what
// asking every time gave: no file replaced, no time or mode lost without a word, no file left that could not be
// finished.
#include "foundation/PosixFileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDateTime>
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
    void noReplaceRefusalLearntPerFileSystem_data();
    void noReplaceRefusalLearntPerFileSystem();
    void modesAndTimesLearntPerFileSystem_data();
    void modesAndTimesLearntPerFileSystem();
    void noCloneTriedWhereNoneCanBeMade_data();
    void noCloneTriedWhereNoneCanBeMade();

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

void TestCopyRoundTrips::noReplaceRefusalLearntPerFileSystem_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<int>("noReplaceRenames");  // over both folder copies of one file system object
    QTest::addColumn<int>("links");

    CallFaults noLinks;
    noLinks.noRenameNoReplace = true;
    QTest::newRow("renameat2 there") << CallFaults() << 6 << 0;  // one per file, the refused one too
    QTest::newRow("link there") << noLinks << 1 << 6;
    QTest::newRow("neither") << withoutNoReplace() << 1 << 1;
    QTest::newRow("neither, on a share") << shareLike() << 1 << 1;
}

// A second folder copy onto the same file system goes straight to the means
// the first one found, and still replaces nothing: a name in its target
// stays as it was and is told. A new file system object asks again.
void TestCopyRoundTrips::noReplaceRefusalLearntPerFileSystem()
{
    QFETCH(CallFaults, faults);
    QFETCH(int, noReplaceRenames);
    QFETCH(int, links);
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("src/") + name, "new " + name.toUtf8(), kDate2001);
    m_tree->createDir(QStringLiteral("dst/one"));
    m_tree->createFile(QStringLiteral("dst/two/b.txt"), "already there");

    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
        Result<std::unique_ptr<FolderCopy>> copy =
            fs.openFolderCopy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst/") + folder));
        QVERIFY_RESULT(copy);
        for (const QString &name : files) {
            const Result<CopyInfo> result = (*copy)->copyFileAs(name, name, CopyOptions{false});
            const QString target = m_tree->path(QStringLiteral("dst/%1/%2").arg(folder, name));
            if (folder == QLatin1String("two") && name == QLatin1String("b.txt")) {
                QVERIFY(!result);
                QCOMPARE(result.error(), QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
                QCOMPARE(TempTree::readAll(target), QByteArray("already there"));
            } else {
                QVERIFY_RESULT(result);
                QCOMPARE(TempTree::readAll(target), "new " + name.toUtf8());
            }
        }
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst/") + folder)), files);
    }
    QCOMPARE(calls.counted.noReplaceRenames.load(), noReplaceRenames);
    QCOMPARE(calls.counted.links.load(), links);

    InjectingCalls fresh(faults);
    PosixFileSystem other(fresh);
    m_tree->createDir(QStringLiteral("dst/three"));
    Result<std::unique_ptr<FolderCopy>> copy =
        other.openFolderCopy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst/three")));
    QVERIFY_RESULT(copy);
    QVERIFY_RESULT((*copy)->copyFileAs(files[0], files[0], CopyOptions{false}));
    QCOMPARE(fresh.counted.noReplaceRenames.load(), 1);
}

void TestCopyRoundTrips::modesAndTimesLearntPerFileSystem_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<bool>("noPermissionBits");
    QTest::addColumn<int>("resetQuestions");  // over the two folder copies

    CallFaults modesDropped = shareLike();
    modesDropped.modeIgnored = true;
    CallFaults modesRefused = shareLike();
    modesRefused.setModeErrno = EOPNOTSUPP;
    CallFaults local;
    local.resetDetected = 0;
    QTest::newRow("share, modes kept") << shareLike() << false << 1;
    QTest::newRow("share, modes dropped") << modesDropped << true << 1;
    QTest::newRow("share, modes refused") << modesRefused << true << 1;
    QTest::newRow("local disk") << local << false << 2;  // a "no" is asked again: a wrong one would hide a lost time
}

// Whether the rename resets times is asked once per file system where it
// does; the times are still kept. Modes are asked again for each folder (one
// gvfs mount holds every share the desktop opened, each with its own rules),
// and every file and folder tells when they were dropped.
void TestCopyRoundTrips::modesAndTimesLearntPerFileSystem()
{
    QFETCH(CallFaults, faults);
    QFETCH(bool, noPermissionBits);
    QFETCH(int, resetQuestions);
    UmaskScope mask(022);
    for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
        const QString source = m_tree->createDir(QStringLiteral("src/") + folder);
        const QString file = m_tree->createFile(QStringLiteral("src/%1/a.txt").arg(folder), "data", kDate2001);
        QCOMPARE(::chmod(toNativePath(file).constData(), 0664), 0);  // a mode the umask changes
        QCOMPARE(::chmod(toNativePath(source).constData(), 0750), 0);
        QVERIFY(TempTree::setMtime(source, kDate2001 + 10));
        m_tree->createDir(QStringLiteral("dst/") + folder);
    }

    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    int modesOfFirst = 0;
    for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
        const QString source = m_tree->path(QStringLiteral("src/") + folder);
        const QString target = m_tree->path(QStringLiteral("dst/") + folder);
        const int modesBefore = calls.counted.modes.load();
        {
            Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(source, target);
            QVERIFY_RESULT(copy);
            const Result<CopyInfo> result =
                (*copy)->copyFileAs(QStringLiteral("a.txt"), QStringLiteral("a.txt"), CopyOptions{false});
            QVERIFY_RESULT(result);
            QCOMPARE(result->noPermissionBits, noPermissionBits);
            QVERIFY(result->warning.isEmpty());
            QCOMPARE(TempTree::mtimeOf(target + QStringLiteral("/a.txt")), kDate2001);
            if (!noPermissionBits)
                QCOMPARE(modeOf(target + QStringLiteral("/a.txt")), 0664u);
        }
        const Result<FolderInfo> attributes = fs.copyFolderAttributes(source, target, true);
        QVERIFY_RESULT(attributes);
        QCOMPARE(attributes->noPermissionBits, noPermissionBits);
        QCOMPARE(TempTree::mtimeOf(target), kDate2001 + 10);
        if (!noPermissionBits)
            QCOMPARE(modeOf(target), 0750u);
        const int modes = calls.counted.modes.load() - modesBefore;
        if (folder == QLatin1String("one"))
            modesOfFirst = modes;
        QVERIFY(modes >= 2);  // the file's and the folder's, in each folder
        QCOMPARE(modes, modesOfFirst);
    }
    QCOMPARE(calls.counted.resetQuestions.load(), resetQuestions);
}

void TestCopyRoundTrips::noCloneTriedWhereNoneCanBeMade_data()
{
    QTest::addColumn<int>("mayClone");
    QTest::addColumn<int>("clones");  // FICLONE calls for two unchanged files in two folder copies

    QTest::newRow("a file system that may clone") << 1 << 2;
    QTest::newRow("a FUSE client (smbnetfs, gvfs)") << 0 << 0;
}

// Where no clone can be made, the earlier copy is not looked at (a round trip
// on a share for every unchanged file) and no clone is tried; the file is
// copied whole.
void TestCopyRoundTrips::noCloneTriedWhereNoneCanBeMade()
{
    QFETCH(int, mayClone);
    QFETCH(int, clones);
    const QByteArray data(64 << 10, 'x');
    for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
        m_tree->createFile(QStringLiteral("src/%1/a.bin").arg(folder), data, kDate2001);
        m_tree->createFile(QStringLiteral("earlier/%1/a.bin").arg(folder), data, kDate2001);
        m_tree->createDir(QStringLiteral("dst/") + folder);
    }
    CallFaults faults;
    faults.mayClone = mayClone;
    faults.cloneErrno = EXDEV;  // a clone tried is refused: each folder copy tries once
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    for (const QString &folder : {QStringLiteral("one"), QStringLiteral("two")}) {
        const CloneSource earlier{m_tree->path(QStringLiteral("earlier/") + folder), later, later};
        CopyOptions options{false};
        options.cloneFrom = &earlier;
        Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(m_tree->path(QStringLiteral("src/") + folder),
                                                                     m_tree->path(QStringLiteral("dst/") + folder));
        QVERIFY_RESULT(copy);
        const Result<CopyInfo> result = (*copy)->copyFileAs(QStringLiteral("a.bin"), QStringLiteral("a.bin"), options);
        QVERIFY_RESULT(result);
        QVERIFY(!result->cloned);
        QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("dst/%1/a.bin").arg(folder))), data);
    }
    QCOMPARE(calls.counted.clones.load(), clones);
}

QTEST_GUILESS_MAIN(TestCopyRoundTrips)
#include "test_copy_round_trips.moc"
