// SPDX-License-Identifier: GPL-3.0-or-later
// Repository paths and the version folder name.
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"
#include "repository/VersionList.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QTest>

#include <unistd.h>

namespace {

// The project lies below the source root, so its relative part is "Kunde/Web", and the tests
// expect that part to reappear below the revision root. pathRevision stays empty here; a test that
// asks for the path of a new version has to set it first.
ProjectContext exampleContext()
{
    ProjectContext ctx;
    ctx.pathRevisionRoot = QStringLiteral("/data/Revisionen");
    ctx.pathSourceRoot = QStringLiteral("/data/Projekte");
    ctx.pathSource = QStringLiteral("/data/Projekte/Kunde/Web");
    ctx.user = QStringLiteral("mmuster");
    ctx.nextVersion = QStringLiteral("7");
    ctx.comment = QStringLiteral("Teilbackup Neue Startseite!");
    return ctx;
}

// The path functions under test are expected to return the tag unchanged. The text is only the
// number, cut from the last path component: "/data/Revisionen/Kunde/Web/002_mmuster" gives
// "002_mmuster" and then "002".
VersionItem itemWithTag(const QString &tag)
{
    VersionItem item;
    item.text = tag.section(QLatin1Char('/'), -1).section(QLatin1Char('_'), 0, 0);
    item.iconKey = QStringLiteral("version");
    item.tag = tag;
    return item;
}

// The path, or "<none>" for no version, so that a comparison failure shows both.
QString orNone(const std::optional<QString> &path)
{
    return path.value_or(QStringLiteral("<none>"));
}

// Has to stay equal to the fallback text in orNone, or the comparisons that expect no version
// fail.
const QString kNone = QStringLiteral("<none>");

}  // namespace

// Most tests work on made-up paths below /data; the two on name lengths create real folders
// through TempTree. Qt Test runs a slot ending in _data first and then calls the slot of the same
// name once for each row.
class TestRepositoryPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workedExample();
    void revisionName_data();
    void revisionName();
    void projectBelowRoot_data();
    void projectBelowRoot();
    void revisionRootWithTrailingSeparator();
    void selectedAndReferenceVersion();
    void nameLimitOfTheTarget_data();
    void nameLimitOfTheTarget();
    void nameMaxOfAFolderNotMadeYet();
};

void TestRepositoryPaths::workedExample()
{
    ProjectContext ctx = exampleContext();
    QVERIFY(hasProjectRepository(ctx));
    QCOMPARE(getRelativeSourcePath(ctx), QStringLiteral("Kunde/Web"));
    QCOMPARE(getSourcePath(ctx), QStringLiteral("/data/Projekte/Kunde/Web"));
    QCOMPARE(getRepositoryPath(ctx), QStringLiteral("/data/Revisionen/Kunde/Web"));
    // The name must be in the context before getNewVersionPath is called, because that function
    // appends pathRevision to the repository path.
    ctx.pathRevision = makeRevisionPath(ctx.nextVersion, ctx.user, ctx.comment);
    // "7" is padded to "007" and the user is kept. The comment is put in lower case, its blanks
    // become underscores, and so does the "!", which leaves an underscore at the end.
    QCOMPARE(ctx.pathRevision, QStringLiteral("007_mmuster_teilbackup_neue_startseite_"));
    QCOMPARE(getNewVersionPath(ctx),
             QStringLiteral("/data/Revisionen/Kunde/Web/007_mmuster_teilbackup_neue_startseite_"));
}

