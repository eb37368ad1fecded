// SPDX-License-Identifier: GPL-3.0-or-later
// The folder a run writes into, swapped for a link to a folder elsewhere while
// the run goes on, as another member of the repository's group can do it:
// nothing is written through the link, the run says so, and it claims no
// success. Played at the first entry made in the folder, in the core (a
// version made tree first and while the tree is read, a completion, a project
// state, a restore) and in the real program (an LD_PRELOAD shim). Below it,
// the held folder itself: what it reaches, and what it does not.
#include "foundation/PosixFileSystem.h"
#include "repository/ProjectState.h"
#include "repository/Restore.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "run/RunTexts.h"
#include "run/StateCopy.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/stateFixture.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QMutex>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace stateFixture;

namespace {

QByteArray native(const QString &path)
{
    return toNativePath(path);
}

// Moves folder aside (to NAME.weg) and puts a link to outside at its name.
bool swapForLink(const QString &folder, const QString &outside)
{
    return ::rename(native(folder).constData(), native(folder + QStringLiteral(".weg")).constData()) == 0
           && ::symlink(native(outside).constData(), native(folder).constData()) == 0;
}

// Swaps the folder of parent that the run writes into (its name starting with
// prefix) for a link to outside, at the first file or folder made below it.
class SwappingFs : public InjectingFs {
public:
    QString parent;
    QString prefix;
    QString outside;

    SwappingFs()
    {
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::Write || op == FsOp::Copy || op == FsOp::MakeFolder)
                swapAt(path);
            return QString();
        };
    }
    // The folder swapped, "" while none was.
    QString swapped()
    {
        const QMutexLocker lock(&m_mutex);
        return m_swapped;
    }

private:
    void swapAt(const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_swapped.isEmpty() || !path.startsWith(parent + QLatin1Char('/')))
            return;
        const QString below = path.mid(parent.size() + 1);
        const qsizetype slash = below.indexOf(QLatin1Char('/'));
        if (slash <= 0 || !below.startsWith(prefix))
            return;
        const QString folder = parent + QLatin1Char('/') + below.left(slash);
        if (swapForLink(folder, outside))
            m_swapped = folder;
    }
    QMutex m_mutex;
    QString m_swapped;
};

enum class Writer { TreeFirst, WhileRead, Completion, State, Restore };

// What a run through the swapping file system ended with.
struct Ending {
    bool claimedSuccess = true;
    QString said;  // the reason it gave
};

}  // namespace

Q_DECLARE_METATYPE(Writer)

class TestReplacedTarget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void targetSwappedForALink_data();
    void targetSwappedForALink();
    void realProgramNeverWritesThroughTheLink_data();
    void realProgramNeverWritesThroughTheLink();
    void heldFolderReachesOnlyWhatItMade_data();
    void heldFolderReachesOnlyWhatItMade();
    void heldFolderKnowsItsPlace();

private:
    Ending makeVersion(SwappingFs &fs, bool whileRead);
    ProgramRun program(const QStringList &arguments, const QStringList &shim = {});

    std::unique_ptr<TempTree> m_tree;
    Fixture m_f;
    QString m_outside;
    QString m_config;
};

void TestReplacedTarget::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_f = make(m_tree->path());
    m_outside = m_tree->createDir(QStringLiteral("outside"));
    m_config = m_tree->createDir(QStringLiteral("config"));
    writeBackupIni(m_config, m_f.sourceRoot, m_f.revisionRoot);
}

Ending TestReplacedTarget::makeVersion(SwappingFs &fs, bool whileRead)
{
    ProjectContext context = m_f.context();
    context.pathRevision = QStringLiteral("006_anna");
    RevisionRun run(fs, context);
    run.identity.pid = endedProcessId();
    FileTree tree;
    CopyReport report;
    if (whileRead) {
        TargetProbe probe;
        report = run.readAndCopy(tree, probe, {}).report;
    } else {
        buildFileTree(tree, fs, context.pathSource, false, {});
        if (!run.reserve())
            return {true, QStringLiteral("not reserved")};
        report = run.copy(tree, {});
    }
    const RunSummary box = RevisionRun::summarize(report, 6, {});
    return {report.complete() || box.text.startsWith(RunTexts::backupDone()), report.finishError};
}

