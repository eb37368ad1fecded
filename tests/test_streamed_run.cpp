// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's run that copies while it reads the project gives the
// same version, the same reports and the same outcome as the run that reads
// the whole tree first; a stop or a failure during the read still ends with
// a marked version or none.
#include "foundation/TextHelpers.h"
#include "repository/VersionScan.h"
#include "run/ScriptedRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace {

// What a run left, with what differs from run to run (dates, the process) taken out.
struct Snapshot {
    int exitCode = -1;
    QString versionPath;
    QString message;
    QStringList told;
    QStringList entries;  // "path: content" of every file, "path/" of every folder, of the version
    QString marker;       // "" when the version is whole (or there is none)
    QStringList inventory;    // what its inventory says, times left out (empty: it has none)
    QStringList differences;  // between the inventory and the version
};

QString withoutRunFacts(QString text)
{
    static const QRegularExpression kDate(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4},? \\d\\d:\\d\\d(:\\d\\d)?"));
    static const QRegularExpression kNumbers(QStringLiteral("\\b\\d{3,}\\b"));
    return text.replace(kDate, QStringLiteral("DATE")).replace(kNumbers, QStringLiteral("N"));
}

QStringList entriesOf(const QString &version)
{
    QStringList entries;
    if (version.isEmpty() || !QFileInfo(version).isDir())
        return entries;
    QDirIterator it(version, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(version.size() + 1);
        if (relative == QString::fromUtf16(kIncompleteMarkerName) || relative == QString::fromUtf16(kInventoryName))
            continue;
        if (it.fileInfo().isDir())
            entries << relative + QLatin1Char('/');
        else
            entries << relative + QStringLiteral(": ") + QString::fromUtf8(TempTree::readAll(path))
                           + QStringLiteral(" @") + QString::number(TempTree::mtimeOf(path));
    }
    entries.sort();
    return entries;
}

constexpr qint64 kT0 = 1600000000;

// A target that says it clones, so that a run looks for versions to clone from.
class CloningTargetFs : public InjectingFs {
public:
    TargetFacts probeTarget(const QString &folder) override
    {
        TargetFacts facts = InjectingFs::probeTarget(folder);
        facts.clones = true;
        return facts;
    }
};

}  // namespace

class TestStreamedRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sameAsTheTreeFirstRun_data();
    void sameAsTheTreeFirstRun();
    void stopWhileReading();
    void failureWhileReading();
    void swappedAfterTheReadIsNotCopied_data();
    void swappedAfterTheReadIsNotCopied();
    void linkToNothingIsSavedAsTheLink_data();
    void linkToNothingIsSavedAsTheLink();
    void repositoryListedOnlyWhereFreshnessMatters_data();
    void repositoryListedOnlyWhereFreshnessMatters();

private:
    Snapshot runOnce(InjectingFs &fs, bool streamed, std::atomic<bool> *stop = nullptr, bool cloneUnchanged = false);

    std::unique_ptr<TempTree> m_tree;
    QString m_project;
    QString m_revisions;
};

void TestStreamedRun::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    m_revisions = m_tree->createDir(QStringLiteral("rev"));
    m_project = m_tree->createDir(QStringLiteral("src/web"));
}

Snapshot TestStreamedRun::runOnce(InjectingFs &fs, bool streamed, std::atomic<bool> *stop, bool cloneUnchanged)
{
    StoredSettings settings;
    settings.cloneUnchanged = cloneUnchanged;
    settings.pathRevisionRoot = m_revisions;
    settings.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ScriptedRunOptions options;
    options.projectFolder = m_project;
    options.streamed = streamed;
    options.stop = stop;
    Snapshot snap;
    options.tell = [&](const QString &text) { snap.told << text; };
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, QStringLiteral("nobody"), options, {});
    snap.exitCode = outcome.exitCode;
    snap.versionPath = outcome.versionPath;
    snap.message = outcome.message.toString();
    snap.entries = entriesOf(outcome.versionPath);
    if (!outcome.versionPath.isEmpty()) {
        snap.inventory = inventorySupport::inventoryWithoutTimes(fs, outcome.versionPath);
        if (!snap.inventory.isEmpty())
            snap.differences = inventorySupport::inventoryDifferences(fs, outcome.versionPath);
    }
    const QString marker = outcome.versionPath + QLatin1Char('/') + QString::fromUtf16(kIncompleteMarkerName);
    if (!outcome.versionPath.isEmpty() && QFileInfo::exists(marker))
        snap.marker = withoutRunFacts(QString::fromUtf8(TempTree::readAll(marker)));
    return snap;
}