void TestRepositoryPaths::revisionName_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");

    const QString u = QStringLiteral("mmuster");
    // Without a comment its separator is left out too, so the name ends with the user.
    QTest::newRow("empty comment") << "7" << u << ""
                                   << "007_mmuster";
    // Blanks alone count as no comment; they do not turn into three underscores.
    QTest::newRow("blank comment") << "7" << u << "   "
                                   << "007_mmuster";
    // One underscore joins the comment and each "!" becomes another, hence three in a row.
    QTest::newRow("comment of two unsafe characters") << "7" << u << "!!"
                                                      << "007_mmuster___";
    // The outer blanks are trimmed before the conversion. "Ä" becomes "ae", the comma and the
    // blank after it give two underscores, and the "!" gives the last one.
    QTest::newRow("umlauts spelled out") << "7" << u << " Neue Änderung, Teil 2! "
                                         << "007_mmuster_neue_aenderung__teil_2_";
    QTest::newRow("1") << "1" << u << ""
                       << "001_mmuster";
    QTest::newRow("42") << "42" << u << ""
                        << "042_mmuster";
    QTest::newRow("999") << "999" << u << ""
                         << "999_mmuster";
    // Three digits are a minimum width, not a fixed one.
    QTest::newRow("1000 is not cut") << "1000" << u << ""
                                     << "1000_mmuster";
    // With an underscore in the user name, user and comment can no longer be told apart by
    // splitting the folder name. The number still can, being the part before the first underscore.
    QTest::newRow("user with underscore unchanged") << "3"
                                                    << "anna_b"
                                                    << "x"
                                                    << "003_anna_b_x";
    // Only the comment is converted. Capitals, dots and umlauts of the user reach the folder name
    // as they are, which is why the length test below has a row with an umlaut in the user name.
    QTest::newRow("user not made safe") << "3"
                                        << "Anna.Ö"
                                        << ""
                                        << "003_Anna.Ö";
}

void TestRepositoryPaths::revisionName()
{
    QFETCH(QString, number);
    QFETCH(QString, user);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    QCOMPARE(makeRevisionPath(number, user, comment), expected);
}

void TestRepositoryPaths::projectBelowRoot_data()
{
    QTest::addColumn<QString>("sourceRoot");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<QString>("relative");  // empty: no project repository folder

    const QString root = QStringLiteral("/data/Projekte");
    QTest::newRow("nested project") << root << "/data/Projekte/Kunde/Web"
                                    << "Kunde/Web";
    QTest::newRow("direct child") << root << "/data/Projekte/Web"
                                  << "Web";
    // A separator at the end of the root must not shift the cut: the relative part is the same as
    // without it.
    QTest::newRow("root with trailing /") << "/data/Projekte/"
                                          << "/data/Projekte/Kunde/Web"
                                          << "Kunde/Web";
    // Here the root is nothing but the separator, so the relative part is the whole path without
    // its leading "/".
    QTest::newRow("filesystem root") << "/"
                                     << "/data/Projekte/Web"
                                     << "data/Projekte/Web";
    QTest::newRow("project with trailing /") << root << "/data/Projekte/Kunde/Web/"
                                             << "Kunde/Web";
    // Only components that are exactly "." or ".." are refused; names that merely begin with a dot
    // are ordinary.
    QTest::newRow("name beginning with dots") << root << "/data/Projekte/..Kunde/.Web"
                                              << "..Kunde/.Web";
    QTest::newRow("blank and colon are name characters") << root << "/data/Projekte/A B/C:D"
                                                         << "A B/C:D";

    QTest::newRow("other tree") << root << "/home/mmuster/Web"
                                << "";
    // A plain text comparison of the beginnings would accept this path. The root has to be
    // followed by a separator.
    QTest::newRow("prefix without separator") << root << "/data/ProjekteAlt/x"
                                              << "";
    // The root itself leaves no relative part, so there is no folder name to use below the
    // revision root. The next two rows hold the same case with separators at the end.
    QTest::newRow("equal to root") << root << "/data/Projekte"
                                   << "";
    QTest::newRow("root and separator only") << root << "/data/Projekte/"
                                             << "";
    QTest::newRow("root with trailing / and equal") << "/data/Projekte/"
                                                    << "/data/Projekte"
                                                    << "";
    QTest::newRow("relative project path") << root << "data/Projekte/Web"
                                           << "";
    // As text this path begins with the root, yet it leads to /data/etc. Appended to the revision
    // root, the relative part would lead out of that folder in the same way.
    QTest::newRow("parent component") << root << "/data/Projekte/../etc"
                                      << "";
    QTest::newRow("parent component deeper") << root << "/data/Projekte/Kunde/../../../etc"
                                             << "";
    QTest::newRow("parent component last") << root << "/data/Projekte/Kunde/.."
                                           << "";
    // The path is refused, not normalised, although it names a folder below the root. The same
    // goes for a doubled separator; only a single one at the end of the project path is tolerated.
    QTest::newRow("dot component") << root << "/data/Projekte/./Kunde"
                                   << "";
    QTest::newRow("empty component") << root << "/data/Projekte//Kunde"
                                     << "";
    QTest::newRow("empty component inside") << root << "/data/Projekte/Kunde//Web"
                                            << "";
    QTest::newRow("case differs") << root << "/data/projekte/Web"
                                  << "";
}

