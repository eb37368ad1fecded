// SPDX-License-Identifier: GPL-3.0-or-later
// A version the run has sealed, worked with as a user works with it: its
// project state and a restore give back the bits the project had (writable,
// from the inventory), not the sealed ones; a completion asked for a whole
// version changes nothing; nothing of it changes on the way.
#include "foundation/PosixFileSystem.h"
#include "repository/Restore.h"
#include "testsupport/fixture.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"

#include <QDirIterator>
#include <QtTest>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The project's items with the bits each is given.
const struct {
    const char *path;
    unsigned mode;  // a folder's path ends in "/"
} kItems[] = {
    {"bin/", 0750}, {"bin/run.sh", 0750}, {"docs/", 0755}, {"docs/x.txt", 0644},
    {"docs/tief/", 0700}, {"docs/tief/y.txt", 0600}, {"a.txt", 0640},
};

// Every item below root with its bits and content, in order.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries << path.mid(root.size() + 1) + QLatin1Char(' ') + QString::number(modeOf(path), 8) + QLatin1Char(' ')
                       + QString::fromLatin1(TempTree::readAll(path).toHex());
    }
    entries.sort();
    return entries;
}

}  // namespace

class TestSealedVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void stateGivesTheRecordedBits();
    void restoreGivesTheRecordedBits_data();
    void restoreGivesTheRecordedBits();
    void completionOfAWholeVersionChangesNothing();

private:
    ProgramRun run(const QStringList &arguments)
    {
        return runWithoutDisplay(arguments, m_config, m_tree->path(), m_tree->path());
    }
    // The project's items as they must come back: bits and content.
    void compareWithTheProject(const QString &copy, const QString &below = QString());

    std::unique_ptr<TempTree> m_tree;
    QString m_project;
    QString m_config;
    QString m_version;
    QStringList m_sealed;  // the version as the run left it
};

void TestSealedVersion::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    const QString sourceRoot = m_tree->createDir(QStringLiteral("Projekte"));
    m_project = m_tree->createDir(QStringLiteral("Projekte/web"));
    for (const auto &item : kItems) {
        const QString relative = QString::fromLatin1(item.path);
        if (relative.endsWith(QLatin1Char('/')))
            m_tree->createDir(QStringLiteral("Projekte/web/") + relative.chopped(1));
        else
            m_tree->createFile(QStringLiteral("Projekte/web/") + relative, item.path);
    }
    // Deepest first, so that a folder without bits for its owner is filled first.
    for (auto it = std::rbegin(kItems); it != std::rend(kItems); ++it)
        QCOMPARE(::chmod(toNativePath(m_project + QLatin1Char('/') + QLatin1String(it->path)).constData(),
                         mode_t(it->mode)),
                 0);
    const QString root = m_tree->createDir(QStringLiteral("Revisionen"));
    m_config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(m_config, sourceRoot, root);
    const ProgramRun made = run({QStringLiteral("--make-version"), m_project});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    m_version = made.out.trimmed();
    QVERIFY(QFileInfo(m_version).isDir());
    // Sealed: no write bit anywhere, its inventory right.
    for (const QString &entry : snapshot(m_version)) {
        const unsigned bits = entry.section(QLatin1Char(' '), 1, 1).toUInt(nullptr, 8);
        QVERIFY2((bits & 0222u) == 0, qPrintable(entry));
    }
    QCOMPARE(modeOf(m_version) & 0222u, 0u);
    PosixFileSystem fs;
    const QStringList differences = inventorySupport::inventoryDifferences(fs, m_version);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    m_sealed = snapshot(m_version);
}

void TestSealedVersion::compareWithTheProject(const QString &copy, const QString &below)
{
    for (const auto &item : kItems) {
        QString relative = QString::fromLatin1(item.path);
        if (!below.isEmpty() && !relative.startsWith(below))
            continue;
        const bool folder = relative.endsWith(QLatin1Char('/'));
        if (folder)
            relative.chop(1);
        const QString path = copy + QLatin1Char('/') + relative;
        QVERIFY2(modeOf(path) == item.mode,
                 qPrintable(QStringLiteral("%1: %2, not %3").arg(relative).arg(modeOf(path), 0, 8).arg(item.mode, 0, 8)));
        if (!folder)
            QCOMPARE(TempTree::readAll(path), QByteArray(item.path));
    }
}

void TestSealedVersion::stateGivesTheRecordedBits()
{
    const QString out = m_tree->path(QStringLiteral("out"));
    const ProgramRun state = run({QStringLiteral("--state"), QStringLiteral("1"), QStringLiteral("--into"), out, m_project});
    QVERIFY2(state.exitCode == 0, qPrintable(state.err));
    compareWithTheProject(out);
    // Nothing of the program's own came along.
    QVERIFY(QDir(out).entryList({QStringLiteral(".ablagor*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    QCOMPARE(snapshot(m_version), m_sealed);
}

void TestSealedVersion::restoreGivesTheRecordedBits_data()
{
    QTest::addColumn<QString>("relative");  // what is restored ("" the whole version)
    QTest::addColumn<QString>("removed");   // what the project lost before
    QTest::newRow("one file") << QStringLiteral("a.txt") << QStringLiteral("a.txt");
    QTest::newRow("a folder with a folder in it") << QStringLiteral("docs") << QStringLiteral("docs");
    QTest::newRow("the whole version") << QString() << QStringLiteral("bin");
}

void TestSealedVersion::restoreGivesTheRecordedBits()
{
    QFETCH(QString, relative);
    QFETCH(QString, removed);
    QVERIFY(QFileInfo(m_project + QLatin1Char('/') + removed).isDir()
                ? QDir(m_project + QLatin1Char('/') + removed).removeRecursively()
                : QFile::remove(m_project + QLatin1Char('/') + removed));
    PosixFileSystem fs;
    const Result<RestorePlan> plan = planRestore(fs, m_version, m_project, relative);
    QVERIFY_RESULT(plan);
    QVERIFY(plan->adding() > 0);
    const RestoreReport report = executeRestore(fs, *plan);
    QVERIFY(report.complete());
    compareWithTheProject(m_project, relative);
    QCOMPARE(snapshot(m_version), m_sealed);
}

// Only a version a completion has claimed (one a run left unfinished) is
// opened again; a whole one stays sealed and as it was.
void TestSealedVersion::completionOfAWholeVersionChangesNothing()
{
    m_tree->createFile(QStringLiteral("Projekte/web/neu.txt"), "neu");
    const ProgramRun completed = run({QStringLiteral("--complete-version"), QStringLiteral("1"), m_project});
    QVERIFY2(completed.exitCode != 1, qPrintable(completed.err));
    QCOMPARE(snapshot(m_version), m_sealed);
    QCOMPARE(modeOf(m_version) & 0222u, 0u);
}

QTEST_GUILESS_MAIN(TestSealedVersion)
#include "test_sealed_version.moc"
