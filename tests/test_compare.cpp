// SPDX-License-Identifier: GPL-3.0-or-later
// Byte comparison of a project file with its copy in the reference version,
// and the German sentences describing the difference.
#include "foundation/PosixFileSystem.h"
#include "repository/FileComparison.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <memory>

namespace {

// Runs the comparison functions on pairs of real files in a temporary tree and checks both the
// result code and the exact German text. The functions get their file system as an argument, so
// the tests pass either the plain one or a subclass that counts opens, breaks reads or removes a
// file in mid-call. Errors arrive through a callback, which the tests collect in a list. Where a
// leak is possible, the process's open descriptors are counted before and after. File times are
// set from this constant, so the sentences about age come out the same on every run.
const qint64 kT0 = 1700000000;  // a fixed modification time
// The tables place sizes and changed bytes around multiples of this length. As a qint64 it also
// keeps products such as 3 * kBlock in 64 bits.
const qint64 kBlock = 256 * 1024;

const QString kNotInRepository = QStringLiteral(
    "Diese Datei existiert noch nicht im Repository. Die Datei im Projekt-Ordner wurde also vermutlich neu angelegt, "
    "oder von einem anderen Platz hierhin verschoben.");
// The trailing space belongs to the text: the sentences about size and date are appended directly
// behind it.
const QString kEqual = QStringLiteral("Die beiden Dateien sind gleich. ");
const QString kDiffer = QStringLiteral("Die beiden Dateien unterscheiden sich im Inhalt und sind nicht gleich. ");

// Counts the entries of /proc/self/fd, so it works on Linux only. The descriptor used for the
// listing itself can be part of the count, so only the difference between two calls means
// anything.
int openFileDescriptors()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links, and those to pipes or sockets have no target in the file system;
    // without QDir::System they would be left out of the list.
    return int(fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Gives the same bytes on every run, and a shorter pattern is the beginning of a longer one. The
// unsigned product wraps at 32 bits by definition. The top byte is taken because the low bits of
// such a generator repeat after a few steps, which could make separate blocks look alike.
QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

// The argument is a copy, so the caller's data stays as it was. XOR with a value other than zero
// changes the byte whatever it held, so the result differs at exactly this offset, which must lie
// within the data.
QByteArray withByteChanged(QByteArray data, qint64 offset)
{
    data[offset] = char(data[offset] ^ 0x5a);
    return data;
}

// Reader that hands out its file's bytes and then fails.
class FailingReader : public FileReader {
public:
    FailingReader(std::unique_ptr<FileReader> inner, qint64 failAfter) : m_inner(std::move(inner)), m_left(failAfter) {}
    // Passes reads on until the allowance is used up, then fails on each further call. With an
    // allowance of 0 the first read already fails.
    Result<qint64> read(char *buffer, qint64 maxSize) override
    {
        if (m_left <= 0)
            return failure(QStringLiteral("Ein-/Ausgabefehler"));
        // Capping the request keeps the failure at the exact byte: with 1000 left, a request for
        // 4096 bytes gets at most 1000, and the next call fails.
        Result<qint64> n = m_inner->read(buffer, qMin(maxSize, m_left));
        // Only bytes really delivered use up the allowance; an error or the end of the file is
        // passed on as it came.
        if (n && *n > 0)
            m_left -= *n;
        return n;
    }

private:
    std::unique_ptr<FileReader> m_inner;
    qint64 m_left;
};

// Counts the files opened, and fails to open or to read chosen paths.
class InjectingFileSystem : public InjectingFs {
public:
    // Paths whose opening is refused. This is checked before failReadPath, so a path in both never
    // gets as far as a read.
    QSet<QString> failOpen;
    QString failReadPath;
    qint64 failReadAfter = 0;
    // Counts successful opens only; a refused one returns before the counter.
    int opened = 0;

    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override
    {
        if (failOpen.contains(path))
            return failure(QStringLiteral("Zugriff verweigert"));
        Result<std::unique_ptr<FileReader>> reader = InjectingFs::openForReading(path);
        if (reader)
            ++opened;
        // The wrapper takes over the real reader and closes it when it is destroyed itself. Each
        // open gets a wrapper with the full allowance, so repeated comparisons fail at the same
        // place.
        if (reader && path == failReadPath)
            return std::unique_ptr<FileReader>(std::make_unique<FailingReader>(std::move(*reader), failReadAfter));
        return reader;
    }
};

// Removes a file the first time its size is asked for: it vanishes between
// the existence test and the size query.
class VanishingFileSystem : public InjectingFs {
public:
    // The path to remove; it is cleared once that has happened, so the test has to set it again
    // for a second removal.
    QString vanishing;
    VanishingFileSystem()
    {
        // The fault hook serves only as a signal that an operation is about to run: it returns the
        // same empty string whether or not it removed the file. It captures this, so a copy of the
        // object would still act on the original's path.
        fault = [this](FsOp op, const QString &path) {
            if (op == FsOp::Size && path == vanishing && QFile::exists(path)) {
                QFile::remove(path);
                vanishing.clear();
            }
            return QString();
        };
    }
};

}  // namespace

// Lets CompareResult be stored in a table column and read back with QFETCH.
Q_DECLARE_METATYPE(CompareResult)

namespace QTest {
// QCOMPARE prints these names when two results differ; without them the message would not show the
// values. The specialization must stand before the first QCOMPARE on this type. The caller frees
// the text with delete[], hence qstrdup.
template <> char *toString(const CompareResult &result)
{
    switch (result) {
    case CompareResult::Equal: return qstrdup("Equal");
    case CompareResult::Different: return qstrdup("Different");
    case CompareResult::Error: return qstrdup("Error");
    }
    return qstrdup("?");
}
}  // namespace QTest

class TestCompare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void describeDifference_data();
    void describeDifference();
    void compareFiles_data();
    void compareFiles();
    void differentLengthsOpenNothing();
    void readFailure_data();
    void readFailure();
    void vanishingFile();
    void sizeOrDateUnavailable();
    void repeatedComparisonsLeaveNoFileOpen();
    void sizesAbove2GiB_data();
    void sizesAbove2GiB();

private:
    // Puts one side in place: "file" with content and mtime, "folder", or "missing".
    QString makeSide(const QString &name, const QString &kind, const QByteArray &content, qint64 mtime);

