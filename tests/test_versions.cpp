// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the versions of a project back from its repository folder.
#include "foundation/PosixFileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

namespace {

// Lists every folder in reverse, so that no result can lean on the adapter's order.
class ReversingFileSystem : public ForwardingFs {
public:
    // Forwards to the real listing and then turns only the folder names round, in place.
    Result<FolderListing> listFolder(const QString &path) override
    {
        Result<FolderListing> listing = ForwardingFs::listFolder(path);
        // A failed listing holds no folders to reverse, so the error is handed on as it came.
        if (listing)
            std::reverse(listing->folders.begin(), listing->folders.end());
        return listing;
    }
};

// One entry as "text|user|comment|icon".
QStringList describe(const VersionList &list)
{
    // Sub-items 2 and 3 are left out. Sub-item 2 is the folder's creation time, which differs from
    // run to run, and entryColumns() checks both.
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        const VersionItem &item = list.item(i);
        // An empty comment leaves two bars side by side, as in "001|Mmuster||version".
        lines << QStringList{item.text, item.subItems[0], item.subItems[1], item.iconKey}.join(QLatin1Char('|'));
    }
    return lines;
}

}  // namespace

class TestVersions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void splitName_data();
    void splitName();
    void highestVersion_data();
    void highestVersion();
    void fillList_data();
    void fillList();
    void entryColumns();
    void newestFirstWhateverTheListingOrder();
    void newVersionAfterRevision();
    void firstRevisionOfProject();
    void noProjectRepositoryFolder_data();
    void noProjectRepositoryFolder();
    void refreshTwiceListsEachOnce();
    void unreadableRepositoryFolder();
    void unreachableRepositoryIsNoEmptyOne_data();
    void unreachableRepositoryIsNoEmptyOne();
    void reachabilityLooksOncePerFolder_data();
    void reachabilityLooksOncePerFolder();
    void homeRootIsMadeOnFirstUse_data();
    void homeRootIsMadeOnFirstUse();
    void homeRootNotMadeYetHasNoVersions();
    void linkedVersions_data();
    void linkedVersions();

private:
    ProjectContext context() const;
    // The source path below its root, Kunde/Web, is repeated below the revision root. This only
    // forms the path; a test that needs the folder has to make it.
    QString repository() const { return m_tree->path(QStringLiteral("rev/Kunde/Web")); }

    // Owned here and replaced by init(), so paths kept from an earlier row point to a tree that is
    // gone.
    std::unique_ptr<TempTree> m_tree;
};

// Qt Test calls this before each test function and again before each data row, so folders made for
// one row never show up in the next. If a check in here fails, the test function is not run.
void TestVersions::init()
{
    // Assigning the new tree destroys the one before it, and its destructor removes the folders
    // from disk.
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_tree->createDir(QStringLiteral("src/Kunde/Web"));
    // Only the revision root is made, not rev/Kunde/Web. The tests for a project without a
    // repository folder depend on that.
    m_tree->createDir(QStringLiteral("rev"));
}

// Names both roots and the source, but not the repository folder. The code under test has to work
// that out from these paths, and repository() gives the expected result.
ProjectContext TestVersions::context() const
{
    ProjectContext ctx;
    ctx.pathRevisionRoot = m_tree->path(QStringLiteral("rev"));
    ctx.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ctx.pathSource = m_tree->path(QStringLiteral("src/Kunde/Web"));
    // Lower case on purpose for the comparisons: the list shows the user as "Mmuster", while
    // folder names carry "mmuster".
    ctx.user = QStringLiteral("mmuster");
    return ctx;
}

