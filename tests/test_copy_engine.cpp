// SPDX-License-Identifier: GPL-3.0-or-later
// The folder copy: copies by name between two open folders, with the failures
// of shares and FAT-like targets injected where the local disk cannot show them.
#include "foundation/PosixFileSystem.h"
#include "foundation/TemporaryNames.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDate2001 = 978307200;  // 2001-01-01 00:00:00 UTC

// Converts to the bytes that the system calls take. Limits such as the 255-byte name length must
// be measured on this result, because a QString counts UTF-16 units and "ä" is one unit but two
// bytes.
QByteArray native(const QString &path)
{
    return toNativePath(path);
}

// Uses lstat, so a link is described itself and not what it points to. The return value is
// dropped. When the call fails the zeroed struct comes back, so a missing path shows st_mode 0 and
// fails a mode or type check instead of comparing stray memory.
struct stat statOf(const QString &path)
{
    struct stat st;
    std::memset(&st, 0, sizeof st);
    ::lstat(native(path).constData(), &st);
    return st;
}

// Gives access time and modification time the same value. AT_SYMLINK_NOFOLLOW lets a link get a
// time of its own, which the link tests need to tell the link's date from its target's. The caller
// has to check the result.
bool setTimes(const QString &path, qint64 sec, long nsec)
{
    struct timespec t[2];
    t[0].tv_sec = time_t(sec);
    t[0].tv_nsec = nsec;
    t[1] = t[0];
    return ::utimensat(AT_FDCWD, native(path).constData(), t, AT_SYMLINK_NOFOLLOW) == 0;
}

// What a test changes about the target or the source.
using Injection = CallFaults;

// A folder copy between two folders whose system calls carry the injection.
struct InjectedCopy {
    // Members are initialised in the order they are declared, not in the order of this list: calls
    // first, then fs built on it, then the folder copy opened through fs. Keep the declarations in
    // that order, which also makes the folder copy go first on destruction.
    InjectedCopy(const QString &sourceFolder, const QString &targetFolder, const Injection &injection)
        : calls(injection), fs(calls), opened(fs.openFolderCopy(sourceFolder, targetFolder))
    {
    }
    // Takes the opened folder copy without looking at whether opening succeeded, so both folders
    // must exist and be usable before a test goes through the arrow.
    FolderCopy *operator->() { return opened.value().get(); }

    InjectingCalls calls;
    PosixFileSystem fs;
    Result<std::unique_ptr<FolderCopy>> opened;
};

// Makes repeatable content: the same size and seed give the same bytes, so a test can build the
// expected data again instead of keeping it. The seed must not be 0, because the shifts and XORs
// below would then yield zeros for the whole array.
QByteArray patternBytes(qint64 size, quint32 seed = 2463534242u)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qint64 i = 0; i < size; ++i) {
        // One xorshift step per byte, of which the lowest eight bits are kept. With seed 1 the
        // first line gives 0x2001, the second changes nothing, the third gives 0x42021, and so the
        // first byte is 0x21.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

}  // namespace

// Lets QVariant carry the type, which addColumn and QFETCH need for the injection columns. It has
// to stand at global scope, outside the unnamed namespace, and ahead of the first use in a data
// function.
Q_DECLARE_METATYPE(Injection)

class TestCopyEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row, not just around each test function, so
    // rows may change modes, create links or leave files without affecting the next row.
    void init();
    void cleanup();

    void temporaryNames_data();
    void temporaryNames();
    void temporaryFileDuringCopy();

    void existingNames_data();
    void existingNames();

    void modesTheTargetRefuses_data();
    void modesTheTargetRefuses();
    void folderModesTheTargetRefuses();

    void times_data();
    void times();

    void changingSource_data();
    void changingSource();
    void rewrittenInPlaceIsNeverStoredTorn();

    void kernelCopyRefused_data();
    void kernelCopyRefused();

    void linkSources_data();
    void linkSources();

    void listingOfLinksAndSpecials();

    void folderLikeParent_data();
    void folderLikeParent();

    void flushToDisk_data();
    void flushToDisk();

    void namesAShareWouldAlter_data();
    void namesAShareWouldAlter();

    void folderCopiesOnSeveralThreads();

private:
    // The tree of the current row. It exists from init to cleanup, and the tests reach their files
    // through it.
    std::unique_ptr<TempTree> m_tree;
};

void TestCopyEngine::init()
{
    m_tree = std::make_unique<TempTree>();
    // If this check fails, Qt Test does not run the test function, so the tests may use m_tree
    // without checking it again.
    QVERIFY(m_tree->isValid());
    m_tree->createDir(QStringLiteral("src"));
    m_tree->createDir(QStringLiteral("dst"));
}

void TestCopyEngine::cleanup()
{
    m_tree.reset();
}

// ---------------------------------------------------------------------------

void TestCopyEngine::temporaryNames_data()
{
    // The rows fix the form from both sides: a leading dot, at least one character of a name, the
    // tag, then exactly six characters. In "..ablagor-tmp-a1B2c3" nothing stands between the
    // leading dot and the tag, so it does not count, while "..x" has the name ".x" in front and
    // does.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("temporary");
    QTest::newRow("our form") << ".Bericht.docx.ablagor-tmp-a1B2c3" << true;
    QTest::newRow("name with dots") << "..x.ablagor-tmp-zzzzzz" << true;
    QTest::newRow("plain file") << "Bericht.docx" << false;
    QTest::newRow("hidden file") << ".profile" << false;
    QTest::newRow("no leading dot") << "Bericht.ablagor-tmp-a1B2c3" << false;
    QTest::newRow("no name in front") << "..ablagor-tmp-a1B2c3" << false;
    QTest::newRow("five random") << ".x.ablagor-tmp-a1B2c" << false;
    QTest::newRow("seven random") << ".x.ablagor-tmp-a1B2c3d" << false;
    QTest::newRow("odd character") << ".x.ablagor-tmp-a1B2c-" << false;
    QTest::newRow("other tag") << ".x.ablagor-a1B2c3" << false;
}

