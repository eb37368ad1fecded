// SPDX-License-Identifier: GPL-3.0-or-later
// A run killed at each of its steps: what is left is either no version at all
// or one that the list and --list-versions show as incomplete, never an
// unmarked folder that passes as whole; such a version can be completed, and
// no pending mark of the killed run stays for good. The kill is injected through the
// file-system adapter (which the run's marker operations use as well): from
// the chosen operation on, nothing reaches the disk any more.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/Settings.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "run/ScriptedRun.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QtTest>

#include <atomic>

namespace {

const QString kMarker = QString::fromUtf16(kIncompleteMarkerName);

// Dies at the nth operation of one kind on a name: that operation and every
// one after it that would change the disk does nothing and fails.
class DyingFs : public InjectingFs {
public:
    QString killOp;       // "mkdir", "write", "rename", "remove", "list", "copy", "sync", "attributes"
    QString killName;     // the last part of the path; a trailing "*" matches any rest
    int killAt = 1;       // the nth such operation
    QString failingCopy;  // a file name whose copy fails (the run ends incomplete)
    std::atomic<bool> dead{false};

    DyingFs()
    {
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::OpenCopy)
                return dead ? QStringLiteral("getötet") : QString();
            const QString what = opName(op);
            if (what.isEmpty())
                return QString();
            if (!alive(what, path))
                return QStringLiteral("getötet");
            return op == FsOp::Copy && path.section(QLatin1Char('/'), -1) == failingCopy
                       ? QStringLiteral("Eingabe-/Ausgabefehler")
                       : QString();
        };
    }

    // After the kill a removal changes nothing, and says so at once (no
    // retry of the clean-up waits for a disk that is gone).
    Result<void> removeFolder(const QString &path) override
    {
        if (!alive(QStringLiteral("rmdir"), path)) {
            if (afterDeath())
                return {};
            return failure(QStringLiteral("getötet"));
        }
        return ForwardingFs::removeFolder(path);
    }
    Result<void> removeFile(const QString &path) override
    {
        if (!alive(QStringLiteral("remove"), path)) {
            if (afterDeath())
                return {};
            return failure(QStringLiteral("getötet"));
        }
        return ForwardingFs::removeFile(path);
    }

private:
    static QString opName(FsOp op)
    {
        switch (op) {
        case FsOp::MakeFolder: return QStringLiteral("mkdir");  // the project's folders too, through a folder copy
        case FsOp::Write: return QStringLiteral("write");
        case FsOp::Remove: return QStringLiteral("remove");  // through the held version; by path see removeFile
        case FsOp::Rename: return QStringLiteral("rename");
        case FsOp::List: return QStringLiteral("list");
        case FsOp::Copy: return QStringLiteral("copy");
        case FsOp::Sync: return QStringLiteral("sync");
        case FsOp::Attributes: return QStringLiteral("attributes");
        case FsOp::SetTime: return QStringLiteral("time");
        default: return QString();
        }
    }
    // True for a call after the one that killed.
    bool afterDeath()
    {
        const QMutexLocker lock(&m_mutex);
        return m_callsAfterDeath++ > 0;
    }
    int m_callsAfterDeath = 0;
    // False once the process is dead: at the kill point or after it.
    bool alive(const QString &op, const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        if (dead)
            return false;
        if (op != killOp)
            return true;
        const QString name = path.section(QLatin1Char('/'), -1);
        const bool matches =
            killName.endsWith(QLatin1Char('*')) ? name.startsWith(killName.chopped(1)) : name == killName;
        if (matches && ++m_seen == killAt) {
            dead = true;
            return false;
        }
        return true;
    }
    QMutex m_mutex;
    int m_seen = 0;
};

}  // namespace

class TestRunKillPoints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void killedAt_data();
    void killedAt();

private:
    std::unique_ptr<TempTree> m_tree;
    ProjectContext m_context;
};

void TestRunKillPoints::initTestCase()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_context = makeSmallProject(*m_tree);
    m_context.nextVersion = QStringLiteral("1");
    m_context.pathRevision = QStringLiteral("001_mmuster");
    // The runs begin after the project was written: a completion takes all of it.
    (void)runStartAfterTheProject();
}

// Each case starts from an empty repository; the project stays as it was.
void TestRunKillPoints::init()
{
    QVERIFY(QDir(m_context.pathRevisionRoot).removeRecursively());
    QVERIFY(QDir().mkpath(m_context.pathRevisionRoot));
}

namespace {

QStringList pendingMarksIn(const QString &folder)
{
    return QDir(folder).entryList({QString::fromUtf16(kIncompleteMarkerName) + QStringLiteral("-*")},
                                  QDir::Files | QDir::Hidden);
}

}  // namespace