void TestReplacedTarget::targetSwappedForALink_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("said");  // the start of what the writer says
    QTest::newRow("version, tree first") << Writer::TreeFirst
                                         << "Der Versionsordner wurde während der Revisionierung ersetzt";
    QTest::newRow("version, while the tree is read")
        << Writer::WhileRead << "Der Versionsordner wurde während der Revisionierung ersetzt";
    QTest::newRow("completion") << Writer::Completion << "Der Versionsordner wurde während der Revisionierung ersetzt";
    QTest::newRow("project state") << Writer::State << "Der Projektstand wurde in";
    QTest::newRow("restore") << Writer::Restore << "Der Projektordner";
}

void TestReplacedTarget::targetSwappedForALink()
{
    QFETCH(Writer, writer);
    QFETCH(QString, said);
    SwappingFs fs;
    fs.outside = m_outside;
    fs.parent = m_f.repository;
    fs.prefix = QStringLiteral("006_");
    Ending ending;
    QString expectedIn;  // where the data is after all: the folder moved aside
    switch (writer) {
    case Writer::TreeFirst:
    case Writer::WhileRead:
        ending = makeVersion(fs, writer == Writer::WhileRead);
        expectedIn = m_f.repository + QStringLiteral("/006_anna.weg");
        break;
    case Writer::Completion: {
        // A version whose run could not save one file, then its completion;
        // the project's files are older than the run (a second at least).
        QTest::qSleep(1100);
        InjectingFs failing;
        failing.fault = [](FsOp op, const QString &path) {
            return op == FsOp::Copy && path.endsWith(QStringLiteral("/keep.txt")) ? QStringLiteral("E/A-Fehler")
                                                                                  : QString();
        };
        ProjectContext context = m_f.context();
        context.pathRevision = QStringLiteral("006_anna");
        RevisionRun run(failing, context);
        run.identity.pid = endedProcessId();
        FileTree tree;
        buildFileTree(tree, failing, context.pathSource, false, {});
        QVERIFY(run.reserve());
        QVERIFY(!run.copy(tree, {}).complete());
        VersionCompletion completion(fs, context, m_f.repository + QStringLiteral("/006_anna"));
        QVERIFY(!completion.refusal());
        const CompletionReport report = completion.complete({});
        const RunSummary box = VersionCompletion::summarize(report, QStringLiteral("006"));
        ending = {report.copy.complete() || box.text.contains(QStringLiteral("jetzt vollständig")),
                  report.copy.finishError};
        expectedIn = m_f.repository + QStringLiteral("/006_anna.weg");
        break;
    }
    case Writer::State: {
        const QString home = m_tree->createDir(QStringLiteral("home"));
        fs.parent = home;
        fs.prefix = QStringLiteral(".out.");
        VersionList list;
        VersionListState state;
        QVERIFY(fillVersionList(list, state, m_f.context(), false, fs).ok());
        const Result<ProjectStatePlan> plan = planProjectState(fs, versionFoldersOf(list), 5);
        QVERIFY_RESULT(plan);
        Result<std::unique_ptr<StateTarget>> target =
            StateTarget::begin(fs, home + QStringLiteral("/out"), {m_f.revisionRoot});
        QVERIFY_RESULT(target);
        const QString hidden = (*target)->folder().path();
        const StateCopyReport report = writeStateInto(**target, *plan, {});
        ending = {report.complete(), report.placeError};
        expectedIn = hidden + QStringLiteral(".weg");
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/out")));
        break;
    }
    case Writer::Restore: {
        // The project lost its files since version 5; all of them come back.
        for (const char *gone : {"a.txt", "keep.txt", "docs/b.txt"})
            QVERIFY(QFile::remove(m_f.project + QLatin1Char('/') + QLatin1String(gone)));
        fs.parent = m_f.sourceRoot;
        fs.prefix = QStringLiteral("Web");
        const Result<RestorePlan> plan = planRestore(fs, m_f.version(5), m_f.project, QString());
        QVERIFY_RESULT(plan);
        QCOMPARE(plan->adding(), 4);
        const RestoreReport report = executeRestore(fs, *plan);
        ending = {report.complete(), report.failed.empty() ? QString() : report.failed.back().reason};
        expectedIn = m_f.project + QStringLiteral(".weg");
        break;
    }
    }
    QVERIFY2(!fs.swapped().isEmpty(), "the folder was never swapped");
    QCOMPARE(rawNames(m_outside), QStringList());
    QVERIFY2(!ending.claimedSuccess, "a run through a replaced folder claimed success");
    QVERIFY2(ending.said.startsWith(said), qPrintable(ending.said));
    // What was written went into the folder the run held, wherever it went.
    const Tree written = dump(expectedIn);
    QVERIFY2(written.contains(QStringLiteral("docs/b.txt")), qPrintable(QStringList(written.keys()).join(u' ')));
    QVERIFY(written.contains(QStringLiteral("keep.txt")));
}