void TestCopyEngine::temporaryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, temporary);
    QCOMPARE(isAblagorTemporaryName(name), temporary);
}

void TestCopyEngine::temporaryFileDuringCopy()
{
    // A name of 255 bytes in two-byte characters: the temporary must stay a
    // valid name of at most 255 bytes and be recognised.
    const QString longName = QString(127, QChar(0x00E4)) + QStringLiteral("x");
    // 127 characters of two bytes and one "x" make 255. The leading dot, the tag and the six
    // random characters take 20 bytes, which leaves 235 for the name. That is odd, so a cut by
    // bytes alone would split the 118th "ä", and this name brings that case about.
    QCOMPARE(native(longName).size(), 255);
    for (const QString &name : {QStringLiteral("Bericht.docx"), longName}) {
        m_tree->createFile(QStringLiteral("src/") + name, patternBytes(5000));
        // The folder is named after the length in UTF-16 units, 12 and 128 here, so each round
        // copies into an empty folder of its own and the count of names seen during the copy is
        // not disturbed by the round before.
        const QString dst = m_tree->createDir(QStringLiteral("dst/") + QString::number(name.size()));
        QStringList seen;
        Injection injection;
        // Looks into the target while the bytes are being copied, when the file must exist under
        // its temporary name alone. The hook writes to seen and reads dst by reference, so both
        // have to be declared before the copy that calls it.
        injection.duringCopy = [&](int) { seen = rawNames(dst); };
        InjectedCopy copy(m_tree->path(QStringLiteral("src")), dst, injection);
        const Result<CopyInfo> result = copy->copyFile(name);
        QVERIFY_RESULT(result);
        QCOMPARE(seen.size(), 1);
        const QString temp = seen.first();
        QVERIFY2(isAblagorTemporaryName(temp), qPrintable(temp));
        QVERIFY(native(temp).size() <= 255);
        QCOMPARE(QString::fromUtf8(native(temp)), temp);  // cut on a character boundary
        // However much of a long name is cut away, its first ten characters must survive behind
        // the dot, so a leftover can still be matched to its file by eye.
        QVERIFY(temp.startsWith(u'.' + name.left(10)));
        QCOMPARE(rawNames(dst), QStringList{name});
        QVERIFY(!isAblagorTemporaryName(name));
    }
}

// ---------------------------------------------------------------------------

void TestCopyEngine::existingNames_data()
{
    QTest::addColumn<Injection>("injection");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("existing");  // already in the target ("" for none)
    QTest::addColumn<QString>("reason");    // "" when the copy succeeds

    // There are two different messages: one for the very same name, and one for a name that
    // differs in case, which has to quote the spelling found on the target and not the one being
    // copied.
    const QString same = QStringLiteral("Der Name ist auf dem Ziel schon vorhanden");
    const QString casePair =
        QStringLiteral("Der Name kollidiert auf dem Ziel mit „README.txt“ (Groß-/Kleinschreibung)");
    Injection plain;
    // The injections build on each other and push the engine down its ways of not overwriting.
    // Without the no-replace rename it falls back to a hard link, and without hard links as well
    // it has to look whether the name is there before it renames.
    Injection noRename2;
    noRename2.noRenameNoReplace = true;
    Injection neither = noRename2;
    neither.noHardLinks = true;
    Injection ignoresCase;
    ignoresCase.ignoresCase = true;
    // Copies the case-blind target and takes the no-replace rename away too, so the clash of
    // Readme.txt with README.txt is also met on the hard link path.
    Injection ignoresCaseLinkOnly = ignoresCase;
    ignoresCaseLinkOnly.noRenameNoReplace = true;

    QTest::newRow("free name") << plain << false << ""
                               << "";
    QTest::newRow("same name, renameat2") << plain << false << "Readme.txt" << same;
    QTest::newRow("same name, link fallback") << noRename2 << false << "Readme.txt" << same;
    QTest::newRow("same name, look first") << neither << false << "Readme.txt" << same;
    QTest::newRow("free name, look first") << neither << false << ""
                                           << "";
    QTest::newRow("case pair, renameat2") << ignoresCase << false << "README.txt" << casePair;
    QTest::newRow("case pair, link fallback") << ignoresCaseLinkOnly << false << "README.txt" << casePair;
    QTest::newRow("replace wanted") << plain << true << "Readme.txt"
                                    << "";
}

void TestCopyEngine::existingNames()
{
    QFETCH(Injection, injection);
    QFETCH(bool, replace);
    QFETCH(QString, existing);
    QFETCH(QString, reason);
    m_tree->createFile(QStringLiteral("src/Readme.txt"), "new content", kDate2001);
    if (!existing.isEmpty())
        m_tree->createFile(QStringLiteral("dst/") + existing, "already there");
    // Taken after the existing file is made and before the copy, so the comparison at the end
    // shows both a lost file and a leftover temporary.
    const QStringList before = rawNames(m_tree->path(QStringLiteral("dst")));

    InjectingCalls calls(injection);
    PosixFileSystem fs(calls);
    CopyOptions options;
    options.replaceExisting = replace;
    const Result<CopyInfo> result = fs.copyFile(m_tree->path(QStringLiteral("src/Readme.txt")),
                                                m_tree->path(QStringLiteral("dst/Readme.txt")), options);
    if (reason.isEmpty()) {
        QVERIFY_RESULT(result);
        QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("dst/Readme.txt"))), QByteArray("new content"));
        // The target must hold what it held before plus the copied name once. With a free name the
        // empty list becomes Readme.txt; in the replace row the name is already in the list and
        // must not be added a second time.
        QStringList expected = before;
        if (!expected.contains(QStringLiteral("Readme.txt")))
            expected.append(QStringLiteral("Readme.txt"));
        expected.sort();
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), expected);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error(), reason);
        // The file that was there first is untouched, and nothing else is left.
        QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("dst/") + existing)), QByteArray("already there"));
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), before);
    }
}