void TestStreamedRun::sameAsTheTreeFirstRun_data()
{
    // Relative to the project; a trailing "/" makes a folder, "*N" after the name N MiB of content.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("generated");        // that many more files, 900 to a folder
    QTest::addColumn<QStringList>("locked");   // folders whose listing fails
    QTest::addColumn<qint64>("nameLimit");     // the target's longest name (0: as it is)
    QTest::addColumn<QStringList>("refused");  // target paths whose folder or file cannot be made
    QTest::addColumn<bool>("stopFirst");       // a stop before the run begins
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("named");  // what the message must name

    const QStringList nested{"index.html", "a/b/c/deep.txt", "a/b/mid.txt", "a/top.txt", "a/z/",
                             "b/one.txt",  "b/two.txt",      "empty/",      "x.txt"};
    QTest::newRow("nested folders") << nested << 0 << QStringList() << qint64(0) << QStringList() << false << 0
                                    << QStringList();
    QTest::newRow("empty project") << QStringList() << 0 << QStringList() << qint64(0) << QStringList() << false << 0
                                   << QStringList();
    QTest::newRow("unreadable folder") << (nested + QStringList{"locked/in.txt", "a/locked/deeper.txt"}) << 0
                                       << QStringList{"locked"} << qint64(0) << QStringList() << false << 1
                                       << QStringList();
    QTest::newRow("names the target refuses")
        << (nested
            + QStringList{"a/averyveryverylongname.txt", "averyveryverylongfolder/in.txt", "nomake/lost.txt",
                          "b/bad.txt", "c/Case.txt", "c/case.txt"})
        << 0 << QStringList() << qint64(16) << QStringList{"/nomake", "/b/bad.txt"} << false << 1 << QStringList();
    QTest::newRow("stop before the read")
        << nested << 0 << QStringList() << qint64(0) << QStringList() << true << 1 << QStringList();
    // A folder's large files go to several workers; the read waits while
    // many files wait for a worker.
    QTest::newRow("large files") << (nested + QStringList{"big/one.bin*12", "big/two.bin*12", "big/three.bin*12"}) << 0
                                 << QStringList() << qint64(0) << QStringList() << false << 0 << QStringList();
    QTest::newRow("many files") << nested << 6000 << QStringList() << qint64(0) << QStringList() << false << 0
                                << QStringList();
    // Project entries named as the version's own files are not saved (the
    // run's marker is there), and named: the marker, the note and the
    // inventory at the top, a copy's temporary file and a state's hidden
    // folder at any depth (with what it holds). A marker's name deeper down is saved.
    const QString notSaved = QStringLiteral(": nicht gesichert: Der Name ist Ablagors eigenen Dateien in der Version "
                                            "vorbehalten.");
    QTest::newRow("entries named as the version's own files")
        << (nested
            + QStringList{".ablagor-unvollstaendig", ".ablagor-vervollstaendigt", ".ablagor-inhalt",
                          "a/.ablagor-unvollstaendig", "a/.x.ablagor-tmp-abc123", "b/.y.ablagor-state-Abc123/in.txt"})
        << 0 << QStringList() << qint64(0) << QStringList() << false << 0
        << QStringList{QStringLiteral(".ablagor-unvollstaendig") + notSaved,
                       QStringLiteral(".ablagor-vervollstaendigt") + notSaved,
                       QStringLiteral(".ablagor-inhalt") + notSaved,
                       QStringLiteral("a/.x.ablagor-tmp-abc123") + notSaved,
                       QStringLiteral("b/.y.ablagor-state-Abc123") + notSaved};
}

