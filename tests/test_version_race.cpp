// SPDX-License-Identifier: GPL-3.0-or-later
// Taking a version number when other runs may take one at the same moment.
#include "foundation/PosixFileSystem.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "run/RunMarker.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// The environment variable wins over the folder of the test binary, so the helper can lie
// elsewhere than beside the test. Nothing checks here that it exists; the tests that start it do
// so first and name the path when it is missing.
QString helperPath()
{
    QString dir = qEnvironmentVariable("ABLAGOR_TEST_HELPERS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QStringLiteral("/helper_reserve");
}

QStringList folderNames(const QString &folder)
{
    PosixFileSystem fs;
    QStringList names;
    if (const Result<FolderListing> listing = fs.listFolder(folder)) {
        for (const DirEntry &entry : listing->folders) {
            // The numbers' claims beside them are no versions.
            if (!entry.name.startsWith(QLatin1Char('.')))
                names << entry.name;
        }
    }
    return names;
}

// Another run makes its folder of the same number right after ours, before
// we look again; it keeps that number (it listed before our mkdir).
class RivalFileSystem : public ForwardingFs {
public:
    // The rival is made through the base class, so it does not come back into this override and
    // start a rival of its own.
    Result<void> makeFolder(const QString &path) override
    {
        if (Result<void> made = ForwardingFs::makeFolder(path); !made)
            return made;
        const QString name = path.section(QLatin1Char('/'), -1);
        // Only the first folder with a version number gets a rival. Without m_done each new number
        // would be contested too, and 002 could not be won.
        if (!m_done && versionNumberOf(name)) {
            m_done = true;
            // Swaps the part after the first underscore: ".../Web/001_mmuster" becomes
            // ".../Web/001_rival", the same number in the same parent.
            const QString rival = path.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')
                                  + name.section(QLatin1Char('_'), 0, 0) + QStringLiteral("_rival");
            (void)ForwardingFs::makeFolder(rival);
        }
        return {};
    }

private:
    bool m_done = false;
};

// Another run's folder of our number shows in our first look after the mkdir
// and is gone afterwards: that run gave the number up as well.
class VanishingRivalFileSystem : public ForwardingFs {
public:
    Result<void> makeFolder(const QString &path) override
    {
        Result<void> made = ForwardingFs::makeFolder(path);
        if (made && versionNumberOf(path.section(QLatin1Char('/'), -1)) && m_mkdirs++ == 0)
            m_rivalName = path.section(QLatin1Char('/'), -1).section(QLatin1Char('_'), 0, 0) + QStringLiteral("_rival");
        return made;
    }
    Result<FolderListing> listFolder(const QString &path) override
    {
        Result<FolderListing> listing = ForwardingFs::listFolder(path);
        if (listing && !m_rivalName.isEmpty()) {
            listing->folders.push_back({m_rivalName, EntryKind::Folder, 0});
            m_rivalName.clear();
        }
        return listing;
    }
    int mkdirs() const { return m_mkdirs; }

private:
    int m_mkdirs = 0;
    QString m_rivalName;
};

}  // namespace

// Every look after our mkdir shows a rival of our number: a contest that never ends.
class EndlessRivalFileSystem : public ForwardingFs {
public:
    Result<void> makeFolder(const QString &path) override
    {
        Result<void> made = ForwardingFs::makeFolder(path);
        const QString name = path.section(QLatin1Char('/'), -1);
        if (!versionNumberOf(name))
            return made;  // a number's claim
        if (made)
            ++mkdirs;
        m_last = name.section(QLatin1Char('_'), 0, 0);
        return made;
    }
    Result<FolderListing> listFolder(const QString &path) override
    {
        Result<FolderListing> listing = ForwardingFs::listFolder(path);
        if (listing && !m_last.isEmpty())
            listing->folders.push_back({m_last + QStringLiteral("_rival"), EntryKind::Folder, 0});
        return listing;
    }
    int mkdirs = 0;

private:
    QString m_last;
};

// The version folder's mkdir answers as a chosen client would: afterMkdir
// runs right after the real mkdir (which may have failed), and a mkdir that
// made the folder may still fail ("spurious": the NFSv4 client's EEXIST for
// its own mkdir). From the chosen kill on (an rmdir of a version folder),
// nothing changes the disk any more, as when the process died there (a
// removal after it says so at once: no clean-up waits for a dead disk).
class ScriptedMkdirFs : public ForwardingFs {
public:
    bool spurious = false;
    std::function<void(const QString &path)> afterMkdir;
    bool killAtVersionRmdir = false;
    bool dead = false;

