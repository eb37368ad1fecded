// SPDX-License-Identifier: GPL-3.0-or-later
// A version's inventory: what is written comes back byte for byte (paths
// that are not UTF-8, tabs, line breaks and backslashes in paths and in the
// comment), the file stays valid UTF-8 with one record a line, a damaged one
// is told apart by how it is damaged, the header is read without the rest,
// and the writer leaves nothing behind when it fails.
#include "foundation/Checksum.h"
#include "foundation/NativePath.h"
#include "foundation/PosixFileSystem.h"
#include "repository/Inventory.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUtf8StringView>

#include <atomic>
#include <functional>

namespace {

const QString kInventory = QString::fromUtf16(kInventoryName);

QString raw(const char *bytes)
{
    return fromNativePath(QByteArray(bytes));
}

InventoryHeader sampleHeader()
{
    InventoryHeader h;
    h.login = QStringLiteral("ab_cd");
    h.user = QStringLiteral("ab_cd");
    h.host = QStringLiteral("pc-12");
    h.comment = QStringLiteral("Plan für Müller GmbH: v2/final?\tmit Tab\nzweite Zeile \\x41 \\ Ende\r");
    h.partial = true;
    h.excludeUnderscore = true;
    h.leftOut = QStringList{QStringLiteral("alt"), raw("\xff\xfe-raus"), QStringLiteral("doku/entwurf\tneu.txt")};
    h.startedNs = 1'766'651'234'123'456'789;
    h.endedNs = 1'766'651'299'000'000'001;
    h.program = QStringLiteral("Ablagor 1.01");
    h.folderMode = 02750;
    h.sealed = true;
    h.completed =
        InventoryCompletion{1'766'700'000'000'000'000, QStringLiteral("Erika Müller"), QStringLiteral("pc\t13")};
    return h;
}

InventoryItem item(InventoryItemType type, const QString &path, qint64 size, uint mode, const QByteArray &bytes = {})
{
    InventoryItem i;
    i.type = type;
    i.path = path;
    i.size = size;
    i.mode = mode;
    i.mtimeNs = 1'700'000'000'123'456'789;
    i.copyCtimeNs = 1'700'000'100'000'000'007;
    i.projectCtimeNs = 1'699'999'999'999'999'999;
    if (type != InventoryItemType::Folder)
        i.checksum = Checksum::of(bytes);
    return i;
}

// Items whose paths hold everything that must be escaped.
std::vector<InventoryItem> sampleItems()
{
    std::vector<InventoryItem> items{
        item(InventoryItemType::File, QStringLiteral("plain.txt"), 5, 0644, "plain"),
        item(InventoryItemType::Folder, QStringLiteral("ordner"), 0, 02775),
        item(InventoryItemType::File, QStringLiteral("ordner/Müller & Söhne.pdf"), 0, 0600),
        item(InventoryItemType::File, raw("ordner/kaputt\xff\xfe\x80 name"), 3, 0755, "abc"),
        item(InventoryItemType::File, raw("ordner/halb\xc3"), 1, 07777, "x"),
        item(InventoryItemType::File, QStringLiteral("ordner/tab\there"), 1, 0444, "t"),
        item(InventoryItemType::File, QStringLiteral("ordner/zeile\nbruch\rcr"), 1, 0644, "z"),
        item(InventoryItemType::File, QStringLiteral("ordner/back\\slash\\x41\\t"), 1, 0644, "b"),
        item(InventoryItemType::File, raw("ordner/steuer\x01\x1b\x7f"), 1, 0644, "s"),
        item(InventoryItemType::File, QStringLiteral("ordner/😀 emoji"), 1, 0644, "e"),
        item(InventoryItemType::Link, QStringLiteral("ordner/verweis"), 6, 0777, "../alt"),
    };
    items.back().mtimeNs = -86'400'000'000'001;  // a link dated before 1970
    items.back().projectCtimeNs = 0;             // not known
    return items;
}

Result<void> writeInventory(FileSystem &fs, const QString &version, const InventoryHeader &header,
                            const std::vector<InventoryItem> &items)
{
    InventoryWriter writer(fs, version);
    if (Result<void> begun = writer.begin(header); !begun)
        return begun;
    for (const InventoryItem &i : items) {
        if (Result<void> added = writer.add(i); !added)
            return added;
    }
    return writer.finish();
}

QString describe(const InventoryItem &i)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(QChar::fromLatin1(char(i.type)))
        .arg(i.size)
        .arg(i.mtimeNs)
        .arg(i.mode, 0, 8)
        .arg(i.copyCtimeNs)
        .arg(i.projectCtimeNs)
        .arg(QString::fromLatin1(i.checksum), QString::fromLatin1(toNativePath(i.path).toHex()));
}