// Both ways of the run, one after the other into an emptied revision root,
// leave the same version and say the same.
void TestStreamedRun::sameAsTheTreeFirstRun()
{
    QFETCH(QStringList, files);
    QFETCH(int, generated);
    QFETCH(QStringList, locked);
    QFETCH(qint64, nameLimit);
    QFETCH(QStringList, refused);
    QFETCH(bool, stopFirst);
    QFETCH(int, exitCode);
    QFETCH(QStringList, named);
    for (const QString &file : files) {
        const QString name = file.section(QLatin1Char('*'), 0, 0);
        const int mebibytes = file.section(QLatin1Char('*'), 1).toInt();
        if (file.endsWith(QLatin1Char('/')))
            m_tree->createDir(QStringLiteral("src/web/") + file);
        else
            m_tree->createFile(QStringLiteral("src/web/") + name,
                               mebibytes > 0 ? QByteArray(mebibytes << 20, 'x') : file.toUtf8(), kT0);
    }
    for (int i = 0; i < generated; ++i)
        m_tree->createFile(QStringLiteral("src/web/gen/d%1/f%2").arg(i / 900).arg(i % 900), QByteArray::number(i), kT0);
    InjectingFs fs;
    fs.lockedFolders = locked;
    fs.nameLimit = nameLimit;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op != FsOp::MakeFolder && op != FsOp::Copy)
            return QString();
        for (const QString &end : std::as_const(refused)) {
            if (path.endsWith(end))
                return QStringLiteral("Zugriff verweigert");
        }
        return QString();
    };
    std::atomic<bool> stop{stopFirst};
    const Snapshot first = runOnce(fs, false, &stop);
    QVERIFY(QDir(m_revisions).removeRecursively());
    QVERIFY(QDir().mkpath(m_revisions));
    const Snapshot streamed = runOnce(fs, true, &stop);

    QCOMPARE(streamed.exitCode, exitCode);
    QCOMPARE(streamed.exitCode, first.exitCode);
    QCOMPARE(streamed.versionPath, first.versionPath);
    QCOMPARE(streamed.message, first.message);
    QCOMPARE(streamed.told, first.told);
    QCOMPARE(streamed.entries, first.entries);
    QCOMPARE(streamed.marker, first.marker);
    QCOMPARE(streamed.marker.isEmpty(), exitCode == 0 || stopFirst);
    // Both list the same items in the same order, as the version holds them;
    // a version that is not whole has none.
    QCOMPARE(streamed.inventory, first.inventory);
    QCOMPARE(!streamed.inventory.isEmpty(), exitCode == 0 && !streamed.versionPath.isEmpty());
    QCOMPARE(streamed.differences, QStringList());
    QCOMPARE(first.differences, QStringList());
    if (!files.isEmpty() && !stopFirst)
        QVERIFY2(!streamed.entries.isEmpty(), qPrintable(streamed.message));
    if (nameLimit > 0)
        QVERIFY2(!streamed.told.isEmpty(), "the names the target cannot store are told");
    for (const QString &text : named)
        QVERIFY2(streamed.message.contains(text), qPrintable(streamed.message));
}

// A stop while the tree is read: the folders read so far are copied whole,
// the rest is not reached, and the version stays marked with what is missing.
void TestStreamedRun::stopWhileReading()
{
    for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        for (int i = 0; i < 5; ++i)
            m_tree->createFile(QStringLiteral("src/web/%1/f%2.txt").arg(folder).arg(i), folder.toUtf8(), kT0);
    }
    m_tree->createFile(QStringLiteral("src/web/b/inner/g.txt"), "g", kT0);
    m_tree->createFile(QStringLiteral("src/web/top.txt"), "top", kT0);
    std::atomic<bool> stop{false};
    QStringList listed;  // on the reading thread only
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        // Comes while the second folder is read; the first one is read by then.
        if (op == FsOp::List && path.startsWith(m_project)) {
            listed << path.mid(m_project.size());
            if (path.endsWith(QLatin1String("/web/b")))
                stop = true;
        }
        return QString();
    };
    const Snapshot snap = runOnce(fs, true, &stop);
    QCOMPARE(snap.exitCode, 1);
    QCOMPARE(snap.versionPath, m_revisions + QStringLiteral("/web/001_nobody"));
    QVERIFY2(!snap.marker.isEmpty(), "a stopped version stays marked");
    QVERIFY2(snap.marker.contains(QStringLiteral("abgebrochen")), qPrintable(snap.marker));
    QVERIFY2(snap.message.contains(QStringLiteral("abgebrochen")), qPrintable(snap.message));
    // Nothing is read after the stop: the folders after it were made (their
    // parent was read) but stay empty, and count as not reached.
    QCOMPARE(listed, (QStringList{"", "/a", "/b"}));
    QVERIFY2(snap.marker.contains(QStringLiteral("Nicht erreicht, da abgebrochen")), qPrintable(snap.marker));
    QVERIFY2(snap.marker.contains(QStringLiteral("\nc\n")), qPrintable(snap.marker));
    QVERIFY2(snap.marker.contains(QStringLiteral("\ntop.txt\n")), qPrintable(snap.marker));
    QVERIFY(QDir(snap.versionPath + QStringLiteral("/c")).isEmpty());
    QVERIFY(QDir(snap.versionPath + QStringLiteral("/b/inner")).isEmpty());
    QVERIFY(!QFileInfo::exists(snap.versionPath + QStringLiteral("/top.txt")));
    for (const QString &entry : snap.entries) {
        QVERIFY2(!entry.contains(QStringLiteral(".ablagor-")), qPrintable("temporary file left: " + entry));
        if (const qsizetype colon = entry.indexOf(QStringLiteral(": ")); colon > 0) {
            const QString relative = entry.left(colon);
            QCOMPARE(TempTree::readAll(snap.versionPath + QLatin1Char('/') + relative),
                     TempTree::readAll(m_project + QLatin1Char('/') + relative));
        }
    }
}