    Result<void> makeFolder(const QString &path) override
    {
        if (dead)
            return failure(QStringLiteral("getötet"));
        const bool answerExists = spurious;
        Result<void> made = ForwardingFs::makeFolder(path);
        const bool version = versionNumberOf(path.section(QLatin1Char('/'), -1)).has_value();
        if (version && afterMkdir)
            afterMkdir(path);
        if (version && made && answerExists)
            return failure(QStringLiteral("Die Datei existiert bereits"));
        return made;
    }
    Result<void> removeFolder(const QString &path) override
    {
        if (dead)
            return {};
        if (killAtVersionRmdir && versionNumberOf(path.section(QLatin1Char('/'), -1))) {
            dead = true;
            return failure(QStringLiteral("getötet"));
        }
        return ForwardingFs::removeFolder(path);
    }
    Result<void> removeFile(const QString &path) override
    {
        return dead ? Result<void>() : ForwardingFs::removeFile(path);
    }
    Result<void> writeFile(const QString &path, const QByteArray &content) override
    {
        return dead ? failure(QStringLiteral("getötet")) : ForwardingFs::writeFile(path, content);
    }
    Result<FolderListing> listFolder(const QString &path) override
    {
        return dead ? failure(QStringLiteral("getötet")) : ForwardingFs::listFolder(path);
    }
};

// A distributed file system's listings as another computer sees them: a
// folder shows in the listings of other threads (other clients) only some
// time after its mkdir, as with the entry cache of a FUSE client; each
// thread sees its own at once.
class LaggingListingFs : public ForwardingFs {
public:
    explicit LaggingListingFs(int lagMs) : m_lagMs(lagMs) {}
    Result<void> makeFolder(const QString &path) override
    {
        Result<void> made = ForwardingFs::makeFolder(path);
        if (made) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_made[path] = {std::this_thread::get_id(), QDateTime::currentMSecsSinceEpoch()};
        }
        return made;
    }
    Result<FolderListing> listFolder(const QString &path) override
    {
        Result<FolderListing> listing = ForwardingFs::listFolder(path);
        if (!listing)
            return listing;
        const std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::erase_if(listing->folders, [&](const DirEntry &entry) {
            const auto it = m_made.find(path + QLatin1Char('/') + entry.name);
            return it != m_made.end() && it->second.first != std::this_thread::get_id()
                   && now - it->second.second < m_lagMs;
        });
        return listing;
    }

private:
    const int m_lagMs;
    std::mutex m_mutex;
    std::map<QString, std::pair<std::thread::id, qint64>> m_made;
};

class TestVersionRace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void takesNextFreeNumber_data();
    void takesNextFreeNumber();
    void givesUpNumberTakenMeanwhile();
    void takesNumberAgainWhenRivalGaveUp();
    void failures_data();
    void failures();
    void failsWhenFolderTakesNothing();
    void noNumberLeftAfterTheLargest();
    void endlessRivalsEndSoon();
    void readOnlyRepositoryAsUser();
    void twoProcessesNeverShareANumber();
    void listingsThatLagNeverShareANumber();
    void claimsFarBelowGo();
    void staleMarksGoOnlyWhenTheirRunIsGone();
    void givenUpFolderGoesBeforeItsMark_data();
    void givenUpFolderGoesBeforeItsMark();
    void mkdirThatSaysItExists_data();
    void mkdirThatSaysItExists();
    void failuresAreToldByTheirErrno_data();
    void failuresAreToldByTheirErrno();

private:
    // The versions as a later listing shows them: "NAME" or "NAME (incomplete)".
    QStringList listedVersions();
    QString repository() const { return m_tree->path(QStringLiteral("rev/Kunde/Web")); }
    std::unique_ptr<TempTree> m_tree;
};

void TestVersionRace::init()
{
    m_tree = std::make_unique<TempTree>();
    // A failed check in init() makes Qt Test skip the test function, so no test works on a tree
    // that could not be made.
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_tree->createDir(QStringLiteral("rev/Kunde/Web"));
}