void TestRepositoryPaths::projectBelowRoot()
{
    QFETCH(QString, sourceRoot);
    QFETCH(QString, sourcePath);
    QFETCH(QString, relative);

    ProjectContext ctx = exampleContext();
    ctx.pathSourceRoot = sourceRoot;
    ctx.pathSource = sourcePath;
    // The column serves twice: its text is the expected relative path, and its being empty means
    // that the project has no repository folder.
    QCOMPARE(hasProjectRepository(ctx), !relative.isEmpty());
    QCOMPARE(getRelativeSourcePath(ctx), relative);
    if (!relative.isEmpty()) {
        // Brings the root to a form without a separator at its end, so that the expected path has
        // exactly one at the joint. "/" becomes an empty text, and the next line still builds
        // "/data/Projekte/Web".
        const QString rootPart = sourceRoot.endsWith(QLatin1Char('/')) ? sourceRoot.chopped(1) : sourceRoot;
        QCOMPARE(getSourcePath(ctx), rootPart + QLatin1Char('/') + relative);
        QCOMPARE(getRepositoryPath(ctx), QStringLiteral("/data/Revisionen/") + relative);
    }
}

void TestRepositoryPaths::revisionRootWithTrailingSeparator()
{
    ProjectContext ctx = exampleContext();
    ctx.pathRevisionRoot = QStringLiteral("/data/Revisionen/");
    ctx.pathRevision = QStringLiteral("007_mmuster");
    QCOMPARE(getRepositoryPath(ctx), QStringLiteral("/data/Revisionen/Kunde/Web"));
    QCOMPARE(getNewVersionPath(ctx), QStringLiteral("/data/Revisionen/Kunde/Web/007_mmuster"));

    // Dropping the separator from this root must not cost the path its leading "/", nor may it be
    // doubled to "//Kunde/Web".
    ctx.pathRevisionRoot = QStringLiteral("/");
    QCOMPARE(getRepositoryPath(ctx), QStringLiteral("/Kunde/Web"));
}

void TestRepositoryPaths::selectedAndReferenceVersion()
{
    VersionList list;
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);
    QCOMPARE(orNone(getReferenceVersionPath(list)), kNone);
    list.setSelected(0);  // nothing to select in an empty list
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);

    const QString newest = QStringLiteral("/data/Revisionen/Kunde/Web/002_mmuster");
    const QString older = QStringLiteral("/data/Revisionen/Kunde/Web/001_mmuster");
    // Entries are added newest first. The reference version is the first entry of the list,
    // whatever is selected.
    list.add(itemWithTag(newest));
    list.add(itemWithTag(older));
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);
    QCOMPARE(orNone(getReferenceVersionPath(list)), newest);

    // Indexes count from 0, so this selects the older version, and selection and reference now
    // differ.
    list.setSelected(1);
    QCOMPARE(orNone(getSelectedVersionPath(list)), older);
    list.removeFirst();  // the selected entry moves up to item 1
    QCOMPARE(orNone(getSelectedVersionPath(list)), older);
    QCOMPARE(orNone(getReferenceVersionPath(list)), older);
    // The last entry was the selected one; its removal has to clear the selection as well.
    list.removeFirst();
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);
    QCOMPARE(orNone(getReferenceVersionPath(list)), kNone);
}

