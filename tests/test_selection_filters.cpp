// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting by size and by part of a name: which nodes are ticked or
// unticked, which folders follow, and what input is refused.
#include "foundation/FileTree.h"
#include "testsupport/treeSupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"
#include "tree/SelectionFilters.h"

#include <QHash>
#include <QtTest>

namespace {

// Negative, because 0 is a real size here: "leer" is a file of 0 bytes and must not be taken for a
// folder.
constexpr qint64 kFolder = -1;

// One row of the table that sample() turns into a node. The size also tells the kind of node, so a
// row needs no separate flag.
struct Entry {
    const char *path;
    qint64 size;  // kFolder for a folder node
};

//   Docs/ small(100)  Docs/Notizen/ a.txt(2048) big.bin(3 MiB)
//   Bilder/ foto.jpg(1024)   meine_NOTIZ.md(1048577)   leer(0)
FileTree sample(bool ticked)
{
    // A folder must stand above what lies in it, since the loop looks the parent up among the rows
    // already added. A parent not yet there would give 0 from QHash::value, not an error, and the
    // child would hang below whatever node has that id. The order here is also the order of kAll
    // and of the expected lists.
    static const Entry entries[] = {
        {"Docs", kFolder},   {"Docs/Notizen", kFolder}, {"Docs/Notizen/a.txt", 2048}, {"Docs/Notizen/big.bin", 3 << 20},
        {"Docs/small", 100}, {"Bilder", kFolder},       {"Bilder/foto.jpg", 1024},    {"meine_NOTIZ.md", (1 << 20) + 1},
        {"leer", 0}};
    FileTree tree;
    QHash<QString, int> ids;
    for (const Entry &e : entries) {
        const QString path = QString::fromUtf8(e.path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // For "Docs/Notizen/a.txt" the last slash is at 12: the parent is "Docs/Notizen", the name
        // "a.txt". For "leer" it is -1, so the node gets the parent -1 and mid(0) keeps the whole
        // name.
        const int id = tree.addNode(slash < 0 ? -1 : ids.value(path.left(slash)), path.mid(slash + 1));
        tree.setChecked(id, ticked, false);
        if (e.size == kFolder)
            tree.setFolderTag(id);
        else
            tree.setSizeTag(id, e.size);
        ids.insert(path, id);
    }
    return tree;
}

// In the same order as the table in sample(). QStringList compares element by element, so an
// expected list with the right paths in another order fails.
const QStringList kAll = {QStringLiteral("Docs"),
                          QStringLiteral("Docs/Notizen"),
                          QStringLiteral("Docs/Notizen/a.txt"),
                          QStringLiteral("Docs/Notizen/big.bin"),
                          QStringLiteral("Docs/small"),
                          QStringLiteral("Bilder"),
                          QStringLiteral("Bilder/foto.jpg"),
                          QStringLiteral("meine_NOTIZ.md"),
                          QStringLiteral("leer")};

// The expectation for a deselecting row: all paths but the given ones, order kept. A path that is
// misspelt removes nothing, and the row then expects it to stay ticked.
QStringList without(const QStringList &removed)
{
    QStringList rest = kAll;
    for (const QString &r : removed)
        rest.removeAll(r);
    return rest;
}

}  // namespace

// QtTest runs each private slot as a test of its own. A slot ending in _data is not a test: it
// fills the table for the slot of the same name, which then runs once per row.
class TestSelectionFilters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bySize_data();
    void bySize();
    void badSizeInput_data();
    void badSizeInput();
    void byName_data();
    void byName();
    void emptyNameIsRefused();
    void selectReachesIntoUntickedFolders();
};