// The valid names come first, then the rejected ones. For a rejected name splitName() stops after
// the validity checks, so the empty texts and the 0 in those rows are only fillers.
void TestVersions::splitName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("number");

    QTest::newRow("number and user") << "001_mmuster" << true << "001"
                                     << "mmuster"
                                     << "" << 1;
    // The first underscore ends the number and the second ends the user. In the rest, underscores
    // become blanks and the first letter is capitalised, so "neue_startseite" turns into "Neue
    // startseite".
    QTest::newRow("comment, first letter only") << "002_mmuster_neue_startseite" << true << "002"
                                                << "mmuster"
                                                << "Neue startseite" << 2;
    QTest::newRow("trailing underscore") << "003_mmuster_" << true << "003"
                                         << "mmuster"
                                         << "" << 3;
    // Nothing stands between the two underscores, so the user is empty, and "x" is already the
    // comment. The name still counts as a version.
    QTest::newRow("empty user") << "004__x" << true << "004"
                                << ""
                                << "X" << 4;
    // Each underscore in the comment gives its own blank: "a__b" becomes "A  b" with two blanks,
    // not one.
    QTest::newRow("empty part adds a blank") << "005_x_a__b" << true << "005"
                                             << "x"
                                             << "A  b" << 5;
    // A user name that contains an underscore cannot be told from a comment. Only "anna" is taken
    // as the user, and "b_test" becomes the comment.
    QTest::newRow("user with underscore") << "010_anna_b_test" << true << "010"
                                          << "anna"
                                          << "B test" << 10;
    // The version text keeps its zeros as written on disk, while the number is the plain value 7.
    QTest::newRow("zeros kept") << "007_x" << true << "007"
                                << "x"
                                << "" << 7;
    QTest::newRow("umlaut capitalised") << "008_x_über" << true << "008"
                                        << "x"
                                        << "Über" << 8;
    // The underscore after the digits is what makes a version name; user and comment may both be
    // missing.
    QTest::newRow("number only and underscore") << "9_" << true << "9"
                                                << ""
                                                << "" << 9;
    QTest::newRow("beyond three digits") << "1000_x" << true << "1000"
                                         << "x"
                                         << "" << 1000;
    // The upper bound for a version number. One more, 1000000000, still fits an int, so adding 1
    // to the highest version cannot overflow.
    QTest::newRow("largest number") << "999999999_x" << true << "999999999"
                                    << "x"
                                    << "" << 999999999;
    // The bound applies to the value and not to the count of digits: twelve digits are accepted
    // here because the leading zeros add nothing.
    QTest::newRow("largest number, zeros in front") << "000999999999_x" << true << "000999999999"
                                                    << "x"
                                                    << "" << 999999999;

    // From here on the names are no versions, and both functions must return an empty optional.
    QTest::newRow("no underscore") << "Archiv" << false << ""
                                   << ""
                                   << "" << 0;
    QTest::newRow("digits without underscore") << "007" << false << ""
                                               << ""
                                               << "" << 0;
    QTest::newRow("not a number") << "alt_stand" << false << ""
                                  << ""
                                  << "" << 0;
    QTest::newRow("empty number") << "_007_x" << false << ""
                                  << ""
                                  << "" << 0;
    // The name has to start with a digit. QString::toInt() would accept a sign or a leading blank,
    // so this row and the next two fail if the text is converted without looking at its
    // characters.
    QTest::newRow("minus sign") << "-1_x" << false << ""
                                << ""
                                << "" << 0;
    QTest::newRow("plus sign") << "+1_x" << false << ""
                               << ""
                               << "" << 0;
    QTest::newRow("leading blank") << " 1_x" << false << ""
                                   << ""
                                   << "" << 0;
    QTest::newRow("digits then letters") << "12a_x" << false << ""
                                         << ""
                                         << "" << 0;
    QTest::newRow("one beyond the bound") << "1000000000_x" << false << ""
                                          << ""
                                          << "" << 0;
    // Converts to an int without trouble, so it is the bound that rejects it. If it were accepted,
    // the next version number would overflow.
    QTest::newRow("largest int") << "2147483647_x" << false << ""
                                 << ""
                                 << "" << 0;
    QTest::newRow("too large for int") << "2147483648_x" << false << ""
                                       << ""
                                       << "" << 0;
    // Twenty digits exceed even a 64-bit integer, so a wider type would not make this name
    // convertible.
    QTest::newRow("far too large") << "99999999999999999999_x" << false << ""
                                   << ""
                                   << "" << 0;
    // Arabic-Indic digits one and two. Unicode classes them as digits, as QChar::isDigit() does,
    // but only 0 to 9 count in a version name.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662_x") << false << ""
                                      << ""
                                      << "" << 0;
}

void TestVersions::splitName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, version);
    QFETCH(QString, user);
    QFETCH(QString, comment);
    QFETCH(int, number);

    const std::optional<VersionNameParts> parts = splitVersionName(name);
    QCOMPARE(parts.has_value(), valid);
    // Both functions must agree on which names are versions, or the list and the next number would
    // be drawn from different folders.
    QCOMPARE(versionNumberOf(name).has_value(), valid);
    // Neither optional holds a value for a rejected name, so the lines below must not be reached.
    if (!valid)
        return;
    QCOMPARE(parts->version, version);
    QCOMPARE(parts->user, user);
    QCOMPARE(parts->comment, comment);
    QCOMPARE(*versionNumberOf(name), number);
}