// "007_anna_" takes 9 bytes, so a comment of 255 - 9 = 246 characters fills the limit exactly and
// one more exceeds it. In the last row "jörg" has four characters but five bytes: the name is 255
// characters and 256 bytes long, and is refused.
void TestRepositoryPaths::nameLimitOfTheTarget_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("commentLength");
    QTest::addColumn<bool>("refused");
    // "007_" + user + "_" + comment
    QTest::newRow("exactly 255") << qint64(255) << "anna" << 255 - 9 << false;
    QTest::newRow("one over 255") << qint64(255) << "anna" << 255 - 8 << true;
    QTest::newRow("251 bytes were refused before") << qint64(255) << "anna" << 251 - 9 << false;
    QTest::newRow("share allows 143") << qint64(143) << "anna" << 143 - 9 << false;
    QTest::newRow("one over 143") << qint64(143) << "anna" << 143 - 8 << true;
    // An umlaut in the user name takes two bytes.
    QTest::newRow("umlaut counted in bytes") << qint64(255) << QStringLiteral("jörg") << 255 - 9 << true;
}

void TestRepositoryPaths::nameLimitOfTheTarget()
{
    QFETCH(qint64, limit);
    QFETCH(QString, user);
    QFETCH(int, commentLength);
    QFETCH(bool, refused);
    // The folders really exist, because the rows within the limit expect no refusal at all, for
    // whatever reason.
    TempTree root;
    ProjectContext ctx;
    ctx.pathRevisionRoot = root.createDir(QStringLiteral("Revisionen"));
    ctx.pathSourceRoot = root.createDir(QStringLiteral("Projekte"));
    ctx.pathSource = root.createDir(QStringLiteral("Projekte/Web"));
    ctx.user = user;
    ctx.nextVersion = QStringLiteral("7");
    // The letter x passes the conversion unchanged and takes one byte, so commentLength is also
    // the number of bytes added.
    ctx.comment = QString(commentLength, QLatin1Char('x'));
    ctx.pathRevision = makeRevisionPath(ctx.nextVersion, ctx.user, ctx.comment);
    // A file system whose names may be at most `limit` bytes long.
    InjectingFs fs;
    fs.nameLimit = limit;
    const std::optional<RunSummary> refusal = RevisionRun(fs, ctx).refusal();
    QCOMPARE(refusal.has_value(), refused);
    if (refused) {
        // The message names the limit reported by the file system, so the row for 143 must say 143
        // and not 255.
        QCOMPARE(refusal->text, QStringLiteral("Der Kommentar ist zu lang: Ein Ordnername darf höchstens %1 Zeichen "
                                               "haben. Bitte kürzen Sie den Kommentar.")
                                    .arg(limit));
    }
}

void TestRepositoryPaths::nameMaxOfAFolderNotMadeYet()
{
    TempTree root;
    // The expected value comes from the system itself, as it depends on where the temporary folder
    // lies. pathconf returns -1 on an error or when there is no limit, hence the check that
    // follows.
    const long real = ::pathconf(toNativePath(root.path()).constData(), _PC_NAME_MAX);
    QVERIFY(real > 0);
    PosixFileSystem fs;
    QCOMPARE(fs.nameMax(root.path()), qint64(real));
    // For a path that does not exist yet, the limit of the existing folder above it is expected.
    QCOMPARE(fs.nameMax(root.path(QStringLiteral("Kunde/Web/tiefer"))), qint64(real));
    const QString file = root.createFile(QStringLiteral("datei"));
    // A regular file stands where a folder would be needed, so asking the system about this path
    // fails. The answer still has to be the limit of the file system that holds the file.
    QCOMPARE(fs.nameMax(file + QStringLiteral("/unter")), qint64(real));
    // For a relative path that does not exist the answer is a fixed 255, independent of the value
    // in real.
    QCOMPARE(fs.nameMax(QStringLiteral("relativ/gibt/es/nicht")), qint64(255));
    QCOMPARE(fs.nameMax(QStringLiteral("/")), qint64(::pathconf("/", _PC_NAME_MAX)));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRepositoryPaths)
#include "test_repository_paths.moc"