// ---------------------------------------------------------------------------

void TestCopyEngine::modesTheTargetRefuses_data()
{
    // A refusal that means the target has no modes still counts as a copy and is reported through
    // noPermissionBits. Another error such as EIO fails the copy.
    QTest::addColumn<int>("setModeErrno");
    QTest::addColumn<bool>("modeIgnored");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("noPermissionBits");
    QTest::newRow("kept") << 0 << false << true << false;
    QTest::newRow("ENOSYS") << int(ENOSYS) << false << true << true;
    QTest::newRow("EPERM") << int(EPERM) << false << true << true;
    QTest::newRow("ENOTSUP") << int(ENOTSUP) << false << true << true;
    // On Linux this is the same number as ENOTSUP, so both rows run the same case there.
    QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP) << false << true << true;
    // Here setting the mode reports success and yet has no effect. The return value cannot reveal
    // that, so the flag can come out true only if the mode is looked at afterwards.
    QTest::newRow("accepted, then dropped") << 0 << true << true << true;
    QTest::newRow("EIO is a failure") << int(EIO) << false << false << false;
}

void TestCopyEngine::modesTheTargetRefuses()
{
    QFETCH(int, setModeErrno);
    QFETCH(bool, modeIgnored);
    QFETCH(bool, copied);
    QFETCH(bool, noPermissionBits);
    // With the umask taking group write away, the engine must set the mode itself.
    UmaskScope mask(022);
    const QString source = m_tree->createFile(QStringLiteral("src/a.txt"), "data", kDate2001);
    // A file created under umask 022 cannot get the group write bit: 0664 would end as 0644. chmod
    // is not subject to the umask, neither here nor in the engine, so the full mode can be reached
    // that way.
    QCOMPARE(::chmod(native(source).constData(), 0664), 0);
    const QString second = m_tree->createFile(QStringLiteral("src/b.txt"), "more", kDate2001);
    // The second file has another mode and goes through the same open folder copy. What the copy
    // found out with the first file must still give the right flag, and in the kept row the right
    // mode, for this one.
    QCOMPARE(::chmod(native(second).constData(), 0660), 0);

    Injection injection;
    injection.setModeErrno = setModeErrno;
    injection.modeIgnored = modeIgnored;
    InjectedCopy copy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")), injection);
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        const Result<CopyInfo> result = copy->copyFile(name, {false});
        QCOMPARE(bool(result), copied);
        if (!copied) {
            QVERIFY(!result.error().isEmpty());
            // A failed copy must take its temporary file away again, so the folder is as empty as
            // before. The second file would add nothing to this row, hence the return.
            QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList());
            return;
        }
        // The data and the time are there whatever the mode did.
        QCOMPARE(result->noPermissionBits, noPermissionBits);
        // A target without modes is told through the flag alone. The warning text stays free for
        // things such as a date that could not be set.
        QVERIFY(result->warning.isEmpty());
        const QString target = m_tree->path(QStringLiteral("dst/") + name);
        QCOMPARE(TempTree::readAll(target), TempTree::readAll(m_tree->path(QStringLiteral("src/") + name)));
        QCOMPARE(TempTree::mtimeOf(target), kDate2001);
        if (!noPermissionBits)
            QCOMPARE(statOf(target).st_mode & 07777,
                     statOf(m_tree->path(QStringLiteral("src/") + name)).st_mode & 07777);
    }
}

void TestCopyEngine::folderModesTheTargetRefuses()
{
    const QString sourceFolder = m_tree->createDir(QStringLiteral("src/sub"));
    QCOMPARE(::chmod(native(sourceFolder).constData(), 0750), 0);
    QVERIFY(TempTree::setMtime(sourceFolder, kDate2001));
    for (const int err : {0, int(ENOSYS), int(EPERM), int(EOPNOTSUPP)}) {
        const QString target = m_tree->path(QStringLiteral("dst/sub%1").arg(err));
        QCOMPARE(::mkdir(native(target).constData(), 0700), 0);
        InjectingCalls calls;
        calls.faults.setModeErrno = err;
        PosixFileSystem fs(calls);
        const Result<FolderInfo> result = fs.copyFolderAttributes(sourceFolder, target, true);
        QVERIFY_RESULT(result);
        QCOMPARE(result->noPermissionBits, err != 0);
        QCOMPARE(int(statOf(target).st_mode & 07777), err ? 0700 : 0750);
        QCOMPARE(TempTree::mtimeOf(target), kDate2001);
        QVERIFY_RESULT(fs.copyFolderAttributes(sourceFolder, target, true));
    }
    InjectingCalls failingCalls;
    failingCalls.faults.setModeErrno = EIO;
    PosixFileSystem failing(failingCalls);
    // Bits that are right already are not set again (another member's folder,
    // which this user may not change); others are, and EIO is a failure.
    QVERIFY_RESULT(failing.copyFolderAttributes(sourceFolder, m_tree->path(QStringLiteral("dst/sub0")), false));
    QCOMPARE(::chmod(native(m_tree->path(QStringLiteral("dst/sub0"))).constData(), 0700), 0);
    QVERIFY(!failing.copyFolderAttributes(sourceFolder, m_tree->path(QStringLiteral("dst/sub0")), false));
}

// ---------------------------------------------------------------------------