void TestRunKillPoints::killedAt_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("failingCopy");  // a copy fails, so the end rewrites the marker
    QTest::addColumn<QString>("left");      // "nothing", "incomplete" or "whole"
    QTest::addColumn<bool>("staged");       // onto a share: each folder filled out of sight, then renamed

    const QString version = QStringLiteral("001_mmuster");
    const QString pending = kMarker + QStringLiteral("-*");
    const QString temporary = kMarker + QStringLiteral(".neu");
    const QString inventory = QString::fromUtf16(kInventoryName);
    // The steps of a run in their order.
    QTest::newRow("making the project's folder") << "mkdir"
                                                 << "Web" << 1 << false << "nothing" << false;
    QTest::newRow("writing the pending mark") << "write" << pending << 1 << false << "nothing" << false;
    QTest::newRow("making the version folder") << "mkdir" << version << 1 << false << "nothing" << false;
    QTest::newRow("looking for a rival") << "list"
                                         << "Web" << 2 << false << "incomplete" << false;
    QTest::newRow("giving the version the bits it keeps")
        << "attributes" << version << 1 << false << "incomplete" << false;
    QTest::newRow("writing the marker") << "write" << temporary << 1 << false << "incomplete" << false;
    QTest::newRow("renaming the marker into place") << "rename" << kMarker << 1 << false << "incomplete" << false;
    QTest::newRow("taking the pending mark away") << "remove" << pending << 1 << false << "incomplete" << false;
    QTest::newRow("making a folder of the project") << "mkdir"
                                                    << "B" << 1 << false << "incomplete" << false;
    QTest::newRow("copying the second file") << "copy"
                                             << "*" << 2 << false << "incomplete" << false;
    QTest::newRow("copying the last file") << "copy"
                                           << "*" << 5 << false << "incomplete" << false;
    QTest::newRow("giving the folders their rights") << "attributes"
                                                     << "B" << 1 << false << "incomplete" << false;
    QTest::newRow("writing the inventory") << "write" << QStringLiteral(".") + inventory + QLatin1Char('*') << 1
                                           << false << "incomplete" << false;
    QTest::newRow("renaming the inventory into place") << "rename" << inventory << 1 << false << "incomplete" << false;
    QTest::newRow("writing the data out") << "sync" << version << 1 << false << "incomplete" << false;
    QTest::newRow("taking the marker away") << "remove" << kMarker << 1 << false << "incomplete" << false;
    QTest::newRow("keeping the version open to its owner") << "attributes" << version << 2 << false << "incomplete" << false;
    QTest::newRow("sealing the version") << "attributes" << version << 3 << false << "whole" << false;
    QTest::newRow("incomplete: writing the final marker") << "write" << temporary << 2 << true << "incomplete" << false;
    QTest::newRow("incomplete: renaming the final marker") << "rename" << kMarker << 2 << true << "incomplete" << false;
    // On a share: a folder's staging folder made, a file written there, the
    // folder renamed into place, a file of it dated after that.
    QTest::newRow("staged: making a folder's staging folder") << "mkdir"
                                                              << "B" << 1 << false << "incomplete" << true;
    QTest::newRow("staged: writing a folder's second file") << "copy"
                                                            << "c.txt" << 1 << false << "incomplete" << true;
    QTest::newRow("staged: renaming a folder into place") << "rename"
                                                          << "B" << 1 << false << "incomplete" << true;
    QTest::newRow("staged: dating a file once its folder is in place") << "time"
                                                                       << "c.txt" << 1 << false << "incomplete" << true;
    QTest::newRow("staged: giving the folders their rights") << "attributes"
                                                             << "B" << 1 << false << "incomplete" << true;
}