void TestSelectionFilters::bySize_data()
{
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("select");
    // Counts the files whose size fits, not the folders ticked along with them: the first row has
    // 4 matches but 7 ticked paths.
    QTest::addColumn<int>("matched");
    QTest::addColumn<QStringList>("checked");

    // Selecting starts from nothing ticked, deselecting from everything ticked.
    QTest::newRow("über 100 Byte, select")
        << "über"
        << "100"
        << "Byte" << true << 4 << QStringList{"Docs",   "Docs/Notizen",    "Docs/Notizen/a.txt", "Docs/Notizen/big.bin",
                                              "Bilder", "Bilder/foto.jpg", "meine_NOTIZ.md"};
    // The limit is 1 * 1024 bytes and the comparison is strict. foto.jpg has exactly 1024 and
    // stays out, and so its folder Bilder stays unticked too.
    QTest::newRow("über 1 Kilobyte: 1024 is not above")
        << "über"
        << "1"
        << "Kilobyte" << true << 3
        << QStringList{"Docs", "Docs/Notizen", "Docs/Notizen/a.txt", "Docs/Notizen/big.bin", "meine_NOTIZ.md"};
    // 100 and 0 bytes fit, 1024 does not. Docs is ticked for the sake of small; leer lies at the
    // top and needs no folder.
    QTest::newRow("unter 1 Kilobyte, select") << "unter"
                                              << "1"
                                              << "Kilobyte" << true << 2 << QStringList{"Docs", "Docs/small", "leer"};
    // The limit is 1048576. meine_NOTIZ.md has 1048577 bytes, the smallest size that still counts
    // as above.
    QTest::newRow("über 1 Megabyte: one byte above counts")
        << "über"
        << "1"
        << "Megabyte" << true << 2 << QStringList{"Docs", "Docs/Notizen", "Docs/Notizen/big.bin", "meine_NOTIZ.md"};
    // 1.5 * 1024 is 1536, which lies between foto.jpg (1024, out) and a.txt (2048, in).
    QTest::newRow("über 1,5 Kilobyte (decimal comma)")
        << "über"
        << "1,5"
        << "Kilobyte" << true << 3
        << QStringList{"Docs", "Docs/Notizen", "Docs/Notizen/a.txt", "Docs/Notizen/big.bin", "meine_NOTIZ.md"};
    QTest::newRow("unter 1 Byte: only the empty file") << "unter"
                                                       << "1"
                                                       << "Byte" << true << 1 << QStringList{"leer"};
    // Only big.bin with 3145728 bytes is above 2097152. Docs and Docs/Notizen keep their ticks:
    // deselecting by size takes files away, not the folders above them.
    QTest::newRow("über 2 Megabyte, deselect leaves folders")
        << "über"
        << "2"
        << "Megabyte" << false << 1 << without({"Docs/Notizen/big.bin"});
    // The limit 2048 is strict downwards as well, so a.txt with exactly 2048 bytes stays ticked.
    // Bilder stays ticked although its only file is gone.
    QTest::newRow("unter 2 Kilobyte, deselect")
        << "unter"
        << "2"
        << "Kilobyte" << false << 3 << without({"Docs/small", "Bilder/foto.jpg", "leer"});
    // No match is a result of 0, not an error. bySize() still expects the one notice to the
    // listener for this row.
    QTest::newRow("über 1000 Megabyte matches nothing") << "über"
                                                        << "1000"
                                                        << "Megabyte" << false << 0 << kAll;
}

void TestSelectionFilters::bySize()
{
    QFETCH(QString, comparison);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    QFETCH(bool, select);
    QFETCH(int, matched);
    QFETCH(QStringList, checked);

    // Starting from the opposite state makes each match visible as a change; from the same state a
    // filter that does nothing could pass.
    FileTree tree = sample(!select);
    CountingListener listener;
    // Attached only after sample() has set its ticks, so that the counters see the filter's
    // notices alone.
    tree.setListener(&listener);
    const Result<SizeFilter> filter = parseSizeFilter(comparison, number, unit);
    QVERIFY_RESULT(filter);
    QCOMPARE(checkBySize(tree, *filter, select), matched);
    QCOMPARE(checkedPaths(tree), checked);
    QCOMPARE(listener.all, 1);  // one repaint for the whole change
    // A notice for each node would show up here, for instance 7 for the first row.
    QCOMPARE(listener.single, 0);
}

void TestSelectionFilters::badSizeInput_data()
{
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");
    // Only a part of the message that must occur, so the wording around it may change without
    // touching these rows.
    QTest::addColumn<QString>("message");

    QTest::newRow("not a number") << "über"
                                  << "zehn"
                                  << "Byte"
                                  << "„zehn“ ist keine gültige Größe";
    // The word stands twice in the message, first as the quoted input and then as the noun of the
    // sentence.
    QTest::newRow("the placeholder text") << "über"
                                          << "Größe"
                                          << "Byte"
                                          << "„Größe“ ist keine gültige Größe";
    QTest::newRow("negative") << "unter"
                              << "-5"
                              << "Byte"
                              << "„-5“ ist keine gültige Größe";
    QTest::newRow("empty") << "unter"
                           << ""
                           << "Byte"
                           << "„“ ist keine gültige Größe";
    // The number and the comparison are valid here, so the complaint can only come from the unit.
    // The message must name a unit that would be accepted.
    QTest::newRow("unit not in the list") << "über"
                                          << "1"
                                          << "Gigabyte"
                                          << "als Einheit „Byte“";
    QTest::newRow("unit left as drawn") << "über"
                                        << "1"
                                        << "Einheit"
                                        << "als Einheit „Byte“";
    QTest::newRow("comparison left as drawn") << "Vergleich"
                                              << "1"
                                              << "Byte"
                                              << "als Vergleich „über“";
}

