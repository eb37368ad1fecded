// SPDX-License-Identifier: GPL-3.0-or-later
// Unchanged files taken over from the version before by a clone (FICLONE):
// on XFS with reflink through a loop device, every version still equals the
// project at its time while unchanged files share their blocks; a file
// changed behind a restored size and time, and a copy changed in the old
// version, are copied; the setting off, a target that refuses clones, ext4
// and the Samba share copy everything as before.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/TakenOver.h"
#include "repository/VersionRecord.h"
#include "run/CopyCheckedItems.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/loopImage.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What a version must hold of a file: its bytes, time to the nanosecond and mode.
struct FileState {
    QByteArray content;
    qint64 mtimeNs = 0;
    unsigned mode = 0;
    bool operator==(const FileState &) const = default;
};
using TreeState = std::map<QString, FileState>;

TreeState stateOf(const QString &root)
{
    TreeState state;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // (The version's own files are not the project's.)
        if (isBookkeepingName(path.mid(root.size() + 1), true))
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        state[path.mid(root.size() + 1)] = {TempTree::readAll(path),
                                            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                            unsigned(st.st_mode & 07777)};
    }
    return state;
}

// The first difference between a version and what it should hold, "" when
// none. A version is sealed: its files bear the project's bits less the write bits.
QString firstDifference(const TreeState &expected, const TreeState &actual)
{
    for (const auto &[path, state] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end())
            return path + QStringLiteral(" missing");
        if (it->second.content != state.content)
            return path + QStringLiteral(" content differs");
        if (it->second.mtimeNs != state.mtimeNs)
            return path + QStringLiteral(" time differs");
        if (it->second.mode != (state.mode & ~0222u))
            return path + QStringLiteral(" mode differs");
    }
    for (const auto &[path, state] : actual) {
        if (!expected.count(path))
            return path + QStringLiteral(" should not be there");
    }
    return QString();
}

// The physical extents filefrag -v gives for each file, by path.
QMap<QString, QStringList> extentsOf(const QStringList &files)
{
    QMap<QString, QStringList> extents;
    QString output;
    LoopImage::run(LoopImage::findProgram(QStringLiteral("filefrag")), QStringList{QStringLiteral("-v")} + files,
                   &output);
    QString current;
    static const QRegularExpression fileLine(QStringLiteral("^File size of (.*) is \\d+"));
    static const QRegularExpression extentLine(QStringLiteral("^\\s*\\d+:\\s*(\\d+)\\.\\.\\s*(\\d+):\\s*(\\d+)\\.\\."
                                                              "\\s*(\\d+):\\s*(\\d+):"));
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = fileLine.match(line); m.hasMatch()) {
            current = m.captured(1);
            extents[current];
        } else if (const QRegularExpressionMatch e = extentLine.match(line); e.hasMatch() && !current.isEmpty()) {
            extents[current] << e.captured(1) + QLatin1Char('@') + e.captured(3) + QLatin1Char('+') + e.captured(5);
        }
    }
    return extents;
}

// True when the file holds the very blocks of its twin in the other version.
bool sharesBlocks(const QString &file, const QString &twin)
{
    const QMap<QString, QStringList> extents = extentsOf({file, twin});
    return !extents.value(file).isEmpty() && extents.value(file) == extents.value(twin);
}

// Overwrites a file with other bytes of the same length and gives it back its
// times, as `touch -d` would: only its ctime tells.
void changeBehindSizeAndTime(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    QVERIFY(::stat(native.constData(), &st) == 0);
    QByteArray content = TempTree::readAll(path);
    QVERIFY(!content.isEmpty());
    for (char &c : content)
        c = char(c ^ 0x5A);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
}

