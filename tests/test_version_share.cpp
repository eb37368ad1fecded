// SPDX-License-Identifier: GPL-3.0-or-later
// Whole versions through the revision run, on a local disk and on a real SMB
// share (a private Samba server on 127.0.0.1 mounted through FUSE): links,
// names a Windows server cannot keep, old times, a private file, and the
// changed-date selection of the next version.
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"
#include "repository/TargetProbe.h"
#include "repository/VersionCheck.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/sambaShare.h"
#include "testsupport/treeSupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kOld = 978307200;  // 2001-01-01 00:00:00 UTC

ProjectContext contextFor(const QString &sourceRoot, const QString &project, const QString &revisionRoot, int number)
{
    ProjectContext c;
    c.pathSourceRoot = sourceRoot;
    c.pathSource = project;
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("tester");
    c.nextVersion = QString::number(number);
    c.pathRevision = makeRevisionPath(c.nextVersion, c.user, QString());
    return c;
}

struct Made {
    VersionReservation version;
    CopyReport report;
};

// The run as the window makes it: checks, reservation, copy; probed: with
// the names the target cannot store marked first, and its folders staged on
// a share, as the probe tells (else the copy learns the target as it goes).
Made makeVersion(FileSystem &fs, FileTree &tree, const ProjectContext &context, bool probed = false)
{
    RevisionRun run(fs, context);
    Made made;
    if (const std::optional<RunSummary> refused = run.refusal()) {
        qWarning("refused: %s", qPrintable(refused->text));
        return made;
    }
    // The names the target cannot store, and how it is copied onto it (a
    // share's folders staged), as the window learns them from the probe.
    if (probed) {
        TargetProbe probe;
        (void)run.markUnstorableNames(tree, probe.factsFor(fs, run.repositoryPath()));
    }
    const Result<VersionReservation> reserved = run.reserve(&tree);
    if (!reserved) {
        qWarning("not reserved: %s", qPrintable(reserved.error()));
        return made;
    }
    made.version = *reserved;
    made.report = run.copy(tree, {});
    return made;
}

// One row for the local disk, one for the share.
void addTargetRows()
{
    QTest::addColumn<bool>("onShare");
    QTest::newRow("local disk") << false;
    QTest::newRow("smb share") << true;
}

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::stat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

}  // namespace

class TestVersionShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void versionOfOddProject_data();
    void versionOfOddProject();
    void nameLimit_data();
    void nameLimit();
    void checkOfAVersionMadeThere_data();
    void checkOfAVersionMadeThere();
    void largeInventory_data();
    void largeInventory();

private:
    // A new, empty folder on the share for one test row ("" if it cannot be made).
    QString freshFolderOnShare()
    {
        static int round = 0;
        const QString folder = m_share + QStringLiteral("/r%1").arg(++round);
        return QDir().mkdir(folder) ? folder : QString();
    }

    SambaShare m_server;
    QString m_share;  // empty when no share could be started
    QString m_shareSkipReason;
};

void TestVersionShare::initTestCase()
{
    QString message;
    const SambaShare::State state = m_server.start(&message);
    if (state == SambaShare::State::Unavailable) {
        m_shareSkipReason = message;
        return;
    }
    QVERIFY2(state == SambaShare::State::Up, qPrintable(message));
    m_share = m_server.mount();
}

void TestVersionShare::cleanupTestCase()
{
    m_server.stop();
}

void TestVersionShare::versionOfOddProject_data()
{
    addTargetRows();
}

