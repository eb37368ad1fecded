// SPDX-License-Identifier: GPL-3.0-or-later
// The version list's cache of this user's: a whole version whose folder is
// as it was is taken from it without a look inside; any change that shows
// in the folder's status (a marker or an inventory made, the folder put
// elsewhere or replaced, its mode) is read afresh, and so is everything
// where the cache file is not this user's own and whole, or where the file
// system's change times tell nothing.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionCache.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/memoryFs.h"
#include "testsupport/verifyResult.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the looks at names inside version folders ("NNN_…/…"), and can
// say that its change times tell nothing.
class CountingFs : public InjectingFs {
public:
    CountingFs()
    {
        fault = [this](FsOp, const QString &path) {
            const QString name = path.section(QLatin1Char('/'), -2, -2);
            if (versionNumberOf(name)) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_inside << name;
            }
            return QString();
        };
    }
    bool changeTimesTellChanges(const QString &folder) override
    {
        return withChangeTimes && InjectingFs::changeTimesTellChanges(folder);
    }
    // The version folders looked into since the last call, each once, sorted.
    QStringList takeLookedInto()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList names = m_inside;
        m_inside.clear();
        names.removeDuplicates();
        names.sort();
        return names;
    }
    bool withChangeTimes = true;

private:
    std::mutex m_mutex;
    QStringList m_inside;
};

// What a reader takes of each version, one line each.
QStringList describe(const std::vector<VersionFolder> &versions)
{
    QStringList lines;
    for (const VersionFolder &v : versions) {
        lines << QStringList{v.name,
                             v.shownUser(),
                             v.shownComment(),
                             v.partial() ? QStringLiteral("partial") : QStringLiteral("-"),
                             QString::number(int(v.marker.state)),
                             QString::number(int(v.inventory)),
                             v.facts.inventory ? v.facts.inventory->host : QStringLiteral("-"),
                             QString::number(v.owner),
                             v.created ? QString::number(*v.created) : QStringLiteral("?")}
                     .join(QLatin1Char('|'));
    }
    return lines;
}

// Later than any change the test makes: every folder counts as still.
qint64 farAhead()
{
    return (QDateTime::currentSecsSinceEpoch() + 3600) * 1'000'000'000;
}

struct Repository {
    QString path;
    QString older;  // 001_anna_erste, without an inventory
    QString newer;  // 002_anna_plan, with one
};

bool makeRepository(TempTree &tree, const QString &relative, Repository *r)
{
    PosixFileSystem fs;
    r->path = tree.createDir(relative);
    r->older = tree.createDir(relative + QStringLiteral("/001_anna_erste"));
    tree.createFile(relative + QStringLiteral("/001_anna_erste/a.txt"), "eins");
    r->newer = tree.createDir(relative + QStringLiteral("/002_anna_plan"));
    tree.createFile(relative + QStringLiteral("/002_anna_plan/a.txt"), "zwei");
    return inventorySupport::writeInventoryOf(
               fs, r->newer, inventorySupport::headerOf(QStringLiteral("anna"), QStringLiteral("Plan – v2"), false))
        .ok();
}

std::vector<VersionFolder> listWith(FileSystem &fs, const Repository &r, const QString &cacheFolder,
                                    std::function<qint64()> now = farAhead)
{
    const Result<FolderListing> listing = fs.listFolder(r.path);
    if (!listing)
        return {};
    VersionCache cache(fs, r.path, cacheFolder, std::move(now));
    return readVersionFolders(fs, r.path, *listing, &cache);
}

// The versions as read without any cache: what the list must show.
QStringList truth(const Repository &r)
{
    PosixFileSystem fs;
    const Result<FolderListing> listing = fs.listFolder(r.path);
    return listing ? describe(readVersionFolders(fs, r.path, *listing)) : QStringList();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct Case {
    const char *name;
    // Changes the repository or the cache between two lists.
    std::function<bool(const Repository &, const QString &cacheFile, CountingFs &)> change;
    QStringList lookedInto;  // by the second list
    bool needsRoot = false;
};

}  // namespace

class TestVersionCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validityRules();
    void folderChangedJustNowIsReadAgain();
    void noCacheWhereChangeTimesTellNothing();
    void cacheFolderIsPrivateAndBounded();
    void versionListKeepsItsCache();
};