void TestCopyEngine::times_data()
{
    QTest::addColumn<Injection>("injection");
    QTest::addColumn<qint64>("expectedTime");
    QTest::addColumn<bool>("warned");

    const qint64 odd = kDate2001 + 1;  // the source's time: an odd second and a fraction
    // Each of these injections gives resetDetected a value itself, so no row depends on its
    // default.
    Injection exact;
    exact.resetDetected = 0;
    Injection resetDetected;
    resetDetected.renameResetsTimes = true;
    resetDetected.resetDetected = 1;
    Injection fdRefuses;
    fdRefuses.setTimesErrno = EPERM;
    fdRefuses.resetDetected = 0;
    Injection fat;
    fat.timesInTwoSeconds = true;
    fat.resetDetected = 0;
    Injection fatBehindShare = fat;
    fatBehindShare.renameResetsTimes = true;
    fatBehindShare.resetDetected = 1;
    Injection keepsNone;
    keepsNone.timesIgnored = true;
    keepsNone.resetDetected = 1;

    QTest::newRow("kept on the open file") << exact << odd << false;
    QTest::newRow("reset by the rename, set again") << resetDetected << odd << false;
    QTest::newRow("refused on the open file, set by name") << fdRefuses << odd << false;
    // Two-second steps round down: the source's 978307201.7 is stored as 978307200, which is odd -
    // 1. Rounding up would give 978307202 and fail the row.
    QTest::newRow("two-second steps") << fat << odd - 1 << false;
    QTest::newRow("two-second steps, reset by the rename") << fatBehindShare << odd - 1 << false;
    // The -1 switches the comparison of the target's time off, since no useful value can be
    // expected there. This is the one row that must carry a warning; a date rounded to two seconds
    // does not count as lost.
    QTest::newRow("not kept at all") << keepsNone << qint64(-1) << true;
}

void TestCopyEngine::times()
{
    QFETCH(Injection, injection);
    QFETCH(qint64, expectedTime);
    QFETCH(bool, warned);
    const QString source = m_tree->createFile(QStringLiteral("src/plan.txt"), "content");
    QVERIFY(setTimes(source, kDate2001 + 1, 700000000));
    InjectingCalls calls(injection);
    PosixFileSystem fs(calls);
    const Result<CopyInfo> result =
        fs.copyFile(source, m_tree->path(QStringLiteral("dst/plan.txt")), CopyOptions{false});
    QVERIFY_RESULT(result);
    // The result reports the source's time in whole seconds, with the fraction of 0.7 dropped, and
    // does so even where the target stored an earlier second or none of it.
    QCOMPARE(result->mtime, kDate2001 + 1);
    QCOMPARE(result->warning, warned ? QStringLiteral("Das Änderungsdatum konnte nicht gesetzt werden") : QString());
    // The file stays in every case.
    const QString target = m_tree->path(QStringLiteral("dst/plan.txt"));
    QCOMPARE(TempTree::readAll(target), QByteArray("content"));
    if (expectedTime >= 0)
        QCOMPARE(TempTree::mtimeOf(target), expectedTime);
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList{"plan.txt"});
}

// ---------------------------------------------------------------------------

void TestCopyEngine::changingSource_data()
{
    // Three changes use up the attempts, so 0 to 2 must end in a good copy and 3 in an error. The
    // last row adds that giving up must leave an older copy as it was.
    QTest::addColumn<int>("changes");  // how many attempts see the source change
    QTest::addColumn<bool>("existingTarget");
    QTest::newRow("steady") << 0 << false;
    QTest::newRow("changed once") << 1 << false;
    QTest::newRow("changed twice") << 2 << false;
    QTest::newRow("keeps changing") << 3 << false;
    QTest::newRow("keeps changing, old copy in place") << 3 << true;
}

void TestCopyEngine::changingSource()
{
    QFETCH(int, changes);
    QFETCH(bool, existingTarget);
    const QString source = m_tree->createFile(QStringLiteral("src/log.txt"), patternBytes(200000), kDate2001);
    if (existingTarget)
        m_tree->createFile(QStringLiteral("dst/log.txt"), "old copy");
    Injection injection;
    // A writer appends a line and the time moves on, while the bytes are being copied.
    injection.duringCopy = [&](int call) {
        // Calls count from 1 and run on across the attempts. This file takes one call per attempt,
        // so with changes at 2 the first and second attempts are disturbed and the third is left
        // in peace.
        if (call > changes)
            return;
        const int fd = ::open(native(source).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // A failing check in here returns from the hook alone. The copy goes on, and the test is
        // still recorded as failed.
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "line\n", 5), ssize_t(5));
        ::close(fd);
        // Replaces the time that the write left with a known one, later by ten seconds per call,
        // so the date of the finished copy tells which state of the source was read.
        QVERIFY(TempTree::setMtime(source, kDate2001 + 10 * call));
    };
    InjectedCopy copy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")), injection);
    const Result<CopyInfo> result = copy->copyFile(QStringLiteral("log.txt"), {existingTarget});
    const QString target = m_tree->path(QStringLiteral("dst/log.txt"));
    if (changes >= 3) {
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("wurde während des Kopierens geändert"));
        // The temporary files of all the attempts must be gone, and a copy that was there before
        // must still stand under its name.
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))),
                 existingTarget ? QStringList{"log.txt"} : QStringList());
        if (existingTarget)
            QCOMPARE(TempTree::readAll(target), QByteArray("old copy"));
        return;
    }
    QVERIFY_RESULT(result);
    // With two changes there must be three attempts, a size of 200010 bytes and a date 20 seconds
    // after the start.
    QCOMPARE(result->attempts, changes + 1);
    // The copy holds the bytes of its last reading, dated as the source was then.
    QCOMPARE(TempTree::readAll(target), TempTree::readAll(source));
    const qint64 timeWhenRead = changes ? kDate2001 + 10 * changes : kDate2001;
    QCOMPARE(result->mtime, timeWhenRead);
    QCOMPARE(TempTree::mtimeOf(target), timeWhenRead);
    QCOMPARE(result->size, qint64(200000 + 5 * changes));
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList{"log.txt"});
}