    std::unique_ptr<TempTree> m_tree;
};

void TestCompare::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
}

void TestCompare::cleanup()
{
    // QtTest calls this after each row, even a failed one, so no row sees files of the one before.
    m_tree.reset();
}

// Returns the path in every case, so the caller need not know whether something exists there.
// Content and time count for "file" only, and a kind other than "file" or "folder" creates
// nothing.
QString TestCompare::makeSide(const QString &name, const QString &kind, const QByteArray &content, qint64 mtime)
{
    if (kind == QLatin1String("file"))
        return m_tree->createFile(name, content, mtime);
    if (kind == QLatin1String("folder"))
        return m_tree->createDir(name);
    return m_tree->path(name);
}

void TestCompare::describeDifference_data()
{
    QTest::addColumn<QString>("repoKind");
    QTest::addColumn<QByteArray>("repoContent");
    QTest::addColumn<qint64>("repoMtime");
    QTest::addColumn<QString>("projKind");
    QTest::addColumn<QByteArray>("projContent");
    QTest::addColumn<qint64>("projMtime");
    QTest::addColumn<QString>("expected");

    const QString file = QStringLiteral("file");
    const QByteArray ten = "0123456789";
    const QString tenBytes =
        QStringLiteral("Die Datei im Projekt-Ordner und im Repository haben beide eine Größe von 10 Bytes. ");
    const QByteArray otherTen = "abcdefghij";

    // With equal bytes the times play no part: newer or older, the text is the same one sentence.
    QTest::newRow("equal bytes, project newer") << file << ten << kT0 << file << ten << kT0 + 5000 << kEqual;
    QTest::newRow("equal bytes, project older") << file << ten << kT0 << file << ten << kT0 - 5000 << kEqual;
    QTest::newRow("two empty files") << file << QByteArray() << kT0 << file << QByteArray() << kT0 + 90 << kEqual;
    // 90 seconds are 1.5 minutes and are told as 2, while the 30 seconds of a later row stay
    // seconds.
    QTest::newRow("same length, project 90 s newer")
        << file << ten << kT0 << file << otherTen << kT0 + 90
        << kDiffer + tenBytes
               + QStringLiteral("Die Datei im Projekt-Ordner ist um 2 Minuten aktueller als die im Repository. ");
    QTest::newRow("different content, equal times")
        << file << ten << kT0 << file << otherTen << kT0 << kDiffer + tenBytes;
    // 86400 seconds are one full day. The unit keeps its plural form even for one, here and with
    // the one second below.
    QTest::newRow("project smaller and a day older")
        << file << QByteArray(2000, 'r') << kT0 << file << QByteArray(1000, 'p') << kT0 - 86400
        << kDiffer
               + QStringLiteral("Die Datei im Projekt-Ordner ist mit 1000 Bytes um 1000 Bytes kleiner als die Datei im "
                                "Repository. ")
               + QStringLiteral("Die Datei im Projekt-Ordner ist um 1 Tage älter als die im Repository. ");
    QTest::newRow("project larger, 30 s newer")
        << file << QByteArray(100, 'r') << kT0 << file << QByteArray(150, 'r') << kT0 + 30
        << kDiffer
               + QStringLiteral("Die Datei im Projekt-Ordner ist mit 150 Bytes um 50 Bytes größer als die Datei im "
                                "Repository. ")
               + QStringLiteral("Die Datei im Projekt-Ordner ist um 30 Sekunden aktueller als die im Repository. ");
    // The difference is 4096 - 1536 = 2560 bytes, or 2.5 KB, and is told as 3 KB. The 1000 and
    // 2000 bytes above stay in bytes.
    QTest::newRow("sizes in KB, one second older")
        << file << QByteArray(1536, 'r') << kT0 << file << QByteArray(4096, 'p') << kT0 - 1
        << kDiffer
               + QStringLiteral("Die Datei im Projekt-Ordner ist mit 4 KB um 3 KB größer als die Datei im Repository. ")
               + QStringLiteral("Die Datei im Projekt-Ordner ist um 1 Sekunden älter als die im Repository. ");
    QTest::newRow("no copy in the reference")
        << QStringLiteral("missing") << QByteArray() << kT0 << file << ten << kT0 << kNotInRepository;
    // The missing copy decides first: the text is the same whether or not the project file exists.
    QTest::newRow("no copy, project gone too") << QStringLiteral("missing") << QByteArray() << kT0
                                               << QStringLiteral("missing") << QByteArray() << kT0 << kNotInRepository;
    // With a copy but no project file there is nothing to describe, and the answer is an empty
    // text rather than an error.
    QTest::newRow("project deleted, copy exists")
        << file << ten << kT0 << QStringLiteral("missing") << QByteArray() << kT0 << QString();
    // Only a file counts as a copy; a folder of that name is treated as if nothing were there.
    QTest::newRow("copy is a folder") << QStringLiteral("folder") << QByteArray() << kT0 << file << ten << kT0
                                      << kNotInRepository;
    QTest::newRow("project is a folder, copy exists")
        << file << ten << kT0 << QStringLiteral("folder") << QByteArray() << kT0 << QString();
}