void TestVersionCache::validityRules()
{
    const QStringList none;
    const QStringList newer{QStringLiteral("002_anna_plan")};
    const QStringList both{QStringLiteral("001_anna_erste"), QStringLiteral("002_anna_plan")};
    const std::vector<Case> cases{
        {"unchanged: from the cache", [](auto &, auto &, auto &) { return true; }, none},
        {"a marker made in the version",
         [](const Repository &r, const QString &, CountingFs &) {
             RunFacts facts = currentRunFacts(QStringLiteral("anna"), 1'700'000'000);
             MarkerEnd end;
             end.failedCount = 1;
             end.failures.push_back({QStringLiteral("b.txt"), QString()});
             return writeBytes(r.newer + QStringLiteral("/.ablagor-unvollstaendig"), markerText(facts, &end));
         },
         newer},
        {"a pending mark beside the version",
         [](const Repository &r, const QString &, CountingFs &) {
             return writeBytes(r.path + QLatin1Char('/') + newPendingMarkName(QStringLiteral("002_anna_plan")),
                               markerText(currentRunFacts(QStringLiteral("anna"), 1'700'000'000), nullptr));
         },
         newer},
        {"the inventory replaced",
         [](const Repository &r, const QString &, CountingFs &) {
             PosixFileSystem fs;
             InventoryHeader h = inventorySupport::headerOf(QStringLiteral("anna"), QStringLiteral("Neu"), true);
             h.host = QStringLiteral("pc-13");
             return QFile::remove(r.newer + QStringLiteral("/.ablagor-inhalt"))
                    && inventorySupport::writeInventoryOf(fs, r.newer, h).ok();
         },
         newer},
        {"an inventory added to a version without one",
         [](const Repository &r, const QString &, CountingFs &) {
             PosixFileSystem fs;
             return inventorySupport::writeInventoryOf(
                        fs, r.older, inventorySupport::headerOf(QStringLiteral("bert"), QStringLiteral("Erste"), false))
                 .ok();
         },
         {QStringLiteral("001_anna_erste")}},
        {"the folder sealed (its mode)",
         [](const Repository &r, const QString &, CountingFs &) {
             return ::chmod(toNativePath(r.newer).constData(), 0555) == 0;
         },
         newer},
        {"the folder replaced by another of its name",
         [](const Repository &r, const QString &, CountingFs &) {
             // Another version's folder put in its place: same name, another inode.
             const QString other = r.path + QStringLiteral("/.anderer");
             PosixFileSystem fs;
             return QDir().mkdir(other) && writeBytes(other + QStringLiteral("/a.txt"), "anders")
                    && inventorySupport::writeInventoryOf(
                           fs, other, inventorySupport::headerOf(QStringLiteral("carl"), QStringLiteral("Fremd"), false))
                           .ok()
                    && QDir().rename(r.newer, r.path + QStringLiteral("/.weg")) && QDir().rename(other, r.newer);
         },
         newer},
        {"the folder renamed",
         [](const Repository &r, const QString &, CountingFs &) {
             return QDir().rename(r.newer, r.path + QStringLiteral("/002_anna_plan_neu"));
         },
         {QStringLiteral("002_anna_plan_neu")}},
        {"the cache file damaged (a byte changed)",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             QByteArray bytes = TempTree::readAll(cacheFile);
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
             return !bytes.isEmpty() && writeBytes(cacheFile, bytes);
         },
         both},
        {"the cache file cut short",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             return ::truncate(toNativePath(cacheFile).constData(), 40) == 0;
         },
         both},
        {"the cache file another user's",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             return ::chown(toNativePath(cacheFile).constData(), 65534, 65534) == 0;
         },
         both, true},
        {"the cache file writable by its group",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             return ::chmod(toNativePath(cacheFile).constData(), 0620) == 0;
         },
         both},
        {"the cache file writable by others",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             return ::chmod(toNativePath(cacheFile).constData(), 0602) == 0;
         },
         both},
        {"the cache file a link to a file of this user's",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             // Whoever may put a link there decides what it points to.
             const QString real = cacheFile + QStringLiteral(".echt");
             return QFile::rename(cacheFile, real) && QFile::link(real, cacheFile);
         },
         both},
        {"the cache folder a link to a private folder",
         [](const Repository &, const QString &cacheFile, CountingFs &) {
             const QString folder = cacheFile.section(QLatin1Char('/'), 0, -2);
             const QString real = folder + QStringLiteral("-echt");
             return QDir().rename(folder, real) && QFile::link(real, folder);
         },
         both},
        {"the cache file of another repository",
         [](const Repository &r, const QString &cacheFile, CountingFs &) {
             // The very same folders by another path (a link): that
             // repository's file holds their statuses, but says it is its own.
             PosixFileSystem fs;
             const QString twin = r.path + QStringLiteral("-verknuepft");
             if (!QFile::link(r.path, twin))
                 return false;
             const Result<FolderListing> listing = fs.listFolder(twin);
             VersionCache cache(fs, twin, cacheFile.section(QLatin1Char('/'), 0, -2), farAhead);
             (void)readVersionFolders(fs, twin, *listing, &cache);
             return QFile::remove(cacheFile) && QFile::copy(cache.filePath(), cacheFile);
         },
         both},
        {"a file system whose change times tell nothing",
         [](const Repository &, const QString &, CountingFs &fs) {
             fs.withChangeTimes = false;
             return true;
         },
         both},
    };
    for (const Case &c : cases) {
        if (c.needsRoot && !runningAsRoot())
            continue;  // only root gives a file to another user
        TempTree tree;
        Repository r;
        QVERIFY2(makeRepository(tree, QStringLiteral("rev/Kunde/Web"), &r), c.name);
        const QString cacheFolder = tree.path(QStringLiteral("cache/ablagor"));
        CountingFs fs;

        // The first list reads every version and keeps them.
        QCOMPARE(describe(listWith(fs, r, cacheFolder)), truth(r));
        QCOMPARE(fs.takeLookedInto(), both);
        const QString cacheFile = VersionCache(fs, r.path, cacheFolder).filePath();
        QVERIFY2(QFile::exists(cacheFile), c.name);

        QVERIFY2(c.change(r, cacheFile, fs), c.name);
        const QStringList expected = truth(r);
        const QStringList listed = describe(listWith(fs, r, cacheFolder));
        QVERIFY2(listed == expected, qPrintable(QStringLiteral("%1:\n%2\n%3").arg(QLatin1String(c.name), listed.join(u'\n'), expected.join(u'\n'))));
        QVERIFY2(fs.takeLookedInto() == c.lookedInto,
                 qPrintable(QStringLiteral("%1: looked into %2").arg(QLatin1String(c.name), fs.takeLookedInto().join(u' '))));
    }
}

