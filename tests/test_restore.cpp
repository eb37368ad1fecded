// SPDX-License-Identifier: GPL-3.0-or-later
// Restoring from a version: the plan, replaced files kept in the trash, added
// files and folders, times and modes kept, and the version left untouched.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/Restore.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Builds a version folder and a project that differ in known ways, plans a restore with
// planRestore(), carries it out with executeRestore(), and compares both the report's counters and
// the bytes, times and names really on disk. Failing trash and failing copies come from
// file-system subclasses that inject an error for a single kind of operation. init() gives each
// test a new tree and a private trash, so the trash can be inspected too. Files in the version
// carry kOld and edited project files kNew, so a file's time tells which side it came from.
constexpr qint64 kOld = 1600000000;
constexpr qint64 kNew = 1700000000;

// Every path below a folder with its bytes and time, to see that nothing changed there.
QStringList snapshot(const QString &root)
{
    QStringList out;
    // Hidden entries are listed as well, so a dot file added to the version would show up as a
    // difference.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Hex keeps arbitrary bytes printable and comparable. A folder's "dir" cannot be mistaken
        // for content, because hex digits contain neither "i" nor "r".
        out << path + QLatin1Char(' ') + QString::number(TempTree::mtimeOf(path)) + QLatin1Char(' ')
                   + QString::fromLatin1(QFileInfo(path).isFile() ? TempTree::readAll(path).toHex() : "dir");
    }
    // QDirIterator promises no order; sorted lists can be compared directly.
    out.sort();
    return out;
}

// A trash on another file system, as a share's files meet it.
class TrashlessFs : public InjectingFs {
public:
    TrashlessFs()
    {
        // Only Trash gets an error text. The other operations get a null string and still reach
        // the disk, so planning and copying work and the trash is the single thing that fails.
        fault = [](FsOp op, const QString &) { return op == FsOp::Trash ? errnoText(EXDEV) : QString(); };
    }
};

// Every copy fails as a failing disk makes it.
class CopylessFs : public InjectingFs {
public:
    CopylessFs()
    {
        // Trashing is left working on purpose: a replaced file that is still in its place
        // afterwards shows that a failed copy did not cost the original.
        fault = [](FsOp op, const QString &) { return op == FsOp::Copy ? errnoText(EIO) : QString(); };
    }
};

QStringList namesIn(const QString &folder)
{
    // A folder that cannot be listed looks like an empty one here, which still fails the
    // comparisons because they expect at least one name.
    QStringList names = PosixFileSystem().listNames(folder).value_or(QStringList());
    names.sort();
    return names;
}

int modeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file's 0100640 becomes 0640. The -1 for a failed stat can never equal a real mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class TestRestore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void replacesOneFileViaTheTrash();
    void addsAMissingFileAndItsFolder();
    void folderPlanListsReplacedAndAdded();
    void missingInTheVersion();
    void failingTrashKeepsTheFile();
    void trashThatCannotTakeTheFiles_data();
    void trashThatCannotTakeTheFiles();
    void stopBetweenFiles();
    void summaryListsTenNames();
    void trashReasonsAreGerman();

private:
    // count files below many/ that the version holds in another form: f00.txt, f01.txt, …
    QStringList makeReplacedFiles(int count);

    // Holds both the version (repo/003_anna) and the project (proj); init() replaces it, which
    // also drops the previous tree.
    std::unique_ptr<TempTree> m_tree;
    std::unique_ptr<QTemporaryDir> m_data;
    QByteArray m_oldDataHome;
    QString m_version;
    QString m_project;
};

// Qt Test calls this before each test function, and again for each row of a data-driven one, so no
// test sees files another has changed.
void TestRestore::init()
{
    m_tree = std::make_unique<TempTree>();
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid() && m_data->isValid());
    // The trash goes below XDG_DATA_HOME; keep it in the test's own folder.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    // Must be set before a test moves anything to the trash, or the files would land in the trash
    // of the user running the tests.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    m_version = m_tree->createDir(QStringLiteral("repo/003_anna"));
    m_project = m_tree->createDir(QStringLiteral("proj"));
    m_tree->createFile(QStringLiteral("repo/003_anna/a.txt"), "old text", kOld);
    ::chmod(QFile::encodeName(m_tree->path(QStringLiteral("repo/003_anna/a.txt"))).constData(), 0640);
    // Same bytes and same time as its counterpart in the project, so a plan has to count it as
    // unchanged.
    m_tree->createFile(QStringLiteral("repo/003_anna/same.txt"), "same", kOld);
    // Has no counterpart in the project, not even its folders, which makes it the file to be
    // added.
    m_tree->createFile(QStringLiteral("repo/003_anna/sub/deep/b.txt"), "b from the version", kOld);
    // Differs from the version in bytes and in time, which makes it the file to be replaced.
    m_tree->createFile(QStringLiteral("proj/a.txt"), "new text, edited", kNew);
    m_tree->createFile(QStringLiteral("proj/same.txt"), "same", kOld);
}