// The expected number is the larger of firstNumber and the highest existing number plus one,
// padded to at least three digits. If that name is taken on disk, the next number follows.
void TestVersionRace::takesNextFreeNumber_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("firstNumber");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty repository") << QStringList() << QStringList() << 1 << ""
                                      << "001_mmuster";
    // Letters become lower case, and the space and the "!" each turn into an underscore, hence the
    // one at the end.
    QTest::newRow("with comment") << QStringList() << QStringList() << 1 << "Neue Seite!"
                                  << "001_mmuster_neue_seite_";
    QTest::newRow("after the highest") << QStringList{"001_anna", "002_bert_x", "Archiv", "alt_stand"} << QStringList()
                                       << 1 << ""
                                       << "003_mmuster";
    // Sorted as text, "9_a" comes last and would lead to 010. Compared as numbers, 10 is the
    // highest, so 011 is right.
    QTest::newRow("not by name order") << QStringList{"9_a", "10_b"} << QStringList() << 1 << ""
                                       << "011_mmuster";
    QTest::newRow("first number above the highest") << QStringList{"002_anna"} << QStringList() << 5 << ""
                                                    << "005_mmuster";
    QTest::newRow("first number below the highest") << QStringList{"004_anna"} << QStringList() << 2 << ""
                                                    << "005_mmuster";
    // The number comes from the folders, so the file does not raise it; it only makes the mkdir of
    // 003_mmuster fail, and the reservation has to go on to 004.
    QTest::newRow("name taken by a file") << QStringList() << QStringList{"003_mmuster"} << 3 << ""
                                          << "004_mmuster";
    QTest::newRow("beyond three digits") << QStringList{"999_anna"} << QStringList() << 1 << ""
                                         << "1000_mmuster";
    // 2147483647 is the largest 32-bit int, so adding one would overflow; 1000000000 is one above
    // the largest version number. Both are ignored and 002 counts as the highest.
    QTest::newRow("numbers beyond the bound are no versions")
        << QStringList{"002_anna", "2147483647_x", "1000000000_y"} << QStringList() << 1 << ""
        << "003_mmuster";
    // The last step still allowed: 999999998 + 1. noNumberLeftAfterTheLargest() checks the step
    // after it.
    QTest::newRow("the largest number") << QStringList{"999999998_anna"} << QStringList() << 1 << ""
                                        << "999999999_mmuster";
}

void TestVersionRace::takesNextFreeNumber()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(int, firstNumber);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    for (const QString &name : folders)
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + name);
    for (const QString &name : files)
        m_tree->createFile(QStringLiteral("rev/Kunde/Web/") + name, "x");

    PosixFileSystem fs;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), firstNumber, QStringLiteral("mmuster"), comment);
    QVERIFY_RESULT(r);
    QCOMPARE(r->name, expected);
    QCOMPARE(r->number, *versionNumberOf(expected));
    QCOMPARE(r->path, repository() + QLatin1Char('/') + expected);
    QVERIFY(fs.folderExists(r->path));
    // Exactly one folder was added, so no failed try stayed behind. The files of a row do not
    // count here.
    QCOMPARE(folderNames(repository()).size(), folders.size() + 1);
}

void TestVersionRace::givesUpNumberTakenMeanwhile()
{
    RivalFileSystem fs;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY_RESULT(r);
    QCOMPARE(r->name, QStringLiteral("002_mmuster"));
    // 001_mmuster must be gone: whoever gives a number up also removes the folder made for it.
    QCOMPARE(folderNames(repository()), (QStringList{"001_rival", "002_mmuster"}));
}

void TestVersionRace::takesNumberAgainWhenRivalGaveUp()
{
    VanishingRivalFileSystem fs;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY_RESULT(r);
    // The first mkdir makes 001_mmuster, the look after it shows 001_rival and the folder goes;
    // the second mkdir takes 001 again because that rival has disappeared. A result of 002 would
    // leave a gap.
    QCOMPARE(fs.mkdirs(), 2);  // gave 001 up once, then took it again
    QCOMPARE(r->name, QStringLiteral("001_mmuster"));
    QCOMPARE(folderNames(repository()), QStringList{"001_mmuster"});
}