ProgramRun TestReplacedTarget::program(const QStringList &arguments, const QStringList &shim)
{
    QStringList runAs;
    if (!shim.isEmpty())
        runAs = QStringList{QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + fsEventsShim()} + shim;
    return runWithoutDisplay(arguments, m_config, m_tree->path(), m_tree->path(), runAs);
}

void TestReplacedTarget::realProgramNeverWritesThroughTheLink_data()
{
    QTest::addColumn<QStringList>("arguments");  // PROJECT the project folder, ROOT/ the test's root
    QTest::addColumn<QString>("watched");        // the folder whose child is swapped, relative
    QTest::addColumn<QString>("child");          // which child: a pattern of its name
    QTest::addColumn<QString>("said");
    const QString replaced = QStringLiteral("Der Versionsordner wurde während der Revisionierung ersetzt");
    QTest::newRow("--make-version") << QStringList{"--make-version", "PROJECT"} << "rev/Web"
                                    << "006_*" << replaced;
    QTest::newRow("--make-version --changed-only (tree first)")
        << QStringList{"--make-version", "--changed-only", "PROJECT"} << "rev/Web"
        << "006_*" << replaced;
    QTest::newRow("--complete-version") << QStringList{"--complete-version", "6", "PROJECT"} << "rev/Web"
                                        << "006_*" << replaced;
    QTest::newRow("--state") << QStringList{"--state", "5", "--into", "ROOT/home/out", "PROJECT"} << "home"
                             << "*out*"
                             << "Der Projektstand wurde in";
}

void TestReplacedTarget::realProgramNeverWritesThroughTheLink()
{
    SKIP_WITHOUT_FS_SHIM();
    QFETCH(QStringList, arguments);
    QFETCH(QString, watched);
    QFETCH(QString, child);
    QFETCH(QString, said);
    m_tree->createDir(QStringLiteral("home"));
    for (QString &a : arguments) {
        if (a == QStringLiteral("PROJECT"))
            a = m_f.project;
        a.replace(QStringLiteral("ROOT/"), m_tree->path() + QLatin1Char('/'));
    }
    const QStringList watch{QStringLiteral("ABLAGOR_SHIM_WATCH=") + m_tree->path(watched),
                            QStringLiteral("ABLAGOR_SHIM_MATCH=") + child};
    if (arguments.first() == QStringLiteral("--complete-version")) {
        // The version to complete: a run killed at its second file.
        const ProgramRun killed =
            program({QStringLiteral("--make-version"), m_f.project}, watch + QStringList{"ABLAGOR_SHIM_KILL_AT=2"});
        QCOMPARE(killed.exitCode, -1);
    }
    const ProgramRun r = program(arguments, watch + QStringList{QStringLiteral("ABLAGOR_SHIM_SWAP_TO=") + m_outside});
    QCOMPARE(rawNames(m_outside), QStringList());
    QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + QLatin1Char(' ') + r.err));
    QCOMPARE(r.out, QString());  // no folder named that a script would go on with
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("jetzt vollständig")));
}

void TestReplacedTarget::heldFolderReachesOnlyWhatItMade_data()
{
    QTest::addColumn<QString>("change");   // what happens to the made folder "a" (and "a/b") after it was made
    QTest::addColumn<QString>("opened");   // the relative path opened
    QTest::addColumn<bool>("byIdentity");  // opened as the folder made
    QTest::addColumn<bool>("reached");
    QTest::newRow("as made") << ""
                             << "a/b" << true << true;
    QTest::newRow("a link in its place") << "link"
                                         << "a" << false << false;
    QTest::newRow("a link on the way") << "link"
                                       << "a/b" << false << false;
    QTest::newRow("another folder in its place, as made") << "folder"
                                                          << "a" << true << false;
    QTest::newRow("another folder in its place, any") << "folder"
                                                      << "a" << false << true;
    QTest::newRow("\"..\" out of it") << ""
                                      << "a/../.." << false << false;
}