void TestCompare::describeDifference()
{
    QFETCH(QString, repoKind);
    QFETCH(QByteArray, repoContent);
    QFETCH(qint64, repoMtime);
    QFETCH(QString, projKind);
    QFETCH(QByteArray, projContent);
    QFETCH(qint64, projMtime);
    QFETCH(QString, expected);

    const QString repo = makeSide(QStringLiteral("repo/001_anna/sub/f.txt"), repoKind, repoContent, repoMtime);
    const QString proj = makeSide(QStringLiteral("proj/sub/f.txt"), projKind, projContent, projMtime);

    PosixFileSystem fs;
    QStringList errors;
    // The :: is needed because the test method of the same name hides the free function.
    const QString text = ::describeDifference(fs, repo, proj, [&](const QString &e) { errors << e; });
    QCOMPARE(text, expected);
    // Missing files and folders are ordinary answers too, so no row may report an error.
    QVERIFY(errors.isEmpty());
}

void TestCompare::compareFiles_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<CompareResult>("expected");

    // 3 * 262144 + 100 = 786532 bytes: three full blocks and a short rest.
    const QByteArray multi = pattern(3 * kBlock + 100);
    QTest::newRow("two empty files") << QByteArray() << QByteArray() << CompareResult::Equal;
    QTest::newRow("equal multi-block") << multi << multi << CompareResult::Equal;
    // Here the data ends exactly with the block, with no rest behind it.
    QTest::newRow("equal, exactly one block") << multi.left(kBlock) << multi.left(kBlock) << CompareResult::Equal;
    // Offset 786531 lies in the short rest, so a comparison that stopped after the full blocks
    // would miss it.
    QTest::newRow("last byte differs") << multi << withByteChanged(multi, multi.size() - 1) << CompareResult::Different;
    QTest::newRow("first byte differs") << multi << withByteChanged(multi, 0) << CompareResult::Different;
    // This row and the next change offsets 262144 and 262143, the two sides of the first block
    // boundary.
    QTest::newRow("first byte of second block differs")
        << multi << withByteChanged(multi, kBlock) << CompareResult::Different;
    QTest::newRow("last byte of first block differs")
        << multi << withByteChanged(multi, kBlock - 1) << CompareResult::Different;
    QTest::newRow("one byte longer") << multi << multi + "x" << CompareResult::Different;
    QTest::newRow("empty and one byte") << QByteArray() << QByteArray("x") << CompareResult::Different;
}

