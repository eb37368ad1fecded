// SPDX-License-Identifier: GPL-3.0-or-later
// The version record as every reader takes it: a version's own files are
// no project files for any of them; its facts come from its inventory where
// it has one (the comment as typed, the real user, whether it is partial)
// and from its name otherwise, where a "_" in the login no longer hides a
// partial version; the inventory counts only when the version's owner wrote it.
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "repository/FolderCount.h"
#include "repository/ProjectState.h"
#include "repository/ReferenceCopies.h"
#include "repository/RepositoryScan.h"
#include "repository/RepositoryTexts.h"
#include "repository/Restore.h"
#include "repository/VersionCheck.h"
#include "repository/VersionComparison.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "run/ScriptedRun.h"
#include "run/ScriptedState.h"
#include "testsupport/fixture.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"
#include "testsupport/versionsFixture.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <functional>

#include <unistd.h>

namespace {

// The program's own entries a version (or a project) may hold: at the top
// the note, the inventory, the marker's temporary file, the inventory's
// temporary file, a probe folder and a check's record (which belongs beside
// a version); deeper down a copy's temporary file and a state's hidden
// folder; at both a share copy's staging folder that a kill left with whole
// files in it. The marker itself is 002's.
const QStringList kOwnTop{".ablagor-vervollstaendigt",          ".ablagor-inhalt",
                          ".ablagor-unvollstaendig.neu",        "..ablagor-inhalt.ablagor-tmp-Xy12ab",
                          ".ablagor-probe-4242-ab12/probe.txt", ".neu.ablagor-tmp-Qw34er/c.txt",
                          ".ablagor-geprueft-0123456789abcdef"};
const QStringList kOwnDeeper{"sub/.b.txt.ablagor-tmp-Ab12cd", "sub/.s.ablagor-state-Zz9yY8/inner.txt",
                             "sub/.tief.ablagor-tmp-Zx56cv/d.txt"};
// A name that is the program's own only at a version's top: deeper, a project file.
const QString kDeeperMarkerName = QStringLiteral("sub/.ablagor-unvollstaendig");

QStringList sorted(QStringList list)
{
    list.sort();
    list.removeDuplicates();
    return list;
}

struct Readers {
    PosixFileSystem fs;
    QString project;                      // a.txt and sub/b.txt as in 002, with own-named entries too
    QString emptyProject;                 // nothing: every copy is a deleted file, every file restored
    QString older;                        // 001_anna, whole
    QString newer;                        // 002_anna, marked as ended incomplete (nothing named missing)
    std::vector<VersionFolder> versions;  // newest first
};

using Reader = std::function<QStringList(Readers &)>;

}  // namespace

Q_DECLARE_METATYPE(Reader)

class TestVersionRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void everyReaderLeavesOwnFilesOut_data();
    void everyReaderLeavesOwnFilesOut();
    void loginWithUnderscoreAndAPartialVersion_data();
    void loginWithUnderscoreAndAPartialVersion();
    void fiveVersionsWithAndWithoutInventories();
    void inventoryCountsOnlyWhenWholeAndTheOwners();

private:
    bool makeReaders(Readers &r);
    std::unique_ptr<TempTree> m_tree;
};

void TestVersionRecord::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
}

