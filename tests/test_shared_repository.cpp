// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Looks at a link itself, not at its target. The mask 07777 keeps the setgid bit besides the nine
// permission bits, which the 2775 rows need. A path that cannot be read gives 0.
unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(toNativePath(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The bits a folder made in a repository folder of parentMode gets: the
// parent's, sticky where others may write into it.
unsigned madeIn(unsigned parentMode)
{
    return parentMode | ((parentMode & 022u) ? unsigned(S_ISVTX) : 0u);
}

// gid_t(-1) stands for a failure, since 0 is a real group, the one of root.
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
        // The command goes through a shell, so each argument stands in single quotes; an argument
        // must not contain one itself.
        QString command = QLatin1Char('\'') + copyForNobody(helper) + QLatin1Char('\'');
        for (const QString &a : args)
            command += QStringLiteral(" '") + a + QLatin1Char('\'');
        // The process id keeps test programs that run side by side from writing to the same files.
        const QString out = QDir::tempPath() + QStringLiteral("/ablagor-run-%1").arg(::getpid());
        const int code = runAsNobody(command + QStringLiteral(" >'%1.out' 2>'%1.err'").arg(out));
        *name = QString::fromUtf8(TempTree::readAll(out + QStringLiteral(".out"))).trimmed();
        *error = QString::fromUtf8(TempTree::readAll(out + QStringLiteral(".err"))).trimmed();
        // Both files have to go: the next call in this process uses the same names.
        QFile::remove(out + QStringLiteral(".out"));
        QFile::remove(out + QStringLiteral(".err"));
        return code;
    }
    QProcess p;
    p.start(helper, args);
    // Also reached when the program did not start. Then, and after 60 seconds, *name and *error
    // keep what they held before the call.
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
    // Read through the class under test, so that names which are not UTF-8 come back distinct and
    // not as replacement characters.
    const Result<FolderListing> listing = PosixFileSystem().listFolder(folder);
    if (!listing)
        return {QStringLiteral("unreadable ") + prefix};
    // The listing keeps folders and files in two lists; both are needed, or a new empty folder
    // would go unseen.
    for (const auto *kind : {&listing->folders, &listing->files}) {
        for (const DirEntry &e : *kind) {
            const QString path = folder + QLatin1Char('/') + e.name;
            // One entry holds the path below the folder, the mode in octal and the content in hex.
            // index.html with "<html>" and mode 0644 becomes "/index.html 644 3c68746d6c3e". A
            // change of any of the three makes the snapshots differ.
            entries << prefix + QLatin1Char('/') + e.name + QLatin1Char(' ') + QString::number(modeOf(path), 8)
                           + QLatin1Char(' ') + QString::fromUtf8(TempTree::readAll(path).toHex());
            if (e.kind == EntryKind::Folder)
                entries << snapshot(path, prefix + QLatin1Char('/') + e.name);
        }
    }
    // The order a file system lists its names in may change between two calls, and the snapshots
    // are compared element by element.
    entries.sort();
    return entries;
}

// The context of a run for the user "tester" and version 1, which is why the tests look for a
// folder 001_tester.
ProjectContext contextFor(const QString &sourceRoot, const QString &project, const QString &revisionRoot)
{
    ProjectContext c;
    c.pathSourceRoot = sourceRoot;
    c.pathSource = project;
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("tester");
    c.nextVersion = QStringLiteral("1");
    // Has to come after user and nextVersion, from which the name is made.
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
    void subfoldersKeepTheirBitsWhileFilled_data();
    void subfoldersKeepTheirBitsWhileFilled();
    void killedRunIsReadableByMembersAndCompletedByItsOwner();
    void memberCannotChangeASealedVersion();
    void copyIsReadableByNoMoreThanTheOriginal_data();
    void copyIsReadableByNoMoreThanTheOriginal();
    void missingRoot_data();
    void missingRoot();
    void repositoryInsideProjectIsRefused_data();
    void repositoryInsideProjectIsRefused();
};

