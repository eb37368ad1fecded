// SPDX-License-Identifier: GPL-3.0-or-later
// The copy onto a local disk. New files are written without a name and linked under
// their final name once whole: no name shows a half file at any moment, a
// copy that fails leaves nothing behind (not even a hidden temporary), a
// name already there is never replaced, and a target where the link cannot
// be made still gets whole files through temporary names. A run killed in
// the middle leaves a marked version of whole files and nothing else. The
// project's files keep their access time.
#include "foundation/FoundationTexts.h"
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TemporaryNames.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDate2001 = 978307200;  // 2001-01-01 00:00:00 UTC

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

QByteArray contentOf(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 31) % 61);
    return bytes;
}

// One file copied from src to dst of the tree, by a folder copy of its own with the faults given.
Result<CopyInfo> copyOne(const TempTree &tree, const CallFaults &faults, const QString &name)
{
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    Result<std::unique_ptr<FolderCopy>> copy =
        fs.openFolderCopy(tree.path(QStringLiteral("src")), tree.path(QStringLiteral("dst")));
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFileAs(name, name, CopyOptions{false});
}

CallFaults unnamed()
{
    CallFaults f;
    f.unnamedFiles = true;
    return f;
}

}  // namespace

Q_DECLARE_METATYPE(CallFaults)

class TestCopyLocal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_tree = std::make_unique<TempTree>(); }
    void cleanup() { m_tree.reset(); }

    void namedOnlyWhenWhole_data();
    void namedOnlyWhenWhole();
    void failedCopyLeavesNothing_data();
    void failedCopyLeavesNothing();
    void takenNamesStay_data();
    void takenNamesStay();
    void linkRefusedFallsBackToTemporaryNames();
    void killedRunLeavesOnlyWholeFiles();
    void sourceKeepsItsAccessTime_data();
    void sourceKeepsItsAccessTime();

private:
    std::unique_ptr<TempTree> m_tree;
};

void TestCopyLocal::namedOnlyWhenWhole_data()
{
    QTest::addColumn<unsigned>("mode");     // the source's permission bits
    QTest::addColumn<unsigned>("umask");    // the process's umask while it copies
    QTest::addColumn<int>("size");          // bytes
    QTest::addColumn<bool>("changedOnce");  // the source is rewritten during the first attempt

    QTest::newRow("small") << 0644u << 022u << 1500 << false;
    QTest::newRow("empty") << 0644u << 022u << 0 << false;
    QTest::newRow("umask takes bits the copy must have") << 0755u << 077u << 70000 << false;
    QTest::newRow("private file") << 0600u << 0u << 4096 << false;
    QTest::newRow("changed while copied") << 0644u << 022u << 9000 << true;
}

// While the bytes go in, the target folder shows no entry at all; afterwards
// just the final name, with the source's bytes, time and mode.
void TestCopyLocal::namedOnlyWhenWhole()
{
    QFETCH(unsigned, mode);
    QFETCH(unsigned, umask);
    QFETCH(int, size);
    QFETCH(bool, changedOnce);
    UmaskScope mask(umask);
    const QString source = m_tree->createFile(QStringLiteral("src/f.dat"), contentOf(size, 'a'), kDate2001);
    QVERIFY(::chmod(toNativePath(source).constData(), mode) == 0);
    const QString dst = m_tree->createDir(QStringLiteral("dst"));

    CallFaults faults = unnamed();
    QList<QStringList> seen;
    faults.duringCopy = [&](int call) {
        seen << rawNames(dst);
        if (changedOnce && call == 1) {
            TempTree::setMtime(source, kDate2001 + 60);  // a new time: another version of the file
        }
    };
    faults.afterCopy = [&](int, int) { seen << rawNames(dst); };
    const Result<CopyInfo> result = copyOne(*m_tree, faults, QStringLiteral("f.dat"));
    QVERIFY_RESULT(result);

    for (const QStringList &names : seen)
        QVERIFY2(names.isEmpty(), qPrintable(names.join(u' ')));
    QCOMPARE(rawNames(dst), QStringList{QStringLiteral("f.dat")});
    const QString target = dst + QStringLiteral("/f.dat");
    QCOMPARE(TempTree::readAll(target), TempTree::readAll(source));
    QCOMPARE(TempTree::mtimeOf(target), TempTree::mtimeOf(source));
    QCOMPARE(modeOf(target), mode);
    QCOMPARE(result->attempts, changedOnce ? 2 : 1);
    QVERIFY(result->warning.isEmpty());
}