QStringList describeAll(const std::vector<InventoryItem> &items)
{
    QStringList lines;
    for (const InventoryItem &i : items)
        lines << describe(i);
    return lines;
}

// Counts the bytes the inventory's readers take from the file system.
class CountingReads : public InjectingFs {
public:
    std::atomic<qint64> bytesRead{0};
    std::atomic<int> writes{0};  // pieces written, through the held version

    CountingReads()
    {
        fault = [this](FsOp op, const QString &) {
            if (op == FsOp::Write)
                ++writes;
            return QString();
        };
    }

    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override
    {
        Result<std::unique_ptr<FileReader>> opened = ForwardingFs::openForReading(path);
        if (!opened)
            return opened;
        return std::unique_ptr<FileReader>(std::make_unique<Counted>(std::move(*opened), bytesRead));
    }

private:
    class Counted : public FileReader {
    public:
        Counted(std::unique_ptr<FileReader> inner, std::atomic<qint64> &count)
            : m_inner(std::move(inner)), m_count(count)
        {
        }
        Result<qint64> read(char *buffer, qint64 maxSize) override
        {
            Result<qint64> n = m_inner->read(buffer, maxSize);
            if (n)
                m_count += *n;
            return n;
        }

    private:
        std::unique_ptr<FileReader> m_inner;
        std::atomic<qint64> &m_count;
    };
};

// How a test changes an inventory's bytes.
using Change = std::function<QByteArray(QByteArray)>;

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestInventory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void checksumIsCanonicalXxh3();
    void roundTripKeepsEveryByte_data();
    void roundTripKeepsEveryByte();
    void damageIsToldApart_data();
    void damageIsToldApart();
    void missingFolderOrUnreadable();
    void headerAloneReadsLittle();
    void readerStopsWhenAsked();
    void writerLeavesNothingWhenItFails_data();
    void writerLeavesNothingWhenItFails();

private:
    QString inventoryPath() const { return m_version + QLatin1Char('/') + kInventory; }
    std::unique_ptr<TempTree> m_tree;
    QString m_version;
};

void TestInventory::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    m_version = m_tree->createDir(QStringLiteral("rev/P/002_ab_cd_teilbackup_nacht"));
}

void TestInventory::checksumIsCanonicalXxh3()
{
    // As "xxhsum -H2" prints them, so a file's line can be checked by that tool.
    QCOMPARE(Checksum::of("abc"), QByteArray("06b05ab6733a618578af5f94892f3950"));
    QCOMPARE(Checksum::of(""), QByteArray("99aa06d3014798d86001c324468d497f"));
    // In pieces the same as at once.
    Checksum sum;
    sum.add("a");
    sum.add("bc");
    QCOMPARE(sum.hex(), Checksum::of("abc"));
    const QString file = m_tree->createFile(QStringLiteral("f"), "abc");
    PosixFileSystem fs;
    QCOMPARE(fileChecksum(fs, file).value_or(QByteArray()), QByteArray("06b05ab6733a618578af5f94892f3950"));
}

void TestInventory::roundTripKeepsEveryByte_data()
{
    QTest::addColumn<bool>("full");  // every optional part of the header, and items
    QTest::newRow("everything, with a completion") << true;
    QTest::newRow("the header's least, no items") << false;
}