void TestSharedRepository::foldersTakeTheRightsOfTheirParent_data()
{
    QTest::addColumn<unsigned>("rootMode");
    QTest::newRow("777") << 0777u;
    // With the leading 2, the setgid bit, what is made in a folder takes the folder's group and
    // not that of the maker.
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
        QCOMPARE(modeOf(root + QLatin1String(below)), madeIn(rootMode));
    // Above the root nothing changes: the chain only made what was missing.
    QCOMPARE(modeOf(t.path()), 0700u);
}

void TestSharedRepository::otherUserContinuesTheRepository_data()
{
    QTest::addColumn<unsigned>("rootMode");
    QTest::addColumn<bool>("sharedGroup");  // the root belongs to nobody's group
    QTest::newRow("777") << 0777u << false;
    // Under 2775 others may not write. The second user gets in only through the group, so new
    // folders have to carry on both the mode and the group.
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
        QCOMPARE(modeOf(root + QLatin1String(made)), madeIn(rootMode));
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
    QCOMPARE(modeOf(root + QStringLiteral("/kunde/app")), madeIn(rootMode));
}

void TestSharedRepository::refusedModesAreNoFailure()
{
    TempTree t;
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/kunde/web"));
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    // chmod taken away, as a share or FAT does (EPERM).
    InjectingCalls noModes;
    // Each attempt to set a mode now fails. Folders can still be made, so the run has to go on
    // with the rights they were born with.
    noModes.faults.setModeErrno = EPERM;
    PosixFileSystem fs(noModes);
    RevisionRun run(fs, contextFor(sourceRoot, project, root));
    QVERIFY(!run.refusal());
    const Result<VersionReservation> reserved = run.reserve();
    QVERIFY_RESULT(reserved);
    QCOMPARE(reserved->path, root + QStringLiteral("/kunde/web/001_tester"));
    // The reservation is not just a name: the version's folder exists as soon as it is made.
    QVERIFY(QFileInfo(reserved->path).isDir());
}

void TestSharedRepository::subfoldersKeepTheirBitsWhileFilled_data()
{
    QTest::addColumn<unsigned>("projectMode");  // of the project's folder
    QTest::addColumn<unsigned>("whileFilled");  // of its copy in a setgid repository folder, as made
    QTest::addColumn<unsigned>("finally");      // once the copy has given it its bits
    QTest::newRow("group may write") << 0775u << 02775u << 02775u;
    QTest::newRow("group may read") << 0750u << 02750u << 02750u;
    QTest::newRow("nobody may write") << 0555u << 02755u << 02555u;
}

// In a repository folder of mode 2775 and a umask that takes the group's
// write bit: a folder of the version is made as it will stay (the owner may
// write into it until it is filled), not private to its owner.
void TestSharedRepository::subfoldersKeepTheirBitsWhileFilled()
{
    QFETCH(unsigned, projectMode);
    QFETCH(unsigned, whileFilled);
    QFETCH(unsigned, finally);
    TempTree t;
    const QString source = t.createDir(QStringLiteral("src/sub"));
    const QString target = t.createDir(QStringLiteral("version"));
    QCOMPARE(::chmod(toNativePath(source).constData(), projectMode), 0);
    QCOMPARE(::chmod(toNativePath(target).constData(), 02775), 0);
    const UmaskScope mask(022);
    PosixFileSystem fs;
    const Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(t.path(QStringLiteral("src")), target);
    QVERIFY_RESULT(copy);
    QVERIFY_RESULT((*copy)->makeFolder(QStringLiteral("sub")));
    QCOMPARE(modeOf(target + QStringLiteral("/sub")), whileFilled);
    QVERIFY_RESULT(fs.copyFolderAttributes(source, target + QStringLiteral("/sub"), true));
    QCOMPARE(modeOf(target + QStringLiteral("/sub")), finally);
    // A folder that is not in the source is not made.
    const Result<FolderMade> missing = (*copy)->makeFolder(QStringLiteral("gone"));
    QVERIFY(!missing);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/gone")));
}