// A sparse file whose two data extents are rewritten in place between the
// copy of the first and of the second, its time set back: the size and the
// time are what they were, only the change time tells. The first attempt
// really holds old and new bytes side by side; the engine must see the
// change and copy again, so the version never keeps that mix.
void TestCopyEngine::rewrittenInPlaceIsNeverStoredTorn()
{
    // Two pieces of 64 KiB, at 0 and at 1 MiB, in a file of 2 MiB. The hole between them makes the
    // engine copy the data in two calls, and that gap between the calls is where the rewrite has
    // to fall.
    constexpr qint64 kExtent = 64 * 1024;
    constexpr qint64 kSecond = 1024 * 1024;
    constexpr qint64 kSize = 2 * 1024 * 1024;
    const QByteArray oldBytes(int(kExtent), 'o');
    const QByteArray newBytes(int(kExtent), 'n');
    const QString source = m_tree->path(QStringLiteral("src/sparse.bin"));
    {
        const int fd = ::open(native(source).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, oldBytes.constData(), size_t(kExtent), 0), ssize_t(kExtent));
        QCOMPARE(::pwrite(fd, oldBytes.constData(), size_t(kExtent), kSecond), ssize_t(kExtent));
        // Extends the file from the end of the second piece to 2 MiB without writing, so it ends
        // in a hole too. The copy must reproduce this length although no data stands there.
        QCOMPARE(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    // Has to come after the writes, which would move the time again. The nanoseconds are given as
    // well, because the hook must restore exactly this value for the rewrite to stay hidden.
    QVERIFY(setTimes(source, kDate2001, 123456789));
    const struct stat before = statOf(source);
    // st_blocks counts units of 512 bytes. With holes the file takes about 256 of them, without
    // holes at least 4096. In the second case the data would not be split into two calls and the
    // test could not show anything.
    if (qint64(before.st_blocks) * 512 >= kSize)
        QSKIP("this file system keeps no holes");

    bool firstAttemptTorn = false;
    Injection injection;
    injection.duringCopy = [&](int call) {
        if (call != 2)
            return;  // once, between the two extents of the first attempt
        const int fd = ::open(native(source).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // By now the first piece has been copied with the old bytes and the second has not been
        // read yet. Rewriting both leaves the copy with old bytes in front and new ones behind, a
        // state the source never had.
        QCOMPARE(::pwrite(fd, newBytes.constData(), size_t(kExtent), 0), ssize_t(kExtent));
        QCOMPARE(::pwrite(fd, newBytes.constData(), size_t(kExtent), kSecond), ssize_t(kExtent));
        ::close(fd);
        // Writing and setting the times both move the change time to the present, and utimensat
        // cannot set that one back. It is the one trace of the rewrite, as the checks below
        // confirm for size and modification time.
        QVERIFY(setTimes(source, kDate2001, 123456789));
        const struct stat now = statOf(source);
        QCOMPARE(now.st_size, before.st_size);
        QCOMPARE(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    };
    // Runs once the call has finished and gets the descriptor of the file being written. After
    // call 2 both pieces are in the temporary file, and the engine has not yet discarded it.
    injection.afterCopy = [&](int call, int target) {
        if (call != 2)
            return;
        // The temporary file is open for writing only: read it through /proc.
        const int fd = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(target)).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QByteArray first(int(kExtent), '\0'), second(int(kExtent), '\0');
        // pread on a descriptor of its own leaves the position of the engine's descriptor alone. A
        // short read makes the result false, so it cannot pass for a torn copy.
        firstAttemptTorn = ::pread(fd, first.data(), size_t(kExtent), 0) == kExtent
                           && ::pread(fd, second.data(), size_t(kExtent), kSecond) == kExtent && first == oldBytes
                           && second == newBytes;
        ::close(fd);
    };
    InjectedCopy copy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")), injection);
    const Result<CopyInfo> result = copy->copyFile(QStringLiteral("sparse.bin"), {false});
    QVERIFY_RESULT(result);
    // Makes sure the dangerous case really came about. Without this, a copy made in some other
    // order could satisfy the content checks below and prove nothing.
    QVERIFY2(firstAttemptTorn, "the rewrite did not come between the two extents");
    QCOMPARE(result->attempts, 2);
    const QByteArray stored = TempTree::readAll(m_tree->path(QStringLiteral("dst/sparse.bin")));
    QCOMPARE(stored.size(), qsizetype(kSize));
    QVERIFY(stored.mid(0, int(kExtent)) == newBytes);
    QVERIFY(stored.mid(int(kSecond), int(kExtent)) == newBytes);
    // Covers the holes too: they read as zeros, so any stray byte between the two pieces or behind
    // the second would show.
    QCOMPARE(stored, TempTree::readAll(source));
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList{"sparse.bin"});
}

// ---------------------------------------------------------------------------

void TestCopyEngine::kernelCopyRefused_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("sparse");
    QTest::newRow("EXDEV") << int(EXDEV) << false;
    QTest::newRow("ENOSYS") << int(ENOSYS) << false;
    QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP) << false;
    QTest::newRow("EXDEV, file with holes") << int(EXDEV) << true;
}

void TestCopyEngine::kernelCopyRefused()
{
    QFETCH(int, err);
    QFETCH(bool, sparse);
    // 3145739 bytes, eleven more than 3 MiB, so that copying in blocks ends with a short one.
    const QByteArray content = patternBytes((3 << 20) + 11);
    const QString source = m_tree->createFile(QStringLiteral("src/x.bin"), content);
    QByteArray expected = content;
    if (sparse) {
        const int fd = ::open(native(source).constData(), O_WRONLY | O_CLOEXEC);
        // Writes at 64 MiB, far behind the end of the content, which leaves a hole in between.
        QCOMPARE(::pwrite(fd, "end", 3, off_t(64) << 20), ssize_t(3));
        ::close(fd);
        // The hole reads as 67108864 - 3145739 = 63963125 zeros. With "end" behind it the file is
        // 67108867 bytes long, and the size in the result has to say so, holes included.
        expected += QByteArray((qint64(64) << 20) - content.size(), '\0') + "end";
    }
    Injection injection;
    // The kernel's copy call is refused with this error, so the engine has to move the bytes in
    // another way. The refusal must reach neither the result nor the content.
    injection.copyRangeErrno = err;
    InjectedCopy copy(m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("dst")), injection);
    const Result<CopyInfo> result = copy->copyFile(QStringLiteral("x.bin"));
    QVERIFY_RESULT(result);
    QCOMPARE(result->size, qint64(expected.size()));
    QVERIFY(TempTree::readAll(m_tree->path(QStringLiteral("dst/x.bin"))) == expected);
}