bool TestVersionRecord::makeReaders(Readers &r)
{
    TempTree &t = *m_tree;
    const auto fill = [&](const QString &folder, const QByteArray &a) {
        t.createFile(folder + QStringLiteral("/a.txt"), a, 1'600'000'000);
        t.createFile(folder + QStringLiteral("/sub/b.txt"), "b", 1'600'000'000);
        t.createFile(folder + QLatin1Char('/') + kDeeperMarkerName, "eine Projektdatei", 1'600'000'000);
        // Each holder's own files differ: a reader that took them would see changes.
        for (const QString &own : kOwnTop + kOwnDeeper)
            t.createFile(folder + QLatin1Char('/') + own, folder.toUtf8());
    };
    fill(QStringLiteral("rev/P/001_anna"), "alt");
    fill(QStringLiteral("rev/P/002_anna"), "neu");
    t.createFile(QStringLiteral("rev/P/002_anna/.ablagor-unvollstaendig"),
                 "Diese Version ist unvollständig.\nStand: beendet\n");
    fill(QStringLiteral("src/P"), "neu");
    r.project = t.path(QStringLiteral("src/P"));
    r.emptyProject = t.createDir(QStringLiteral("src/Leer"));
    r.older = t.path(QStringLiteral("rev/P/001_anna"));
    r.newer = t.path(QStringLiteral("rev/P/002_anna"));
    // 001 has a real inventory as well; the one of 002 is not ours to read.
    if (!inventorySupport::writeInventoryOf(r.fs, r.older,
                                            inventorySupport::headerOf(QStringLiteral("anna"), {}, false)))
        return false;
    const Result<FolderListing> listing = r.fs.listFolder(t.path(QStringLiteral("rev/P")));
    if (!listing)
        return false;
    r.versions = readVersionFolders(r.fs, t.path(QStringLiteral("rev/P")), *listing);
    return r.versions.size() == 2 && r.versions[0].incomplete() && !r.versions[1].incomplete();
}

void TestVersionRecord::everyReaderLeavesOwnFilesOut_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QStringList>("seen");  // what the reader reports, nothing of the program's own

    const QStringList files{"a.txt", "sub/.ablagor-unvollstaendig", "sub/b.txt"};
    QTest::newRow("Projektstand") << Reader([](Readers &r) {
        const Result<ProjectStatePlan> plan = planProjectState(r.fs, r.versions, 2);
        QStringList seen;
        for (const StateFile &f : plan->files)
            seen << f.relative;
        for (const StateFolder &f : plan->folders)
            seen << f.relative + QLatin1Char('/');
        return seen;
    }) << files + QStringList{"sub/"};
    QTest::newRow("Versionen dieser Datei") << Reader([](Readers &r) {
        QStringList seen;
        for (const QString &path :
             QStringList{"a.txt", "sub/b.txt", kDeeperMarkerName, ".ablagor-unvollstaendig"} + kOwnTop + kOwnDeeper) {
            for (const HistoryCopy &copy : readFileHistory(r.fs, r.versions, path).copies)
                seen << path + QLatin1Char('@') + r.versions[size_t(copy.version)].numberText;
        }
        return seen;
    }) << QStringList{"a.txt@001",
                      "a.txt@002",
                      "sub/.ablagor-unvollstaendig@001",
                      "sub/.ablagor-unvollstaendig@002",
                      "sub/b.txt@001",
                      "sub/b.txt@002"};
    QTest::newRow("In Versionen suchen") << Reader([](Readers &r) {
        QStringList seen;
        findInVersions(r.fs, r.versions, NamePattern(QStringLiteral("*")), {},
                       [&](std::vector<FoundCopy> &&copies, const SearchProgress &) {
                           for (const FoundCopy &c : copies)
                               seen << c.path;
                       });
        return seen;
    }) << files;
    QTest::newRow("Gelöschte Dateien") << Reader([](Readers &r) {
        QStringList seen;
        VersionIndex index(r.versions);
        findDeletedFiles(r.fs, index, r.emptyProject, {}, [&](std::vector<FoundCopy> &&copies, const SearchProgress &) {
            for (const FoundCopy &c : copies)
                seen << c.path;
        });
        return seen;
    }) << files;
    QTest::newRow("Vergleich zum Vorgänger") << Reader([](Readers &r) {
        const VersionComparison c = compareVersionFolders(r.fs, r.older, r.newer);
        QStringList seen{QStringLiteral("unverändert: %1").arg(c.unchanged)};
        for (const VersionChange &change : c.changes)
            seen << change.path + QLatin1Char(' ') + changeKindText(change);
        return seen;
    }) << QStringList{"a.txt geändert (Inhalt)", "unverändert: 2"};
    QTest::newRow("Vergleich mit dem Projekt") << Reader([](Readers &r) {
        const VersionComparison c = compareVersionWithProject(r.fs, r.newer, r.project);
        QStringList seen{QStringLiteral("unverändert: %1").arg(c.unchanged)};
        for (const VersionChange &change : c.changes)
            seen << change.path + QLatin1Char(' ') + changeKindText(change);
        return seen;
    }) << QStringList{"unverändert: 3"};
    QTest::newRow("Eigenschaften: Ordner, Dateien, Größe") << Reader([](Readers &r) {
        int folders = 0, fileCount = 0;
        qint64 bytes = 0;
        countFolderContents(r.fs, r.newer, folders, fileCount, {}, nullptr, nullptr, &bytes, true);
        return QStringList{QStringLiteral("%1 Ordner, %2 Dateien, %3 Bytes").arg(folders).arg(fileCount).arg(bytes)};
    }) << QStringList{"1 Ordner, 3 Dateien, 21 Bytes"};
    QTest::newRow("Version prüfen") << Reader([](Readers &r) {
        // 001's modes are as written (not sealed): only what it holds is compared.
        CheckOptions options;
        options.modes = CheckModes::NotCompared;
        QStringList seen;
        for (const CheckFinding &f : checkVersion(r.fs, r.versions[1], options).findings)
            seen << checkFindingLine(f);
        return seen;
    }) << QStringList{};
    QTest::newRow("Wiederherstellen") << Reader([](Readers &r) {
        QStringList seen;
        if (const Result<RestorePlan> plan = planRestore(r.fs, r.newer, r.emptyProject, QString())) {
            for (const RestoreItem &item : plan->items)
                seen << item.relative;
        }
        // One of the version's own files by its name is not in the version.
        for (const QString &own : kOwnTop + kOwnDeeper + QStringList{".ablagor-unvollstaendig"}) {
            if (planRestore(r.fs, r.newer, r.emptyProject, own))
                seen << own;
        }
        return seen;
    }) << files;
    QTest::newRow("Nur bei geändertem Datum: Bezugskopien") << Reader([](Readers &r) {
        ReferenceCopies copies(r.fs, r.versions);
        QStringList seen;
        const auto look = [&](const QString &folder, QStringList names) {
            const std::vector<std::optional<ReferenceCopy>> found = copies.find(folder, names);
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (found[size_t(i)])
                    seen << (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + names.at(i);
            }
        };
        QStringList top{QStringLiteral("a.txt"), QStringLiteral(".ablagor-unvollstaendig")};
        for (const QString &own : kOwnTop)
            top << own.section(QLatin1Char('/'), 0, 0);
        look(QString(), top);
        QStringList sub{QStringLiteral("b.txt"), QStringLiteral(".ablagor-unvollstaendig")};
        for (const QString &own : kOwnDeeper)
            sub << own.section(QLatin1Char('/'), 1, 1);
        look(QStringLiteral("sub"), sub);
        look(QStringLiteral("sub/.s.ablagor-state-Zz9yY8"), {QStringLiteral("inner.txt")});
        return seen;
    }) << files;
}

void TestVersionRecord::everyReaderLeavesOwnFilesOut()
{
    QFETCH(Reader, reader);
    QFETCH(QStringList, seen);
    Readers r;
    QVERIFY(makeReaders(r));
    QCOMPARE(sorted(reader(r)), sorted(seen));
}

void TestVersionRecord::loginWithUnderscoreAndAPartialVersion_data()
{
    QTest::addColumn<bool>("changedOnly");   // version 2 of the changed files only, else of all
    QTest::addColumn<QString>("comment");    // typed for version 2
    QTest::addColumn<bool>("inventories");   // both versions have one
    QTest::addColumn<QString>("name");       // version 2's folder
    QTest::addColumn<bool>("partial");       // as version 2 is read
    QTest::addColumn<QString>("listed");     // its user and comment in the list
    QTest::addColumn<QStringList>("state");  // the project state of version 2: file, the version it comes from

    const QStringList fromBoth{"a.txt@001", "b.txt@002", "c.txt@001", "d.txt@001", "gone.txt@001"};
    // The nightly run's name says "teilbackup" behind the login's "_": partial, by the name as by the inventory.
    QTest::newRow("nightly, by its name")
        << true << "Nacht" << false << "002_ab_cd_teilbackup_nacht" << true << "Ab|Cd teilbackup nacht" << fromBoth;
    QTest::newRow("nightly, by its inventory")
        << true << "Nacht für Müller & Söhne?" << true << "002_ab_cd_teilbackup_nacht_fuer_mueller___soehne_" << true
        << "Ab_cd|Teilbackup Nacht für Müller & Söhne?" << fromBoth;
    // A whole version whose comment happens to begin with the word: the
    // inventory says it is whole, so it is the base, and what it lacks is gone.
    QTest::newRow("whole, its comment begins with the word")
        << false << "Teilbackupplan" << true << "002_ab_cd_teilbackupplan" << false << "Ab_cd|Teilbackupplan"
        << QStringList{"a.txt@002", "b.txt@002", "c.txt@002", "d.txt@002"};
}

void TestVersionRecord::loginWithUnderscoreAndAPartialVersion()
{
    QFETCH(bool, changedOnly);
    QFETCH(QString, comment);
    QFETCH(bool, inventories);
    QFETCH(QString, name);
    QFETCH(bool, partial);
    QFETCH(QString, listed);
    QFETCH(QStringList, state);

    TempTree &t = *m_tree;
    for (const char *file : {"a.txt", "b.txt", "c.txt", "d.txt", "gone.txt"})
        t.createFile(QStringLiteral("src/P/") + QLatin1String(file), file, 1'600'000'000);
    StoredSettings settings;
    settings.pathRevisionRoot = t.createDir(QStringLiteral("rev"));
    settings.pathSourceRoot = t.path(QStringLiteral("src"));
    const QString user = QStringLiteral("ab_cd");
    PosixFileSystem fs;
    ScriptedRunOptions options;
    options.projectFolder = t.path(QStringLiteral("src/P"));
    const ScriptedRunOutcome first = makeVersionFromScript(fs, settings, user, options, {});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(getLastPathPart(first.versionPath), QStringLiteral("001_ab_cd"));

    // One file grows, one goes; the next version.
    t.createFile(QStringLiteral("src/P/b.txt"), "b, länger", 1'600'000'100);
    QVERIFY(QFile::remove(t.path(QStringLiteral("src/P/gone.txt"))));
    options.changedOnly = changedOnly;
    options.comment = comment;
    const ScriptedRunOutcome second = makeVersionFromScript(fs, settings, user, options, {});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(getLastPathPart(second.versionPath), name);
    if (inventories) {
        QVERIFY_RESULT(inventorySupport::writeInventoryOf(fs, first.versionPath,
                                                          inventorySupport::headerOf(user, QString(), false)));
        const QString typed = changedOnly ? applyPartialBackupMarker(comment, true) : comment;
        QVERIFY_RESULT(inventorySupport::writeInventoryOf(fs, second.versionPath,
                                                          inventorySupport::headerOf(user, typed, changedOnly)));
    } else {
        // Versions from before there were inventories.
        QVERIFY(inventorySupport::removeInventory(first.versionPath));
        QVERIFY(inventorySupport::removeInventory(second.versionPath));
    }

    // The list.
    ProjectContext context;
    context.pathSourceRoot = settings.pathSourceRoot;
    context.pathSource = options.projectFolder;
    context.pathRevisionRoot = settings.pathRevisionRoot;
    VersionList list;
    VersionListState listState;
    QVERIFY_RESULT(fillVersionList(list, listState, context, false, fs));
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0).subItems[0] + QLatin1Char('|') + list.item(0).subItems[1], listed);
    QCOMPARE(list.item(0).folder.partial(), partial);
    QCOMPARE(list.item(1).folder.partial(), false);

    // --state 2, as the command line runs it: each file from the version that holds it last.
    ScriptedStateOptions stateOptions;
    stateOptions.projectFolder = options.projectFolder;
    stateOptions.number = 2;
    stateOptions.into = t.path(QStringLiteral("stand"));
    const ScriptedRunOutcome written = projectStateFromScript(fs, settings, stateOptions, {});
    QVERIFY2(written.exitCode == 0, qPrintable(written.message.toString()));
    const Result<ProjectStatePlan> plan = planProjectState(fs, versionFoldersOf(list), 2);
    QVERIFY_RESULT(plan);
    QStringList from;
    for (const StateFile &f : plan->files)
        from << f.relative + QLatin1Char('@') + plan->sources[size_t(f.source)].version.numberText;
    QCOMPARE(from, state);
    QStringList inState = QDir(stateOptions.into).entryList(QDir::Files, QDir::Name);
    QCOMPARE(inState.size(), state.size());
    QCOMPARE(TempTree::readAll(stateOptions.into + QStringLiteral("/b.txt")), QByteArray("b, länger"));

    // The changed-date selection right after: nothing changed since version 2,
    // the unchanged files' copies are found in version 1 behind a partial 2.
    FileTree tree;
    QCOMPARE(buildFileTree(tree, fs, options.projectFolder, false, {}).result, BuildResult::Done);
    QCOMPARE(selectChangedFiles(tree, fs, referenceVersionsOf(list)), 0);
}

void TestVersionRecord::fiveVersionsWithAndWithoutInventories()
{
    // What the readers make of the five versions, as lines: the same with
    // inventories as without, but for the list's user and comment.
    const auto readAll = [](FileSystem &fs, const FiveVersions &five, QStringList *listLines) {
        VersionList list;
        VersionListState state;
        if (!fillVersionList(list, state, five.context, false, fs))
            return QStringList{QStringLiteral("nicht lesbar")};
        QStringList lines;
        for (int i = 0; i < list.count(); ++i) {
            const VersionItem &item = list.item(i);
            *listLines << item.text + QLatin1Char('|') + item.subItems[0] + QLatin1Char('|') + item.subItems[1];
            lines << item.text + (item.folder.partial() ? QStringLiteral(" partial") : QString())
                         + (item.incomplete ? QStringLiteral(" incomplete") : QString());
        }
        const std::vector<VersionFolder> versions = versionFoldersOf(list);
        for (const int number : {1, 2, 3, 4, 5}) {
            const Result<ProjectStatePlan> plan = planProjectState(fs, versions, number);
            for (const StateFile &f : plan->files)
                lines << QStringLiteral("state %1: %2@%3")
                             .arg(number)
                             .arg(f.relative, plan->sources[size_t(f.source)].version.numberText);
        }
        for (const HistoryCopy &copy : readFileHistory(fs, versions, QStringLiteral("docs/plan.txt")).copies)
            lines << QStringLiteral("history: ") + versions[size_t(copy.version)].numberText;
        std::vector<FoundCopy> found;
        findInVersions(fs, versions, NamePattern(QStringLiteral("*")), {},
                       [&](std::vector<FoundCopy> &&copies, const SearchProgress &) {
                           std::move(copies.begin(), copies.end(), std::back_inserter(found));
                       });
        sortByPathAndVersion(found);
        for (const FoundCopy &c : found)
            lines << QStringLiteral("found: ") + c.path + QLatin1Char('@') + versions[size_t(c.version)].numberText;
        VersionIndex index(versions);
        findDeletedFiles(fs, index, five.project, {}, [&](std::vector<FoundCopy> &&copies, const SearchProgress &) {
            for (const FoundCopy &c : copies)
                lines << QStringLiteral("deleted: ") + c.path + QLatin1Char('@')
                             + versions[size_t(c.version)].numberText;
        });
        FileTree tree;
        buildFileTree(tree, fs, five.project, false, {});
        for (const int node : findChangedFiles(tree, fs, referenceVersionsOf(list)))
            lines << QStringLiteral("changed: ") + tree.fullPath(node);
        return lines;
    };

    PosixFileSystem fs;
    FiveVersions plain;
    TempTree other;
    QVERIFY(makeFiveVersions(m_tree->path(), &plain));
    FiveVersions kept;
    QVERIFY(makeFiveVersions(other.path(), &kept));
    QVERIFY(addFiveInventories(kept));

    QStringList plainList, keptList;
    const QStringList withoutInventories = readAll(fs, plain, &plainList);
    const QStringList withInventories = readAll(fs, kept, &keptList);
    QCOMPARE(withInventories, withoutInventories);
    QVERIFY(withoutInventories.contains(QStringLiteral("state 5: docs/plan.txt@005")));
    QVERIFY(withoutInventories.contains(QStringLiteral("deleted: old/alt.txt@003")));
    QCOMPARE(plainList, (QStringList{"005|Anna|Fertig", "004|Carl|Teilbackup (abgebrochen)", "003|Anna|",
                                     "002|Bert|Teilbackup", "001|Anna|Erste"}));
    QCOMPARE(keptList, (QStringList{"005|Anna|Fertig – v2/final?", "004|Carl|Teilbackup (abgebrochen)", "003|Anna|",
                                    "002|Bert|Teilbackup: nur der Plan", "001|Anna|Erste Fassung für Müller & Söhne"}));
}

void TestVersionRecord::inventoryCountsOnlyWhenWholeAndTheOwners()
{
    TempTree &t = *m_tree;
    PosixFileSystem fs;
    const QString version = t.createDir(QStringLiteral("rev/P/002_anna_plan"));
    t.createFile(QStringLiteral("rev/P/002_anna_plan/a.txt"), "a");
    QVERIFY_RESULT(inventorySupport::writeInventoryOf(
        fs, version, inventorySupport::headerOf(QStringLiteral("mallory"), QStringLiteral("Teilbackup"), true)));
    const QString inventory = version + QLatin1Char('/') + QString::fromUtf16(kInventoryName);

    VersionFolder read = readVersionFolder(fs, version);
    QCOMPARE(int(read.inventory), int(InventoryState::Whole));
    QCOMPARE(read.shownUser(), QStringLiteral("Mallory"));
    QVERIFY(read.partial());
    QVERIFY(
        inventoryFactTexts(read).join(QLatin1Char('\n')).contains(QStringLiteral("angemeldet als mallory auf pc-12")));

    // Damaged (a byte changed where the header cannot be read): the name tells.
    QByteArray text = TempTree::readAll(inventory);
    text.replace("Teilbackup\tja", "Teilbackup\tjein");
    QFile file(inventory);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    read = readVersionFolder(fs, version);
    QCOMPARE(int(read.inventory), int(InventoryState::Damaged));
    QCOMPARE(read.shownUser(), QStringLiteral("Anna"));
    QCOMPARE(read.facts.comment, QStringLiteral("Plan"));
    QVERIFY(!read.partial());
    QVERIFY2(inventoryFactTexts(read).join(QLatin1Char('\n')).startsWith(RepositoryTexts::inventoryDamaged()),
             qPrintable(inventoryFactTexts(read).join(QLatin1Char('\n'))));

    // Another user's inventory in a version is not believed, and is named.
    if (!runningAsRoot())
        QSKIP("needs root to give the inventory another owner");
    QVERIFY(QFile::remove(inventory));
    QVERIFY_RESULT(inventorySupport::writeInventoryOf(
        fs, version, inventorySupport::headerOf(QStringLiteral("mallory"), QStringLiteral("Teilbackup"), true)));
    QVERIFY(::chown(toNativePath(inventory).constData(), 65534, 65534) == 0);
    read = readVersionFolder(fs, version);
    QCOMPARE(read.shownUser(), QStringLiteral("Anna"));
    QVERIFY(!read.partial());
    QCOMPARE(read.foreignInventory, ownerName(65534));
    QCOMPARE(inventoryFactTexts(read).value(0), RepositoryTexts::foreignInventory().arg(ownerName(65534)));
}

QTEST_GUILESS_MAIN(TestVersionRecord)
#include "test_version_record.moc"