void TestRestore::cleanup()
{
    // Runs after a failed test too, so the redirected trash does not outlive the test that needed
    // it.
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void TestRestore::replacesOneFileViaTheTrash()
{
    PosixFileSystem fs;
    // Taken before planning, so the comparison at the end covers both the planning and the
    // restoring.
    const QStringList before = snapshot(m_version);
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("a.txt"));
    QVERIFY_RESULT(plan);
    QCOMPARE(plan->items.size(), size_t(1));
    const RestoreItem &item = plan->items.front();
    QVERIFY(item.replaces);
    // The item carries the times of both sides: the edited project file's and the version's.
    QCOMPARE(item.projectTime, kNew);
    QCOMPARE(item.versionTime, kOld);
    QCOMPARE(plan->replacing(), 1);
    QCOMPARE(plan->adding(), 0);

    const RestoreReport report = executeRestore(fs, *plan);
    QVERIFY(report.complete());
    QCOMPARE(report.replaced, 1);
    const QString restored = m_tree->path(QStringLiteral("proj/a.txt"));
    QCOMPARE(TempTree::readAll(restored), QByteArray("old text"));
    QCOMPARE(TempTree::mtimeOf(restored), kOld);
    // init() gave the version's a.txt this mode; the restored file must take it over along with
    // the bytes and the time.
    QCOMPARE(modeOf(restored), 0640);
    // The edited file is in the trash with its info, not gone.
    const QString trashed = m_data->path() + QStringLiteral("/Trash/files/a.txt");
    QCOMPARE(TempTree::readAll(trashed), QByteArray("new text, edited"));
    QVERIFY(QFile::exists(m_data->path() + QStringLiteral("/Trash/info/a.txt.trashinfo")));
    QCOMPARE(snapshot(m_version), before);
    QVERIFY(restoreSummaryText(report).contains(QStringLiteral("Papierkorb")));
}

void TestRestore::addsAMissingFileAndItsFolder()
{
    PosixFileSystem fs;
    const QStringList before = snapshot(m_version);
    // Neither sub nor sub/deep exists in the project, so carrying out the plan has to create both
    // before the file can be put there.
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("sub/deep/b.txt"));
    QVERIFY_RESULT(plan);
    QCOMPARE(plan->adding(), 1);
    const RestoreReport report = executeRestore(fs, *plan);
    QVERIFY(report.complete());
    QCOMPARE(report.added, 1);
    const QString restored = m_tree->path(QStringLiteral("proj/sub/deep/b.txt"));
    QCOMPARE(TempTree::readAll(restored), QByteArray("b from the version"));
    QCOMPARE(TempTree::mtimeOf(restored), kOld);
    QVERIFY(!QFile::exists(m_data->path() + QStringLiteral("/Trash/files")));  // nothing was replaced
    QCOMPARE(snapshot(m_version), before);
}

void TestRestore::folderPlanListsReplacedAndAdded()
{
    PosixFileSystem fs;
    // An empty relative path asks for the whole project instead of one file or folder.
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QString());
    QVERIFY_RESULT(plan);
    QStringList planned;
    for (const RestoreItem &i : plan->items)
        planned << i.relative + (i.replaces ? QStringLiteral(" replaces") : QStringLiteral(" adds"));
    // The order counts as well: the comparison fails if the same two items come in another
    // sequence.
    QCOMPARE(planned, (QStringList{"a.txt replaces", "sub/deep/b.txt adds"}));
    QCOMPARE(plan->unchanged, 1);  // same.txt: same bytes and time
}

void TestRestore::missingInTheVersion()
{
    PosixFileSystem fs;
    m_tree->createFile(QStringLiteral("proj/only_here.txt"), "x");
    // The file exists in the project only. Asking for it must give an error with a message for the
    // user, not an empty plan that would seem to succeed.
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("only_here.txt"));
    QVERIFY(!plan.ok());
    QCOMPARE(plan.error(), QStringLiteral("„only_here.txt“ gibt es in dieser Version nicht."));
}