void TestVersionShare::versionOfOddProject()
{
    QFETCH(bool, onShare);
    if (onShare && m_share.isEmpty())
        QSKIP(qPrintable(m_shareSkipReason));
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/kunde/web"));
    const auto file = [&](const char *relative, const QByteArray &content, qint64 mtime) {
        return t.createFile(QStringLiteral("Projekte/kunde/web/") + QString::fromUtf8(relative), content, mtime);
    };
    file("docs/real.txt", "the content", kOld);
    file("docs/README.txt", "upper case", kOld + 10);
    file("docs/Readme.txt", "mixed case", kOld + 100);
    file("zeit:plan.txt", "colon", kOld + 20);
    file("was?.txt", "question", kOld + 30);
    file("edit.txt", "first", kOld + 40);
    // Folder twins: on a share that ignores case only the first can be made,
    // and nothing of the second may land in it.
    file("Dir/same", "from Dir", kOld + 60);
    file("Dir/one", "one", kOld + 70);
    file("dir/same", "from dir", kOld + 200);
    file("dir/two", "two", kOld + 210);
    QCOMPARE(::chmod(toNativePath(file("geheim.txt", "private", kOld + 50)).constData(), 0600), 0);
    QCOMPARE(::symlink("docs/real.txt", toNativePath(project + QStringLiteral("/alias.txt")).constData()), 0);
    QCOMPARE(::symlink("docs", toNativePath(project + QStringLiteral("/docs-link")).constData()), 0);
    QCOMPARE(::symlink("nowhere", toNativePath(project + QStringLiteral("/dangling")).constData()), 0);

    QTemporaryDir localRoot;
    const QString root = onShare ? freshFolderOnShare() : localRoot.path();
    QVERIFY(!root.isEmpty());

    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}, root).result, BuildResult::Done);
    const Made first = makeVersion(fs, tree, contextFor(sourceRoot, project, root, 1));
    QCOMPARE(first.version.name, QStringLiteral("001_tester"));
    const QString v1 = first.version.path;

    // What every target must show, exactly as the project has it.
    const struct {
        const char *path;
        QByteArray content;
        qint64 mtime;
    } same[] = {{"docs/real.txt", "the content", kOld},
                {"alias.txt", "the content", kOld},  // the link arrives as its file
                {"edit.txt", "first", kOld + 40},
                {"geheim.txt", "private", kOld + 50}};
    for (const auto &s : same) {
        const QString path = v1 + QLatin1Char('/') + QString::fromUtf8(s.path);
        QCOMPARE(fs.kindOf(path, false), EntryKind::File);
        QCOMPARE(TempTree::readAll(path), s.content);
        // Within the two seconds a Windows-like server may round to.
        QVERIFY2(qAbs(TempTree::mtimeOf(path) - s.mtime) <= (onShare ? 2 : 0), s.path);
    }
    // A link that leads nowhere is saved as the link it is, where the target keeps links.
    QCOMPARE(QFileInfo(v1 + QStringLiteral("/dangling")).isSymLink(), !onShare);
    QStringList expectedFailures;
    if (onShare) {
        // The share keeps no links, one of a case pair, and no "?" or ":":
        // each is reported, none is saved under another name or over another file.
        expectedFailures << QStringLiteral("dangling") << QStringLiteral("docs-link")
                         << QStringLiteral("docs/Readme.txt") << QStringLiteral("was?.txt")
                         << QStringLiteral("zeit:plan.txt") << QStringLiteral("dir/same") << QStringLiteral("dir/two");
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/docs/README.txt")), QByteArray("upper case"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/Dir/same")), QByteArray("from Dir"));
        QCOMPARE(QDir(v1 + QStringLiteral("/Dir")).entryList(QDir::Files | QDir::Hidden), (QStringList{"one", "same"}));
    } else {
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/Dir/same")), QByteArray("from Dir"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/dir/same")), QByteArray("from dir"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/dir/two")), QByteArray("two"));
        // Sealed: no write bit left, the bits to restore in its inventory.
        QCOMPARE(modeOf(v1 + QStringLiteral("/geheim.txt")), 0400u);
        const QStringList differences = inventorySupport::inventoryDifferences(fs, v1);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/docs/README.txt")), QByteArray("upper case"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/docs/Readme.txt")), QByteArray("mixed case"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/zeit:plan.txt")), QByteArray("colon"));
        QCOMPARE(TempTree::readAll(v1 + QStringLiteral("/was?.txt")), QByteArray("question"));
        QCOMPARE(QFileInfo(v1 + QStringLiteral("/docs-link")).symLinkTarget(), v1 + QStringLiteral("/docs"));
    }
    QStringList failed = first.report.failedPaths();
    failed.sort();
    QStringList expectedPaths = expectedFailures;
    if (onShare)
        expectedPaths << QStringLiteral("dir");  // the folder as well as what it holds
    expectedPaths.sort();
    QCOMPARE(failed, expectedPaths);
    for (const CopyFailure &f : first.report.failed) {
        if (f.path == QLatin1String("dangling"))
            QCOMPARE(f.reason, QStringLiteral("Das Ziel kann keine Verknüpfungen speichern"));
        if (f.path == QLatin1String("dir"))
            QCOMPARE(f.reason, QStringLiteral("Der Name kollidiert auf dem Ziel mit „Dir“ (Groß-/Kleinschreibung)"));
        if (f.path == QLatin1String("dir/two"))
            QCOMPARE(f.reason, QStringLiteral("Der übergeordnete Ordner „dir“ konnte nicht angelegt werden"));
    }
    QVERIFY(PosixFileSystem().flushToDisk(v1));
    // The marker, rewritten by a rename over the first one, names what is
    // missing (on the local disk nothing is: it is gone); no temporary marker
    // or pending mark stays.
    const QString markerPath = v1 + QStringLiteral("/.ablagor-unvollstaendig");
    const QString marker = QString::fromUtf8(TempTree::readAll(markerPath));
    if (expectedPaths.isEmpty())
        QVERIFY(!QFileInfo::exists(markerPath));
    else
        QVERIFY2(marker.contains(QStringLiteral("Nicht gesichert (%1):").arg(expectedPaths.size())),
                 qPrintable(marker));
    QVERIFY(!QFileInfo::exists(v1 + QStringLiteral("/.ablagor-unvollstaendig.neu")));
    QCOMPARE(QDir(first.version.path.section(QLatin1Char('/'), 0, -2)).entryList(QDir::Files | QDir::Hidden),
             QStringList());

    // One change; the next version ticks that file, plus whatever the first
    // one could not save.
    file("edit.txt", "second", kOld + 4000);
    FileTree next;
    QCOMPARE(buildFileTree(next, fs, project, false, {}, root).result, BuildResult::Done);
    selectChangedFiles(next, fs, project, v1);
    QStringList ticked;
    for (int i = 0; i < next.count(); ++i) {
        if (!next.isFolderNode(i) && next.node(i).checked)
            ticked << next.fullPath(i);
    }
    ticked.sort();
    QStringList expectedTicks = expectedFailures;
    if (!onShare)
        expectedTicks.clear();
    expectedTicks << QStringLiteral("edit.txt");
    expectedTicks.removeDuplicates();
    expectedTicks.sort();
    QCOMPARE(ticked, expectedTicks);
    // The FUSE client fails every call for about a second after a name it
    // refused (the selection just looked up "was?.txt"); a user is slower.
    if (onShare)
        QTest::qWait(1500);
    const Made second = makeVersion(fs, next, contextFor(sourceRoot, project, root, 2));
    QCOMPARE(second.version.name, QStringLiteral("002_tester"));
    QCOMPARE(TempTree::readAll(second.version.path + QStringLiteral("/edit.txt")), QByteArray("second"));
    QVERIFY(!QFileInfo::exists(second.version.path + QStringLiteral("/geheim.txt")));
    QVERIFY(!QFileInfo::exists(second.version.path + QStringLiteral("/alias.txt")));
}