// ---------------------------------------------------------------------------

void TestCopyEngine::linkSources_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("makeLinkErrno");
    QTest::addColumn<int>("made");  // EntryKind, or -1 for a failure
    QTest::addColumn<QString>("reason");
    QTest::newRow("to a file") << "toFile" << 0 << int(EntryKind::File) << "";
    // A link to a file is stored as the file's content, so a target that cannot hold links makes
    // no difference here. The same errno is fatal further down, where the link itself has to be
    // made.
    QTest::newRow("to a file, target without links") << "toFile" << int(EPERM) << int(EntryKind::File) << "";
    QTest::newRow("dangling") << "dangling" << 0 << -1 << "Die Verknüpfung zeigt ins Leere";
    // The system reports a loop with another error than a missing target, but both must end in the
    // same message.
    QTest::newRow("in a loop") << "loop" << 0 << -1 << "Die Verknüpfung zeigt ins Leere";
    QTest::newRow("to a folder") << "toFolder" << 0 << int(EntryKind::Symlink) << "";
    for (const int err : {int(EPERM), int(ENOSYS), int(EOPNOTSUPP)}) {
        // The symbolic name of the error goes into the title, so that each errno gets a row that
        // can be told apart.
        QTest::addRow("to a folder, symlink gives %s", strerrorname_np(err))
            << "toFolder" << err << -1 << "Das Ziel kann keine Verknüpfungen speichern";
    }
    // Opening a fifo for reading normally waits until somebody writes. The engine has to refuse it
    // without getting stuck, so a hang in this row points at the way the source is opened.
    QTest::newRow("to a fifo") << "toFifo" << 0 << -1 << "keine gewöhnliche Datei";
}

void TestCopyEngine::linkSources()
{
    QFETCH(QString, link);
    QFETCH(int, makeLinkErrno);
    QFETCH(int, made);
    QFETCH(QString, reason);
    const QString file = m_tree->createFile(QStringLiteral("src/real.txt"), "the content");
    QCOMPARE(::chmod(native(file).constData(), 0640), 0);
    QVERIFY(setTimes(file, kDate2001, 5));
    m_tree->createDir(QStringLiteral("src/folder"));
    QCOMPARE(::mkfifo(native(m_tree->path(QStringLiteral("src/fifo"))).constData(), 0644), 0);
    const QString src = m_tree->path(QStringLiteral("src"));
    for (const auto &[name, text] :
         {std::pair{"toFile", "real.txt"}, std::pair{"toFolder", "folder"}, std::pair{"dangling", "gone.txt"},
          std::pair{"loop", "loop"}, std::pair{"toFifo", "fifo"}}) {
        // The link texts are relative and are resolved inside src. "gone.txt" is not created, and
        // "loop" points to itself.
        QCOMPARE(::symlink(text, native(src + QLatin1Char('/') + QLatin1String(name)).constData()), 0);
        // The links are dated one hour after the file, so the time found on the target shows
        // whether it came from the link or from what it points to.
        QVERIFY(setTimes(src + QLatin1Char('/') + QLatin1String(name), kDate2001 + 3600, 0));
    }

    Injection injection;
    injection.makeLinkErrno = makeLinkErrno;
    InjectedCopy copy(src, m_tree->path(QStringLiteral("dst")), injection);
    const Result<CopyInfo> result = copy->copyFile(link, {false});
    const QString target = m_tree->path(QStringLiteral("dst/") + link);
    if (made < 0) {
        QVERIFY(!result);
        QCOMPARE(result.error(), reason);
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList());
        return;
    }
    QVERIFY_RESULT(result);
    QCOMPARE(int(result->made), made);
    // Works on plain system calls without the injection, so the target is inspected as it really
    // is.
    PosixFileSystem fs;
    if (made == int(EntryKind::File)) {
        // A link to a file is that file: content, mode and time.
        QCOMPARE(fs.kindOf(target, false), EntryKind::File);
        QCOMPARE(TempTree::readAll(target), QByteArray("the content"));
        QCOMPARE(int(statOf(target).st_mode & 07777), 0640);
        QCOMPARE(TempTree::mtimeOf(target), kDate2001);
        QCOMPARE(result->mtime, kDate2001);
    } else {
        QCOMPARE(fs.kindOf(target, false), EntryKind::Symlink);
        // The text of the link is taken over unchanged. No "folder" exists in dst, so the copied
        // link leads nowhere there, and that must not stop the copy.
        QCOMPARE(fs.linkTarget(target), std::optional<QString>(QStringLiteral("folder")));
        QCOMPARE(TempTree::mtimeOf(target), kDate2001 + 3600);
    }
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst"))), QStringList{link});
}