void TestVersionRace::failures_data()
{
    QTest::addColumn<QString>("repository");  // relative to the tree
    QTest::addColumn<QString>("user");
    // An empty text skips this check; the rows with a bad user name have no path to look for.
    QTest::addColumn<QString>("named");  // what the error text must name

    QTest::newRow("repository folder missing") << "rev/Fehlt"
                                               << "mmuster"
                                               << "rev/Fehlt";
    QTest::newRow("repository is a file") << "rev/datei"
                                          << "mmuster"
                                          << "rev/datei";
    // Joined into the path, this name would lead out of the repository folder. That is why
    // failures() looks at every level of the tree afterwards.
    QTest::newRow("user with separator") << "rev/Kunde/Web"
                                         << "../../x"
                                         << "";
    QTest::newRow("user is a parent reference") << "rev/Kunde/Web"
                                                << ".."
                                                << "";
}

void TestVersionRace::failures()
{
    QFETCH(QString, repository);
    QFETCH(QString, user);
    QFETCH(QString, named);
    // Made for every row, though one needs it. As a file it does not show up in the folder lists
    // compared below.
    m_tree->createFile(QStringLiteral("rev/datei"), "x");

    PosixFileSystem fs;
    const Result<VersionReservation> r = reserveVersionFolder(fs, m_tree->path(repository), 1, user, QString());
    QVERIFY(!r.ok());
    QVERIFY(!r.error().isEmpty());
    if (!named.isEmpty())
        QVERIFY2(r.error().contains(m_tree->path(named)), qPrintable(r.error()));
    // Nothing was made anywhere in the tree.
    QCOMPARE(folderNames(m_tree->path(QStringLiteral("rev"))), QStringList{"Kunde"});
    QCOMPARE(folderNames(m_tree->path(QStringLiteral("rev/Kunde"))), QStringList{"Web"});
    // The fetched column "repository" hides the method of the same name, hence this->.
    QCOMPARE(folderNames(this->repository()), QStringList());
    QCOMPARE(folderNames(m_tree->path()), QStringList{"rev"});
}

void TestVersionRace::failsWhenFolderTakesNothing()
{
    // A repository folder that takes no new folder (read-only share, full disk).
    InjectingFs fs;
    int calls = 0;
    // MakeFolder alone gets an error text; other operations get an empty one, so the listing still
    // works and the failure comes from the mkdir.
    fs.fault = [&](FsOp op, const QString &) {
        if (op != FsOp::MakeFolder)
            return QString();
        ++calls;
        return QStringLiteral("Read-only file system");
    };
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(repository()), qPrintable(r.error()));
    // A name that is taken is a reason to try the next number, a folder that refuses everything is
    // not. Mixing the two up would run through the numbers up to the largest one.
    QVERIFY2(calls < 10, "a folder that takes nothing must not be tried number after number");
}

void TestVersionRace::noNumberLeftAfterTheLargest()
{
    m_tree->createDir(QStringLiteral("rev/Kunde/Web/999999999_anna"));
    PosixFileSystem fs;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY(!r.ok());
    // The error text writes the limit with German digit grouping.
    QVERIFY2(r.error().contains(QStringLiteral("999.999.999")), qPrintable(r.error()));
    QCOMPARE(folderNames(repository()), QStringList{"999999999_anna"});
}

void TestVersionRace::endlessRivalsEndSoon()
{
    EndlessRivalFileSystem fs;
    QElapsedTimer timer;
    timer.start();
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(QStringLiteral("noch einmal")), qPrintable(r.error()));
    QVERIFY2(fs.mkdirs <= 10, "a contest must be given up after a few tries");
    // The rivals were only added to listings, so a folder found on disk here would be one of our
    // own left behind.
    QCOMPARE(folderNames(repository()), QStringList());  // every try was taken back
    qInfo("gave up after %d tries in %lld ms", fs.mkdirs, qint64(timer.elapsed()));
}

QStringList TestVersionRace::listedVersions()
{
    ProjectContext c;
    c.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    c.pathSource = m_tree->path(QStringLiteral("src/Kunde/Web"));
    c.pathRevisionRoot = m_tree->path(QStringLiteral("rev"));
    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    if (!fillVersionList(list, state, c, false, fs))
        return {QStringLiteral("(unreadable)")};
    QStringList shown;
    for (int i = 0; i < list.count(); ++i)
        shown << getLastPathPart(list.item(i).tag)
                     + (list.item(i).incomplete ? QStringLiteral(" (incomplete)") : QString());
    shown.sort();
    return shown;
}