void TestReplacedTarget::heldFolderReachesOnlyWhatItMade()
{
    QFETCH(QString, change);
    QFETCH(QString, opened);
    QFETCH(bool, byIdentity);
    QFETCH(bool, reached);
    const QString top = m_tree->createDir(QStringLiteral("held"));
    m_tree->createDir(QStringLiteral("outside/b"));
    PosixFileSystem fs;
    Result<std::unique_ptr<HeldFolder>> held = fs.holdFolder(top, HoldCheck::MadeHere);
    QVERIFY_RESULT(held);
    const Result<FolderMade> a = (*held)->makeFolder(QStringLiteral("a"), 0755);
    QVERIFY_RESULT(a);
    QVERIFY(a->identity != 0);
    Result<std::unique_ptr<HeldFolder>> inA = (*held)->openFolder(QStringLiteral("a"), a->identity);
    QVERIFY_RESULT(inA);
    const Result<FolderMade> b = (*inA)->makeFolder(QStringLiteral("b"), 0755);
    QVERIFY_RESULT(b);
    if (change == QStringLiteral("link")) {
        QVERIFY(swapForLink(top + QStringLiteral("/a"), m_outside));
    } else if (change == QStringLiteral("folder")) {
        QVERIFY(::rename(native(top + "/a").constData(), native(top + "/a.weg").constData()) == 0);
        m_tree->createDir(QStringLiteral("held/a/b"));
    }
    const FolderIdentity expected = !byIdentity ? 0 : opened.contains(QLatin1Char('/')) ? b->identity : a->identity;
    const Result<std::unique_ptr<HeldFolder>> folder = (*held)->openFolder(opened, expected);
    QCOMPARE(folder.ok(), reached);
    const Result<std::unique_ptr<FolderCopy>> copy = (*held)->openFolderCopy(m_f.project, opened, expected);
    QCOMPARE(copy.ok(), reached);
    if (reached)
        return;
    // Nothing can be made where it cannot be reached: the outside stays as it was.
    QCOMPARE(rawNames(m_outside), QStringList{"b"});
    if (change == QStringLiteral("link"))
        QCOMPARE(folder.error(), QStringLiteral("Der Ordner wurde ersetzt, während in ihn geschrieben wurde"));
}

// Renamed away and a link or another folder put at its name: what is made
// through the held folder still lands in it, and it knows it is no longer
// where its path leads.
void TestReplacedTarget::heldFolderKnowsItsPlace()
{
    const struct {
        const char *change;
        bool stillThere;
    } cases[] = {{"", true}, {"link", false}, {"folder", false}, {"gone", false}};
    for (const auto &c : cases) {
        const QString top = m_tree->createDir(QStringLiteral("held-") + QLatin1String(c.change));
        PosixFileSystem fs;
        Result<std::unique_ptr<HeldFolder>> held = fs.holdFolder(top, HoldCheck::MadeHere);
        QVERIFY_RESULT(held);
        const QString change = QLatin1String(c.change);
        const QString aside = top + QStringLiteral(".weg");
        if (!change.isEmpty())
            QVERIFY(::rename(native(top).constData(), native(aside).constData()) == 0);
        if (change == QStringLiteral("link"))
            QVERIFY(::symlink(native(m_outside).constData(), native(top).constData()) == 0);
        else if (change == QStringLiteral("folder"))
            m_tree->createDir(QStringLiteral("held-folder"));
        QCOMPARE((*held)->stillAtPath(), c.stillThere);
        QVERIFY_RESULT((*held)->writeFile(QStringLiteral("note.txt"), "held"));
        QCOMPARE(TempTree::readAll((change.isEmpty() ? top : aside) + QStringLiteral("/note.txt")), QByteArray("held"));
    }
    QCOMPARE(rawNames(m_outside), QStringList());
    // A link is never held, nor a folder that is not the one just made.
    PosixFileSystem fs;
    QVERIFY(!fs.holdFolder(m_tree->path(QStringLiteral("held-link")), HoldCheck::Existing));
    QVERIFY(!fs.holdFolder(m_tree->path(QStringLiteral("held-")), HoldCheck::MadeHere));
    QVERIFY_RESULT(fs.holdFolder(m_tree->path(QStringLiteral("held-")), HoldCheck::Existing));
}

QTEST_GUILESS_MAIN(TestReplacedTarget)
#include "test_replaced_target.moc"