// A project of a few folders with files of several sizes and modes, below
// root/src, its versions in revisionRoot.
ProjectContext makeProject(const QString &root, const QString &name, const QString &revisionRoot)
{
    QDir().mkpath(root + QStringLiteral("/src/") + name + QStringLiteral("/Pläne/alt"));
    QDir().mkpath(revisionRoot);
    const QString project = root + QStringLiteral("/src/") + name;
    const auto put = [&](const QString &relative, int size, unsigned mode) {
        QFile file(project + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + relative.size()) & 0xFF);
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), mode);
    };
    for (int i = 0; i < 8; ++i)
        put(QStringLiteral("datei%1.txt").arg(i), 100 + i * 5000, 0644);
    for (int i = 0; i < 6; ++i)
        put(QStringLiteral("Pläne/plan%1.dwg").arg(i), 70000 + i * 1000, i % 2 ? 0600 : 0640);
    put(QStringLiteral("Pläne/alt/skript.sh"), 300, 0755);
    put(QStringLiteral("Pläne/alt/groß.bin"), 3 << 20, 0644);
    put(QStringLiteral("leer.txt"), 0, 0644);
    ProjectContext c;
    c.pathSource = project;
    c.pathSourceRoot = root + QStringLiteral("/src");
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("mmuster");
    c.cloneUnchanged = true;
    return c;
}

struct Made {
    CopyReport report;
    QString path;
    int number = 0;
};

Made makeVersion(FileSystem &fs, const ProjectContext &context)
{
    Made made;
    FileTree tree;
    if (buildFileTree(tree, fs, context.pathSource, false, [](int) { return true; }).result != BuildResult::Done)
        return made;
    RevisionRun run(fs, context);
    const Result<VersionReservation> reserved = run.reserve();
    if (!reserved)
        return made;
    made.path = reserved->path;
    made.number = reserved->number;
    made.report = run.copy(tree, nullptr);
    return made;
}

// System calls whose FICLONE fails with a chosen error, counted.
class RefusingCalls : public SystemCalls {
public:
    explicit RefusingCalls(int err) : m_err(err) {}
    int cloneFile(int, int) override
    {
        ++calls;
        errno = m_err;
        return -1;
    }
    std::atomic<int> calls{0};

private:
    int m_err;
};

// Files of the project by their relative path.
QStringList filesOf(const TreeState &state)
{
    QStringList files;
    for (const auto &[path, s] : state)
        files << path;
    return files;
}

}  // namespace

class TestClone : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void clonedText_data();
    void clonedText();
    void tenVersionsEqualTheProjectAndShareUnchangedBlocks();
    void changedFileIsCopiedNotCloned_data();
    void changedFileIsCopiedNotCloned();
    void freshFileIsClonedWithoutMargin();
    void settingOffClonesNothing();
    void refusedCloneTurnsCloningOffForTheRun_data();
    void refusedCloneTurnsCloningOffForTheRun();
    void commandLineFollowsTheSetting_data();
    void commandLineFollowsTheSetting();
    void ext4RunsAsBefore();
    void sambaShareRunsAsBefore();

private:
    // The projects are made first and then left alone for longer than the
    // clone rule's margin, so that their files count as unchanged. They lie
    // on the local disk and their versions on the image: within one XFS,
    // copy_file_range would share the project's own blocks.
    void waitPastTheMargin();

    LoopImage m_xfs;
    QString m_xfsSkip;
    LoopImage m_ext4;
    QString m_ext4Skip;
    QTemporaryDir m_local;
    std::map<QString, ProjectContext> m_projects;
};