void TestSelectionFilters::badSizeInput()
{
    QFETCH(QString, comparison);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    QFETCH(QString, message);

    const Result<SizeFilter> filter = parseSizeFilter(comparison, number, unit);
    QVERIFY(!filter.ok());
    // On failure the second argument prints the message that really came, which a bare QVERIFY
    // would not show.
    QVERIFY2(filter.error().contains(message), qPrintable(filter.error()));
}

void TestSelectionFilters::byName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("select");
    QTest::addColumn<int>("matched");
    QTest::addColumn<QStringList>("checked");
    // The ticks alone do not decide what is taken: a ticked file below an unticked folder is left
    // out. "checked" holds the ticks, "included" what remains when the folders above are counted
    // in.
    QTest::addColumn<QStringList>("included");

    // "notiz" in any case: the folder Notizen and the file meine_NOTIZ.md.
    QTest::newRow("notiz, select") << "notiz" << true << 2 << QStringList{"Docs", "Docs/Notizen", "meine_NOTIZ.md"}
                                   << QStringList{"Docs", "Docs/Notizen", "meine_NOTIZ.md"};
    // a.txt and big.bin do not match and keep their own ticks, so they stand in the first list.
    // Their folder lost its tick, so they are missing from the second.
    QTest::newRow("notiz, deselect: the folder's files fall out with it")
        << "notiz" << false << 2 << without({"Docs/Notizen", "meine_NOTIZ.md"})
        << without({"Docs/Notizen", "Docs/Notizen/a.txt", "Docs/Notizen/big.bin", "meine_NOTIZ.md"});
    // Only a.txt counts as a match. Docs and Docs/Notizen are ticked because the file would be
    // left out without them.
    QTest::newRow("TXT, select a file deep down")
        << "TXT" << true << 1 << QStringList{"Docs", "Docs/Notizen", "Docs/Notizen/a.txt"}
        << QStringList{"Docs", "Docs/Notizen", "Docs/Notizen/a.txt"};
    QTest::newRow("no match") << "xyz" << false << 0 << kAll << kAll;
}

void TestSelectionFilters::byName()
{
    QFETCH(QString, text);
    QFETCH(bool, select);
    QFETCH(int, matched);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, included);

    FileTree tree = sample(!select);
    const Result<int> result = checkByName(tree, text, select);
    QVERIFY_RESULT(result);
    QCOMPARE(*result, matched);
    QCOMPARE(checkedPaths(tree), checked);
    QStringList inc;
    const std::vector<char> flags = includedFlags(tree);
    // The flags are indexed by node id, and ids run from 0 in the order of adding, so the paths
    // come out in the order of kAll.
    for (int i = 0; i < tree.count(); ++i)
        if (flags[size_t(i)])
            inc << tree.fullPath(i);
    QCOMPARE(inc, included);
}

// Every name contains the empty text. Taken as a filter it would match the whole tree, and this
// call would untick everything; the last check proves that the refusal came before any change.
void TestSelectionFilters::emptyNameIsRefused()
{
    FileTree tree = sample(true);
    const Result<int> result = checkByName(tree, QString(), false);
    QVERIFY(!result.ok());
    QVERIFY(!result.error().isEmpty());
    QCOMPARE(checkedPaths(tree), kAll);
}

// A folder the user unticked above a ticked one: selecting a file below must
// tick the whole chain, or the file would stay left out.
void TestSelectionFilters::selectReachesIntoUntickedFolders()
{
    FileTree tree = sample(false);
    tree.setChecked(nodeByPath(tree, QStringLiteral("Docs/Notizen")), true);
    const Result<SizeFilter> filter =
        parseSizeFilter(QStringLiteral("über"), QStringLiteral("2"), QStringLiteral("Megabyte"));
    // QVERIFY leaves the function on failure, so *filter below is read only when there is a value.
    QVERIFY(filter.ok());
    QCOMPARE(checkBySize(tree, *filter, true), 1);
    // Asks for inclusion, not for the tick of the file: only this fails when a folder higher up,
    // here Docs, was left unticked.
    QVERIFY(isNodeIncluded(tree, nodeByPath(tree, QStringLiteral("Docs/Notizen/big.bin"))));
}

QTEST_GUILESS_MAIN(TestSelectionFilters)
#include "test_selection_filters.moc"