void TestVersionShare::checkOfAVersionMadeThere_data()
{
    versionOfOddProject_data();
}

// A version the run made as the window does (on the share its folders
// staged), with the inventory the run wrote and sealed where the target
// keeps modes, checks as saved: on the share its
// modes are the client's own and are not held against it, its times are
// kept to the share's step. A changed byte is found there as anywhere.
void TestVersionShare::checkOfAVersionMadeThere()
{
    QFETCH(bool, onShare);
    if (onShare && m_share.isEmpty())
        QSKIP(qPrintable(m_shareSkipReason));
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/kunde/web"));
    for (int i = 0; i < 40; ++i)
        t.createFile(QStringLiteral("Projekte/kunde/web/teil%1/datei%2.txt").arg(i % 4).arg(i),
                     QByteArray(1000 + i, char('a' + i % 26)), kOld + i);
    QTemporaryDir localRoot;
    const QString root = onShare ? freshFolderOnShare() : localRoot.path();
    QVERIFY(!root.isEmpty());
    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}, root).result, BuildResult::Done);
    const Made made = makeVersion(fs, tree, contextFor(sourceRoot, project, root, 1), true);
    QVERIFY2(made.report.complete(), qPrintable(RevisionRun::summarize(made.report, 1, {}).text));
    const QString version = made.version.path;
    const QStringList differences = inventorySupport::inventoryDifferences(fs, version, !onShare);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    TargetProbe probe;
    const TargetFacts facts = probe.factsFor(fs, version.section(QLatin1Char('/'), 0, -2));
    QCOMPARE(facts.keepsModes, !onShare);
    QCOMPARE(facts.share, onShare);
    const CheckOptions options = checkOptionsFor(facts);
    const VersionCheck sound = checkVersion(fs, readVersionFolder(fs, version), options);
    QStringList lines;
    for (const CheckFinding &f : sound.findings)
        lines << checkFindingLine(f);
    QCOMPARE(lines, QStringList());
    QCOMPARE(sound.state, CheckState::Sound);
    QCOMPARE(sound.itemsChecked, qint64(44));

    QVERIFY(inventorySupport::changeFirstByte(version + QStringLiteral("/teil2/datei6.txt")));
    const VersionCheck changed = checkVersion(fs, readVersionFolder(fs, version), options);
    QCOMPARE(changed.state, CheckState::Deviations);
    QCOMPARE(changed.findings.size(), size_t(1));
    QCOMPARE(changed.findings.front().kind, CheckFindingKind::ContentChanged);
    QCOMPARE(changed.findings.front().path, QStringLiteral("teil2/datei6.txt"));
    // Its record beside the version is read back there too.
    const VersionFolder folder = readVersionFolder(fs, version);
    const std::optional<CheckRecord> record =
        checkRecordOf(folder, changed, QStringLiteral("tester"), QStringLiteral("pc-12"), kOld);
    QVERIFY(record);
    QVERIFY_RESULT(writeCheckRecord(fs, folder, *record));
    const std::optional<CheckRecord> read = readCheckRecord(fs, folder);
    QVERIFY(read);
    QVERIFY(read->failed());
    if (facts.keepsModes)
        QVERIFY(inventorySupport::unsealVersion(version));
}