void TestCompare::compareFiles()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(CompareResult, expected);

    const QString a = m_tree->createFile(QStringLiteral("a.bin"), first, kT0);
    // The times differ by ten seconds in every row, also in those expected to be equal: only the
    // content may count.
    const QString b = m_tree->createFile(QStringLiteral("b.bin"), second, kT0 + 10);
    PosixFileSystem fs;
    QCOMPARE(::compareFiles(fs, a, b), expected);
    // The result must not depend on which file is named first; this also tries the longer file on
    // either side.
    QCOMPARE(::compareFiles(fs, b, a), expected);
}

void TestCompare::differentLengthsOpenNothing()
{
    // The first 5000 bytes of both files are the same, so only the length tells them apart. With
    // no file opened, the answer must come from the sizes.
    const QString a = m_tree->createFile(QStringLiteral("a"), pattern(5000));
    const QString b = m_tree->createFile(QStringLiteral("b"), pattern(5001));
    InjectingFileSystem fs;
    QCOMPARE(::compareFiles(fs, a, b), CompareResult::Different);
    QCOMPARE(fs.opened, 0);
}

void TestCompare::readFailure_data()
{
    QTest::addColumn<QString>("failing");  // "repo" or "proj"
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sizeText");

    QTest::newRow("copy cannot be opened")
        << QStringLiteral("repo") << true << qint64(10) << QStringLiteral("10 Bytes");
    QTest::newRow("project cannot be opened")
        << QStringLiteral("proj") << true << qint64(10) << QStringLiteral("10 Bytes");
    // 2 * 262144 + 7 = 524295 bytes, a little over 512 KB and told as 512 KB.
    QTest::newRow("copy read fails after a block")
        << QStringLiteral("repo") << false << 2 * kBlock + 7 << QStringLiteral("512 KB");
    QTest::newRow("project read fails at once")
        << QStringLiteral("proj") << false << qint64(10) << QStringLiteral("10 Bytes");
}

void TestCompare::readFailure()
{
    QFETCH(QString, failing);
    QFETCH(bool, atOpen);
    QFETCH(qint64, size);
    QFETCH(QString, sizeText);

    // Both sides get the same bytes, so a failure that was overlooked would show up as Equal.
    const QByteArray data = pattern(size);
    const QString repo = m_tree->createFile(QStringLiteral("repo/001_anna/f.dat"), data, kT0);
    const QString proj = m_tree->createFile(QStringLiteral("proj/f.dat"), data, kT0);
    const QString bad = failing == QLatin1String("repo") ? repo : proj;

    InjectingFileSystem fs;
    if (atOpen) {
        fs.failOpen.insert(bad);
    } else {
        fs.failReadPath = bad;
        // The larger size delivers one full block before failing, the small one fails on its first
        // read.
        fs.failReadAfter = size > kBlock ? kBlock : 0;
    }

    const int fdsBefore = openFileDescriptors();
    QCOMPARE(::compareFiles(fs, repo, proj), CompareResult::Error);
    // Leaving early on an error must close whatever was already open, also when only one of the
    // two files could be opened.
    QCOMPARE(openFileDescriptors(), fdsBefore);

    QStringList errors;
    const QString text = ::describeDifference(fs, repo, proj, [&](const QString &e) { errors << e; });
    // Exactly one message is expected, naming the copy first and the project file second.
    QCOMPARE(errors, QStringList{QStringLiteral("Fehler beim Dateivergleich von ") + repo + QStringLiteral(" und ")
                                 + proj + QStringLiteral(".")});
    // The files then count as different; equal times leave out the date sentence.
    QCOMPARE(text, kDiffer + QStringLiteral("Die Datei im Projekt-Ordner und im Repository haben beide eine Größe von ")
                       + sizeText + QStringLiteral(". "));
    QCOMPARE(openFileDescriptors(), fdsBefore);
}