void TestInventory::roundTripKeepsEveryByte()
{
    QFETCH(bool, full);
    InventoryHeader header = sampleHeader();
    std::vector<InventoryItem> items = sampleItems();
    if (!full) {
        header.leftOut.clear();
        header.completed.reset();
        header.folderMode.reset();
        header.sealed = false;
        header.comment.clear();
        header.partial = false;
        items.clear();
    }
    PosixFileSystem fs;
    QVERIFY_RESULT(writeInventory(fs, m_version, header, items));
    QCOMPARE(rawNames(m_version), QStringList{kInventory});

    // Valid UTF-8, one record a line, every item line of eight fields.
    const QByteArray text = TempTree::readAll(inventoryPath());
    QVERIFY(QUtf8StringView(text).isValidUtf8());
    QVERIFY(text.endsWith('\n'));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    const qsizetype headerLines =
        12 + header.leftOut.size() + (header.folderMode ? 1 : 0) + (header.completed ? 1 : 0);
    QCOMPARE(lines.size(), headerLines + 1 + qsizetype(items.size()) + 1);
    QCOMPARE(lines.at(headerLines), QByteArray("Eintraege"));
    for (qsizetype i = headerLines + 1; i < lines.size() - 1; ++i)
        QCOMPARE(lines.at(i).count('\t'), 7);
    QCOMPARE(lines.first(), QByteArray("Ablagor-Inhaltsverzeichnis\t1"));
    // The last line: the count and the digest of every byte before it.
    const QList<QByteArray> end = lines.last().split('\t');
    QCOMPARE(end.size(), 3);
    QCOMPARE(end.at(0), QByteArray("Ende"));
    QCOMPARE(end.at(1).toLongLong(), qint64(items.size()));
    QCOMPARE(end.at(2), Checksum::of(QByteArrayView(text).first(text.size() - lines.last().size() - 1)));
    if (full) {
        QVERIFY(text.contains(
            "\nKommentar\tPlan für Müller GmbH: v2/final?\\tmit Tab\\nzweite Zeile \\\\x41 \\\\ Ende\\r\n"));
        QVERIFY(text.contains("\tordner/kaputt\\xFF\\xFE\\x80 name\n"));
        QVERIFY(text.contains("\nD\t0\t1700000000123456789\t2775\t"));
        QVERIFY(text.contains("\t0644\t"));
        QVERIFY(text.contains("\nOrdnermodus\t2750\nSchreibgeschuetzt\tja\nVervollstaendigt\t"));
    }

    std::vector<InventoryItem> back;
    const InventoryRead read = readInventory(fs, m_version, [&](const InventoryItem &i) {
        back.push_back(i);
        return true;
    });
    QCOMPARE(int(read.state), int(InventoryState::Whole));
    QVERIFY2(read.reason.isEmpty(), qPrintable(read.reason));
    QCOMPARE(read.items, qint64(items.size()));
    QCOMPARE(describeAll(back), describeAll(items));
    // Paths and texts by their exact bytes.
    for (size_t i = 0; i < items.size(); ++i)
        QCOMPARE(toNativePath(back[i].path), toNativePath(items[i].path));
    const InventoryHeader &h = read.header;
    QCOMPARE(h.login, header.login);
    QCOMPARE(h.user, header.user);
    QCOMPARE(h.host, header.host);
    QCOMPARE(h.comment, header.comment);
    QCOMPARE(h.partial, header.partial);
    QCOMPARE(h.excludeUnderscore, header.excludeUnderscore);
    QCOMPARE(h.leftOut.size(), header.leftOut.size());
    for (qsizetype i = 0; i < h.leftOut.size(); ++i)
        QCOMPARE(toNativePath(h.leftOut.at(i)), toNativePath(header.leftOut.at(i)));
    QCOMPARE(h.startedNs, header.startedNs);
    QCOMPARE(h.endedNs, header.endedNs);
    QCOMPARE(h.program, header.program);
    QCOMPARE(h.folderMode, header.folderMode);
    QCOMPARE(h.sealed, header.sealed);
    QCOMPARE(h.completed.has_value(), header.completed.has_value());
    if (h.completed) {
        QCOMPARE(h.completed->atNs, header.completed->atNs);
        QCOMPARE(h.completed->user, header.completed->user);
        QCOMPARE(h.completed->host, header.completed->host);
    }
    // The header alone says the same.
    const InventoryRead head = readInventoryHeader(fs, m_version);
    QCOMPARE(int(head.state), int(InventoryState::Whole));
    QCOMPARE(head.header.comment, header.comment);
    QCOMPARE(head.items, qint64(0));
}