// The result never drops below 1, even where no folder carries a version number.
void TestVersions::highestVersion_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("highest");

    // An existing but empty repository folder counts as 1, which makes 2 the next number.
    QTest::newRow("empty folder") << QStringList() << QStringList() << 1;
    QTest::newRow("two versions") << QStringList{"001_a", "002_b_x"} << QStringList() << 2;
    // As text "9_a" sorts after "10_a". Comparing numbers gives 10, which "010_b" carries as well.
    QTest::newRow("not by name order") << QStringList{"9_a", "10_a", "010_b"} << QStringList() << 10;
    QTest::newRow("alt_stand skipped") << QStringList{"alt_stand", "003_a"} << QStringList() << 3;
    QTest::newRow("only non-versions") << QStringList{"alt_stand", "Archiv", "x_1"} << QStringList() << 1;
    // The name is a valid version with the number 0, yet the result stays at its lower limit of 1.
    QTest::newRow("zero does not lower") << QStringList{"000_a"} << QStringList() << 1;
    QTest::newRow("files do not count") << QStringList{"002_a"} << QStringList{"050_a", "060_b_c"} << 2;
    // Both large names lie above 999999999 and are therefore no versions, which leaves 3 from
    // "003_a".
    QTest::newRow("beyond the bound ignored")
        << QStringList{"003_a", "2147483647_x", "1000000000_y"} << QStringList() << 3;
}

void TestVersions::highestVersion()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(int, highest);

    // Made even when the row has no folders, because a missing repository folder is a case of its
    // own; see noProjectRepositoryFolder().
    m_tree->createDir(QStringLiteral("rev/Kunde/Web"));
    for (const QString &name : folders)
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + name);
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("rev/Kunde/Web/") + name, "x");
    PosixFileSystem fs;
    QCOMPARE(getHighestVersion(fs, repository()), highest);
    QCOMPARE(getNextVersion(fs, repository()), highest + 1);
}

// The expected entries stand in list order, with the highest number first and the user's first
// letter capitalised.
void TestVersions::fillList_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");  // text|user|comment|icon, in list order
    QTest::addColumn<int>("nextVersion");

    QTest::newRow("two versions and Archiv")
        << QStringList{"001_mmuster", "002_mmuster_neue_startseite", "Archiv"}
        << QStringList{"002|Mmuster|Neue startseite|version", "001|Mmuster||version"} << 3;
    // The folder exists, so the next number is 2. Without a repository folder it would be 1, as
    // firstRevisionOfProject() shows.
    QTest::newRow("repository folder without versions") << QStringList() << QStringList() << 2;
    QTest::newRow("only folders without a version number")
        << QStringList{"Archiv", "alt_stand", "Kunde"} << QStringList() << 2;
    QTest::newRow("alt_stand beside versions")
        << QStringList{"alt_stand", "004_x"} << QStringList{"004|X||version"} << 5;
    QTest::newRow("name forms") << QStringList{"003_mmuster_", "004__x", "005_x_a__b", "010_anna_b_test"}
                                << QStringList{"010|Anna|B test|version", "005|X|A  b|version", "004||X|version",
                                               "003|Mmuster||version"}
                                << 11;
    // Sorted backwards by name the list would start with "2_b", since the underscore sorts after
    // the digits. By number it is 10, 7, 2, 1.
    QTest::newRow("numbers, not names, decide the order")
        << QStringList{"2_b", "10_a", "1_c", "007_d"}
        << QStringList{"10|A||version", "007|D||version", "2|B||version", "1|C||version"} << 11;
    // All three carry the number 5, so the name decides, and it runs upwards although the numbers
    // run downwards: "005_c", "5_A", "5_b".
    QTest::newRow("same number ordered by name")
        << QStringList{"5_b", "005_c", "5_A"} << QStringList{"005|C||version", "5|A||version", "5|B||version"} << 6;
}

void TestVersions::fillList()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    QFETCH(int, nextVersion);

    m_tree->createDir(QStringLiteral("rev/Kunde/Web"));
    for (const QString &name : folders)
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + name);

    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    // The false says that no revision has just been made, so the next number is worked out from
    // the folders found.
    const ListResult result = fillVersionList(list, state, context(), false, fs);
    QVERIFY_RESULT(result);
    QCOMPARE(describe(list), expected);
    QCOMPARE(state.nextVersion, nextVersion);
}