// Pending marks whose version folder never appeared (their runs died before
// the mkdir): the next reservation takes away those whose run is gone for
// certain, and no other.
void TestVersionRace::staleMarksGoOnlyWhenTheirRunIsGone()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const RunFacts here = currentRunFacts(QStringLiteral("anna"), now);
    const auto with = [&](qint64 pid, qint64 programStart, const QString &host) {
        RunFacts f = here;
        f.pid = pid;
        f.programStartedAt = programStart;
        f.host = host;
        return f;
    };
    const qint64 ended = endedProcessId();
    const struct Mark {
        const char *what;
        std::optional<RunFacts> facts;  // nullopt: an empty mark
        qint64 age;                     // seconds since its last change
        bool folderThere;               // its version folder exists (a killed run's, still marked)
        bool stays;
    } marks[] = {
        {"a dead process here", with(ended, here.programStartedAt, hostName()), 60, false, false},
        {"this very process", here, 60, false, true},
        {"a reused process id", with(here.pid, here.programStartedAt - 600, hostName()), 60, false, false},
        {"another computer, an hour ago", with(4242, now - 4000, QStringLiteral("pc-12")), 3600, false, true},
        {"another computer, two days ago", with(4242, now - 200000, QStringLiteral("pc-12")), 172800, false, false},
        {"no facts, an hour ago", std::nullopt, 3600, false, true},
        {"no facts, two days ago", std::nullopt, 172800, false, false},
        {"a dead process here, its folder made", with(ended, here.programStartedAt, hostName()), 60, true, true},
    };
    QMap<QString, const Mark *> byName;
    int n = 0;
    for (const Mark &mark : marks) {
        const QString version = QStringLiteral("00%1_anna").arg(++n);
        if (mark.folderThere)
            m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + version);
        const QString name = newPendingMarkName(version);
        m_tree->createFile(QStringLiteral("rev/Kunde/Web/") + name,
                           mark.facts ? incompleteMarkerText(*mark.facts, nullptr) : QByteArray(), now - mark.age);
        byName.insert(name, &mark);
    }
    PosixFileSystem fs;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY_RESULT(r);
    const QStringList left = QDir(repository()).entryList(QDir::Files | QDir::Hidden);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        QVERIFY2(left.contains(it.key()) == it.value()->stays, it.value()->what);
    QVERIFY(left.contains(getLastPathPart(r->pendingMark)));  // its own stays until its marker is in
}

void TestVersionRace::givenUpFolderGoesBeforeItsMark_data()
{
    QTest::addColumn<QString>("why");  // why the number is given up
    QTest::newRow("a rival of the same number") << "rival";
    QTest::newRow("the folder cannot be listed after the mkdir") << "unlisted";
}