void TestCopyLocal::failedCopyLeavesNothing_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<bool>("alwaysChanging");  // the source changes during every attempt

    CallFaults ioError = unnamed();
    ioError.copyRangeErrno = EIO;
    CallFaults modeFails = unnamed();
    modeFails.setModeErrno = EIO;
    QTest::newRow("the bytes fail") << ioError << false;
    QTest::newRow("the mode fails") << modeFails << false;
    QTest::newRow("changing at every attempt") << unnamed() << true;
}

void TestCopyLocal::failedCopyLeavesNothing()
{
    QFETCH(CallFaults, faults);
    QFETCH(bool, alwaysChanging);
    UmaskScope mask(077);  // the mode must be set on the copy
    const QString source = m_tree->createFile(QStringLiteral("src/f.dat"), contentOf(5000, 'k'), kDate2001);
    QVERIFY(::chmod(toNativePath(source).constData(), 0644) == 0);
    const QString dst = m_tree->createDir(QStringLiteral("dst"));
    if (alwaysChanging)
        faults.duringCopy = [&](int call) { TempTree::setMtime(source, kDate2001 + call); };
    const Result<CopyInfo> result = copyOne(*m_tree, faults, QStringLiteral("f.dat"));
    QVERIFY(!result);
    if (alwaysChanging)
        QCOMPARE(result.error(), FoundationTexts::changedWhileCopied());
    QCOMPARE(rawNames(dst), QStringList());
}

void TestCopyLocal::takenNamesStay_data()
{
    QTest::addColumn<CallFaults>("faults");
    QTest::addColumn<QString>("existing");  // in the target ("name/" a folder)
    QTest::addColumn<QString>("error");

    CallFaults ignoresCase = unnamed();
    ignoresCase.ignoresCase = true;
    QTest::newRow("same name") << unnamed() << "a.txt" << FoundationTexts::nameExists();
    QTest::newRow("folder of that name") << unnamed() << "a.txt/" << FoundationTexts::nameExists();
    QTest::newRow("twin in case") << ignoresCase << "A.TXT" << FoundationTexts::nameCollidesInCase().arg("A.TXT");
}

// A name there before is never replaced; the error names what is there.
void TestCopyLocal::takenNamesStay()
{
    QFETCH(CallFaults, faults);
    QFETCH(QString, existing);
    QFETCH(QString, error);
    m_tree->createFile(QStringLiteral("src/a.txt"), "new", kDate2001);
    const QString dst = m_tree->createDir(QStringLiteral("dst"));
    if (existing.endsWith(u'/'))
        m_tree->createDir(QStringLiteral("dst/") + existing.chopped(1));
    else
        m_tree->createFile(QStringLiteral("dst/") + existing, "already there");
    const Result<CopyInfo> result = copyOne(*m_tree, faults, QStringLiteral("a.txt"));
    QVERIFY(!result);
    QCOMPARE(result.error(), error);
    const QString name = existing.endsWith(u'/') ? existing.chopped(1) : existing;
    QCOMPARE(rawNames(dst), QStringList{name});
    if (!existing.endsWith(u'/'))
        QCOMPARE(TempTree::readAll(dst + u'/' + name), QByteArray("already there"));
}

// Where an unnamed file cannot be linked (no /proc and no right to link by
// the descriptor), the folder copy goes back to temporary names: every file
// arrives whole, in one attempt, and no temporary is left.
void TestCopyLocal::linkRefusedFallsBackToTemporaryNames()
{
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("src/") + name, contentOf(3000, name.at(0).toLatin1()), kDate2001);
    const QString dst = m_tree->createDir(QStringLiteral("dst"));
    CallFaults faults = unnamed();
    faults.linkUnnamedErrno = ENOENT;
    QList<QStringList> seen;
    faults.duringCopy = [&](int) { seen << rawNames(dst); };
    InjectingCalls calls(faults);
    PosixFileSystem fs(calls);
    Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(m_tree->path(QStringLiteral("src")), dst);
    QVERIFY_RESULT(copy);
    for (const QString &name : files) {
        const Result<CopyInfo> result = (*copy)->copyFileAs(name, name, CopyOptions{false});
        QVERIFY_RESULT(result);
        QCOMPARE(result->attempts, 1);
        QCOMPARE(TempTree::readAll(dst + u'/' + name), TempTree::readAll(m_tree->path(QStringLiteral("src/") + name)));
        QCOMPARE(TempTree::mtimeOf(dst + u'/' + name), kDate2001);
    }
    // The first file tried unnamed once; from then on each shows its temporary while it is written.
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen.first(), QStringList());
    for (int i = 1; i < seen.size(); ++i) {
        QCOMPARE(seen[i].size(), i);
        QVERIFY2(isAblagorTemporaryName(seen[i].first()), qPrintable(seen[i].join(u' ')));
    }
    QCOMPARE(rawNames(dst), files);
}