void TestVersionShare::nameLimit_data()
{
    versionOfOddProject_data();
}

// The check goes by the limit the target keeps, never more than 255 on a
// share. Where a wrong limit lets a long name through, the mkdir's own reason
// is told and the folders made on the way go again, so the first version is
// still 001.
void TestVersionShare::nameLimit()
{
    QFETCH(bool, onShare);
    if (onShare && m_share.isEmpty())
        QSKIP(qPrintable(m_shareSkipReason));
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/kunde/web"));
    t.createFile(QStringLiteral("Projekte/kunde/web/a.txt"), "a");
    QTemporaryDir localRoot;
    const QString root = onShare ? freshFolderOnShare() : localRoot.path();
    QVERIFY(!root.isEmpty());
    PosixFileSystem fs;
    if (onShare)
        QVERIFY2(fs.nameMax(root) <= 255, qPrintable(QString::number(fs.nameMax(root))));

    ProjectContext c = contextFor(sourceRoot, project, root, 1);
    c.comment = QString(300, QLatin1Char('x'));
    c.pathRevision = makeRevisionPath(c.nextVersion, c.user, c.comment);
    const std::optional<RunSummary> refused = RevisionRun(fs, c).refusal();
    QVERIFY(refused);
    QVERIFY2(refused->text.contains(QStringLiteral("höchstens %1 Zeichen").arg(fs.nameMax(root))),
             qPrintable(refused->text));

    // A target that reports a longer name limit than it keeps, as smbnetfs does.
    InjectingFs generous;
    generous.nameLimit = 4096;
    RevisionRun run(generous, c);
    QVERIFY(!run.refusal());
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY(!reserved);
    const QString text = RevisionRun::reservationFailedText(reserved.error());
    QVERIFY2(text.contains(QStringLiteral("kann kein Versionsordner angelegt werden: ")), qPrintable(text));
    if (!onShare)
        QVERIFY2(text.contains(QStringLiteral("Name zu lang")), qPrintable(text));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}, root).result, BuildResult::Done);
    const Made made = makeVersion(fs, tree, contextFor(sourceRoot, project, root, 1));
    QCOMPARE(made.version.name, QStringLiteral("001_tester"));
    QVERIFY(made.report.complete());
}