void TestVersionCache::folderChangedJustNowIsReadAgain()
{
    // A change within the step of the file system's times would leave the
    // folder's change time as it was: a folder changed less than a moment
    // before it was read is not kept, whatever else holds.
    TempTree tree;
    Repository r;
    QVERIFY(makeRepository(tree, QStringLiteral("rev/Web"), &r));
    const QString cacheFolder = tree.path(QStringLiteral("cache"));
    CountingFs fs;
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch() * 1'000'000; };
    const QStringList both{QStringLiteral("001_anna_erste"), QStringLiteral("002_anna_plan")};
    QCOMPARE(describe(listWith(fs, r, cacheFolder, now)), truth(r));
    QCOMPARE(fs.takeLookedInto(), both);
    QCOMPARE(describe(listWith(fs, r, cacheFolder, now)), truth(r));
    QCOMPARE(fs.takeLookedInto(), both);
    // Once the folders have been still for longer, they are kept.
    QThread::msleep(VersionCache::kSettledNs / 1'000'000 + 100);
    (void)listWith(fs, r, cacheFolder, now);
    QCOMPARE(fs.takeLookedInto(), both);
    QCOMPARE(describe(listWith(fs, r, cacheFolder, now)), truth(r));
    QCOMPARE(fs.takeLookedInto(), QStringList());
}

void TestVersionCache::noCacheWhereChangeTimesTellNothing()
{
    // A file system that cannot tell (the fakes' memory, a share's client):
    // nothing is kept, nothing written, every version read each time.
    MemoryFs memory;
    memory.addFile(QStringLiteral("/rev/Web/001_anna/a.txt"), "a");
    memory.addFolder(QStringLiteral("/cache"));
    const Repository r{QStringLiteral("/rev/Web"), QStringLiteral("/rev/Web/001_anna"), QString()};
    for (int round = 0; round < 2; ++round) {
        const std::vector<VersionFolder> versions = listWith(memory, r, QStringLiteral("/cache/ablagor"));
        QCOMPARE(versions.size(), size_t(1));
        QVERIFY(versions[0].created);
    }
    QCOMPARE(memory.contents(QStringLiteral("/cache")), QStringList());

    TempTree tree;
    Repository real;
    QVERIFY(makeRepository(tree, QStringLiteral("rev/Web"), &real));
    CountingFs fs;
    fs.withChangeTimes = false;
    (void)listWith(fs, real, tree.path(QStringLiteral("cache")));
    (void)listWith(fs, real, tree.path(QStringLiteral("cache")));
    QCOMPARE(fs.takeLookedInto(), (QStringList{"001_anna_erste", "002_anna_plan"}));
    QVERIFY(!QFileInfo::exists(tree.path(QStringLiteral("cache"))));
}