void TestClone::initTestCase()
{
    QVERIFY(m_local.isValid());
    if (m_xfs.start(QStringLiteral("mkfs.xfs"),
                    {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("reflink=1")}, 400, &m_xfsSkip)
        == LoopImage::State::Up) {
        for (const QString &name : {QStringLiteral("ten"), QStringLiteral("projectChanged"),
                                    QStringLiteral("copyChanged"), QStringLiteral("copyChangedAtOnce"),
                                    QStringLiteral("fresh"), QStringLiteral("off"), QStringLiteral("cli")})
            m_projects[name] = makeProject(m_local.path() + QLatin1Char('/') + name, QStringLiteral("Projekt"),
                                           m_xfs.mount() + QLatin1Char('/') + name);
    }
    if (m_ext4.start(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F")}, 64, &m_ext4Skip)
        == LoopImage::State::Up)
        m_projects[QStringLiteral("ext4")] =
            makeProject(m_ext4.mount(), QStringLiteral("Projekt"), m_ext4.mount() + QStringLiteral("/rev"));
    for (const QString &name : {QStringLiteral("refused"), QStringLiteral("samba")})
        m_projects[name] = makeProject(m_local.path() + QLatin1Char('/') + name, QStringLiteral("Projekt"),
                                       m_local.path() + QLatin1Char('/') + name + QStringLiteral("/rev"));
    waitPastTheMargin();
}

void TestClone::cleanupTestCase()
{
    m_xfs.stop();
    m_ext4.stop();
}

void TestClone::waitPastTheMargin()
{
    QThread::msleep(quint64(kCloneMarginSeconds + 2) * 1000);
}

void TestClone::clonedText_data()
{
    QTest::addColumn<int>("copied");
    QTest::addColumn<QList<int>>("fromVersions");  // number, files, number, files ...
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 12 << QList<int>{} << QString();
    QTest::newRow("grouped") << 10000 << QList<int>{7, 9800}
                             << QStringLiteral("10.000 Dateien gesichert, davon 9.800 Dateien aus Version 007 "
                                               "übernommen.");
    QTest::newRow("one file") << 1 << QList<int>{12, 1}
                              << QStringLiteral("1 Datei gesichert, davon 1 Datei aus Version 012 übernommen.");
    QTest::newRow("three versions") << 40 << QList<int>{9, 20, 7, 3, 2, 1}
                                    << QStringLiteral("40 Dateien gesichert, davon 20 Dateien aus Version 009, 3 "
                                                      "Dateien aus Version 007 und 1 Datei aus Version 002 "
                                                      "übernommen.");
}

void TestClone::clonedText()
{
    QFETCH(int, copied);
    QFETCH(QList<int>, fromVersions);
    QFETCH(QString, text);
    CopyReport report;
    report.filesCopied = copied;
    for (qsizetype i = 0; i + 1 < fromVersions.size(); i += 2) {
        report.clonedFrom.push_back({fromVersions[i], fromVersions[i + 1]});
        report.filesCloned += fromVersions[i + 1];
    }
    QCOMPARE(RevisionRun::clonedText(report), text);
    // The box of a whole run says it after its first line.
    const QString box = RevisionRun::summarize(report, 3, {}).text;
    QVERIFY(box.startsWith(QStringLiteral("Backup wurde durchgeführt.")));
    QCOMPARE(box.contains(text), true);
}

void TestClone::tenVersionsEqualTheProjectAndShareUnchangedBlocks()
{
    if (!m_projects.count(QStringLiteral("ten")))
        QSKIP(qPrintable(m_xfsSkip));
    const ProjectContext context = m_projects[QStringLiteral("ten")];
    PosixFileSystem fs;
    const QStringList changing{QStringLiteral("datei1.txt"), QStringLiteral("Pläne/plan2.dwg"),
                               QStringLiteral("datei5.txt"), QStringLiteral("Pläne/alt/skript.sh")};
    std::vector<TreeState> expected;
    std::vector<QString> versions;
    for (int v = 1; v <= 10; ++v) {
        // Changed since the version before. What changed earlier is taken
        // over all the same: the version before recorded it as it is now,
        // so no margin for the clocks keeps it from being cloned.
        QSet<QString> changedNow;
        if (v > 1) {
            // A few files change between versions: one grows, one is rewritten, one is new.
            const QString grown = changing[v % changing.size()];
            QFile file(context.pathSource + QLatin1Char('/') + grown);
            QVERIFY(file.open(QIODevice::Append));
            file.write(QByteArray("Änderung ") + QByteArray::number(v));
            file.close();
            changedNow << grown;
            const QString added = QStringLiteral("neu/v%1.txt").arg(v);
            QDir().mkpath(context.pathSource + QStringLiteral("/neu"));
            QFile fresh(context.pathSource + QLatin1Char('/') + added);
            QVERIFY(fresh.open(QIODevice::WriteOnly));
            fresh.write(QByteArray(4096 + v, 'n'));
            fresh.close();
            changedNow << added;
        }
        const Made made = makeVersion(fs, context);
        QVERIFY2(made.report.complete(), qPrintable(RevisionRun::summarize(made.report, made.number, {}).text));
        expected.push_back(stateOf(context.pathSource));
        versions.push_back(made.path);
        if (v == 1) {
            QCOMPARE(made.report.filesCloned, 0);
            continue;
        }
        // Every file that never changed is taken over from the version before.
        const TreeState &now = expected.back();
        QStringList unchanged;
        for (const QString &file : filesOf(now)) {
            if (!changedNow.contains(file) && !now.at(file).content.isEmpty())
                unchanged << file;
        }
        QVERIFY2(
            made.report.filesCloned >= unchanged.size(),
            qPrintable(QStringLiteral("%1 cloned, %2 unchanged").arg(made.report.filesCloned).arg(unchanged.size())));
        QCOMPARE(made.report.clonedFrom.size(), size_t(1));
        QCOMPARE(made.report.clonedFrom.front().version, v - 1);
        QVERIFY(RevisionRun::summarize(made.report, made.number, {})
                    .text.contains(QStringLiteral("davon %1 Dateien aus Version %2 übernommen")
                                       .arg(made.report.filesCloned)
                                       .arg(RevisionRun::versionText(v - 1))));
        const QString previous = versions[size_t(v - 2)];
        for (const QString &file : unchanged) {
            QVERIFY2(sharesBlocks(made.path + QLatin1Char('/') + file, previous + QLatin1Char('/') + file),
                     qPrintable(file));
        }
        // The version's properties find the same on the disk, and the new
        // space is what the files not taken over take.
        const TakenOver taken = countTakenOver(fs, made.path, versionsBefore(fs, made.path));
        QCOMPARE(taken.files, made.report.filesCloned);
        QCOMPARE(taken.byVersion.size(), size_t(1));
        QCOMPARE(taken.byVersion.front().version, v - 1);
        QVERIFY(taken.newBytesKnown);
        qint64 ownBytes = 0;
        for (const auto &[file, state] : now) {
            if (!unchanged.contains(file))
                ownBytes += state.content.size();
        }
        QVERIFY2(taken.newBytes >= ownBytes && taken.newBytes < ownBytes + 4096 * qint64(now.size()),
                 qPrintable(QStringLiteral("%1 new, %2 not taken over").arg(taken.newBytes).arg(ownBytes)));
        // The file changed for this version has blocks of its own.
        const QString grown = changing[v % changing.size()];
        QVERIFY2(!sharesBlocks(made.path + QLatin1Char('/') + grown, previous + QLatin1Char('/') + grown),
                 qPrintable(grown));
    }
    // No later run changed an earlier version: each equals the project at its time.
    for (size_t v = 0; v < versions.size(); ++v) {
        const QString difference = firstDifference(expected[v], stateOf(versions[v]));
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("version %1: %2").arg(v + 1).arg(difference)));
    }
}

