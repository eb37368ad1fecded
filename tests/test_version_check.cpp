// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a version against its inventory on a sealed version in a
// temporary folder: what it finds after each kind of change (a byte with
// size and time put back, a removed, an added, a retyped item, a mode, a
// write bit back, a link's text, a time), what it does not take for a
// change (the program's own names, a folder's setgid bit, modes on a target
// that keeps none), the inventory's own damage, many files in flight, a
// stop, a file it cannot read, and the record of the last check.
#include "foundation/Checksum.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionCheck.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kTime = 1'650'000'000;
const char kVersionName[] = "003_anna";

// The version's items, as the run saved them.
struct Item {
    const char *path;
    const char *content;  // nullptr: a folder
    unsigned mode;
};
const Item kItems[] = {
    {"bin", nullptr, 0755},      {"bin/run.sh", "#!/bin/sh\necho los\n", 0755},
    {"docs", nullptr, 0755},     {"docs/plan.txt", "Plan, Fassung 3", 0644},
    {"docs/sub", nullptr, 0750}, {"docs/sub/tief.txt", "tief", 0640},
    {"leer", nullptr, 0755},     {"readme.txt", "Lies mich", 0644},
};

bool setTimes(const QString &path, const struct timespec &mtime)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    return ::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void changeOneByte(const QString &path)
{
    QVERIFY(inventorySupport::changeFirstByte(path));
}

using inventorySupport::changeSealed;

using Change = std::function<void(const QString &version)>;

QStringList linesOf(const VersionCheck &check)
{
    QStringList lines;
    for (const CheckFinding &f : check.findings)
        lines << checkFindingLine(f);
    return lines;
}

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(CheckState)

class TestVersionCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void findsEveryKindOfChange_data();
    void findsEveryKindOfChange();
    void inventoryThatCannotBeTheReference_data();
    void inventoryThatCannotBeTheReference();
    void inventoryOfAnotherUserDoesNotCount();
    void manyFilesInFlight();
    void stopEndsTheCheckWithoutARecord();
    void unreadableFileLeavesTheCheckIncomplete();
    void recordOfTheLastCheck();

private:
    // The version folder as every reader takes it, looked at now.
    VersionFolder version() const;
    VersionCheck check(bool modesKept = true, FileSystem *fs = nullptr, int inFlight = 0) const;
    std::unique_ptr<TempTree> m_tree;
    std::unique_ptr<UmaskScope> m_umask;
    QString m_version;
};

void TestVersionCheck::init()
{
    m_umask = std::make_unique<UmaskScope>(022);
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    m_version = m_tree->createDir(QStringLiteral("rev/P/") + QLatin1String(kVersionName));
    for (const Item &item : kItems) {
        const QString path = m_version + QLatin1Char('/') + QString::fromUtf8(item.path);
        if (item.content)
            m_tree->createFile(QStringLiteral("rev/P/%1/%2").arg(QLatin1String(kVersionName), QLatin1String(item.path)),
                               item.content, kTime);
        else
            QVERIFY(QDir().mkpath(path));
        QVERIFY(::chmod(toNativePath(path).constData(), item.mode) == 0);
    }
    QVERIFY(QFile::link(QStringLiteral("docs/plan.txt"), m_version + QStringLiteral("/aktuell")));
    PosixFileSystem fs;
    QVERIFY_RESULT(inventorySupport::writeInventoryOf(fs, m_version,
                                                      inventorySupport::headerOf(QStringLiteral("anna"), {}, false)));
    QVERIFY(inventorySupport::sealVersion(m_version));
}

VersionFolder TestVersionCheck::version() const
{
    PosixFileSystem fs;
    return readVersionFolder(fs, m_version);
}

VersionCheck TestVersionCheck::check(bool modesKept, FileSystem *fs, int inFlight) const
{
    PosixFileSystem own;
    CheckOptions options;
    options.modes = modesKept ? CheckModes::Sealed : CheckModes::NotCompared;
    options.inFlight = inFlight;
    return checkVersion(fs ? *fs : own, version(), options);
}

