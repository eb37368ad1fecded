// Repository paths and the version folder name.
#include "foundation/VersionList.h"
#include "repository/Repository.h"

#include <QTest>

namespace {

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

const QString kNone = QStringLiteral("<none>");

}  // namespace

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
};

void TestRepositoryPaths::workedExample()
{
    ProjectContext ctx = exampleContext();
    QVERIFY(hasProjectRepository(ctx));
    QCOMPARE(getRelativeSourcePath(ctx), QStringLiteral("Kunde/Web"));
    QCOMPARE(getSourcePath(ctx), QStringLiteral("/data/Projekte/Kunde/Web"));
    QCOMPARE(getRepositoryPath(ctx), QStringLiteral("/data/Revisionen/Kunde/Web"));
    ctx.pathRevision = makeRevisionPath(ctx.nextVersion, ctx.user, ctx.comment);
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
    QTest::newRow("empty comment") << "7" << u << ""
                                   << "007_mmuster";
    QTest::newRow("blank comment") << "7" << u << "   "
                                   << "007_mmuster";
    QTest::newRow("comment of two unsafe characters") << "7" << u << "!!"
                                                      << "007_mmuster___";
    QTest::newRow("umlauts spelled out") << "7" << u << " Neue Änderung, Teil 2! "
                                         << "007_mmuster_neue_aenderung__teil_2_";
    QTest::newRow("1") << "1" << u << ""
                       << "001_mmuster";
    QTest::newRow("42") << "42" << u << ""
                        << "042_mmuster";
    QTest::newRow("999") << "999" << u << ""
                         << "999_mmuster";
    QTest::newRow("1000 is not cut") << "1000" << u << ""
                                     << "1000_mmuster";
    QTest::newRow("user with underscore unchanged") << "3"
                                                    << "anna_b"
                                                    << "x"
                                                    << "003_anna_b_x";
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
    QTest::newRow("root with trailing /") << "/data/Projekte/"
                                          << "/data/Projekte/Kunde/Web"
                                          << "Kunde/Web";
    QTest::newRow("filesystem root") << "/"
                                     << "/data/Projekte/Web"
                                     << "data/Projekte/Web";
    QTest::newRow("project with trailing /") << root << "/data/Projekte/Kunde/Web/"
                                             << "Kunde/Web";
    QTest::newRow("name beginning with dots") << root << "/data/Projekte/..Kunde/.Web"
                                              << "..Kunde/.Web";
    QTest::newRow("blank and colon are name characters") << root << "/data/Projekte/A B/C:D"
                                                         << "A B/C:D";

    QTest::newRow("other tree") << root << "/home/mmuster/Web"
                                << "";
    QTest::newRow("prefix without separator") << root << "/data/ProjekteAlt/x"
                                              << "";
    QTest::newRow("equal to root") << root << "/data/Projekte"
                                   << "";
    QTest::newRow("root and separator only") << root << "/data/Projekte/"
                                             << "";
    QTest::newRow("root with trailing / and equal") << "/data/Projekte/"
                                                    << "/data/Projekte"
                                                    << "";
    QTest::newRow("relative project path") << root << "data/Projekte/Web"
                                           << "";
    QTest::newRow("parent component") << root << "/data/Projekte/../etc"
                                      << "";
    QTest::newRow("parent component deeper") << root << "/data/Projekte/Kunde/../../../etc"
                                             << "";
    QTest::newRow("parent component last") << root << "/data/Projekte/Kunde/.."
                                           << "";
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
    QCOMPARE(hasProjectRepository(ctx), !relative.isEmpty());
    QCOMPARE(getRelativeSourcePath(ctx), relative);
    if (!relative.isEmpty()) {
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
    list.add(itemWithTag(newest));
    list.add(itemWithTag(older));
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);
    QCOMPARE(orNone(getReferenceVersionPath(list)), newest);

    list.setSelected(1);
    QCOMPARE(orNone(getSelectedVersionPath(list)), older);
    list.removeFirst();  // the selected entry moves up to item 1
    QCOMPARE(orNone(getSelectedVersionPath(list)), older);
    QCOMPARE(orNone(getReferenceVersionPath(list)), older);
    list.removeFirst();
    QCOMPARE(orNone(getSelectedVersionPath(list)), kNone);
    QCOMPARE(orNone(getReferenceVersionPath(list)), kNone);
}

QTEST_GUILESS_MAIN(TestRepositoryPaths)
#include "test_repository_paths.moc"