// A number is given up after the mkdir: the run dies while it takes its
// folder away. Its empty folder must never be left without its mark, or it
// would pass for a whole version.
void TestVersionRace::givenUpFolderGoesBeforeItsMark()
{
    QFETCH(QString, why);
    ScriptedMkdirFs fs;
    fs.killAtVersionRmdir = true;
    bool failListing = false;
    fs.afterMkdir = [&](const QString &path) {
        if (why == QLatin1String("rival"))
            QVERIFY(QDir().mkdir(path.section(QLatin1Char('_'), 0, -2) + QStringLiteral("_rival")));
        else
            failListing = true;
    };
    InjectingFs listing(fs);
    listing.fault = [&](FsOp op, const QString &) {
        return op == FsOp::List && failListing ? QStringLiteral("Eingabe-/Ausgabefehler") : QString();
    };
    const Result<VersionReservation> r =
        reserveVersionFolder(listing, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY(!r.ok());
    QVERIFY(fs.dead);
    const QStringList expected = why == QLatin1String("rival") ? QStringList{"001_mmuster (incomplete)", "001_rival"}
                                                               : QStringList{"001_mmuster (incomplete)"};
    QCOMPARE(listedVersions(), expected);
}

void TestVersionRace::mkdirThatSaysItExists_data()
{
    QTest::addColumn<QString>("meanwhile");  // what is in the folder the mkdir fails for
    QTest::addColumn<QString>("taken");      // the name the reservation takes
    // Our own folder: empty, ours, named by no live mark but our own.
    QTest::newRow("made by this very mkdir") << ""
                                             << "001_mmuster";
    QTest::newRow("another run's, with a file in it") << "file"
                                                      << "002_mmuster";
    QTest::newRow("another run's, empty, marked by its live mark") << "live mark"
                                                                   << "002_mmuster";
    QTest::newRow("another user's, empty") << "other owner"
                                           << "002_mmuster";
}

// The mkdir of the version folder fails with EEXIST: the mark is not given
// up before the folder is looked at. Ours is used, still marked; another's
// is left to its run.
void TestVersionRace::mkdirThatSaysItExists()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, taken);
    if (meanwhile == QLatin1String("other owner") && !runningAsRoot())
        QSKIP("needs root, to give the folder to another user");
    ScriptedMkdirFs fs;
    bool first = true;
    fs.afterMkdir = [&](const QString &path) {
        if (!std::exchange(first, false))
            return;
        fs.spurious = false;  // the next mkdir answers as it should
        if (meanwhile == QLatin1String("file"))
            QVERIFY(QFile(path + QStringLiteral("/teil1")).open(QIODevice::WriteOnly));
        if (meanwhile == QLatin1String("live mark")) {
            QFile mark(repository() + QLatin1Char('/') + newPendingMarkName(getLastPathPart(path)));
            QVERIFY(mark.open(QIODevice::WriteOnly));
            mark.write(incompleteMarkerText(currentRunFacts(QStringLiteral("anna"), 1'766'000'000), nullptr));
        }
        if (meanwhile == QLatin1String("other owner"))
            QVERIFY(::chown(toNativePath(path).constData(), 65534, 65534) == 0);
    };
    fs.spurious = true;
    const Result<VersionReservation> r =
        reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString(), "Fakten");
    QVERIFY_RESULT(r);
    QCOMPARE(r->name, taken);
    // Ours stays marked until its marker is in: a kill now leaves no whole-looking empty version.
    QCOMPARE(TempTree::readAll(r->pendingMark), QByteArray("Fakten"));
    const QStringList listed = listedVersions();
    QVERIFY2(listed.contains(taken + QStringLiteral(" (incomplete)")), qPrintable(listed.join(QLatin1Char(','))));
    if (taken == QLatin1String("001_mmuster"))
        QCOMPARE(folderNames(repository()), QStringList{"001_mmuster"});
}

void TestVersionRace::readOnlyRepositoryAsUser()
{
    const QString helper = helperPath();
    QVERIFY2(QFile::exists(helper), qPrintable(helper));
    const QString repo = repository();
    int code = -1;
    // Permission bits do not stop root from writing, so as root the helper has to run as another
    // user to meet a refusal.
    if (runningAsRoot()) {
        // The tree stays root's; only its way in is opened, so nobody can read but not write.
        for (const QString &folder :
             {m_tree->path(), m_tree->path(QStringLiteral("rev")), m_tree->path(QStringLiteral("rev/Kunde")), repo})
            QVERIFY(::chmod(toNativePath(folder).constData(), 0755) == 0);
        const QString runnable = copyForNobody(helper);
        // The helper itself works as nobody where nobody may write.
        const QString open = m_tree->createDir(QStringLiteral("rev/Kunde/Offen"));
        QVERIFY(::chmod(toNativePath(open).constData(), 0777) == 0);
        // The counter-check: exit code 0 in a folder open to all shows that the helper can run as
        // nobody. Without it, a helper that cannot even start could pass for one refused by the
        // repository.
        QCOMPARE(runAsNobody(QStringLiteral("'%1' '%2' nobody >/dev/null 2>&1").arg(runnable, open)), 0);
        code = runAsNobody(QStringLiteral("'%1' '%2' nobody >/dev/null 2>&1").arg(runnable, repo));
    } else {
        QVERIFY(::chmod(toNativePath(repo).constData(), 0555) == 0);
        // The result is kept and compared only after the mode is set back, because a failing
        // QCOMPARE returns at once and would leave the folder read-only.
        code = QProcess::execute(helper, {repo, QStringLiteral("mmuster")});
        ::chmod(toNativePath(repo).constData(), 0755);
    }
    QCOMPARE(code, 1);
    // "Offen" lies beside the repository, not in it, so the folder made by the counter-check does
    // not show here.
    QCOMPARE(folderNames(repo), QStringList());
}

void TestVersionRace::twoProcessesNeverShareANumber()
{
    const QString helper = helperPath();
    QVERIFY2(QFile::exists(helper), qPrintable(helper));
    const QString repo = repository();

    QMap<QString, QByteArray> markerOf;  // folder name -> marker of the process that printed it
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        // Every other round both use the same user, so the names collide too.
        const bool sameUser = round % 2 == 1;
        const QStringList users{QStringLiteral("alpha"), sameUser ? QStringLiteral("alpha") : QStringLiteral("beta")};
        // Both processes get the same moment, 150 ms ahead, which leaves time to start the two
        // before it comes.
        const QString startAt = QString::number(QDateTime::currentMSecsSinceEpoch() + 150);
        std::vector<std::unique_ptr<QProcess>> processes;
        QList<QByteArray> markers;
        for (int i = 0; i < 2; ++i) {
            // Unique for each process, e.g. "r3-p1-alpha", so files can be traced to their writer
            // even when both use the same user name.
            markers << QStringLiteral("r%1-p%2-%3").arg(round).arg(i).arg(users[i]).toUtf8();
            auto process = std::make_unique<QProcess>();
            process->start(helper, {repo, users[i], QString::fromUtf8(markers[i]), startAt});
            processes.push_back(std::move(process));
        }
        // Waiting is a loop of its own: inside the first one, the second process would start after
        // the first had finished and there would be no race.
        for (int i = 0; i < 2; ++i) {
            QProcess &p = *processes[size_t(i)];
            QVERIFY2(p.waitForFinished(20000), "helper did not finish");
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
            const QString name = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
            QVERIFY2(!markerOf.contains(name), qPrintable(QStringLiteral("%1 handed out twice").arg(name)));
            // Everything after the first underscore must be the user: "007_beta" gives "beta".
            QCOMPARE(name.section(QLatin1Char('_'), 1), users[i]);
            markerOf.insert(name, markers[i]);
        }
    }

    const QStringList folders = folderNames(repo);
    // 30 rounds of two processes make 60 folders. Gaps between the numbers are allowed; what
    // counts is that none is shared and none is left over.
    QCOMPARE(folders.size(), 2 * rounds);
    QSet<int> numbers;
    for (const QString &name : folders) {
        QVERIFY2(markerOf.contains(name), qPrintable(QStringLiteral("%1 was left behind").arg(name)));
        const int number = versionNumberOf(name).value_or(-1);
        // Different names are not enough: 007_alpha and 007_beta would pass the check on printed
        // names and still share a number.
        QVERIFY2(!numbers.contains(number), qPrintable(QStringLiteral("number of %1 taken twice").arg(name)));
        numbers.insert(number);

        PosixFileSystem fs;
        const Result<FolderListing> listing = fs.listFolder(repo + QLatin1Char('/') + name);
        QVERIFY(listing);
        QCOMPARE(listing->folders.size(), size_t(0));
        QStringList files;
        for (const DirEntry &entry : listing->files)
            files << entry.name;
        // Exactly these five files: one more or one less would mean that a process wrote elsewhere
        // than in the folder it reported.
        QCOMPARE(files, (QStringList{"teil1", "teil2", "teil3", "teil4", "teil5"}));
        for (int i = 1; i <= 5; ++i) {
            const QByteArray content = TempTree::readAll(repo + QStringLiteral("/%1/teil%2").arg(name).arg(i));
            // For teil2 of process 1 in round 3 this is "r3-p1-alpha", a line break, "2" and a
            // line break. A foreign marker would show that both processes wrote into one folder.
            QCOMPARE(content, markerOf.value(name) + '\n' + QByteArray::number(i) + '\n');
        }
    }
}

