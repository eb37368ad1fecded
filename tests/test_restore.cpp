// Restoring from a version: the plan, replaced files kept in the trash, added
// files and folders, times and modes kept, and the version left untouched.
#include "foundation/FileSystem.h"
#include "repository/Restore.h"
#include "testsupport/fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr qint64 kOld = 1600000000;
constexpr qint64 kNew = 1700000000;

// Every path below a folder with its bytes and time, to see that nothing changed there.
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << path + QLatin1Char(' ') + QString::number(TempTree::mtimeOf(path)) + QLatin1Char(' ')
                   + QString::fromLatin1(QFileInfo(path).isFile() ? TempTree::readAll(path).toHex() : "dir");
    }
    out.sort();
    return out;
}

int modeOf(const QString &path)
{
    struct stat st;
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

private:
    std::unique_ptr<TempTree> m_tree;
    std::unique_ptr<QTemporaryDir> m_data;
    QByteArray m_oldDataHome;
    QString m_version;
    QString m_project;
};

void TestRestore::init()
{
    m_tree = std::make_unique<TempTree>();
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid() && m_data->isValid());
    // The trash goes below XDG_DATA_HOME; keep it in the test's own folder.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    m_version = m_tree->createDir(QStringLiteral("repo/003_anna"));
    m_project = m_tree->createDir(QStringLiteral("proj"));
    m_tree->createFile(QStringLiteral("repo/003_anna/a.txt"), "old text", kOld);
    ::chmod(QFile::encodeName(m_tree->path(QStringLiteral("repo/003_anna/a.txt"))).constData(), 0640);
    m_tree->createFile(QStringLiteral("repo/003_anna/same.txt"), "same", kOld);
    m_tree->createFile(QStringLiteral("repo/003_anna/sub/deep/b.txt"), "b from the version", kOld);
    m_tree->createFile(QStringLiteral("proj/a.txt"), "new text, edited", kNew);
    m_tree->createFile(QStringLiteral("proj/same.txt"), "same", kOld);
}

void TestRestore::cleanup()
{
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void TestRestore::replacesOneFileViaTheTrash()
{
    FileSystem fs;
    const QStringList before = snapshot(m_version);
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("a.txt"));
    QVERIFY2(plan.ok(), qPrintable(plan.error()));
    QCOMPARE(plan->items.size(), size_t(1));
    const RestoreItem &item = plan->items.front();
    QVERIFY(item.replaces);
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
    FileSystem fs;
    const QStringList before = snapshot(m_version);
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("sub/deep/b.txt"));
    QVERIFY2(plan.ok(), qPrintable(plan.error()));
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
    FileSystem fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QString());
    QVERIFY2(plan.ok(), qPrintable(plan.error()));
    QStringList planned;
    for (const RestoreItem &i : plan->items)
        planned << i.relative + (i.replaces ? QStringLiteral(" replaces") : QStringLiteral(" adds"));
    QCOMPARE(planned, (QStringList{"a.txt replaces", "sub/deep/b.txt adds"}));
    QCOMPARE(plan->unchanged, 1);  // same.txt: same bytes and time
}

void TestRestore::missingInTheVersion()
{
    FileSystem fs;
    m_tree->createFile(QStringLiteral("proj/only_here.txt"), "x");
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("only_here.txt"));
    QVERIFY(!plan.ok());
    QCOMPARE(plan.error(), QStringLiteral("„only_here.txt“ gibt es in dieser Version nicht."));
}

void TestRestore::failingTrashKeepsTheFile()
{
    FileSystem fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, QStringLiteral("a.txt"));
    QVERIFY(plan.ok());
    const RestoreReport report = executeRestore(
        fs, *plan, [](const QString &) -> Result<void> { return failure(QStringLiteral("kein Papierkorb")); });
    QVERIFY(!report.complete());
    QCOMPARE(report.failed.size(), size_t(1));
    QCOMPARE(report.failed.front().reason, QStringLiteral("kein Papierkorb"));
    QCOMPARE(TempTree::readAll(m_tree->path(QStringLiteral("proj/a.txt"))), QByteArray("new text, edited"));
}

QTEST_GUILESS_MAIN(TestRestore)
#include "test_restore.moc"