void TestVersions::entryColumns()
{
    // createDir() returns the full path, which the entry must carry as its tag.
    const QString folder = m_tree->createDir(QStringLiteral("rev/Kunde/Web/002_mmuster_neue_startseite"));
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(fillVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(list.count(), 1);
    const VersionItem &item = list.item(0);
    QCOMPARE(item.tag, folder);
    QCOMPARE(item.subItems[3], QStringLiteral("Unknown"));
    // The time is read back from the same folder and formatted, so the check needs no fixed date.
    const Result<qint64> created = fs.createdTime(folder);
    QVERIFY(created);
    QCOMPARE(item.subItems[2], formatDateTime(*created));
    QCOMPARE(getReferenceVersionPath(list).value_or(QString()), folder);
}

// The adapter's listing order may happen to be sorted already, so the folders are listed in
// reverse to prove that the list sorts them itself.
void TestVersions::newestFirstWhateverTheListingOrder()
{
    // Made out of order, and listed back to front by the adapter.
    for (const char *name : {"003_c", "001_a", "004_d", "002_b"})
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + QLatin1String(name));
    ReversingFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(fillVersionList(list, state, context(), false, fs).ok());
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i).text;
    QCOMPARE(texts, (QStringList{"004", "003", "002", "001"}));
    // The reference version is the newest one, 004, and not the folder that was made or listed
    // last.
    QCOMPARE(getReferenceVersionPath(list).value_or(QString()), repository() + QStringLiteral("/004_d"));
}

// The list and the state are kept over the three refreshes, because the state carries the frozen
// number from one to the next.
void TestVersions::newVersionAfterRevision()
{
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/006_anna"));
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;

    // Before a revision no folder carries the next number.
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(state.nextVersion, 7);
    QCOMPARE(describe(list), QStringList{"006|Anna||version"});

    // The revision makes 007; the number stays frozen and the new version is marked.
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/007_mmuster"));
    // With true the number is not worked out again. A fresh count would find 007 and give 8, and
    // the entry for 007 would no longer match the next number and lose its mark.
    QVERIFY(refreshVersionList(list, state, context(), true, fs).ok());
    QCOMPARE(state.nextVersion, 7);
    QCOMPARE(describe(list), (QStringList{"007|Mmuster||versionNew", "006|Anna||version"}));

    // Someone else's later version does not move the frozen number either.
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/008_bert"));
    QVERIFY(refreshVersionList(list, state, context(), true, fs).ok());
    QCOMPARE(state.nextVersion, 7);
    // The mark follows the frozen number 7 and not the top of the list, so 008 stays unmarked
    // although it is newer.
    QCOMPARE(describe(list), (QStringList{"008|Bert||version", "007|Mmuster||versionNew", "006|Anna||version"}));
}

// Without a repository folder the first version is number 1, and it must be marked like any later
// one.
void TestVersions::firstRevisionOfProject()
{
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(state.nextVersion, 1);
    QCOMPARE(list.count(), 0);

    // Makes Kunde and Web on the way, so the repository folder first appears together with its
    // first version.
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_mmuster"));
    QVERIFY(refreshVersionList(list, state, context(), true, fs).ok());
    QCOMPARE(state.nextVersion, 1);
    QCOMPARE(describe(list), QStringList{"001|Mmuster||versionNew"});
}

// Each source path leads to no repository folder. The decoy holds a version where a simpler rule
// would find one, so such a rule would list an entry and give 2 as the next number.
void TestVersions::noProjectRepositoryFolder_data()
{
    QTest::addColumn<QString>("sourcePath");   // below the tree
    QTest::addColumn<QString>("decoyFolder");  // where a careless rule would look

    // The source is a proper one, but rev/Kunde/Web does not exist yet, so no decoy is needed.
    QTest::newRow("not made yet") << "src/Kunde/Web"
                                  << "";
    // The path starts with the same letters as the source root without lying below it. Cutting off
    // "src" and one character for the separator leaves "lt/Kunde", which leads to the decoy.
    QTest::newRow("prefix without separator") << "srcAlt/Kunde"
                                              << "rev/lt/Kunde/001_x";
    // The part below the source root is "../escape". Put below rev, it would climb out again and
    // end in the decoy beside it.
    QTest::newRow("parent component") << "src/../escape"
                                      << "escape/001_x";
    // Nothing is left below the source root, so a simple join would give the revision root itself
    // and read its folders as versions.
    QTest::newRow("equal to source root") << "src"
                                          << "rev/001_x";
}