// The program killed as it links a file into place: the version keeps its
// marker, every file under a name is whole, and there is no hidden remnant.
void TestCopyLocal::killedRunLeavesOnlyWholeFiles()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    const QString sourceRoot = m_tree->createDir(QStringLiteral("Projekte"));
    const QString revisionRoot = m_tree->createDir(QStringLiteral("Revisionen"));
    const QString project = m_tree->createDir(QStringLiteral("Projekte/klein"));
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 5; ++f)
            m_tree->createFile(QStringLiteral("Projekte/klein/d%1/f%2.dat").arg(d).arg(f),
                               contentOf(20000 + f, char('a' + d)));
    }
    const QString config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(config, sourceRoot, revisionRoot);
    const QString version = revisionRoot + QStringLiteral("/klein/001_") + loginName();
    // The third file linked into d2 is where it ends.
    const ProgramRun run = runWithoutDisplay(
        {QStringLiteral("--make-version"), project}, config, m_tree->path(), m_tree->path(),
        {strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
         QStringLiteral("-P"), version + QStringLiteral("/d2"), QStringLiteral("-e"), QStringLiteral("trace=linkat"),
         QStringLiteral("-e"), QStringLiteral("inject=linkat:signal=SIGKILL:when=3")});
    if (!QFileInfo(version + QStringLiteral("/d2")).isDir())
        QSKIP("strace cannot trace here (no ptrace?)");
    QVERIFY2(run.exitCode != 0, qPrintable(run.out + run.err));
    QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    QCOMPARE(rawNames(version + QStringLiteral("/d2")).size(), 2);
    QDirIterator it(version, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(version.size() + 1);
        if (relative == QStringLiteral(".ablagor-unvollstaendig"))
            continue;
        QVERIFY2(!it.fileName().startsWith(u'.'), qPrintable(relative));
        QCOMPARE(TempTree::readAll(path), TempTree::readAll(project + u'/' + relative));
        ++files;
    }
    QVERIFY(files >= 2 && files < 20);
}

void TestCopyLocal::sourceKeepsItsAccessTime_data()
{
    QTest::addColumn<bool>("othersFile");  // owned by another user than the one who copies
    QTest::newRow("own file") << false;
    QTest::newRow("another user's file") << true;
}

// Reading a file for the version leaves its access time as it was (root
// may keep it for every file; another user for their own).
void TestCopyLocal::sourceKeepsItsAccessTime()
{
    QFETCH(bool, othersFile);
    const QString source = m_tree->createFile(QStringLiteral("src/a.txt"), contentOf(2000, 'q'), kDate2001);
    const struct timespec times[2] = {{kDate2001 + 3600, 0}, {kDate2001, 0}};
    QVERIFY(::utimensat(AT_FDCWD, toNativePath(source).constData(), times, 0) == 0);
    if (othersFile && ::chown(toNativePath(source).constData(), 65534, 65534) != 0)
        QSKIP("needs root to give the file to another user");
    const QString dst = m_tree->createDir(QStringLiteral("dst"));
    PosixFileSystem fs;
    Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(m_tree->path(QStringLiteral("src")), dst);
    QVERIFY_RESULT(copy);
    QVERIFY_RESULT((*copy)->copyFileAs(QStringLiteral("a.txt"), QStringLiteral("a.txt"), CopyOptions{false}));
    QCOMPARE(TempTree::readAll(dst + QStringLiteral("/a.txt")), contentOf(2000, 'q'));
    struct stat st;
    QVERIFY(::stat(toNativePath(source).constData(), &st) == 0);
    if (!othersFile || runningAsRoot())
        QCOMPARE(qint64(st.st_atim.tv_sec), kDate2001 + 3600);
}

QTEST_GUILESS_MAIN(TestCopyLocal)
#include "test_copy_local.moc"