void TestRestore::failingTrashKeepsTheFile()
{
    // Without anybody to ask, a file the trash cannot take stays as it was.
    TrashlessFs fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("a.txt"));
    QVERIFY(plan.ok());
    // No callbacks are passed, so there is no keepBesideInstead to ask; the refusal ends up in the
    // report as a failure with the trash's own reason.
    const RestoreReport report = executeRestore(fs, *plan);
    QVERIFY(!report.complete());
    QCOMPARE(report.failed.size(), size_t(1));
    QCOMPARE(report.failed.front().reason, QStringLiteral("liegt auf einem anderen Dateisystem"));
    QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("proj/a.txt"))), QByteArray("new text, edited"));
    QCOMPARE(namesIn(m_project), (QStringList{"a.txt", "same.txt"}));  // no copy left beside it
}

void TestRestore::trashThatCannotTakeTheFiles_data()
{
    // The column is the answer the test gives to the question: true accepts renamed copies beside
    // the originals, false ends the restore.
    QTest::addColumn<bool>("keepBeside");
    QTest::newRow("kept beside their place") << true;
    QTest::newRow("stopped") << false;
}

void TestRestore::trashThatCannotTakeTheFiles()
{
    QFETCH(bool, keepBeside);
    const QStringList names = makeReplacedFiles(4);
    TrashlessFs fs;
    // Planning only the folder "many" keeps a.txt out, so exactly the four made files are
    // replaced.
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("many"));
    QVERIFY_RESULT(plan);
    QCOMPARE(plan->replacing(), 4);
    QStringList questions;
    RestoreCallbacks callbacks;
    // A fixed start time makes the suffix predictable: 2 January 2024, 03:04:05 becomes
    // 20240102-030405.
    callbacks.startedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    callbacks.keepBesideInstead = [&](const QString &question) {
        questions << question;
        return keepBeside;
    };
    const RestoreReport report = executeRestore(fs, *plan, callbacks);

    const QString suffix = QStringLiteral(".vor-Wiederherstellung-20240102-030405");
    QCOMPARE(questions.size(), 1);  // once, not once per file
    QVERIFY2(questions[0].contains(QStringLiteral("„many/f00.txt“ nicht aufnehmen: liegt auf einem anderen "
                                                  "Dateisystem")),
             qPrintable(questions[0]));
    // The question must name the first file as it would be called after the renaming, so the user
    // can see what they agree to.
    QVERIFY(questions[0].contains(QStringLiteral("„f00.txt") + suffix + QStringLiteral("“")));
    QStringList expected;
    for (int i = 0; i < 4; ++i) {
        const QString path = m_project + QStringLiteral("/many/") + names[i];
        // For i = 2, f02.txt holds "version 2" if the answer was yes, with "project 2" under the
        // suffixed name; after a no, f02.txt still holds "project 2".
        QCOMPARE(TempTree::readAll(path), keepBeside ? QByteArray("version %1").replace("%1", QByteArray::number(i))
                                                     : QByteArray("project %1").replace("%1", QByteArray::number(i)));
        if (keepBeside) {
            QCOMPARE(TempTree::readAll(path + suffix), QByteArray("project %1").replace("%1", QByteArray::number(i)));
            expected << names[i] + suffix;
        }
        expected << names[i];
    }
    // The suffixed name is added ahead of the plain one, but sorts after it, as namesIn() returns
    // it.
    expected.sort();
    QCOMPARE(namesIn(m_project + QStringLiteral("/many")), expected);  // nothing else, no temporary copy
    QVERIFY(report.failed.empty());
    // Declining is a stop and not a failure: failed stays empty and all four files count as
    // notRestored.
    QCOMPARE(report.stopped, !keepBeside);
    QCOMPARE(report.replaced, keepBeside ? 4 : 0);
    QCOMPARE(report.keptBeside, keepBeside ? 4 : 0);
    QCOMPARE(report.notRestored, keepBeside ? 0 : 4);
    const QString summary = restoreSummaryText(report);
    if (keepBeside)
        QCOMPARE(summary, QStringLiteral("4 Datei(en) ersetzt, 0 Datei(en) hinzugefügt. Die ersetzten Dateien liegen "
                                         "neben ihrem Platz, umbenannt mit dem Zusatz „%1“.")
                              .arg(suffix));
    else
        QCOMPARE(summary, QStringLiteral("0 Datei(en) ersetzt, 0 Datei(en) hinzugefügt.\n\nDie Wiederherstellung "
                                         "wurde abgebrochen: 4 Datei(en) sind unverändert geblieben."));
}