void TestCopyEngine::listingOfLinksAndSpecials()
{
    const QString src = m_tree->path(QStringLiteral("src"));
    m_tree->createFile(QStringLiteral("src/real.txt"), QByteArray(1234, 'r'), kDate2001);
    m_tree->createDir(QStringLiteral("src/folder"));
    QVERIFY(TempTree::setMtime(m_tree->path(QStringLiteral("src/folder")), kDate2001 + 7));
    QCOMPARE(::symlink("real.txt", native(src + "/toFile").constData()), 0);
    QCOMPARE(::symlink("folder", native(src + "/toFolder").constData()), 0);
    QCOMPARE(::symlink("gone", native(src + "/dangling").constData()), 0);
    for (const char *name : {"toFile", "toFolder", "dangling"})
        QVERIFY(setTimes(src + QLatin1Char('/') + QLatin1String(name), kDate2001 + 3600, 0));
    // Made in the reverse of the order expected below, so that the listing has to sort them.
    QCOMPARE(::mkfifo(native(src + "/b-fifo").constData(), 0644), 0);
    QCOMPARE(::mkfifo(native(src + "/A-fifo").constData(), 0644), 0);

    PosixFileSystem fs;
    const Result<FolderListing> listing = fs.listFolder(src);
    QVERIFY(listing);
    struct Expected {
        const char *name;
        EntryKind kind;
        qint64 size, mtime;
        EntryKind targetKind;
        qint64 targetSize, targetMtime;
    };
    // Links stand among the files even when they lead to a folder. The size of a link is the
    // length of its text: 4 for "gone", 8 for "real.txt", 6 for "folder". Entries that are not
    // links report a Missing target, just as a dangling link does.
    const Expected expected[] = {
        {"dangling", EntryKind::Symlink, 4, kDate2001 + 3600, EntryKind::Missing, 0, 0},
        {"real.txt", EntryKind::File, 1234, kDate2001, EntryKind::Missing, 0, 0},
        {"toFile", EntryKind::Symlink, 8, kDate2001 + 3600, EntryKind::File, 1234, kDate2001},
        {"toFolder", EntryKind::Symlink, 6, kDate2001 + 3600, EntryKind::Folder, statOf(src + "/folder").st_size,
         kDate2001 + 7},
    };
    // Must stay ahead of the loop: a failure returns here, so the loop does not index past the end
    // of a shorter listing.
    QCOMPARE(listing->files.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DirEntry &e = listing->files[i];
        QCOMPARE(e.name, QString::fromLatin1(expected[i].name));
        QCOMPARE(e.kind, expected[i].kind);
        QCOMPARE(e.size, expected[i].size);
        QCOMPARE(e.mtime, expected[i].mtime);
        QCOMPARE(e.targetKind, expected[i].targetKind);
        QCOMPARE(e.targetSize, expected[i].targetSize);
        QCOMPARE(e.targetMtime, expected[i].targetMtime);
    }
    // Just the real folder counts; the link to it is already among the files.
    QCOMPARE(listing->folders.size(), size_t(1));
    QCOMPARE(listing->specials.size(), size_t(2));
    QCOMPARE(listing->specialCount, 2);
    QCOMPARE(listing->specials[0].name, QStringLiteral("A-fifo"));
    QCOMPARE(listing->specials[1].name, QStringLiteral("b-fifo"));
    QCOMPARE(listing->specials[0].kind, EntryKind::Special);
}

// ---------------------------------------------------------------------------

void TestCopyEngine::folderLikeParent_data()
{
    QTest::addColumn<int>("parentMode");
    QTest::addColumn<bool>("withGroup");
    QTest::addColumn<int>("setModeErrno");
    QTest::addColumn<int>("made");  // the folder's bits: where others may write, sticky as well
    QTest::newRow("777") << 0777 << false << 0 << 01777;
    QTest::newRow("2775 with a group") << 02775 << true << 0 << 03775;
    QTest::newRow("700") << 0700 << false << 0 << 0700;
    QTest::newRow("2755 with a group") << 02755 << true << 0 << 02755;
    QTest::newRow("2775, target keeps no modes") << 02775 << true << int(EPERM) << 0;
    QTest::newRow("777, chmod missing") << 0777 << false << int(ENOSYS) << 0;
}

void TestCopyEngine::folderLikeParent()
{
    if (!runningAsRoot())
        QSKIP("needs root to give the folder a group");
    QFETCH(int, parentMode);
    QFETCH(bool, withGroup);
    QFETCH(int, setModeErrno);
    QFETCH(int, made);
    UmaskScope mask(022);
    const QString parent = m_tree->createDir(QStringLiteral("repo"));
    gid_t group = 0;
    if (withGroup) {
        const struct group *g = ::getgrnam("users");
        group = g ? g->gr_gid : 100;
        QCOMPARE(::chown(native(parent).constData(), 0, group), 0);
    }
    QCOMPARE(::chmod(native(parent).constData(), mode_t(parentMode)), 0);

    InjectingCalls calls;
    calls.faults.setModeErrno = setModeErrno;
    PosixFileSystem fs(calls);
    const QString child = parent + QStringLiteral("/Kunde");
    const Result<FolderInfo> result = fs.makeFolderLikeParent(child);
    QVERIFY_RESULT(result);
    QCOMPARE(result->noPermissionBits, setModeErrno != 0);
    const struct stat st = statOf(child);
    QVERIFY(S_ISDIR(st.st_mode));
    if (!setModeErrno)
        QCOMPARE(int(st.st_mode & 07777), made);
    QCOMPARE(st.st_gid, group);

    // Made once only; a missing parent makes nothing.
    QVERIFY(!fs.makeFolderLikeParent(child));
    QVERIFY(!fs.makeFolderLikeParent(parent + QStringLiteral("/none/x")));
    InjectingCalls failingCalls;
    failingCalls.faults.setModeErrno = EIO;
    PosixFileSystem failing(failingCalls);
    QVERIFY(!failing.makeFolderLikeParent(parent + QStringLiteral("/other")));
    QCOMPARE(rawNames(parent), QStringList{"Kunde"});
}

// ---------------------------------------------------------------------------

void TestCopyEngine::flushToDisk_data()
{
    QTest::addColumn<int>("syncfsErrno");
    QTest::addColumn<int>("fsyncErrno");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("fsyncCalls");
    // Three files and two folders below the version: one fsync each where syncfs is missing.
    QTest::newRow("syncfs") << 0 << 0 << true << 0;
    // The five are v itself, v/sub and the three files. The link in v must not add a sixth.
    QTest::newRow("syncfs missing") << int(ENOSYS) << 0 << true << 5;
    // Only a missing syncfs leads to the single calls. A real write error is passed on at once, so
    // no fsync is counted.
    QTest::newRow("syncfs fails") << int(EIO) << 0 << false << 0;
    // The first failing fsync ends the walk, hence one call and not five.
    QTest::newRow("syncfs missing, fsync fails") << int(ENOSYS) << int(EIO) << false << 1;
}