void TestVersionShare::largeInventory_data()
{
    addTargetRows();
}

// An inventory too long for one piece is written piece after piece into the
// version; smbnetfs refuses to append to a file opened again, so a writer
// that reopened it left the version without one.
void TestVersionShare::largeInventory()
{
    QFETCH(bool, onShare);
    if (onShare && m_share.isEmpty())
        QSKIP(qPrintable(m_shareSkipReason));
    TempTree source;
    const QString sourceRoot = source.path();
    const QString project = source.createDir(QStringLiteral("Projekt"));
    // Long names, so that a few hundred files make several pieces (and
    // paths a Windows server still opens).
    const QString folder = QStringLiteral("ein-recht-langer-ordnername-damit-jede-zeile-des-inhaltsverzeichnisses-lang-"
                                          "wird/und-noch-eine-ebene");
    const int files = 1200;
    for (int i = 0; i < files; ++i)
        source.createFile(QStringLiteral("Projekt/%1/datei-%2-mit-einem-langen-namen-der-die-zeile-streckt.txt")
                              .arg(folder)
                              .arg(i, 4, 10, QLatin1Char('0')),
                          QByteArray::number(i));
    QTemporaryDir localRoot;
    const QString root = onShare ? freshFolderOnShare() : localRoot.path();
    QVERIFY(!root.isEmpty());

    PosixFileSystem fs;
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, project, false, {}, root).result, BuildResult::Done);
    const Made made = makeVersion(fs, tree, contextFor(sourceRoot, project, root, 1), true);
    QVERIFY(!made.version.path.isEmpty());
    QVERIFY2(made.report.finishError.isEmpty(), qPrintable(made.report.finishError));
    QVERIFY2(made.report.failed.empty(),
             qPrintable(made.report.failed.empty() ? QString()
                                                   : made.report.failed.front().path + QStringLiteral(": ")
                                                         + made.report.failed.front().reason));
    const QString inventory = made.version.path + QLatin1Char('/') + QString::fromUtf16(kInventoryName);
    QVERIFY2(QFileInfo(inventory).size() > 256 * 1024, qPrintable(QString::number(QFileInfo(inventory).size())));
    const QStringList differences = inventorySupport::inventoryDifferences(fs, made.version.path, !onShare);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    // Nothing of the writer's own is left beside it.
    QCOMPARE(QDir(made.version.path).entryList({QStringLiteral(".*ablagor*")}, QDir::Files | QDir::Hidden),
             QStringList{QString::fromUtf16(kInventoryName)});
}

QTEST_GUILESS_MAIN(TestVersionShare)
#include "test_version_share.moc"