// A run of one member killed half way, in a repository of the members' group
// (setgid, 2775) and with a umask that takes the group's write bit: its
// folders are not private to their maker, another member reads them, and
// its owner completes it.
void TestSharedRepository::killedRunIsReadableByMembersAndCompletedByItsOwner()
{
    SKIP_WITHOUT_FS_SHIM();
    if (!runningAsRoot())
        QSKIP("needs root to act as a second user");
    TempTree t;
    QCOMPARE(::chmod(toNativePath(t.path()).constData(), 0755), 0);  // nobody may pass
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    for (const char *folder : {"css", "img", "img/gross"}) {
        for (int i = 0; i < 4; ++i)
            t.createFile(QStringLiteral("Projekte/web/%1/f%2.txt").arg(QLatin1String(folder)).arg(i), "inhalt");
    }
    t.createFile(QStringLiteral("Projekte/web/index.html"), "<html>");
    for (const char *folder : {"", "/css", "/img", "/img/gross"})
        QCOMPARE(::chmod(toNativePath(project + QLatin1String(folder)).constData(), 0775), 0);
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    const struct group *nogroup = ::getgrnam("nogroup");
    QVERIFY(nogroup);
    QCOMPARE(::chown(toNativePath(root).constData(), 0, nogroup->gr_gid), 0);
    QCOMPARE(::chmod(toNativePath(root).constData(), 02775), 0);
    const QString config = t.createDir(QStringLiteral("config"));
    writeBackupIni(config, sourceRoot, root);
    const QString version = root + QStringLiteral("/web/001_root");

    // The first member's run, killed once its folders are made and a file is
    // in; the project's files are older than the run (a second at least).
    QTest::qSleep(1100);
    {
        const UmaskScope mask(022);
        const ProgramRun killed =
            runWithoutDisplay({QStringLiteral("--make-version"), project}, config, t.path(), t.path(),
                              {QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + fsEventsShim(),
                               QStringLiteral("ABLAGOR_SHIM_WATCH=") + root + QStringLiteral("/web"),
                               QStringLiteral("ABLAGOR_SHIM_MATCH=001_*"), QStringLiteral("ABLAGOR_SHIM_KILL_AT=7")});
        QCOMPARE(killed.exitCode, -1);
    }
    QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    for (const char *folder : {"", "/css", "/img", "/img/gross"}) {
        if (QFileInfo::exists(version + QLatin1String(folder)))
            QCOMPARE(modeOf(version + QLatin1String(folder)), 02755u);  // the project's 775, its group as others
    }

    // The other member, in the repository's group, reads what is there (the
    // folders are not private to their maker while filled) but may not
    // complete it: only the owner's marker counts in a version. The refusal
    // says whose it is, not a bare "Zugriff verweigert".
    QCOMPARE(runAsNobody(QStringLiteral("ls '%1/img' >/dev/null").arg(version)), 0);
    const ProgramRun refused = runWithoutDisplay(
        {QStringLiteral("--complete-version"), QStringLiteral("1"), project}, config, t.path(), t.path(),
        {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
         QStringLiteral("--clear-groups"), QStringLiteral("--")},
        copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY")));
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("gehört root")), qPrintable(refused.err));
    QVERIFY2(!refused.err.contains(QStringLiteral("Zugriff verweigert")), qPrintable(refused.err));
    QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));

    // Its owner completes it.
    const ProgramRun completed = runWithoutDisplay(
        {QStringLiteral("--complete-version"), QStringLiteral("1"), project}, config, t.path(), t.path());
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.err));
    QVERIFY2(completed.err.contains(QStringLiteral("jetzt vollständig")), qPrintable(completed.err));
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    for (const char *folder : {"css", "img", "img/gross"}) {
        for (int i = 0; i < 4; ++i)
            QCOMPARE(TempTree::readAll(version + QStringLiteral("/%1/f%2.txt").arg(QLatin1String(folder)).arg(i)),
                     QByteArray("inhalt"));
    }
}