void TestCompare::vanishingFile()
{
    // The project file goes between the existence test and the size query:
    // answered as a missing project file, without an error box.
    const QString repo = m_tree->createFile(QStringLiteral("repo/f.txt"), "same", kT0);
    const QString proj = m_tree->createFile(QStringLiteral("proj/f.txt"), "same", kT0);
    VanishingFileSystem fs;
    fs.vanishing = proj;
    QStringList errors;
    QCOMPARE(::describeDifference(fs, repo, proj, [&](const QString &e) { errors << e; }), QString());
    QVERIFY(errors.isEmpty());

    // The copy goes: answered as a file not yet in the repository.
    m_tree->createFile(QStringLiteral("proj/f.txt"), "same", kT0);
    // The first part cleared this path and removed the project file, which is why that file is
    // created again above. Now only the copy disappears.
    fs.vanishing = repo;
    QCOMPARE(::describeDifference(fs, repo, proj, [&](const QString &e) { errors << e; }), kNotInRepository);
    QVERIFY(errors.isEmpty());
}

void TestCompare::sizeOrDateUnavailable()
{
    const QString present = m_tree->createFile(QStringLiteral("present"), "x", kT0);
    const QString gone = m_tree->path(QStringLiteral("gone"));
    PosixFileSystem fs;
    // One missing side is enough for the sentence. The copy is missing here and the project file
    // in the date query below.
    QCOMPARE(describeSizeDifference(fs, gone, present),
             QStringLiteral("Die Größe der beiden Dateien konnte nicht ermittelt werden. "));
    QCOMPARE(describeDateDifference(fs, present, gone),
             QStringLiteral("Das Änderungsdatum der beiden Dateien konnte nicht ermittelt werden. "));
}

void TestCompare::repeatedComparisonsLeaveNoFileOpen()
{
    const QByteArray data = pattern(kBlock + 33);
    const QString repoSame = m_tree->createFile(QStringLiteral("repo/same"), data, kT0);
    const QString projSame = m_tree->createFile(QStringLiteral("proj/same"), data, kT0 + 1000);
    const QString repoDiff = m_tree->createFile(QStringLiteral("repo/diff"), data, kT0);
    // Offset kBlock + 20 lies in the 33 bytes behind the first block, so both files are read past
    // that block before the difference shows.
    const QString projDiff = m_tree->createFile(QStringLiteral("proj/diff"), withByteChanged(data, kBlock + 20), kT0);
    const QString repoLen = m_tree->createFile(QStringLiteral("repo/len"), data, kT0);
    const QString projLen = m_tree->createFile(QStringLiteral("proj/len"), data.left(100), kT0);
    const QString projNew = m_tree->createFile(QStringLiteral("proj/new"), data, kT0);
    const QString repoBad = m_tree->createFile(QStringLiteral("repo/bad"), data, kT0);
    const QString projBad = m_tree->createFile(QStringLiteral("proj/bad"), data, kT0);

    InjectingFileSystem fs;
    // The failure is tied to the path, so this pair fails in every round and not just once.
    fs.failReadPath = projBad;
    fs.failReadAfter = 1000;

    struct Case {
        QString repo, proj;
        CompareResult result;
    };
    const Case cases[] = {{repoSame, projSame, CompareResult::Equal},
                          {repoDiff, projDiff, CompareResult::Different},
                          {repoLen, projLen, CompareResult::Different},
                          {repoBad, projBad, CompareResult::Error}};

    // Texts from a first pass, against which all later rounds are compared.
    QStringList firstTexts;
    for (const Case &c : cases)
        firstTexts << ::describeDifference(fs, c.repo, c.proj, [](const QString &) {});
    const QString firstMissing = ::describeDifference(fs, m_tree->path(QStringLiteral("repo/new")), projNew, {});
    QCOMPARE(firstMissing, kNotInRepository);

    // Counted after the first pass, so that anything opened once and kept for good is not taken
    // for a leak.
    const int fdsBefore = openFileDescriptors();
    for (int round = 0; round < 20; ++round) {
        // Every order: forwards on even rounds, backwards on odd ones.
        for (int i = 0; i < 4; ++i) {
            // Round 0 takes the pairs as 0, 1, 2, 3 and round 1 as 3, 2, 1, 0. So each pair also
            // follows a different neighbour, and something left over from a failed or unequal
            // comparison would change a later result.
            const int k = round % 2 ? 3 - i : i;
            QCOMPARE(::compareFiles(fs, cases[k].repo, cases[k].proj), cases[k].result);
            QCOMPARE(::describeDifference(fs, cases[k].repo, cases[k].proj, [](const QString &) {}), firstTexts[k]);
        }
        QCOMPARE(::describeDifference(fs, m_tree->path(QStringLiteral("repo/new")), projNew, {}), firstMissing);
    }
    QCOMPARE(openFileDescriptors(), fdsBefore);
    // The rounds only prove that the texts stay the same; this ties one of them to the expected
    // sentence, although that project file is 1000 seconds newer.
    QCOMPARE(firstTexts[0], kEqual);
}