void TestClone::changedFileIsCopiedNotCloned_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("changeTheOldCopy");
    QTest::addColumn<int>("afterMs");  // how long after the first run the change comes
    // The project file's ctime tells it changed after the version was made.
    QTest::newRow("content changed, size and time set back") << QStringLiteral("projectChanged") << false << 2100;
    // The copy's ctime tells it changed after its run ended.
    QTest::newRow("old version's copy changed") << QStringLiteral("copyChanged") << true << 2100;
    // Right away, before the version folder's own change time could tell
    // it: only the copy's change time in the version's inventory shows it.
    QTest::newRow("old version's copy changed right after its run")
        << QStringLiteral("copyChangedAtOnce") << true << 0;
}

void TestClone::changedFileIsCopiedNotCloned()
{
    QFETCH(QString, project);
    QFETCH(bool, changeTheOldCopy);
    QFETCH(int, afterMs);
    if (!m_projects.count(project))
        QSKIP(qPrintable(m_xfsSkip));
    const ProjectContext context = m_projects[project];
    PosixFileSystem fs;
    const Made first = makeVersion(fs, context);
    QVERIFY(first.report.complete());
    const QString changed = QStringLiteral("Pläne/plan3.dwg");
    const QString control = QStringLiteral("Pläne/plan4.dwg");
    QThread::msleep(quint64(afterMs));
    changeBehindSizeAndTime((changeTheOldCopy ? first.path : context.pathSource) + QLatin1Char('/') + changed);
    const TreeState projectNow = stateOf(context.pathSource);

    const Made second = makeVersion(fs, context);
    QVERIFY(second.report.complete());
    QCOMPARE(firstDifference(projectNow, stateOf(second.path)), QString());
    QVERIFY(!sharesBlocks(second.path + QLatin1Char('/') + changed, first.path + QLatin1Char('/') + changed));
    // Cloning was on in that run: the file beside it was taken over.
    QVERIFY(sharesBlocks(second.path + QLatin1Char('/') + control, first.path + QLatin1Char('/') + control));
}