// A whole version is sealed: another member of the repository's group, who
// may write into the repository's folders, changes, removes and renames
// nothing of it, and the owner's version stays equal to the project.
void TestSharedRepository::memberCannotChangeASealedVersion()
{
    if (!runningAsRoot())
        QSKIP("needs root to act as a second user");
    TempTree t;
    QCOMPARE(::chmod(toNativePath(t.path()).constData(), 0755), 0);  // nobody may pass
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    t.createDir(QStringLiteral("Projekte/web/css"));
    t.createFile(QStringLiteral("Projekte/web/css/site.css"), "body {}");
    t.createFile(QStringLiteral("Projekte/web/index.html"), "<html>");
    // Open to the repository's group in the project: the version's copies
    // would be too, unsealed.
    const struct group *nogroup = ::getgrnam("nogroup");
    QVERIFY(nogroup);
    for (const char *item : {"", "/css", "/css/site.css", "/index.html"}) {
        const QByteArray path = toNativePath(project + QLatin1String(item));
        QCOMPARE(::chown(path.constData(), 0, nogroup->gr_gid), 0);
        QCOMPARE(::chmod(path.constData(), QFileInfo(project + QLatin1String(item)).isDir() ? 0775 : 0664), 0);
    }
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    QCOMPARE(::chown(toNativePath(root).constData(), 0, nogroup->gr_gid), 0);
    QCOMPARE(::chmod(toNativePath(root).constData(), 02775), 0);
    const QString config = t.createDir(QStringLiteral("config"));
    writeBackupIni(config, sourceRoot, root);

    const ProgramRun made =
        runWithoutDisplay({QStringLiteral("--make-version"), project}, config, t.path(), t.path());
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    const QString folder = root + QStringLiteral("/web");
    const QString version = folder + QStringLiteral("/001_root");
    QVERIFY(QFileInfo(version).isDir());
    // The project's folder in the repository: the group may add versions, only their owners take them away.
    QCOMPARE(modeOf(folder), 03775u);
    QCOMPARE(modeOf(version) & 0222u, 0u);
    const QStringList before = snapshot(version);

    const struct {
        const char *what;
        const char *command;
    } attempts[] = {
        {"change a byte", "printf x | dd of='%1/index.html' bs=1 seek=1 conv=notrunc"},
        {"add to a file", "printf x >> '%1/css/site.css'"},
        {"give a file write bits", "chmod u+w '%1/index.html'"},
        {"give the version write bits", "chmod u+w '%1'"},
        {"delete a file", "rm -f '%1/index.html'"},
        {"rename a file", "mv '%1/css/site.css' '%1/css/alt.css'"},
        {"add a file", "touch '%1/neu.txt'"},
        {"replace the inventory", "cp '%1/index.html' '%1/.ablagor-inhalt'"},
        {"delete the version", "rm -rf '%1'"},
        {"rename the version", "mv '%1' '%1-alt'"},
        {"move the version away", "mv '%1' '/tmp/ablagor-taken'"},
    };
    for (const auto &attempt : attempts) {
        const QString command = QString::fromLatin1(attempt.command).arg(version);
        QVERIFY2(runAsNobody(command + QStringLiteral(" 2>/dev/null")) != 0, attempt.what);
        QVERIFY2(QFileInfo(version).isDir(), attempt.what);
    }
    QCOMPARE(snapshot(version), before);
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("-alt")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/ablagor-taken")));
    PosixFileSystem fs;
    const QStringList differences = inventorySupport::inventoryDifferences(fs, version);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/index.html")), QByteArray("<html>"));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/css/site.css")), QByteArray("body {}"));
    // The member adds a version of their own beside it, as before.
    QCOMPARE(runAsNobody(QStringLiteral("mkdir '%1/002_nobody'").arg(folder)), 0);
}

void TestSharedRepository::copyIsReadableByNoMoreThanTheOriginal_data()
{
    // A repository whose root is setgid gives every copy its own group: a
    // file private to its owner's group would be open to the whole
    // repository's group. Where the group is the original's, nothing changes.
    QTest::addColumn<bool>("setgidRoot");
    QTest::newRow("setgid repository of another group") << true;
    QTest::newRow("repository of the owner's group") << false;
}