void TestRestore::stopBetweenFiles()
{
    const QStringList names = makeReplacedFiles(6);
    PosixFileSystem fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("many"));
    QVERIFY(plan.ok());
    RestoreCallbacks callbacks;
    QList<int> seen;
    // Called with the number of files done so far, and false stops the run. At 0 and 1 it goes on,
    // at 2 it stops, so f00 and f01 are restored and the other four are left.
    callbacks.progress = [&](int done, int total) {
        seen << done;
        return !(done == 2 && total == 6);
    };
    const RestoreReport report = executeRestore(fs, *plan, callbacks);
    // Also shows that progress is not called again once it has returned false.
    QCOMPARE(seen, (QList<int>{0, 1, 2}));
    QVERIFY(report.stopped);
    QCOMPARE(report.replaced, 2);
    QCOMPARE(report.notRestored, 4);
    // Every file is either restored or as it was; nothing in between.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(TempTree::readAll(m_project + QStringLiteral("/many/") + names[i]),
                 QByteArray(i < 2 ? "version %1" : "project %1").replace("%1", QByteArray::number(i)));
    QCOMPARE(namesIn(m_project + QStringLiteral("/many")), names);
    QVERIFY(restoreSummaryText(report).endsWith(
        QStringLiteral("Die Wiederherstellung wurde abgebrochen: 4 Datei(en) sind unverändert geblieben.")));
}

void TestRestore::summaryListsTenNames()
{
    const QStringList names = makeReplacedFiles(12);
    CopylessFs fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("many"));
    QVERIFY(plan.ok());
    // A failed copy does not end the run: all twelve files are tried and each one is recorded.
    const RestoreReport report = executeRestore(fs, *plan);
    QCOMPARE(report.failed.size(), size_t(12));
    const QString summary = restoreSummaryText(report);
    const QStringList lines = summary.split(QLatin1Char('\n'));
    const qsizetype listed = lines.indexOf(QStringLiteral("Nicht wiederhergestellt (12):"));
    // Rejects both -1 (heading not found) and 0, since the line with the counts has to come before
    // the heading.
    QVERIFY2(listed > 0, qPrintable(summary));
    // Ten names and one closing line: of 12 failures, 10 are listed and "2 weitere" stands for the
    // rest.
    QCOMPARE(lines.mid(listed + 1).size(), 11);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(lines[listed + 1 + i], QStringLiteral("  many/%1: Ein-/Ausgabefehler").arg(names[i]));
    QCOMPARE(lines.last(), QStringLiteral("  … und 2 weitere"));
    // The files stayed as they were.
    QCOMPARE(TempTree::readAll(m_project + QStringLiteral("/many/") + names[11]), QByteArray("project 11"));
    // Unchanged names mean that no half-made copy stayed behind.
    QCOMPARE(namesIn(m_project + QStringLiteral("/many")), names);
}

void TestRestore::trashReasonsAreGerman()
{
    // Why the trash said no is told in German.
    PosixFileSystem fs;
    const Result<void> missing = fs.moveToTrash(m_tree->path(QStringLiteral("proj/gibt-es-nicht.txt")));
    QVERIFY(!missing);
    QCOMPARE(missing.error(), QStringLiteral("Datei oder Ordner nicht vorhanden"));
}

QStringList TestRestore::makeReplacedFiles(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Padding to two digits makes the sorted order equal the numeric one (f02 before f10) for
        // up to 100 files. Tests compare this list with sorted folder listings and use names[i] as
        // file i, so they depend on it.
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        // Bytes and time both differ from the project's file, so each pair is planned as a
        // replacement; the number in the content shows which file ended up where.
        m_tree->createFile(QStringLiteral("repo/003_anna/many/") + name, "version " + QByteArray::number(i), kOld);
        m_tree->createFile(QStringLiteral("proj/many/") + name, "project " + QByteArray::number(i), kNew);
        names << name;
    }
    return names;
}

QTEST_GUILESS_MAIN(TestRestore)
#include "test_restore.moc"