// A file written just before a run is cloned by the next one at once: its
// size, time and change time equal what the first run's inventory recorded,
// so no margin for the clocks is needed.
void TestClone::freshFileIsClonedWithoutMargin()
{
    const QString project = QStringLiteral("fresh");
    if (!m_projects.count(project))
        QSKIP(qPrintable(m_xfsSkip));
    const ProjectContext context = m_projects[project];
    const QString fresh = QStringLiteral("Pläne/neu.dwg");
    QFile file(context.pathSource + QLatin1Char('/') + fresh);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(256 * 1024, 'n')), qint64(256 * 1024));
    file.close();
    PosixFileSystem fs;
    const Made first = makeVersion(fs, context);
    QVERIFY(first.report.complete());
    const Made second = makeVersion(fs, context);
    QVERIFY(second.report.complete());
    QCOMPARE(firstDifference(stateOf(context.pathSource), stateOf(second.path)), QString());
    QVERIFY(sharesBlocks(second.path + QLatin1Char('/') + fresh, first.path + QLatin1Char('/') + fresh));
}

void TestClone::settingOffClonesNothing()
{
    if (!m_projects.count(QStringLiteral("off")))
        QSKIP(qPrintable(m_xfsSkip));
    ProjectContext context = m_projects[QStringLiteral("off")];
    context.cloneUnchanged = false;
    PosixFileSystem fs;
    const Made first = makeVersion(fs, context);
    const Made second = makeVersion(fs, context);
    QVERIFY(first.report.complete() && second.report.complete());
    QCOMPARE(second.report.filesCloned, 0);
    QCOMPARE(RevisionRun::clonedText(second.report), QString());
    const TreeState state = stateOf(second.path);
    QCOMPARE(firstDifference(stateOf(context.pathSource), state), QString());
    for (const QString &file : filesOf(state)) {
        if (!state.at(file).content.isEmpty())
            QVERIFY2(!sharesBlocks(second.path + QLatin1Char('/') + file, first.path + QLatin1Char('/') + file),
                     qPrintable(file));
    }
}

void TestClone::refusedCloneTurnsCloningOffForTheRun_data()
{
    QTest::addColumn<int>("err");
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP;
    QTest::newRow("EXDEV") << EXDEV;
    QTest::newRow("EINVAL") << EINVAL;
    QTest::newRow("ENOTTY") << ENOTTY;
}

void TestClone::refusedCloneTurnsCloningOffForTheRun()
{
    QFETCH(int, err);
    const ProjectContext context = m_projects[QStringLiteral("refused")];
    RefusingCalls calls(err);
    PosixFileSystem fs(calls);
    // Every run of this project has an earlier version whose copies match.
    if (!QDir(context.pathRevisionRoot + QStringLiteral("/Projekt")).exists())
        QVERIFY(makeVersion(fs, context).report.complete());
    calls.calls = 0;
    const Made made = makeVersion(fs, context);
    QVERIFY(made.report.complete());
    QCOMPARE(made.report.filesCloned, 0);
    QCOMPARE(firstDifference(stateOf(context.pathSource), stateOf(made.path)), QString());
    // Asked once, then never again in that run (one worker per folder task
    // may have asked before it learnt it).
    QVERIFY2(calls.calls >= 1 && calls.calls <= copyWorkerCount(), qPrintable(QString::number(calls.calls)));
}