// The file system fails beyond its usual failures (an exception) while the
// tree is read: no worker is left running, and the version stays marked
// with the error.
void TestStreamedRun::failureWhileReading()
{
    for (int i = 0; i < 20; ++i)
        m_tree->createFile(QStringLiteral("src/web/a/f%1.txt").arg(i), "a", kT0);
    m_tree->createFile(QStringLiteral("src/web/b/deep/g.txt"), "g", kT0);
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) -> QString {
        if (op == FsOp::List && path.endsWith(QLatin1String("/web/b/deep")))
            throw std::runtime_error("kein Speicher mehr");
        return QString();
    };
    const Snapshot snap = runOnce(fs, true);
    QCOMPARE(snap.exitCode, 1);
    QCOMPARE(snap.versionPath, m_revisions + QStringLiteral("/web/001_nobody"));
    QVERIFY2(snap.message.contains(QStringLiteral("kein Speicher mehr")), qPrintable(snap.message));
    QVERIFY2(snap.marker.contains(QStringLiteral("kein Speicher mehr")), qPrintable(snap.marker));
    for (const QString &entry : snap.entries)
        QVERIFY2(!entry.contains(QStringLiteral(".ablagor-")), qPrintable("temporary file left: " + entry));
}

void TestStreamedRun::swappedAfterTheReadIsNotCopied_data()
{
    // What happens to a file of the project after its folder was read, just
    // before the copy of it begins; both runs read the tree before they copy.
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<QString>("victim");  // relative to the project
    QTest::addColumn<QString>("swap");
    QTest::addColumn<QByteArray>("saved");  // the copy's content; empty: not saved
    for (const bool streamed : {false, true}) {
        const char *run = streamed ? "streamed" : "tree first";
        QTest::addRow("%s: file becomes a link to a secret", run) << streamed << "docs/plan.txt"
                                                                  << "link" << QByteArray();
        QTest::addRow("%s: file replaced by another file", run) << streamed << "docs/plan.txt"
                                                                << "other file" << QByteArray();
        QTest::addRow("%s: file link now leads to a secret", run) << streamed << "docs/alias.txt"
                                                                  << "link" << QByteArray();
        QTest::addRow("%s: file edited in place", run) << streamed << "docs/plan.txt"
                                                       << "edit" << QByteArray("neu");
        QTest::addRow("%s: file link's file edited in place", run) << streamed << "docs/alias.txt"
                                                                   << "edit" << QByteArray("neu");
    }
}

void TestStreamedRun::swappedAfterTheReadIsNotCopied()
{
    QFETCH(bool, streamed);
    QFETCH(QString, victim);
    QFETCH(QString, swap);
    QFETCH(QByteArray, saved);
    const QString secret = m_tree->createFile(QStringLiteral("root-only/shadow"), "geheim", kT0);
    m_tree->createFile(QStringLiteral("src/web/docs/plan.txt"), "plan", kT0);
    m_tree->createFile(QStringLiteral("src/web/docs/real.txt"), "real", kT0);
    m_tree->createFile(QStringLiteral("src/web/docs/other.txt"), "other", kT0);
    QCOMPARE(::symlink("real.txt", qPrintable(m_project + QStringLiteral("/docs/alias.txt"))), 0);
    const QString victimPath = m_project + QLatin1Char('/') + victim;
    // The file a link leads to is the one that changes in place.
    const QString edited =
        victim.endsWith(QLatin1String("alias.txt")) ? m_project + QStringLiteral("/docs/real.txt") : victimPath;
    std::atomic<bool> swapped{false};
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op != FsOp::Copy || !path.endsWith(QLatin1Char('/') + victim) || swapped.exchange(true))
            return QString();
        const QByteArray native = QFile::encodeName(victimPath);
        if (swap == QLatin1String("link")) {
            ::unlink(native.constData());
            ::symlink(QFile::encodeName(secret).constData(), native.constData());
        } else if (swap == QLatin1String("other file")) {
            ::rename(QFile::encodeName(m_project + QStringLiteral("/docs/other.txt")).constData(), native.constData());
        } else {
            QFile file(edited);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write("neu");
        }
        return QString();
    };
    const Snapshot snap = runOnce(fs, streamed);
    QVERIFY(swapped);
    for (const QString &entry : snap.entries)
        QVERIFY2(!entry.contains(QStringLiteral("geheim")), qPrintable("copied through the link: " + entry));
    const QString copy = snap.versionPath + QLatin1Char('/') + victim;
    if (!saved.isEmpty()) {
        QCOMPARE(snap.exitCode, 0);
        QCOMPARE(TempTree::readAll(copy), saved);
        return;
    }
    QCOMPARE(snap.exitCode, 1);
    QVERIFY(!QFileInfo(copy).exists() && !QFileInfo(copy).isSymLink());
    QVERIFY2(snap.message.contains(victim + QStringLiteral(": wurde während des Kopierens geändert")),
             qPrintable(snap.message));
    QVERIFY2(
        snap.marker.contains(QLatin1Char('\n') + victim + QStringLiteral(" — wurde während des Kopierens geändert")),
        qPrintable(snap.marker));
    // The rest of the folder is saved.
    QCOMPARE(TempTree::readAll(snap.versionPath + QStringLiteral("/docs/real.txt")), QByteArray("real"));
}