void TestVersions::noProjectRepositoryFolder()
{
    QFETCH(QString, sourcePath);
    QFETCH(QString, decoyFolder);
    if (!decoyFolder.isEmpty())
        m_tree->createDir(decoyFolder);

    ProjectContext ctx = context();
    ctx.pathSource = m_tree->path(sourcePath);
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    const ListResult result = fillVersionList(list, state, ctx, false, fs);
    // A project without a repository folder is no error; the listing succeeds and is empty.
    QVERIFY(result.ok());
    QCOMPARE(list.count(), 0);
    QCOMPARE(state.nextVersion, 1);

    // For the first row the context is the usual one. The folder made below would give it a
    // repository, and the expected empty list would no longer hold.
    if (ctx.pathSource == context().pathSource)
        return;
    // After a listing of another repository (a root changed on the options tab),
    // the number must not stay at that repository's.
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/004_anna"));
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(state.nextVersion, 5);
    // The same list and state are used again, so the entry 004 and the number 5 from the call
    // before must both be replaced.
    QVERIFY(refreshVersionList(list, state, ctx, false, fs).ok());
    QCOMPARE(list.count(), 0);
    QCOMPARE(state.nextVersion, 1);
}

// A refresh has to empty the list before filling it, or each version would appear twice.
void TestVersions::refreshTwiceListsEachOnce()
{
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_mmuster"));
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/002_anna"));
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QVERIFY(state.versionsListed);
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(describe(list), (QStringList{"002|Anna||version", "001|Mmuster||version"}));

    // A version made meanwhile by someone else shows up and moves the number on.
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/003_bert"));
    QVERIFY(refreshVersionList(list, state, context(), false, fs).ok());
    QCOMPARE(list.count(), 3);
    // With false the number is not frozen, so it goes from 3 to 4 with the new folder.
    QCOMPARE(state.nextVersion, 4);
}

void TestVersions::unreadableRepositoryFolder()
{
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_mmuster"));
    // A repository folder that exists but cannot be read.
    InjectingFs fs;
    // The folder is really there, and only this adapter refuses to list it. Taking away its
    // permissions would not stop a test that runs as root.
    fs.lockedFolders << repository();
    VersionList list;
    VersionListState state;
    const ListResult result = refreshVersionList(list, state, context(), false, fs);
    // Unlike a missing folder, an unreadable one must be reported, since the versions in it are
    // unknown.
    QVERIFY(!result.ok());
    QVERIFY2(result.error().contains(repository()), qPrintable(result.error()));
    QCOMPARE(list.count(), 0);
}

void TestVersions::unreachableRepositoryIsNoEmptyOne_data()
{
    // The fixture: rev/Kunde/Web/001_mmuster. faulty: the folder (below the
    // tree) that cannot be looked at, with that system error; missing: one
    // that is taken away; reached: no failure, and the versions then listed.
    QTest::addColumn<QString>("faulty");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<int>("versions");
    QTest::addColumn<QString>("named");  // in the reason, below the tree

    QTest::newRow("all there") << "" << 0 << "" << true << 1 << "";
    QTest::newRow("server gone at the root") << "rev" << int(ENOTCONN) << "" << false << 0 << "rev";
    QTest::newRow("I/O error at the root") << "rev" << int(EIO) << "" << false << 0 << "rev";
    QTest::newRow("stale handle on the way") << "rev/Kunde" << int(ESTALE) << "" << false << 0 << "rev/Kunde";
    QTest::newRow("no right on the way") << "rev/Kunde" << int(EACCES) << "" << false << 0 << "rev/Kunde";
    QTest::newRow("project folder cannot be looked at")
        << "rev/Kunde/Web" << int(EIO) << "" << false << 0 << "rev/Kunde/Web";
    QTest::newRow("root missing: a share not mounted") << "" << 0 << "rev" << false << 0 << "rev";
    QTest::newRow("project has no folder yet") << "" << 0 << "rev/Kunde/Web" << true << 0 << "";
    QTest::newRow("no folder on the way yet") << "" << 0 << "rev/Kunde" << true << 0 << "";
}