void TestClone::commandLineFollowsTheSetting_data()
{
    QTest::addColumn<QString>("stored");  // cloneUnchanged in backup.ini ("" for none)
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("clones");
    QTest::newRow("no key: on by default") << QString() << QStringList{} << true;
    QTest::newRow("on") << QStringLiteral("1") << QStringList{} << true;
    QTest::newRow("on, --no-clone for this run")
        << QStringLiteral("1") << QStringList{QStringLiteral("--no-clone")} << false;
    QTest::newRow("off") << QStringLiteral("0") << QStringList{} << false;
}

void TestClone::commandLineFollowsTheSetting()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, options);
    QFETCH(bool, clones);
    if (!m_projects.count(QStringLiteral("cli")))
        QSKIP(qPrintable(m_xfsSkip));
    const ProjectContext context = m_projects[QStringLiteral("cli")];
    const QString config = m_local.path() + QStringLiteral("/cli-config");
    QDir().mkpath(config);
    QFile ini(config + QStringLiteral("/backup.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[settings]\npathRevisionRoot=%1\npathSourceRoot=%2\nexcludeFolder=0\n%3")
                  .arg(context.pathRevisionRoot, context.pathSourceRoot,
                       stored.isEmpty() ? QString() : QStringLiteral("cloneUnchanged=%1\n").arg(stored))
                  .toUtf8());
    ini.close();
    const auto runProgram = [&](const QStringList &extra) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("ABLAGOR_BINARY"),
                      QStringList{QStringLiteral("--make-version")} + extra + QStringList{context.pathSource});
        program.waitForFinished(120000);
        return std::make_pair(program.exitCode(), QString::fromUtf8(program.readAllStandardError()));
    };
    // Every run has a version before it to take files from.
    if (!QDir(context.pathRevisionRoot + QStringLiteral("/Projekt")).exists())
        QCOMPARE(runProgram({QStringLiteral("--no-clone")}).first, 0);
    const auto [exitCode, told] = runProgram(options);
    QCOMPARE(exitCode, 0);
    QCOMPARE(told.contains(QStringLiteral(" übernommen.")), clones);
}

void TestClone::ext4RunsAsBefore()
{
    if (!m_projects.count(QStringLiteral("ext4")))
        QSKIP(qPrintable(m_ext4Skip));
    const ProjectContext context = m_projects[QStringLiteral("ext4")];
    PosixFileSystem fs;
    const Made first = makeVersion(fs, context);
    const Made second = makeVersion(fs, context);
    QVERIFY(first.report.complete() && second.report.complete());
    QCOMPARE(second.report.filesCloned, 0);
    QCOMPARE(firstDifference(stateOf(context.pathSource), stateOf(second.path)), QString());
    QCOMPARE(RevisionRun::summarize(second.report, second.number, {}).text,
             QStringLiteral("Backup wurde durchgeführt."));
}

void TestClone::sambaShareRunsAsBefore()
{
    SambaShare server;
    START_SHARE_OR_SKIP(server, false);
    ProjectContext context = m_projects[QStringLiteral("samba")];
    context.pathRevisionRoot = server.mount() + QStringLiteral("/clone-rev");
    QVERIFY(QDir().mkpath(context.pathRevisionRoot));
    PosixFileSystem fs;
    const Made first = makeVersion(fs, context);
    const Made second = makeVersion(fs, context);
    QVERIFY2(first.report.complete(), qPrintable(RevisionRun::summarize(first.report, first.number, {}).text));
    QVERIFY2(second.report.complete(), qPrintable(RevisionRun::summarize(second.report, second.number, {}).text));
    QCOMPARE(second.report.filesCloned, 0);
    const TreeState project = stateOf(context.pathSource);
    // What the server holds: the share client's listing may still show a
    // file just removed (the marker) for a moment.
    QVERIFY(second.path.startsWith(server.mount()));
    const TreeState saved = stateOf(server.serverSide() + second.path.mid(server.mount().size()));
    QVERIFY2(filesOf(saved) == filesOf(project), qPrintable(filesOf(saved).join(QLatin1Char(' '))));
    for (const auto &[path, s] : project)
        QVERIFY2(saved.at(path).content == s.content, qPrintable(path));
    server.stop();
}

QTEST_GUILESS_MAIN(TestClone)
#include "test_clone.moc"