void TestInventory::damageIsToldApart_data()
{
    // The file as written, changed; what a full read and a read of the
    // header alone then say, and a part of the full read's reason.
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("full");
    QTest::addColumn<int>("headerOnly");
    QTest::addColumn<QString>("reason");

    const int whole = int(InventoryState::Whole);
    const int damaged = int(InventoryState::Damaged);
    const int unsupported = int(InventoryState::Unsupported);
    const auto lastLineAt = [](const QByteArray &t) { return t.lastIndexOf('\n', t.size() - 2) + 1; };
    const auto replaced = [](const char *from, const char *to) {
        return Change([=](QByteArray t) { return t.replace(from, to); });
    };

    QTest::newRow("as written") << Change([](QByteArray t) { return t; }) << whole << whole << QString();
    QTest::newRow("cut inside an item") << Change([&](QByteArray t) { return t.left(lastLineAt(t) - 9); }) << damaged
                                        << whole << "abgeschnitten";
    QTest::newRow("cut before the last line")
        << Change([&](QByteArray t) { return t.left(lastLineAt(t)); }) << damaged << whole << "abgeschnitten";
    QTest::newRow("no line break at the end")
        << Change([](QByteArray t) { return t.chopped(1); }) << damaged << whole << "abgeschnitten";
    QTest::newRow("empty") << Change([](QByteArray) { return QByteArray(); }) << damaged << damaged << "abgeschnitten";
    QTest::newRow("an item line less") << Change([](QByteArray t) {
        const qsizetype at = t.indexOf("\nF\t");
        return t.remove(at + 1, t.indexOf('\n', at + 1) - at);
    }) << damaged << whole << "nennt 11 Einträge, enthält aber 10";
    QTest::newRow("a wrong count") << replaced("Ende\t11\t", "Ende\t12\t") << damaged << whole << "nennt 12 Einträge";
    QTest::newRow("a wrong digest") << Change([&](QByteArray t) {
        const qsizetype at = t.size() - 2;
        t[at] = t[at] == '0' ? '1' : '0';
        return t;
    }) << damaged << whole << "Prüfsumme";
    QTest::newRow("a changed byte in a path") << replaced("plain.txt", "plain.txx") << damaged << whole << "Prüfsumme";
    QTest::newRow("a changed size") << replaced("F\t5\t", "F\t6\t") << damaged << whole << "Prüfsumme";
    // The header alone cannot see what only the digest shows.
    QTest::newRow("a changed byte in the comment")
        << replaced("Müller GmbH", "Müller GmbX") << damaged << whole << "Prüfsumme";
    QTest::newRow("text after the last line")
        << Change([](QByteArray t) { return t + "F\t1\t0\t0644\t0\t0\t-\tmehr\n"; }) << damaged << whole
        << "nach seiner letzten Zeile";
    QTest::newRow("an unknown escape in a path")
        << replaced("ordner/tab\\there", "ordner/tab\\qhere") << damaged << whole << "ungültig";
    QTest::newRow("a raw control byte in the comment")
        << replaced("mit Tab", "mit\x01Tab") << damaged << damaged << "Zeile 5 ist ungültig";
    QTest::newRow("a byte that is not UTF-8 in the host")
        << replaced("Rechner\tpc-12", "Rechner\tpc\xff") << damaged << damaged << "Zeile 4 ist ungültig";
    QTest::newRow("a path that leads out")
        << replaced("\tplain.txt\n", "\t../plain.txt\n") << damaged << whole << "ungültig";
    QTest::newRow("an absolute path") << replaced("\tplain.txt\n", "\t/etc/passwd\n") << damaged << whole << "ungültig";
    QTest::newRow("a mode that is no mode") << replaced("\t0644\t", "\t0844\t") << damaged << whole << "ungültig";
    QTest::newRow("a file without checksum") << Change([](QByteArray t) {
        const qsizetype at = t.indexOf("\nF\t") + 1;
        const qsizetype sum = t.lastIndexOf('\t', t.indexOf('\n', at) - 1);
        return t.replace(sum - 32, 32, "-");
    }) << damaged << whole << "ungültig";
    QTest::newRow("keys out of order") << Change([](QByteArray t) {
        const qsizetype login = t.indexOf("Anmeldename\t");
        const qsizetype user = t.indexOf("Benutzer\t");
        const QByteArray loginLine = t.mid(login, user - login);
        t.remove(login, loginLine.size());
        return t.insert(t.indexOf("Rechner\t"), loginLine);
    }) << damaged << damaged << "ungültig";
    QTest::newRow("a key left out") << Change([](QByteArray t) {
        const qsizetype at = t.indexOf("Programm\t");
        return t.remove(at, t.indexOf('\n', at) - at + 1);
    }) << damaged << damaged << "ungültig";
    QTest::newRow("a later format") << replaced("Ablagor-Inhaltsverzeichnis\t1\n", "Ablagor-Inhaltsverzeichnis\t2\n")
                                    << unsupported << unsupported << "Format 2";
    QTest::newRow("another checksum") << replaced("Pruefsumme\tXXH3-128", "Pruefsumme\tSHA-256") << unsupported
                                      << unsupported << "SHA-256";
    QTest::newRow("no inventory at all") << Change([](QByteArray) { return QByteArray("Hallo\n"); }) << damaged
                                         << damaged << "erste Zeile";
}