void TestCompare::sizesAbove2GiB_data()
{
    QTest::addColumn<qint64>("repoSize");
    QTest::addColumn<qint64>("projSize");
    QTest::addColumn<QString>("sizeSentence");

    // A 64-bit value from the start, since 3 * gib no longer fits into a 32-bit int.
    const qint64 gib = qint64(1) << 30;
    // The project file has 3145728 + 1.5 KB, told as 3145730, and the difference of 1.5 KB is told
    // as 2.
    QTest::newRow("3 GiB, project 1.5 KB larger")
        << 3 * gib << 3 * gib + 1536
        << QStringLiteral("Die Datei im Projekt-Ordner ist mit 3145730 KB um 2 KB größer als die Datei im "
                          "Repository. ");
    // Cut to 32 bits, 4 GiB + 100 would be 100, the size of the copy, and the two files would seem
    // equally long.
    QTest::newRow("project past 4 GiB, copy tiny")
        << qint64(100) << 4 * gib + 100
        << QStringLiteral("Die Datei im Projekt-Ordner ist mit 4194304 KB um 4194304 KB größer als die Datei im "
                          "Repository. ");
    // The difference of 2 GiB is one more than a signed 32-bit number can hold.
    QTest::newRow("project 2 GiB smaller")
        << 5 * gib << 3 * gib
        << QStringLiteral("Die Datei im Projekt-Ordner ist mit 3145728 KB um 2097152 KB kleiner als die Datei im "
                          "Repository. ");
    QTest::newRow("both exactly 2 GiB")
        << 2 * gib << 2 * gib
        << QStringLiteral("Die Datei im Projekt-Ordner und im Repository haben beide eine Größe von 2097152 KB. ");
}

void TestCompare::sizesAbove2GiB()
{
    QFETCH(qint64, repoSize);
    QFETCH(qint64, projSize);
    QFETCH(QString, sizeSentence);

    // Sparse files: the sizes are real, the disk stays empty.
    const QString repo = m_tree->createFile(QStringLiteral("repo/big"), QByteArray(), kT0);
    const QString proj = m_tree->createFile(QStringLiteral("proj/big"), QByteArray(), kT0);
    QVERIFY(QFile::resize(repo, repoSize));
    QVERIFY(QFile::resize(proj, projSize));
    // Resizing sets a new modification time, so the times are set afterwards. With both equal, the
    // full text below has no sentence about the date.
    QVERIFY(TempTree::setMtime(repo, kT0));
    QVERIFY(TempTree::setMtime(proj, kT0));

    PosixFileSystem fs;
    QCOMPARE(describeSizeDifference(fs, repo, proj), sizeSentence);
    // The row with equal sizes is left out, because comparing it would mean reading 2 GiB from
    // each file.
    if (repoSize != projSize) {
        // Different lengths are told without reading the bytes.
        QCOMPARE(::compareFiles(fs, repo, proj), CompareResult::Different);
        QCOMPARE(::describeDifference(fs, repo, proj, {}), kDiffer + sizeSentence);
    }
}

QTEST_GUILESS_MAIN(TestCompare)
#include "test_compare.moc"