void TestVersionCache::cacheFolderIsPrivateAndBounded()
{
    TempTree tree;
    Repository r;
    QVERIFY(makeRepository(tree, QStringLiteral("rev/Web"), &r));
    const QString cacheFolder = tree.path(QStringLiteral("home/.cache/ablagor"));
    CountingFs fs;
    (void)listWith(fs, r, cacheFolder);
    struct stat st;
    QVERIFY(::stat(toNativePath(cacheFolder).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, uid_t(currentUserId()));

    // A folder others may enter or write into is not believed, nor written to.
    const QString cacheFile = VersionCache(fs, r.path, cacheFolder).filePath();
    for (const mode_t mode : {0777, 0750, 0705}) {
        QVERIFY(::chmod(toNativePath(cacheFolder).constData(), mode) == 0);
        const QDateTime written = QFileInfo(cacheFile).lastModified();
        QVERIFY(QFile::remove(r.older + QStringLiteral("/a.txt")));  // a change it would write
        (void)fs.takeLookedInto();
        (void)listWith(fs, r, cacheFolder);
        QVERIFY2(fs.takeLookedInto() == (QStringList{"001_anna_erste", "002_anna_plan"}), qPrintable(QString::number(mode, 8)));
        QCOMPARE(QFileInfo(cacheFile).lastModified(), written);
        tree.createFile(QStringLiteral("rev/Web/001_anna_erste/a.txt"), "eins");
    }
    QVERIFY(::chmod(toNativePath(cacheFolder).constData(), 0700) == 0);

    // One file per repository, the oldest going beyond the bound.
    for (int i = 0; i < VersionCache::kMaxCacheFiles + 3; ++i) {
        Repository other;
        QVERIFY(makeRepository(tree, QStringLiteral("rev/P%1").arg(i), &other));
        (void)listWith(fs, other, cacheFolder);
    }
    const QStringList files = QDir(cacheFolder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), VersionCache::kMaxCacheFiles);
    for (const QString &file : files)
        QVERIFY2(file.startsWith(QLatin1String("versions-")), qPrintable(file));
}

void TestVersionCache::versionListKeepsItsCache()
{
    // The version list as the window and the command line read it keeps
    // its cache in $XDG_CACHE_HOME/ablagor, and shows a version as it is
    // when it changed between two lists.
    TempTree tree;
    const ProjectContext context = makeSmallProject(tree);
    Repository r;
    QVERIFY(makeRepository(tree, QStringLiteral("rev/Web"), &r));
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", toNativePath(tree.path(QStringLiteral("xdg-cache"))));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", oldCache); });
    QCOMPARE(VersionCache::defaultFolder(), tree.path(QStringLiteral("xdg-cache/ablagor")));

    CountingFs fs;
    const auto list = [&] {
        VersionList versions;
        VersionListState state;
        if (!fillVersionList(versions, state, context, false, fs))
            return QStringList{QStringLiteral("nicht lesbar")};
        return describe(versionFoldersOf(versions));
    };
    QThread::msleep(VersionCache::kSettledNs / 1'000'000 + 100);
    const QStringList before = list();
    QCOMPARE(before, truth(r));
    QCOMPARE(fs.takeLookedInto(), (QStringList{"001_anna_erste", "002_anna_plan"}));
    QCOMPARE(list(), before);
    QCOMPARE(fs.takeLookedInto(), QStringList());

    PosixFileSystem posix;
    QVERIFY(QFile::remove(r.newer + QStringLiteral("/.ablagor-inhalt")));
    QVERIFY_RESULT(inventorySupport::writeInventoryOf(
        posix, r.newer, inventorySupport::headerOf(QStringLiteral("anna"), QStringLiteral("Zweite Fassung"), false)));
    const QStringList after = list();
    QCOMPARE(after, truth(r));
    QVERIFY(after != before);
    QCOMPARE(fs.takeLookedInto(), QStringList{"002_anna_plan"});
}

QTEST_GUILESS_MAIN(TestVersionCache)
#include "test_version_cache.moc"