void TestRunKillPoints::killedAt()
{
    QFETCH(QString, op);
    QFETCH(QString, name);
    QFETCH(int, nth);
    QFETCH(bool, failingCopy);
    QFETCH(QString, left);
    QFETCH(bool, staged);

    DyingFs fs;
    fs.killOp = op;
    fs.killName = name;
    fs.killAt = nth;
    if (failingCopy)
        fs.failingCopy = QStringLiteral("c.txt");
    const ProjectContext &c = m_context;
    FileTree tree;
    PosixFileSystem plain;
    QCOMPARE(buildFileTree(tree, plain, c.pathSource, false, {}).result, BuildResult::Done);
    RevisionRun run(fs, c);
    run.workerCount = 1;
    run.identity.pid = endedProcessId();  // the run "dies" with its process
    QVERIFY(!run.refusal());
    if (staged) {
        TargetFacts share;
        share.share = true;
        QVERIFY(run.markUnstorableNames(tree, share).empty());
    }
    if (const Result<VersionReservation> reserved = run.reserve(&tree))
        (void)run.copy(tree, {});
    QVERIFY2(fs.dead, "the run never reached its kill point");

    // What the next start of the program sees, in the window and from a script.
    PosixFileSystem after;
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, c, false, after).ok());
    StoredSettings settings;
    settings.pathSourceRoot = c.pathSourceRoot;
    settings.pathRevisionRoot = c.pathRevisionRoot;
    const Result<QStringList> lines = versionLines(after, settings, c.pathSource);
    QVERIFY(lines.ok());
    const QString repository = c.pathRevisionRoot + QStringLiteral("/Web");
    if (left == QLatin1String("nothing")) {
        QCOMPARE(list.count(), 0);
        QCOMPARE(lines->size(), 0);
        // The next run takes away a mark the dead one left before its mkdir.
        RevisionRun next(after, c);
        FileTree again;
        QCOMPARE(buildFileTree(again, after, c.pathSource, false, {}).result, BuildResult::Done);
        QVERIFY(next.reserve(&again).ok());
        QVERIFY(next.copy(again, {}).complete());
        QCOMPARE(pendingMarksIn(repository), QStringList());
        return;
    }
    QCOMPARE(list.count(), 1);
    QCOMPARE(lines->size(), 1);
    const QString version = c.pathRevisionRoot + QStringLiteral("/Web/001_mmuster");
    QCOMPARE(list.item(0).tag, version);
    const auto holdsTheProject = [&] {
        for (const char *file : {"a.txt", "B/b.txt", "B/c.txt", "D/d.txt", "z.txt"}) {
            const QString copy = version + QLatin1Char('/') + QLatin1String(file);
            const QString original = c.pathSource + QLatin1Char('/') + QLatin1String(file);
            if (TempTree::readAll(copy) != TempTree::readAll(original)
                || TempTree::mtimeOf(copy) != TempTree::mtimeOf(original))
                return false;
        }
        return true;
    };
    if (left == QLatin1String("whole")) {
        QVERIFY(!list.item(0).incomplete);
        QVERIFY(holdsTheProject());
        QCOMPARE(pendingMarksIn(repository), QStringList());
        // Killed as its folder was to lose its write bits: whole, that folder still open to its owner.
        QStringList differences = inventorySupport::inventoryDifferences(after, version);
        differences.removeAll(QStringLiteral("the version folder keeps write bits"));
        QCOMPARE(differences, QStringList());
        return;
    }
    // Killed before its inventory was in place, a version has none; killed
    // after that (while the data went out, say), the one it has is right.
    // (Its folder is sealed only once the version is whole.)
    if (QFileInfo::exists(version + QLatin1Char('/') + QString::fromUtf16(kInventoryName))) {
        QStringList differences = inventorySupport::inventoryDifferences(after, version);
        differences.removeAll(QStringLiteral("the version folder keeps write bits"));
        QCOMPARE(differences, QStringList());
    }
    QVERIFY2(list.item(0).incomplete, "a version left by a killed run passes as whole");
    QCOMPARE(list.item(0).iconKey, QStringLiteral("versionIncomplete"));
    // Killed: nothing runs on, whatever point it reached.
    QVERIFY2(lines->first().contains(QStringLiteral("(abgebrochen)")), qPrintable(lines->first()));
    QVERIFY(isIncompleteVersion(after, version));
    // A marker that is there is whole: the one of the start, or the final one.
    const QString markerPath = version + QLatin1Char('/') + kMarker;
    if (QFileInfo::exists(markerPath)) {
        const QString text = QString::fromUtf8(TempTree::readAll(markerPath));
        QVERIFY2(text.startsWith(QStringLiteral("Diese Version ist unvollständig.\n")), qPrintable(text));
        QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(text));
    }

    // Whatever point the kill came at, the version is completed with the
    // run's choice, and nothing marks it any more.
    VersionCompletion completion(after, c, version);
    const std::optional<RunSummary> refused = completion.refusal();
    QVERIFY2(!refused, refused ? qPrintable(refused->text) : "");
    const CompletionReport completed = completion.complete({});
    QVERIFY2(completed.copy.complete(),
             qPrintable(VersionCompletion::summarize(completed, QStringLiteral("001")).text));
    QVERIFY(!isIncompleteVersion(after, version));
    QVERIFY(holdsTheProject());
    QCOMPARE(pendingMarksIn(repository), QStringList());
    QCOMPARE(inventorySupport::inventoryDifferences(after, version), QStringList());
    const QStringList names = QDir(version).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(names.filter(QStringLiteral("ablagor-tmp")).isEmpty(), qPrintable(names.join(QLatin1Char(' '))));
    // No staging folder or temporary file of the killed run stays.
    QDirIterator below(version, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (below.hasNext()) {
        const QString path = below.next();
        QVERIFY2(!path.contains(QStringLiteral(".ablagor-tmp-")), qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(TestRunKillPoints)
#include "test_run_kill_points.moc"