void TestVersionCheck::findsEveryKindOfChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("modesKept");  // false: a target without permission bits
    QTest::addColumn<QStringList>("found");

    const Change none = [](const QString &) {};
    QTest::newRow("untouched") << none << true << QStringList{};
    QTest::newRow("one byte, size and time put back")
        << Change([](const QString &v) { changeOneByte(v + QStringLiteral("/docs/plan.txt")); }) << true
        << QStringList{"Inhalt geändert: docs/plan.txt (Größe und Datum wie gesichert)"};
    QTest::newRow("another size") << Change([](const QString &v) {
        const QString path = v + QStringLiteral("/readme.txt");
        changeSealed(path, [&] {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("!!");
        });
    }) << true << QStringList{"Inhalt geändert: readme.txt (11 statt 9 Bytes)"};
    QTest::newRow("a removed and an added file, an added folder")
        << Change([](const QString &v) {
               changeSealed(v + QStringLiteral("/readme.txt"), [&] {
                   QVERIFY(QFile::remove(v + QStringLiteral("/readme.txt")));
                   QVERIFY(QDir().mkpath(v + QStringLiteral("/extra")));
                   QFile f(v + QStringLiteral("/extra/neu.txt"));
                   QVERIFY(f.open(QIODevice::WriteOnly));
               });
               changeSealed(v + QStringLiteral("/docs/neu.txt"), [&] {
                   QFile f(v + QStringLiteral("/docs/neu.txt"));
                   QVERIFY(f.open(QIODevice::WriteOnly));
               });
           })
        << true
        << QStringList{"Hinzugefügt: docs/neu.txt", "Hinzugefügt: extra", "Hinzugefügt: extra/neu.txt",
                       "Fehlt: readme.txt"};
    QTest::newRow("a removed folder: it and what it held") << Change([](const QString &v) {
        changeSealed(v + QStringLiteral("/docs/sub"), [&] {
            ::chmod(toNativePath(v + QStringLiteral("/docs/sub")).constData(), 0755);
            QVERIFY(QDir(v + QStringLiteral("/docs/sub")).removeRecursively());
        });
    }) << true << QStringList{"Fehlt: docs/sub", "Fehlt: docs/sub/tief.txt"};
    QTest::newRow("the program's own names are not added") << Change([](const QString &v) {
        changeSealed(v + QStringLiteral("/.ablagor-vervollstaendigt"), [&] {
            QFile note(v + QStringLiteral("/.ablagor-vervollstaendigt"));
            QVERIFY(note.open(QIODevice::WriteOnly));
        });
        changeSealed(v + QStringLiteral("/docs/.plan.txt.ablagor-tmp-Ab12cd"), [&] {
            QFile temporary(v + QStringLiteral("/docs/.plan.txt.ablagor-tmp-Ab12cd"));
            QVERIFY(temporary.open(QIODevice::WriteOnly));
        });
    }) << true << QStringList{};
    QTest::newRow("a changed mode") << Change([](const QString &v) {
        QVERIFY(::chmod(toNativePath(v + QStringLiteral("/readme.txt")).constData(), 0400) == 0);
    }) << true << QStringList{"Rechte geändert: readme.txt (0400 statt 0444)"};
    QTest::newRow("a write bit back on one file") << Change([](const QString &v) {
        QVERIFY(::chmod(toNativePath(v + QStringLiteral("/bin/run.sh")).constData(), 0755) == 0);
    }) << true << QStringList{"Schreibschutz aufgehoben: bin/run.sh (0755 statt 0555)"};
    const Change unseal = [](const QString &v) { QVERIFY(inventorySupport::unsealVersion(v)); };
    QTest::newRow("a whole version unsealed")
        << unseal << true
        << QStringList{"Schreibschutz aufgehoben: (der Versions-Ordner selbst) (0755 statt 0555)",
                       "Schreibschutz aufgehoben: bin (0755 statt 0555)",
                       "Schreibschutz aufgehoben: bin/run.sh (0755 statt 0555)",
                       "Schreibschutz aufgehoben: docs (0755 statt 0555)",
                       "Schreibschutz aufgehoben: docs/plan.txt (0644 statt 0444)",
                       "Schreibschutz aufgehoben: docs/sub (0750 statt 0550)",
                       "Schreibschutz aufgehoben: docs/sub/tief.txt (0640 statt 0440)",
                       "Schreibschutz aufgehoben: leer (0755 statt 0555)",
                       "Schreibschutz aufgehoben: readme.txt (0644 statt 0444)"};
    QTest::newRow("modes where the target keeps none") << Change([](const QString &v) {
        QVERIFY(inventorySupport::unsealVersion(v));
        QVERIFY(::chmod(toNativePath(v + QStringLiteral("/readme.txt")).constData(), 0600) == 0);
    }) << false << QStringList{};
    QTest::newRow("a shared repository's setgid bit on a folder") << Change([](const QString &v) {
        QVERIFY(::chmod(toNativePath(v + QStringLiteral("/docs")).constData(), 02555) == 0);
    }) << true << QStringList{};
    QTest::newRow("a link's text") << Change([](const QString &v) {
        const QString link = v + QStringLiteral("/aktuell");
        changeSealed(link, [&] {
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(QStringLiteral("readme.txt"), link));
        });
    }) << true << QStringList{"Verknüpfung geändert: aktuell (zeigt jetzt auf „readme.txt“)"};
    QTest::newRow("a folder where a file was") << Change([](const QString &v) {
        const QString path = v + QStringLiteral("/readme.txt");
        changeSealed(path, [&] {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
            ::chmod(toNativePath(path).constData(), 0555);
        });
    }) << true << QStringList{"Art geändert: readme.txt (gesichert als Datei, jetzt ein Ordner)"};
    // A FIFO is looked at, never opened for reading: the check does not wait for a writer.
    QTest::newRow("a FIFO where a file was")
        << Change([](const QString &v) {
               const QString path = v + QStringLiteral("/docs/plan.txt");
               changeSealed(path, [&] {
                   QVERIFY(QFile::remove(path));
                   QVERIFY(::mkfifo(toNativePath(path).constData(), 0444) == 0);
               });
           })
        << true
        << QStringList{
               "Art geändert: docs/plan.txt (gesichert als Datei, jetzt eine Gerätedatei, Pipe oder ein Socket)"};
    QTest::newRow("a file where a folder was") << Change([](const QString &v) {
        const QString path = v + QStringLiteral("/leer");
        changeSealed(path, [&] {
            ::chmod(toNativePath(path).constData(), 0755);
            QVERIFY(QDir().rmdir(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        });
    }) << true << QStringList{"Art geändert: leer (gesichert als Ordner, jetzt eine Datei)"};
    QTest::newRow("the same bytes at another time")
        << Change([](const QString &v) {
               QVERIFY(setTimes(v + QStringLiteral("/readme.txt"), {time_t(kTime + 3600), 0}));
           })
        << true
        << QStringList{"Datum geändert: readme.txt (" + formatDateTime(kTime + 3600) + " statt " + formatDateTime(kTime)
                       + ")"};
    // Within the same second the nanoseconds tell the two apart.
    QTest::newRow("the same bytes, the same second, other nanoseconds")
        << Change([](const QString &v) {
               QVERIFY(setTimes(v + QStringLiteral("/readme.txt"), {time_t(kTime), 250'000'000}));
           })
        << true
        << QStringList{"Datum geändert: readme.txt (" + formatDateTime(kTime) + ",250000000 statt "
                       + formatDateTime(kTime) + ",000000000)"};
}

// Every change of a sealed version is found and named, and nothing else.
void TestVersionCheck::findsEveryKindOfChange()
{
    QFETCH(Change, change);
    QFETCH(bool, modesKept);
    QFETCH(QStringList, found);
    change(m_version);
    const VersionCheck result = check(modesKept);
    QCOMPARE(linesOf(result), found);
    QCOMPARE(result.state, found.isEmpty() ? CheckState::Sound : CheckState::Deviations);
    QCOMPARE(result.deviations(), int(found.size()));
    QCOMPARE(result.itemsTotal, qint64(std::size(kItems) + 1));
    QCOMPARE(result.itemsChecked, result.itemsTotal);
    QVERIFY(result.reason.isEmpty());
}

void TestVersionCheck::inventoryThatCannotBeTheReference_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<CheckState>("state");
    QTest::addColumn<QString>("reason");  // a part of it

    const auto inventory = [](const QString &v) { return v + QStringLiteral("/.ablagor-inhalt"); };
    QTest::newRow("none: made before there were inventories")
        << Change([=](const QString &v) { changeSealed(inventory(v), [&] { QFile::remove(inventory(v)); }); })
        << CheckState::NotPossible
        << "Version 003 hat noch kein Inhaltsverzeichnis (vor Ablagor mit Inhaltsverzeichnissen angelegt) und "
           "lässt sich nicht prüfen.";
    QTest::newRow("none: not whole yet") << Change([=](const QString &v) {
        changeSealed(inventory(v), [&] {
            QFile::remove(inventory(v));
            QFile marker(v + QStringLiteral("/.ablagor-unvollstaendig"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("Diese Version ist unvollständig.\nStand: beendet\n");
        });
    }) << CheckState::NotPossible
                                         << "Version 003 hat noch kein Inhaltsverzeichnis (sie ist nicht vollständig: "
                                            "unvollständig) und lässt sich nicht prüfen.";
    // The header reads well: only the whole read finds the digest wrong.
    QTest::newRow("a changed byte in an item's line") << Change([=](const QString &v) {
        const QString path = inventory(v);
        changeSealed(path, [&] {
            QByteArray text = TempTree::readAll(path);
            const qsizetype at = text.indexOf("readme.txt");
            QVERIFY(at > 0);
            text[at] = 'R';
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        });
    }) << CheckState::InventoryDamaged << "seine Prüfsumme stimmt nicht";
    QTest::newRow("cut short") << Change([=](const QString &v) {
        const QString path = inventory(v);
        changeSealed(path, [&] {
            const QByteArray text = TempTree::readAll(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.left(text.lastIndexOf("Ende\t")));
        });
    }) << CheckState::InventoryDamaged
                               << "abgeschnitten";
    QTest::newRow("a later format") << Change([=](const QString &v) {
        const QString path = inventory(v);
        changeSealed(path, [&] {
            QByteArray text = TempTree::readAll(path);
            text.replace("Ablagor-Inhaltsverzeichnis\t1\n", "Ablagor-Inhaltsverzeichnis\t2\n");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        });
    }) << CheckState::NotPossible << "das diese Ablagor-Version nicht lesen kann";
}

// What cannot be compared with is said, and nothing of the version is taken for a change.
void TestVersionCheck::inventoryThatCannotBeTheReference()
{
    QFETCH(Change, change);
    QFETCH(CheckState, state);
    QFETCH(QString, reason);
    change(m_version);
    const VersionCheck result = check();
    QCOMPARE(result.state, state);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QVERIFY(result.findings.empty());
    // A damaged inventory is a failed check, kept as one; an impossible check is no check.
    QCOMPARE(checkRecordOf(version(), result, QStringLiteral("anna"), QStringLiteral("pc"), kTime).has_value(),
             state != CheckState::NotPossible);
}

// An inventory that someone else wrote into the version is no reference.
void TestVersionCheck::inventoryOfAnotherUserDoesNotCount()
{
    if (!runningAsRoot())
        QSKIP("needs root: the inventory is given to another user");
    QVERIFY(::lchown(toNativePath(m_version + QStringLiteral("/.ablagor-inhalt")).constData(), 65534, uid_t(-1)) == 0);
    const VersionCheck result = check();
    QCOMPARE(result.state, CheckState::InventoryDamaged);
    QVERIFY2(result.reason.startsWith(QStringLiteral("Das Inhaltsverzeichnis von Version 003 stammt von ")),
             qPrintable(result.reason));
}

// Many folders and files, read six at a time: every change is found once,
// every item counted, every byte read once.
void TestVersionCheck::manyFilesInFlight()
{
    const QString v = m_tree->createDir(QStringLiteral("rev/P/004_anna"));
    qint64 bytes = 0;
    for (int f = 0; f < 20; ++f) {
        for (int i = 0; i < 30; ++i) {
            const QByteArray content = QByteArray::number(f * 1000 + i).repeated(f + 1);
            m_tree->createFile(QStringLiteral("rev/P/004_anna/d%1/f%2.txt").arg(f).arg(i), content, kTime);
            bytes += content.size();
        }
    }
    PosixFileSystem fs;
    QVERIFY_RESULT(
        inventorySupport::writeInventoryOf(fs, v, inventorySupport::headerOf(QStringLiteral("anna"), {}, false)));
    QVERIFY(inventorySupport::sealVersion(v));
    QStringList changed;
    for (const int n : {7, 101, 333, 512, 599}) {
        const QString relative = QStringLiteral("d%1/f%2.txt").arg(n / 30).arg(n % 30);
        changeOneByte(v + QLatin1Char('/') + relative);
        changed << QStringLiteral("Inhalt geändert: %1 (Größe und Datum wie gesichert)").arg(relative);
    }
    std::sort(changed.begin(), changed.end());
    CheckOptions options;
    options.inFlight = 6;
    int told = 0;
    options.progress = [&](const CheckProgress &) { ++told; };
    const VersionCheck result = checkVersion(fs, readVersionFolder(fs, v), options);
    QCOMPARE(linesOf(result), changed);
    QCOMPARE(result.itemsTotal, qint64(20 * 31));
    QCOMPARE(result.itemsChecked, result.itemsTotal);
    QCOMPARE(result.bytesRead, bytes);
    QVERIFY(told >= 1);
}

// A stop ends the check between files: not everything was compared, so
// nothing is recorded.
void TestVersionCheck::stopEndsTheCheckWithoutARecord()
{
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &) {
        if (op == FsOp::Open && ++opened == 4)
            stop = true;
        return QString();
    };
    CheckOptions options;
    options.inFlight = 1;
    options.stop = &stop;
    const VersionFolder folder = version();
    const VersionCheck result = checkVersion(fs, folder, options);
    QVERIFY(result.stopped);
    QCOMPARE(result.state, CheckState::Incomplete);
    QCOMPARE(result.reason, RepositoryTexts::checkStopped());
    QVERIFY(result.itemsChecked < result.itemsTotal);
    QVERIFY(!checkRecordOf(folder, result, QStringLiteral("anna"), QStringLiteral("pc"), kTime));
}

// A file that cannot be read is named; the check found no change, but it
// is not whole either.
void TestVersionCheck::unreadableFileLeavesTheCheckIncomplete()
{
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        return op == FsOp::Open && path.endsWith(QLatin1String("/docs/plan.txt")) ? QStringLiteral("E/A-Fehler")
                                                                                  : QString();
    };
    const VersionCheck result = check(true, &fs);
    QCOMPARE(linesOf(result), QStringList{"Nicht lesbar: docs/plan.txt (E/A-Fehler)"});
    QCOMPARE(result.state, CheckState::Incomplete);
    QCOMPARE(result.deviations(), 0);
    QCOMPARE(result.reason, QStringLiteral("1 von 9 Einträgen konnten nicht gelesen werden."));
}

