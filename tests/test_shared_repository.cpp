// The repository as several users share it: rights passed down the folder
// chain, the first run that makes the revision root, and a repository that
// must never lie inside the project.
#include "foundation/PosixFileSystem.h"
#include "repository/FolderChain.h"
#include "repository/Repository.h"
#include "repository/VersionList.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

gid_t groupOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// Runs helper_run (one whole revision run); as nobody when asked. Returns
// the exit code; the version's name goes to *name, the complaint to *error.
int runHelper(bool asNobody, const QStringList &args, QString *name, QString *error)
{
    const QString helper = helperProgram(QStringLiteral("helper_run"));
    if (asNobody) {
        QString command = QLatin1Char('\'') + copyForNobody(helper) + QLatin1Char('\'');
        for (const QString &a : args)
            command += QStringLiteral(" '") + a + QLatin1Char('\'');
        const QString out = QDir::tempPath() + QStringLiteral("/ablagor-run-%1").arg(::getpid());
        const int code = runAsNobody(command + QStringLiteral(" >'%1.out' 2>'%1.err'").arg(out));
        *name = QString::fromUtf8(TempTree::readAll(out + QStringLiteral(".out"))).trimmed();
        *error = QString::fromUtf8(TempTree::readAll(out + QStringLiteral(".err"))).trimmed();
        QFile::remove(out + QStringLiteral(".out"));
        QFile::remove(out + QStringLiteral(".err"));
        return code;
    }
    QProcess p;
    p.start(helper, args);
    if (!p.waitForFinished(60000))
        return -1;
    *name = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitCode();
}

// Every path below a folder with its content, to see that nothing changed;
// by the exact bytes of the names.
QStringList snapshot(const QString &folder, const QString &prefix = QString())
{
    QStringList entries;
    const Result<FolderListing> listing = PosixFileSystem().listFolder(folder);
    if (!listing)
        return {QStringLiteral("unreadable ") + prefix};
    for (const auto *kind : {&listing->folders, &listing->files}) {
        for (const DirEntry &e : *kind) {
            const QString path = folder + QLatin1Char('/') + e.name;
            entries << prefix + QLatin1Char('/') + e.name + QLatin1Char(' ') + QString::number(modeOf(path), 8)
                           + QLatin1Char(' ') + QString::fromUtf8(TempTree::readAll(path).toHex());
            if (e.kind == EntryKind::Folder)
                entries << snapshot(path, prefix + QLatin1Char('/') + e.name);
        }
    }
    entries.sort();
    return entries;
}

ProjectContext contextFor(const QString &sourceRoot, const QString &project, const QString &revisionRoot)
{
    ProjectContext c;
    c.pathSourceRoot = sourceRoot;
    c.pathSource = project;
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("tester");
    c.nextVersion = QStringLiteral("1");
    c.pathRevision = makeRevisionPath(c.nextVersion, c.user, QString());
    return c;
}

}  // namespace

class TestSharedRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void foldersTakeTheRightsOfTheirParent_data();
    void foldersTakeTheRightsOfTheirParent();
    void otherUserContinuesTheRepository_data();
    void otherUserContinuesTheRepository();
    void refusedModesAreNoFailure();
    void missingRoot_data();
    void missingRoot();
    void repositoryInsideProjectIsRefused_data();
    void repositoryInsideProjectIsRefused();
};

void TestSharedRepository::foldersTakeTheRightsOfTheirParent_data()
{
    QTest::addColumn<unsigned>("rootMode");
    QTest::newRow("777") << 0777u;
    QTest::newRow("2775") << 02775u;
    QTest::newRow("750") << 0750u;
}

void TestSharedRepository::foldersTakeTheRightsOfTheirParent()
{
    QFETCH(unsigned, rootMode);
    TempTree t;
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    QCOMPARE(::chmod(toNativePath(root).constData(), rootMode), 0);
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    PosixFileSystem fs;
    createNestedFolders(fs, root + QStringLiteral("/kunde/web/teil"), root);
    for (const char *below : {"/kunde", "/kunde/web", "/kunde/web/teil"})
        QCOMPARE(modeOf(root + QLatin1String(below)), rootMode);
    // Above the root nothing changes: the chain only made what was missing.
    QCOMPARE(modeOf(t.path()), 0700u);
}