// Runs of other computers that start at the same moment, while the listings
// show none of the others' folders yet: each must still get a number of its own.
void TestVersionRace::listingsThatLagNeverShareANumber()
{
    LaggingListingFs fs(250);
    constexpr int kRuns = 3;
    QSet<int> numbers;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> runs;
        std::vector<Result<VersionReservation>> got(kRuns, failure(QStringLiteral("not run")));
        std::atomic<int> ready{0};
        for (int i = 0; i < kRuns; ++i) {
            runs.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kRuns)
                    std::this_thread::yield();
                got[size_t(i)] = reserveVersionFolder(fs, repository(), 1, QStringLiteral("user%1").arg(i), QString());
            });
        }
        for (std::thread &run : runs)
            run.join();
        for (const Result<VersionReservation> &r : got) {
            QVERIFY_RESULT(r);
            QVERIFY2(!numbers.contains(r->number), qPrintable(QStringLiteral("%1 handed out twice").arg(r->number)));
            numbers.insert(r->number);
        }
        QTest::qWait(300);  // the next round's listing shows this one's folders
    }
    QCOMPARE(folderNames(repository()).size(), qsizetype(numbers.size()));
}

// The claims of numbers far below the highest version go with the next
// reservation; those of the last numbers stay, for listings that lag.
void TestVersionRace::claimsFarBelowGo()
{
    for (int n = 1; n <= 100; ++n) {
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/%1_anna").arg(n, 3, 10, QLatin1Char('0')));
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/.ablagor-nummer-%1").arg(n, 3, 10, QLatin1Char('0')));
    }
    PosixFileSystem fs;
    const Result<VersionReservation> r = reserveVersionFolder(fs, repository(), 1, QStringLiteral("mmuster"), QString());
    QVERIFY_RESULT(r);
    QCOMPARE(r->name, QStringLiteral("101_mmuster"));
    const QStringList claims = QDir(repository()).entryList({QStringLiteral(".ablagor-nummer-*")},
                                                            QDir::Dirs | QDir::Hidden, QDir::Name);
    QCOMPARE(claims.size(), 101 - 36);
    QCOMPARE(claims.first(), QStringLiteral(".ablagor-nummer-037"));
    QCOMPARE(claims.last(), QStringLiteral(".ablagor-nummer-101"));
}