void TestVersions::unreachableRepositoryIsNoEmptyOne()
{
    QFETCH(QString, faulty);
    QFETCH(int, error);
    QFETCH(QString, missing);
    QFETCH(bool, reached);
    QFETCH(int, versions);
    QFETCH(QString, named);
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_mmuster"));
    if (!missing.isEmpty())
        QVERIFY(QDir(m_tree->path(missing)).removeRecursively());
    InjectingFs fs;
    const QString faultyPath = faulty.isEmpty() ? QString() : m_tree->path(faulty);
    fs.fault = [&](FsOp op, const QString &path) {
        return op == FsOp::Kind && path == faultyPath ? errnoText(error) : QString();
    };
    VersionList list;
    VersionListState state;
    state.nextVersion = 9;  // from an earlier listing
    const ListResult listed = refreshVersionList(list, state, context(), false, fs);
    QCOMPARE(list.count(), versions);
    const Result<RepositoryFolder> reach = reachRepositoryFolder(fs, context());
    if (reached) {
        QVERIFY_RESULT(listed);
        QVERIFY_RESULT(reach);
        QCOMPARE(state.nextVersion, versions + 1);
        return;
    }
    // Not a project without versions: no next number, and the reason.
    QVERIFY(!listed.ok());
    QVERIFY(!reach.ok());
    QCOMPARE(state.nextVersion, 0);
    QVERIFY2(listed.error().contains(QStringLiteral("„%1“").arg(m_tree->path(named))), qPrintable(listed.error()));
    QVERIFY2(listed.error().contains(QStringLiteral("nicht erreichbar")), qPrintable(listed.error()));
    if (error != 0)
        QVERIFY2(listed.error().contains(errnoText(error)), qPrintable(listed.error()));
}

void TestVersions::reachabilityLooksOncePerFolder_data()
{
    // The fixture of unreachableRepositoryIsNoEmptyOne; looked: the folder
    // whose looks are counted; kind: the failure's (Unknown: reached).
    QTest::addColumn<QString>("faulty");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("looked");
    QTest::addColumn<ErrorKind>("kind");

    QTest::newRow("all there") << "" << 0 << ""
                               << "rev" << ErrorKind::Unknown;
    QTest::newRow("root missing") << "" << 0 << "rev"
                                  << "rev" << ErrorKind::NotFound;
    QTest::newRow("server gone at the root") << "rev" << int(ENOTCONN) << ""
                                             << "rev" << ErrorKind::NotReachable;
    QTest::newRow("stale handle on the way") << "rev/Kunde" << int(ESTALE) << ""
                                             << "rev/Kunde" << ErrorKind::NotReachable;
    QTest::newRow("no right on the way") << "rev/Kunde" << int(EACCES) << ""
                                         << "rev/Kunde" << ErrorKind::AccessDenied;
    QTest::newRow("no folder on the way yet") << "" << 0 << "rev/Kunde"
                                              << "rev/Kunde" << ErrorKind::Unknown;
}

void TestVersions::reachabilityLooksOncePerFolder()
{
    QFETCH(QString, faulty);
    QFETCH(int, error);
    QFETCH(QString, missing);
    QFETCH(QString, looked);
    QFETCH(ErrorKind, kind);
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_mmuster"));
    if (!missing.isEmpty())
        QVERIFY(QDir(m_tree->path(missing)).removeRecursively());
    // One look at each folder on the way tells a folder, a missing one and
    // one that cannot be looked at apart (a second costs a round trip on a share).
    InjectingFs fs;
    const QString faultyPath = faulty.isEmpty() ? QString() : m_tree->path(faulty);
    const QString lookedPath = m_tree->path(looked);
    int looks = 0;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::Kind && path == lookedPath)
            ++looks;
        return QString();
    };
    fs.errnoFault = [&](FsOp op, const QString &path) { return op == FsOp::Kind && path == faultyPath ? error : 0; };
    const Result<RepositoryFolder> reach = reachRepositoryFolder(fs, context());
    QCOMPARE(looks, 1);
    if (kind == ErrorKind::Unknown) {
        QVERIFY_RESULT(reach);
        return;
    }
    QVERIFY(!reach.ok());
    QCOMPARE(reach.errorKind(), kind);
    if (error != 0) {
        QCOMPARE(reach.errorCode(), error);
        QVERIFY2(reach.error().contains(errnoText(error)), qPrintable(reach.error()));
    }
}