void TestSharedRepository::otherUserContinuesTheRepository_data()
{
    QTest::addColumn<unsigned>("rootMode");
    QTest::addColumn<bool>("sharedGroup");  // the root belongs to nobody's group
    QTest::newRow("777") << 0777u << false;
    QTest::newRow("2775, shared group") << 02775u << true;
}

void TestSharedRepository::otherUserContinuesTheRepository()
{
    QFETCH(unsigned, rootMode);
    QFETCH(bool, sharedGroup);
    if (!runningAsRoot())
        QSKIP("needs root to act as a second user");
    TempTree t;
    QCOMPARE(::chmod(toNativePath(t.path()).constData(), 0755), 0);  // nobody may pass
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString web = t.createDir(QStringLiteral("Projekte/kunde/web"));
    const QString app = t.createDir(QStringLiteral("Projekte/kunde/app"));
    t.createFile(QStringLiteral("Projekte/kunde/web/index.html"), "<html>");
    t.createFile(QStringLiteral("Projekte/kunde/web/css/site.css"), "body {}");
    t.createFile(QStringLiteral("Projekte/kunde/app/main.c"), "int main;");
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    const struct group *nogroup = ::getgrnam("nogroup");
    QVERIFY(nogroup);
    if (sharedGroup)
        QCOMPARE(::chown(toNativePath(root).constData(), 0, nogroup->gr_gid), 0);
    QCOMPARE(::chmod(toNativePath(root).constData(), rootMode), 0);

    QString name, error;
    QCOMPARE(runHelper(false, {sourceRoot, web, root, QStringLiteral("root")}, &name, &error), 0);
    QCOMPARE(name, QStringLiteral("001_root"));
    for (const char *made : {"/kunde", "/kunde/web"}) {
        QCOMPARE(modeOf(root + QLatin1String(made)), rootMode);
        if (sharedGroup)
            QCOMPARE(groupOf(root + QLatin1String(made)), nogroup->gr_gid);
    }

    // Another user goes on in the same project and starts a sibling one.
    QVERIFY2(runHelper(true, {sourceRoot, web, root, QStringLiteral("nobody")}, &name, &error) == 0, qPrintable(error));
    QCOMPARE(name, QStringLiteral("002_nobody"));
    QCOMPARE(TempTree::readAll(root + QStringLiteral("/kunde/web/002_nobody/css/site.css")), QByteArray("body {}"));
    QVERIFY2(runHelper(true, {sourceRoot, app, root, QStringLiteral("nobody")}, &name, &error) == 0, qPrintable(error));
    QCOMPARE(name, QStringLiteral("001_nobody"));
    QCOMPARE(TempTree::readAll(root + QStringLiteral("/kunde/app/001_nobody/main.c")), QByteArray("int main;"));
    QCOMPARE(modeOf(root + QStringLiteral("/kunde/app")), rootMode);
}

void TestSharedRepository::refusedModesAreNoFailure()
{
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/kunde/web"));
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    // chmod taken away, as a share or FAT does (EPERM).
    InjectingCalls noModes;
    noModes.faults.setModeErrno = EPERM;
    PosixFileSystem fs(noModes);
    RevisionRun run(fs, contextFor(sourceRoot, project, root));
    QVERIFY(!run.refusal());
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY_RESULT(reserved);
    QCOMPARE(reserved->path, root + QStringLiteral("/kunde/web/001_tester"));
    QVERIFY(QFileInfo(reserved->path).isDir());
}

void TestSharedRepository::missingRoot_data()
{
    QTest::addColumn<bool>("builtIn");  // the built-in default in the home folder
    QTest::addColumn<bool>("agreed");   // allowRootCreation was called
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("made");
    QTest::newRow("built-in default") << true << false << false << true;
    QTest::newRow("configured, not agreed") << false << false << true << false;
    QTest::newRow("configured, agreed") << false << true << true << true;
}