void TestSharedRepository::copyIsReadableByNoMoreThanTheOriginal()
{
    QFETCH(bool, setgidRoot);
    if (!runningAsRoot())
        QSKIP("needs root to act as a second user");
    TempTree t;
    QCOMPARE(::chmod(toNativePath(t.path()).constData(), 0755), 0);  // nobody may pass
    const mode_t oldMask = ::umask(022);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    const struct group *nogroup = ::getgrnam("nogroup");
    const struct passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nogroup && nobody);
    const QString sourceRoot = t.createDir(QStringLiteral("Projekte"));
    const QString project = t.createDir(QStringLiteral("Projekte/web"));
    QCOMPARE(::chmod(toNativePath(project).constData(), 0755), 0);
    // The project is root's, in root's group; "tool" is nobody's (a copy is root's).
    const struct {
        const char *path;
        mode_t mode;
        bool nobodysOwn;
        mode_t inOtherGroup;  // the copy's bits where its group is not the original's (a folder keeps the setgid it inherits)
    } items[] = {
        {"privat.txt", 0640, false, 0600}, {"team.txt", 0660, false, 0600},      {"offen.txt", 0644, false, 0644},
        {"alle.txt", 0664, false, 0644},   {"run.sh", 0750, false, 0700},        {"tool", 04755, true, 0755},
        {"geheim", 0750, false, 02700},     {"geheim/in.txt", 0644, false, 0644}, {"frei", 0775, false, 02755},
    };
    for (const auto &item : items) {
        const QString path = project + QLatin1Char('/') + QLatin1String(item.path);
        if (QByteArray(item.path) == "geheim" || QByteArray(item.path) == "frei")
            QVERIFY(QDir().mkpath(path));
        else
            t.createFile(path.mid(t.path().size() + 1), item.path);
        QCOMPARE(::chown(toNativePath(path).constData(), item.nobodysOwn ? nobody->pw_uid : 0, 0), 0);
        QCOMPARE(::chmod(toNativePath(path).constData(), item.mode), 0);
    }
    const QString root = t.createDir(QStringLiteral("Revisionen"));
    if (setgidRoot) {
        QCOMPARE(::chown(toNativePath(root).constData(), 0, nogroup->gr_gid), 0);
        QCOMPARE(::chmod(toNativePath(root).constData(), 02770), 0);
    }

    QString name, error;
    QVERIFY2(runHelper(false, {sourceRoot, project, root, QStringLiteral("root")}, &name, &error) == 0,
             qPrintable(error));
    const QString version = root + QStringLiteral("/web/") + name;
    QCOMPARE(groupOf(version), setgidRoot ? nogroup->gr_gid : gid_t(0));
    // (Sealed: without its write bits, as every copy in it.)
    QCOMPARE(modeOf(version), setgidRoot ? 02555u : 0555u);
    for (const auto &item : items) {
        const QString copy = version + QLatin1Char('/') + QLatin1String(item.path);
        // A copy of another owner never keeps the set-user-ID bit.
        const mode_t expected = (setgidRoot ? item.inOtherGroup : item.mode & ~mode_t(S_ISUID)) & ~mode_t(0222);
        QVERIFY2(modeOf(copy) == expected, qPrintable(QStringLiteral("%1: %2, not %3")
                                                          .arg(QLatin1String(item.path))
                                                          .arg(modeOf(copy), 0, 8)
                                                          .arg(expected, 0, 8)));
        if (!setgidRoot)
            continue;
        // The other member of the repository's group reads what everybody could read, and no more.
        const bool mayRead = (item.mode & S_IROTH) && (QByteArray(item.path) != "geheim/in.txt");
        const QString look = QFileInfo(copy).isDir() ? QStringLiteral("ls '%1' >/dev/null 2>&1")
                                                     : QStringLiteral("cat '%1' >/dev/null 2>&1");
        QVERIFY2((runAsNobody(look.arg(copy)) == 0) == mayRead, item.path);
    }
}