void TestCopyEngine::flushToDisk()
{
    QFETCH(int, syncfsErrno);
    QFETCH(int, fsyncErrno);
    QFETCH(bool, ok);
    QFETCH(int, fsyncCalls);
    m_tree->createFile(QStringLiteral("v/a.txt"), "a");
    m_tree->createFile(QStringLiteral("v/b.txt"), "b");
    m_tree->createFile(QStringLiteral("v/sub/c.txt"), "c");
    // Opening this link would lead to a.txt and flush it a second time, which the count of calls
    // would show.
    QCOMPARE(::symlink("a.txt", native(m_tree->path(QStringLiteral("v/link"))).constData()), 0);
    InjectingCalls calls;
    calls.faults.syncFileSystemErrno = syncfsErrno;
    calls.faults.syncFileErrno = fsyncErrno;
    PosixFileSystem fs(calls);
    const Result<void> result = fs.flushToDisk(m_tree->path(QStringLiteral("v")));
    QCOMPARE(bool(result), ok);
    QCOMPARE(calls.syncFileCalls, fsyncCalls);
    // Both failing rows inject EIO, so one text fits both, whether the error came from syncfs or
    // from fsync.
    if (!ok)
        QCOMPARE(result.error(), QStringLiteral("Die Daten konnten nicht auf den Datenträger geschrieben werden: "
                                                "Ein-/Ausgabefehler"));
    QVERIFY(!PosixFileSystem().flushToDisk(m_tree->path(QStringLiteral("missing"))));
}

// ---------------------------------------------------------------------------

void TestCopyEngine::namesAShareWouldAlter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("question mark") << "Was?.txt" << true;
    // "%41" has the form of an escaped byte, a percent sign with two hexadecimal digits, and
    // stands for "A". In "50%.txt" no such digits follow the sign, so that name is left as it is
    // and must be accepted.
    QTest::newRow("escaped byte") << "p%41q.txt" << true;
    QTest::newRow("trailing dot") << "Ende." << true;
    QTest::newRow("colon") << "a:b" << true;
    QTest::newRow("percent sign alone") << "50%.txt" << false;
    QTest::newRow("hash") << "x#y.txt" << false;
    QTest::newRow("umlaut") << "Änderung.txt" << false;
}

void TestCopyEngine::namesAShareWouldAlter()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    m_tree->createFile(QStringLiteral("src/") + name, "x");
    const QString folder = QStringLiteral("D") + name;
    m_tree->createDir(QStringLiteral("src/") + folder);
    for (const int alters : {0, 1}) {
        const QString dst = m_tree->createDir(QStringLiteral("dst%1").arg(alters));
        Injection injection;
        injection.altersOddNames = alters;
        InjectedCopy copy(m_tree->path(QStringLiteral("src")), dst, injection);
        const Result<CopyInfo> file = copy->copyFile(name, {false});
        const bool refusedHere = alters && refused;
        QCOMPARE(!file, refusedHere);
        QCOMPARE(!copy->makeFolder(folder), refusedHere);
        if (refusedHere) {
            QCOMPARE(file.error(), QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"));
            QCOMPARE(rawNames(dst), QStringList());
        } else {
            QStringList both{name, folder};
            both.sort();
            QCOMPARE(rawNames(dst), both);
        }
    }
}

// ---------------------------------------------------------------------------

void TestCopyEngine::folderCopiesOnSeveralThreads()
{
    // One folder copy per thread, as a worker pool will run them.
    constexpr int kThreads = 6;
    constexpr int kFiles = 150;
    for (int t = 0; t < kThreads; ++t) {
        // The seed t * 1000 + f + 1 differs for every file, as f stays below 1000, and it is at
        // least 1, which the generator needs. Sizes run from 100 to 5613 bytes. A file that ended
        // up in the wrong place would show by its content.
        for (int f = 0; f < kFiles; ++f)
            m_tree->createFile(QStringLiteral("src/t%1/f%2.bin").arg(t).arg(f),
                               patternBytes(100 + f * 37, quint32(t * 1000 + f + 1)), kDate2001 + f);
        m_tree->createDir(QStringLiteral("dst/t%1").arg(t));
    }
    // The threads count their failures here and the main thread checks afterwards, because a
    // QVERIFY inside a thread would return from the lambda and not from the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // One file system object serves all threads at the same time, while each thread opens a folder
    // copy of its own.
    PosixFileSystem fs;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop moves on while the thread runs. Everything else
        // is captured by reference and stays valid because the threads are joined before this
        // function ends.
        threads.emplace_back([&, t] {
            Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(
                m_tree->path(QStringLiteral("src/t%1").arg(t)), m_tree->path(QStringLiteral("dst/t%1").arg(t)));
            if (!copy) {
                ++failures;
                return;
            }
            for (int f = 0; f < kFiles; ++f) {
                if (!(*copy)->copyFile(QStringLiteral("f%1.bin").arg(f), {false}))
                    ++failures;
            }
        });
    }
    // Joining has to come before the first check. A failing check returns, and destroying a thread
    // that is still joinable ends the whole program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int f = 0; f < kFiles; ++f) {
            const QString rel = QStringLiteral("t%1/f%2.bin").arg(t).arg(f);
            QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("dst/") + rel)),
                     patternBytes(100 + f * 37, quint32(t * 1000 + f + 1)));
            QCOMPARE(TempTree::mtimeOf(m_tree->path(QStringLiteral("dst/") + rel)), kDate2001 + f);
        }
        // The exact number shows that no thread left a temporary file behind.
        QCOMPARE(rawNames(m_tree->path(QStringLiteral("dst/t%1").arg(t))).size(), kFiles);
    }
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc file has to
// be included because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCopyEngine)
#include "test_copy_engine.moc"