void TestInventory::damageIsToldApart()
{
    QFETCH(Change, change);
    QFETCH(int, full);
    QFETCH(int, headerOnly);
    QFETCH(QString, reason);

    PosixFileSystem fs;
    QVERIFY_RESULT(writeInventory(fs, m_version, sampleHeader(), sampleItems()));
    const QByteArray written = TempTree::readAll(inventoryPath());
    const QByteArray changed = change(written);
    QVERIFY(changed != written || full == int(InventoryState::Whole));
    QFile file(inventoryPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(changed), changed.size());
    file.close();

    const InventoryRead read = readInventory(fs, m_version, [](const InventoryItem &) { return true; });
    QCOMPARE(int(read.state), full);
    QVERIFY2(read.reason.contains(reason), qPrintable(read.reason));
    if (full == int(InventoryState::Damaged))
        QVERIFY2(read.reason.startsWith(QStringLiteral("Das Inhaltsverzeichnis „")), qPrintable(read.reason));
    const InventoryRead head = readInventoryHeader(fs, m_version);
    QCOMPARE(int(head.state), headerOnly);
}

void TestInventory::missingFolderOrUnreadable()
{
    PosixFileSystem plain;
    QCOMPARE(int(readInventoryHeader(plain, m_version).state), int(InventoryState::Missing));
    QCOMPARE(int(readInventory(plain, m_version, {}).state), int(InventoryState::Missing));

    // A folder or a link of that name is no inventory; a link is not followed.
    m_tree->createDir(QStringLiteral("rev/P/002_ab_cd_teilbackup_nacht/") + kInventory);
    QCOMPARE(int(readInventoryHeader(plain, m_version).state), int(InventoryState::Damaged));
    QVERIFY(QDir(inventoryPath()).removeRecursively());
    const QString elsewhere = m_tree->createDir(QStringLiteral("elsewhere"));
    QVERIFY_RESULT(writeInventory(plain, elsewhere, sampleHeader(), sampleItems()));
    QVERIFY(QFile::link(elsewhere + QLatin1Char('/') + kInventory, inventoryPath()));
    QCOMPARE(int(readInventoryHeader(plain, m_version).state), int(InventoryState::Damaged));
    QVERIFY(QFile::remove(inventoryPath()));

    QVERIFY_RESULT(writeInventory(plain, m_version, sampleHeader(), sampleItems()));
    InjectingFs fs;
    fs.fault = [](FsOp op, const QString &path) {
        return op == FsOp::Open && path.endsWith(kInventory) ? QStringLiteral("Eingabe-/Ausgabefehler") : QString();
    };
    const InventoryRead read = readInventoryHeader(fs, m_version);
    QCOMPARE(int(read.state), int(InventoryState::Unreadable));
    QVERIFY2(read.reason.contains(QStringLiteral("Eingabe-/Ausgabefehler")), qPrintable(read.reason));
}