void TestSharedRepository::missingRoot_data()
{
    QTest::addColumn<bool>("builtIn");  // the built-in default in the home folder
    QTest::addColumn<bool>("agreed");   // allowRootCreation was called
    // The last two columns are the expectation: whether the user is asked, and whether the root
    // and the version come into being.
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
    // Must happen before the run is built, since the built-in default lies in the home folder.
    qputenv("HOME", home.toUtf8());
    // Restores the variable on every way out, so that a failed check does not lead later tests to
    // a deleted folder.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString project = t.createDir(QStringLiteral("home/Projekte/Test"));
    t.createFile(QStringLiteral("home/Projekte/Test/a.txt"), "a");
    // The configured root lacks its parent "mnt" as well, as when a drive is not there. Making it
    // unasked would put the versions in the wrong place.
    const QString root = builtIn ? home + QStringLiteral("/Revisionen") : t.path(QStringLiteral("mnt/Revisionen"));

    PosixFileSystem fs;
    RevisionRun run(fs, contextFor(home, project, root));
    QCOMPARE(run.needsRootQuestion(), asks);
    if (agreed) {
        // The answer is kept in the run: the question is gone afterwards, and refusal() below must
        // no longer stop it.
        run.allowRootCreation();
        QVERIFY(!run.needsRootQuestion());
    }
    QCOMPARE(!run.refusal(), made);
    if (!made)
        QVERIFY(run.refusal()->text.contains(QStringLiteral("nicht erreichbar")));
    // Even called against the refusal, the reservation makes nothing then.
    const Result<VersionReservation> reserved = run.reserve();
    QCOMPARE(reserved.ok(), made);
    // The path below the source root, here home, is repeated below the revision root:
    // Projekte/Test, then the version.
    QCOMPARE(QFileInfo(root + QStringLiteral("/Projekte/Test/001_tester")).isDir(), made);
    // Only the agreed row may make "mnt". The built-in row never touches it, and the refused row
    // must leave no trace.
    QCOMPARE(QFileInfo::exists(t.path(QStringLiteral("mnt"))), made && !builtIn);
}

void TestSharedRepository::repositoryInsideProjectIsRefused_data()
{
    QTest::addColumn<QString>("name");        // of the project, below Projekte
    QTest::addColumn<QString>("sourceRoot");  // relative to the fixture
    QTest::addColumn<QString>("root");
    // The repository would be Projekte/web/Revisionen/web, so each version would take in the ones
    // before it.
    QTest::newRow("root inside the project") << "web"
                                             << "Projekte"
                                             << "Projekte/web/Revisionen";
    // With both roots the same, the repository path of web is Projekte/web, the project itself.
    QTest::newRow("root is the source root") << "web"
                                             << "Projekte"
                                             << "Projekte";
    // The alias points to Projekte/web, so the path looks as if it were outside and is inside.
    // Comparing the written paths would miss it.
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
    // This one lies directly in the project, where the repository is when the root equals the
    // source root. The version above serves the rows with a folder Revisionen.
    t.createFile(QStringLiteral("Projekte/") + name + QStringLiteral("/002_alt/index.html"), "<html>");
    // The target is relative and counts from the folder of the link, which is the fixture's own.
    // The link is made in every row, though only two rows go through it.
    QCOMPARE(::symlink(toNativePath(QStringLiteral("Projekte/") + name).constData(),
                       toNativePath(t.path(QStringLiteral("alias"))).constData()),
             0);
    const QStringList before = snapshot(project);

    PosixFileSystem fs;
    const ProjectContext context = contextFor(t.path(sourceRoot), project, t.path(root));
    RevisionRun run(fs, context);
    // The root exists in each row, so there is nothing to ask; the refusal has to come from where
    // it lies.
    QVERIFY(!run.needsRootQuestion());
    const std::optional<RunSummary> refused = run.refusal();
    QVERIFY(refused);
    QCOMPARE(refused->title, QStringLiteral("Backup gestoppt"));
    // The message has to name both places, the repository and the project, in the form made for
    // display, since a name may hold bytes that are no text.
    QVERIFY2(refused->text.contains(QStringLiteral("„%1“").arg(displayText(run.repositoryPath()))),
             qPrintable(refused->text));
    QVERIFY(refused->text.contains(QStringLiteral("„%1“").arg(displayText(project))));
    QVERIFY(refused->text.contains(QStringLiteral("„Optionen“")));

    VersionList list;
    VersionListState state;
    // Filling succeeds with an empty list. Had 001_alt or 002_alt been read, the list would not be
    // empty and the next number would be above 1.
    QVERIFY(fillVersionList(list, state, context, false, fs));
    QCOMPARE(list.count(), 0);
    QCOMPARE(state.nextVersion, 1);
    // Neither the refusal nor the listing may leave anything behind in the project: no folder, no
    // changed mode, no changed content.
    QCOMPARE(snapshot(project), before);
}

QTEST_GUILESS_MAIN(TestSharedRepository)
#include "test_shared_repository.moc"