void TestVersions::homeRootIsMadeOnFirstUse_data()
{
    QTest::addColumn<QString>("builtIn");
    QTest::addColumn<QString>("root");  // "~" stands for the home folder
    QTest::addColumn<bool>("madeOnFirstUse");
    QTest::newRow("the home's built-in root") << "~/Revisionen"
                                              << "~/Revisionen" << true;
    QTest::newRow("written with a trailing slash") << "~/Revisionen"
                                                   << "~/Revisionen/" << true;
    QTest::newRow("another root in the home") << "~/Revisionen"
                                              << "~/Andere" << false;
    QTest::newRow("a site's server mount as built-in root") << "/mnt/repository/Revisionen"
                                                            << "/mnt/repository/Revisionen" << false;
}

void TestVersions::homeRootIsMadeOnFirstUse()
{
    QFETCH(QString, builtIn);
    QFETCH(QString, root);
    QFETCH(bool, madeOnFirstUse);
    root.replace(QLatin1Char('~'), QDir::homePath());
    QCOMPARE(Settings::isHomeRevisionRoot(root, builtIn), madeOnFirstUse);
}

// The first run makes the built-in root in the home folder: before it, the
// project has no versions yet (and a run of it is no unreachable repository).
void TestVersions::homeRootNotMadeYetHasNoVersions()
{
    const QByteArray oldHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    qputenv("HOME", m_tree->createDir(QStringLiteral("home")).toUtf8());
    if (Settings::defaultRevisionRoot() != QDir::homePath() + QStringLiteral("/Revisionen"))
        QSKIP("this build's built-in revision root is not ~/Revisionen");
    ProjectContext ctx = context();
    ctx.pathRevisionRoot = Settings::defaultRevisionRoot();
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY_RESULT(fillVersionList(list, state, ctx, false, fs));
    QCOMPARE(list.count(), 0);
    QCOMPARE(state.nextVersion, 1);
    // Any other root that is missing is a share that is not mounted.
    ctx.pathRevisionRoot = QDir::homePath() + QStringLiteral("/Andere");
    QVERIFY(!fillVersionList(list, state, ctx, false, fs).ok());
    QCOMPARE(state.nextVersion, 0);
}

// A link counts as a version when it leads to a folder and its own name is a version name.
// 001_anna is a real folder in each row.
void TestVersions::linkedVersions_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("target");  // below the fixture
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("nextVersion");

    const QString anna = QStringLiteral("001|Anna||version");
    // The link's name gives the number 5; the name of its target, v5, plays no part.
    QTest::newRow("link to a version folder elsewhere") << "005_bob"
                                                        << "elsewhere/v5" << QStringList{"005|Bob||version", anna} << 6;
    QTest::newRow("link to a file") << "005_bob"
                                    << "elsewhere/file" << QStringList{anna} << 2;
    // The target is never made, so the link leads nowhere.
    QTest::newRow("dangling link") << "005_bob"
                                   << "elsewhere/gone" << QStringList{anna} << 2;
    QTest::newRow("link to a folder, no version name") << "Archiv"
                                                       << "elsewhere/v5" << QStringList{anna} << 2;
}

void TestVersions::linkedVersions()
{
    QFETCH(QString, linkName);
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    QFETCH(int, nextVersion);

    m_tree->createDir(QStringLiteral("rev/Kunde/Web/001_anna"));
    m_tree->createDir(QStringLiteral("elsewhere/v5"));
    m_tree->createFile(QStringLiteral("elsewhere/file"), "x");
    // Makes a symbolic link, which succeeds even when the target does not exist. The row with the
    // dangling link needs that.
    QVERIFY(QFile::link(m_tree->path(target), repository() + QLatin1Char('/') + linkName));

    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    const ListResult result = fillVersionList(list, state, context(), false, fs);
    QVERIFY_RESULT(result);
    QCOMPARE(describe(list), expected);
    QCOMPARE(state.nextVersion, nextVersion);
    QCOMPARE(getNextVersion(fs, repository()), nextVersion);

    // The number a run takes is the one the list shows, never the linked one.
    const Result<VersionReservation> reserved =
        reserveVersionFolder(fs, repository(), 2, QStringLiteral("mmuster"), QString());
    QVERIFY_RESULT(reserved);
    // In the first row this is 6, past the linked 005. In the others it is 2, right after
    // 001_anna.
    QCOMPARE(reserved->number, nextVersion);
}

// Runs with a QCoreApplication, so no display is needed. The include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVersions)
#include "test_versions.moc"