void TestInventory::headerAloneReadsLittle()
{
    // A large inventory, written in pieces: the header alone is a few
    // kilobytes of it, however large the rest.
    std::vector<InventoryItem> items;
    for (int i = 0; i < 40'000; ++i)
        items.push_back(
            item(InventoryItemType::File,
                 QStringLiteral("ordner-%1/eine recht lange Datei mit Namen Nummer %2.txt").arg(i / 500).arg(i), i,
                 0644, QByteArray::number(i)));
    CountingReads fs;
    QVERIFY_RESULT(writeInventory(fs, m_version, sampleHeader(), items));
    const qint64 size = QFileInfo(inventoryPath()).size();
    QVERIFY(size > 4'000'000);
    QVERIFY2(fs.writes >= 3, "written in pieces");
    QCOMPARE(rawNames(m_version), QStringList{kInventory});

    const InventoryRead head = readInventoryHeader(fs, m_version);
    QCOMPARE(int(head.state), int(InventoryState::Whole));
    QCOMPARE(head.header.user, QStringLiteral("ab_cd"));
    QVERIFY2(fs.bytesRead <= 16 * 1024, qPrintable(QString::number(fs.bytesRead)));

    fs.bytesRead = 0;
    qint64 seen = 0;
    const InventoryRead read = readInventory(fs, m_version, [&](const InventoryItem &i) {
        // Each item as it is read, in the order written.
        if (i.size != seen)
            return false;
        ++seen;
        return true;
    });
    QCOMPARE(int(read.state), int(InventoryState::Whole));
    QCOMPARE(seen, qint64(items.size()));
    QCOMPARE(fs.bytesRead.load(), size);
}

void TestInventory::readerStopsWhenAsked()
{
    PosixFileSystem fs;
    QVERIFY_RESULT(writeInventory(fs, m_version, sampleHeader(), sampleItems()));
    int seen = 0;
    const InventoryRead read = readInventory(fs, m_version, [&](const InventoryItem &) { return ++seen < 2; });
    QVERIFY(read.stopped);
    QCOMPARE(seen, 2);
    QCOMPARE(read.header.comment, sampleHeader().comment);
}

void TestInventory::writerLeavesNothingWhenItFails_data()
{
    QTest::addColumn<int>("op");         // the operation that fails
    QTest::addColumn<int>("okBefore");   // how many of them succeed first
    QTest::addColumn<bool>("finished");  // the writer reaches finish (else it is dropped before)
    QTest::newRow("the first piece") << int(FsOp::Write) << 0 << true;
    QTest::newRow("a later piece") << int(FsOp::Write) << 1 << true;
    QTest::newRow("the rename into place") << int(FsOp::Rename) << 0 << true;
    QTest::newRow("dropped before finish") << -1 << 0 << false;
}

void TestInventory::writerLeavesNothingWhenItFails()
{
    QFETCH(int, op);
    QFETCH(int, okBefore);
    QFETCH(bool, finished);
    InjectingFs fs;
    std::atomic<int> calls{0};
    fs.fault = [&](FsOp happening, const QString &) {
        if (int(happening) != op || calls++ < okBefore)
            return QString();
        return QStringLiteral("Kein Speicherplatz mehr verfügbar");
    };
    std::vector<InventoryItem> items;
    for (int i = 0; i < 30'000; ++i)
        items.push_back(
            item(InventoryItemType::File, QStringLiteral("eine Datei mit einem langen Namen %1").arg(i), 1, 0644, "x"));
    {
        InventoryWriter writer(fs, m_version);
        Result<void> done = writer.begin(sampleHeader());
        for (size_t i = 0; done && i < items.size(); ++i)
            done = writer.add(items[i]);
        if (finished && done)
            done = writer.finish();
        if (finished) {
            QVERIFY(!done);
            QVERIFY2(done.error().contains(QStringLiteral("Speicherplatz")), qPrintable(done.error()));
            // Every call after a failure fails as well.
            QVERIFY(!writer.add(items.front()));
            QVERIFY(!writer.finish());
        }
    }
    QCOMPARE(rawNames(m_version), QStringList());
    QCOMPARE(int(readInventoryHeader(fs, m_version).state), int(InventoryState::Missing));
}

QTEST_GUILESS_MAIN(TestInventory)
#include "test_inventory.moc"