// The record beside the version says when, by whom and how the version
// stood; it is the program's own name; only its writer may change it, and
// one that others may change does not count; a version made later under
// the same name does not take it over.
void TestVersionCheck::recordOfTheLastCheck()
{
    PosixFileSystem fs;
    changeOneByte(m_version + QStringLiteral("/docs/plan.txt"));
    const VersionFolder folder = version();
    const VersionCheck result = check();
    const std::optional<CheckRecord> made =
        checkRecordOf(folder, result, QStringLiteral("anna"), QStringLiteral("pc-12"), kTime);
    QVERIFY(made);
    {
        // In a repository of a group, files are made for the group to write.
        const UmaskScope groupWrites(002);
        QVERIFY_RESULT(writeCheckRecord(fs, folder, *made));
    }
    // Only its writer may change it: anyone else of the group could make it say anything.
    struct stat st;
    QVERIFY(::stat(toNativePath(checkRecordPath(folder, QStringLiteral("anna"))).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
    const QString recordName = QString::fromUtf16(kCheckRecordPrefix) + pendingMarkKey(folder.name) + QLatin1Char('-')
                               + pendingMarkKey(QStringLiteral("anna"));
    QCOMPARE(checkRecordPath(folder, QStringLiteral("anna")), m_tree->path(QStringLiteral("rev/P/")) + recordName);
    QVERIFY(isBookkeepingName(recordName, true));

    const std::optional<CheckRecord> read = readCheckRecord(fs, folder);
    QVERIFY(read);
    QVERIFY(read->failed());
    QCOMPARE(read->count(CheckFindingKind::ContentChanged), 1);
    QCOMPARE(read->items, result.itemsChecked);
    QCOMPARE(read->bytes, result.bytesRead);
    QCOMPARE(read->owner, uint(::getuid()));
    QCOMPARE(
        lastCheckText(*read),
        QStringLiteral("zuletzt geprüft am %1 von %2: 1 Abweichung").arg(formatDateTime(kTime), ownerName(::getuid())));

    QVERIFY(::chmod(toNativePath(checkRecordPath(folder, QStringLiteral("anna"))).constData(), 0664) == 0);
    QVERIFY(!readCheckRecord(fs, folder));
    QVERIFY(::chmod(toNativePath(checkRecordPath(folder, QStringLiteral("anna"))).constData(), 0644) == 0);
    QCOMPARE(readCheckRecords(fs, {version(), folder}).at(1)->state, CheckState::Deviations);
    // The same name, another run: the record is not this version's.
    VersionFolder namesake = folder;
    namesake.facts.inventory->startedNs += 1;
    QVERIFY(!readCheckRecord(fs, namesake));
    // A record that is not whole is none.
    QVERIFY(!parseCheckRecord(checkRecordText(*made).chopped(1)));
    QVERIFY(!parseCheckRecord(checkRecordText(*made).replace("abweichungen", "vielleicht")));
    // Sound, found again: the record is replaced whole.
    CheckRecord sound = *made;
    sound.state = CheckState::Sound;
    sound.counts = {};
    QVERIFY_RESULT(writeCheckRecord(fs, folder, sound));
    QCOMPARE(
        lastCheckText(*readCheckRecord(fs, folder)),
        QStringLiteral("zuletzt geprüft am %1 von %2: in Ordnung").arg(formatDateTime(kTime), ownerName(::getuid())));
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("rev/P"))), (QStringList{recordName, QLatin1String(kVersionName)}));
    // Each checker keeps a record of their own: the newest is the last check, whoever made it.
    CheckRecord later = *made;
    later.login = QStringLiteral("bert");
    later.at = kTime + 60;
    QVERIFY_RESULT(writeCheckRecord(fs, folder, later));
    QVERIFY(readCheckRecord(fs, folder)->failed());
    QCOMPARE(readCheckRecords(fs, {folder}).at(0)->at, kTime + 60);
    CheckRecord earlier = sound;
    earlier.login = QStringLiteral("carla");
    earlier.at = kTime - 60;
    QVERIFY_RESULT(writeCheckRecord(fs, folder, earlier));
    QCOMPARE(readCheckRecord(fs, folder)->at, kTime + 60);
    QCOMPARE(rawNames(m_tree->path(QStringLiteral("rev/P"))).size(), 4);
}

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "test_version_check.moc"