void TestVersionRace::failuresAreToldByTheirErrno_data()
{
    QTest::addColumn<QString>("taken");       // a folder (trailing "/") or file there before, in the repository
    QTest::addColumn<int>("listingErrno");    // the repository's listing fails with it
    QTest::addColumn<QString>("repository");  // relative to the tree
    QTest::addColumn<QString>("looked");      // whose looks are counted, relative to the tree
    QTest::addColumn<int>("looks");           // how many it takes
    QTest::addColumn<QString>("expected");    // the name taken, or the error ("%1": the repository)

    QTest::newRow("a number claimed already") << ".ablagor-nummer-001/" << 0 << "rev/Kunde/Web"
                                              << "rev/Kunde/Web/.ablagor-nummer-001" << 0 << "002_mmuster";
    // The one look whether it is a folder made for us after all (a client
    // that answers EEXIST to its own mkdir): neither the repository nor the
    // name is looked at again to learn that the name is there.
    QTest::newRow("the name taken by a file") << "001_mmuster" << 0 << "rev/Kunde/Web"
                                              << "rev/Kunde/Web/001_mmuster" << 1 << "002_mmuster";
    QTest::newRow("repository folder missing") << "" << 0 << "rev/Fehlt"
                                               << "rev/Fehlt" << 0 << RepositoryTexts::folderMissing();
    QTest::newRow("share gone") << "" << int(ENOTCONN) << "rev/Kunde/Web"
                                << "rev/Kunde/Web" << 0
                                << RepositoryTexts::versionFolderUnreadableBecause().arg(QStringLiteral("%1"),
                                                                                         errnoText(ENOTCONN));
}

void TestVersionRace::failuresAreToldByTheirErrno()
{
    QFETCH(QString, taken);
    QFETCH(int, listingErrno);
    QFETCH(QString, repository);
    QFETCH(QString, looked);
    QFETCH(int, looks);
    QFETCH(QString, expected);
    if (taken.endsWith(QLatin1Char('/')))
        m_tree->createDir(QStringLiteral("rev/Kunde/Web/") + taken.chopped(1));
    else if (!taken.isEmpty())
        m_tree->createFile(QStringLiteral("rev/Kunde/Web/") + taken, "x");
    const QString folder = m_tree->path(repository);
    const QString lookedAt = m_tree->path(looked);

    // What the failed call's errno says is not asked of the file system again.
    InjectingFs fs;
    std::atomic<int> seen{0};
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::Kind && path == lookedAt)
            ++seen;
        return QString();
    };
    fs.errnoFault = [&](FsOp op, const QString &path) { return op == FsOp::List && path == folder ? listingErrno : 0; };
    const Result<VersionReservation> r = reserveVersionFolder(fs, folder, 1, QStringLiteral("mmuster"), QString());
    if (expected.contains(QLatin1Char(' '))) {
        QVERIFY(!r.ok());
        QCOMPARE(r.error(), expected.arg(displayName(folder)));
    } else {
        QVERIFY_RESULT(r);
        QCOMPARE(r->name, expected);
    }
    QCOMPARE(seen.load(), looks);
}

// Sets up a QCoreApplication without a display; applicationDirPath() in helperPath() needs one.
QTEST_GUILESS_MAIN(TestVersionRace)
#include "test_version_race.moc"