void TestStreamedRun::linkToNothingIsSavedAsTheLink_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("keepsLinks");  // the target can store links
    for (const bool streamed : {false, true}) {
        const char *run = streamed ? "streamed" : "tree first";
        QTest::addRow("%s", run) << streamed << true;
        QTest::addRow("%s, target without links", run) << streamed << false;
    }
}

// A link that leads nowhere is saved as the link it is, with a hint: the
// version is whole (else no version of the project would ever be). Where
// the target keeps no links it is not saved, with that reason.
void TestStreamedRun::linkToNothingIsSavedAsTheLink()
{
    QFETCH(bool, streamed);
    QFETCH(bool, keepsLinks);
    m_tree->createFile(QStringLiteral("src/web/docs/plan.txt"), "plan", kT0);
    QCOMPARE(::symlink("../entwurf.txt", qPrintable(m_project + QStringLiteral("/docs/entwurf"))), 0);
    CallFaults faults;
    if (!keepsLinks)
        faults.makeLinkErrno = EPERM;
    InjectingCalls calls(faults);
    InjectingFs fs(calls);
    const Snapshot snap = runOnce(fs, streamed);
    const QString copy = snap.versionPath + QStringLiteral("/docs/entwurf");
    if (!keepsLinks) {
        QCOMPARE(snap.exitCode, 1);
        QVERIFY2(snap.message.contains(QStringLiteral("docs/entwurf: Das Ziel kann keine Verknüpfungen speichern")),
                 qPrintable(snap.message));
        QVERIFY(!QFileInfo(copy).isSymLink());
        return;
    }
    QCOMPARE(snap.exitCode, 0);
    QCOMPARE(snap.marker, QString());
    QCOMPARE(snap.message,
             QStringLiteral("Hinweise:\n  docs/entwurf: Die Verknüpfung zeigt ins Leere: ../entwurf.txt"));
    QVERIFY(QFileInfo(copy).isSymLink());
    QCOMPARE(QFile::symLinkTarget(copy), snap.versionPath + QStringLiteral("/entwurf.txt"));
}

void TestStreamedRun::repositoryListedOnlyWhereFreshnessMatters_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("copied while read") << true;
    QTest::newRow("tree read first") << false;
}

// One version list serves the number, the reference versions and the
// versions to clone from. Listed fresh besides: by the reservation before
// its claim and after its mkdir, and for the pending marks once the
// version's marker is in.
void TestStreamedRun::repositoryListedOnlyWhereFreshnessMatters()
{
    QFETCH(bool, streamed);
    m_tree->createFile(QStringLiteral("src/web/a.txt"), "a", kT0);
    CloningTargetFs fs;
    QCOMPARE(runOnce(fs, streamed, nullptr, true).exitCode, int(ExitComplete));
    const QString repository = m_revisions + QStringLiteral("/web");
    std::atomic<int> listings{0};
    std::atomic<int> nameListings{0};
    fs.fault = [&](FsOp op, const QString &path) {
        if (path == repository && op == FsOp::List)
            ++listings;
        if (path == repository && op == FsOp::ListNames)
            ++nameListings;
        return QString();
    };
    const Snapshot second = runOnce(fs, streamed, nullptr, true);
    QCOMPARE(second.exitCode, int(ExitComplete));
    QVERIFY(second.versionPath.startsWith(repository + QStringLiteral("/002_")));
    QCOMPARE(listings.load(), 3);
    QCOMPARE(nameListings.load(), 1);
}

QTEST_GUILESS_MAIN(TestStreamedRun)
#include "test_streamed_run.moc"