void TestSharedRepository::missingRoot()
{
    QFETCH(bool, builtIn);
    QFETCH(bool, agreed);
    QFETCH(bool, asks);
    QFETCH(bool, made);
    TempTree t;
    const QString home = t.createDir(QStringLiteral("home"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString project = t.createDir(QStringLiteral("home/Projekte/Test"));
    t.createFile(QStringLiteral("home/Projekte/Test/a.txt"), "a");
    const QString root = builtIn ? home + QStringLiteral("/Revisionen") : t.path(QStringLiteral("mnt/Revisionen"));

    PosixFileSystem fs;
    RevisionRun run(fs, contextFor(home, project, root));
    QCOMPARE(run.needsRootQuestion(), asks);
    if (agreed) {
        run.allowRootCreation();
        QVERIFY(!run.needsRootQuestion());
    }
    QCOMPARE(!run.refusal(), made);
    if (!made)
        QVERIFY(run.refusal()->text.contains(QStringLiteral("nicht erreichbar")));
    // Even called against the refusal, the reservation makes nothing then.
    const Result<VersionReservation> reserved = run.reserve();
    QCOMPARE(reserved.ok(), made);
    QCOMPARE(QFileInfo(root + QStringLiteral("/Projekte/Test/001_tester")).isDir(), made);
    QCOMPARE(QFileInfo::exists(t.path(QStringLiteral("mnt"))), made && !builtIn);
}

void TestSharedRepository::repositoryInsideProjectIsRefused_data()
{
    QTest::addColumn<QString>("name");        // of the project, below Projekte
    QTest::addColumn<QString>("sourceRoot");  // relative to the fixture
    QTest::addColumn<QString>("root");
    QTest::newRow("root inside the project") << "web"
                                             << "Projekte"
                                             << "Projekte/web/Revisionen";
    QTest::newRow("root is the source root") << "web"
                                             << "Projekte"
                                             << "Projekte";
    QTest::newRow("root reached through a link") << "web"
                                                 << "Projekte"
                                                 << "alias/Revisionen";
    // The byte 0xFF is no UTF-8: the names must be compared as bytes.
    QTest::newRow("through a link into a project named in other bytes")
        << QStringLiteral("w") + QChar(0xDCFF) + QStringLiteral("b") << "Projekte"
        << "alias/Revisionen";
}

void TestSharedRepository::repositoryInsideProjectIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, sourceRoot);
    QFETCH(QString, root);
    TempTree t;
    const QString project = t.createDir(QStringLiteral("Projekte/") + name);
    t.createFile(QStringLiteral("Projekte/") + name + QStringLiteral("/index.html"), "<html>");
    // Versions left there by an earlier program: the list must not offer them.
    t.createFile(QStringLiteral("Projekte/") + name + QStringLiteral("/Revisionen/") + name
                     + QStringLiteral("/001_alt/index.html"),
                 "<html>");
    t.createFile(QStringLiteral("Projekte/") + name + QStringLiteral("/002_alt/index.html"), "<html>");
    QCOMPARE(::symlink(toNativePath(QStringLiteral("Projekte/") + name).constData(),
                       toNativePath(t.path(QStringLiteral("alias"))).constData()),
             0);
    const QStringList before = snapshot(project);

    PosixFileSystem fs;
    const ProjectContext context = contextFor(t.path(sourceRoot), project, t.path(root));
    RevisionRun run(fs, context);
    QVERIFY(!run.needsRootQuestion());
    const std::optional<RunSummary> refused = run.refusal();
    QVERIFY(refused);
    QCOMPARE(refused->title, QStringLiteral("Backup gestoppt"));
    QVERIFY2(refused->text.contains(QStringLiteral("„%1“").arg(displayText(run.repositoryPath()))),
             qPrintable(refused->text));
    QVERIFY(refused->text.contains(QStringLiteral("„%1“").arg(displayText(project))));
    QVERIFY(refused->text.contains(QStringLiteral("„Optionen“")));

    VersionList list;
    VersionListState state;
    QVERIFY(fillVersionList(list, state, context, false, fs));
    QCOMPARE(list.count(), 0);
    QCOMPARE(state.nextVersion, 1);
    QCOMPARE(snapshot(project), before);
}

QTEST_GUILESS_MAIN(TestSharedRepository)
#include "test_shared_repository.moc"
