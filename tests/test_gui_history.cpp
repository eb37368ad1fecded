// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs over the whole repository, on five versions: "Versionen dieser
// Datei" lists and collapses, and each of its actions does what it says (the
// opened copy and the diff program's files are read-only copies, never the
// version's; the restore goes through the restore dialog); the search with a
// substring and a wildcard, its first lines before the end, its stop; the
// deleted files with their history and restore; both with inventories, read
// from them instead of listing the whole versions. Nothing is written into a version.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "dialogs/FileHistoryDialog.h"
#include "dialogs/RestoreDialog.h"
#include "dialogs/VersionFileActions.h"
#include "dialogs/VersionSearchDialog.h"
#include "foundation/PosixFileSystem.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/treeSupport.h"
#include "testsupport/versionAccess.h"
#include "testsupport/versionsFixture.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <thread>

#include <sys/stat.h>

namespace {

// Stands in for the desktop's opener for as long as it lives: local file URLs handed to
// QDesktopServices land in the opened list in click order, and no real program starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by slot name through the meta-object, so the string must match the slot
    // open below and the class needs Q_OBJECT.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration is process-wide and points at this object, so it has to go before the
    // object does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

std::vector<VersionFolder> versionsOf(const FiveVersions &five)
{
    VersionList list;
    VersionListState state;
    (void)fillVersionList(list, state, five.context, false, realFileSystem());
    return versionFoldersOf(list);
}

// Flattens a two-level list into one string per top line, from column 0: a line with children 005
// and 003 becomes "label [005,003]", one without children gets no brackets. Children count whether
// expanded or not, so the result doesn't depend on what is folded.
QStringList lineTexts(const QTreeWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QString line = item->text(0);
        for (int c = 0; c < item->childCount(); ++c)
            line += (c == 0 ? QStringLiteral(" [") : QStringLiteral(",")) + item->child(c)->text(0);
        if (item->childCount() > 0)
            line += QLatin1Char(']');
        lines << line;
    }
    return lines;
}

// Clearing first makes the given items the whole selection, which the dialogs' buttons are then
// checked against.
void selectOnly(QTreeWidget *list, const QList<QTreeWidgetItem *> &items)
{
    list->clearSelection();
    for (QTreeWidgetItem *item : items)
        item->setSelected(true);
}

// Describes a folder tree as sorted lines of path, size and modification time. Taken before and
// after the actions, two equal lists show that nothing was added, removed, resized or given a new
// time.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Hidden entries are listed too, so a dot file left behind in a version would show up in the
    // comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toSecsSinceEpoch());
    }
    // QDirIterator promises no order, so two runs are comparable only once sorted.
    entries.sort();
    return entries;
}

// Looks at the permission bits for owner, group and others instead of trying to write, since root
// could write in spite of them. A path that cannot be examined gives false as well.
bool writable(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// A "meld" first on PATH that writes down the two files it was given.
class FakeDiffProgram {
public:
    FakeDiffProgram()
    {
        // The record lies beside the script in the temporary folder, so both vanish with this
        // object.
        m_record = m_dir.path() + QStringLiteral("/args");
        const QString script = m_dir.path() + QStringLiteral("/meld");
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        // arg() puts the record's path in at every %1; printf's %s is no place marker for it and
        // stays. Writing to a .tmp name and renaming it lets files() see either no record or a
        // complete one, even when it polls while the script runs.
        f.write(
            QStringLiteral(
                "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$2\" > '%1.tmp' 2>/dev/null && mv '%1.tmp' '%1' 2>/dev/null\n")
                .arg(m_record)
                .toUtf8());
        f.close();
        // Without the execute bit the lookup on PATH would pass over the script.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_oldPath = qgetenv("PATH");
        // The old PATH stays behind the new folder, because the script itself still needs mv from
        // there.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    // Puts the environment back before the members go, so PATH no longer names the folder when
    // QTemporaryDir deletes it.
    ~FakeDiffProgram() { qputenv("PATH", m_oldPath); }
    // The two files, once the program has run.
    QStringList files() const
    {
        QFile f(m_record);
        // No record yet means the program has not finished; the empty list lets a test poll for a
        // size of 2.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The script ends each path with a newline; skipping empty parts drops the piece after the
        // last one, so two paths give two entries.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Needed ahead of another comparison whose files are checked, or polling would be satisfied at
    // once by the previous pair.
    void clear() { QFile::remove(m_record); }

private:
    QTemporaryDir m_dir;
    QString m_record;
    QByteArray m_oldPath;
};

}  // namespace

class HistoryDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void historyListsAndCollapses();
    void historyDatesFitWhileClosed();
    void openShowsAReadOnlyCopy();
    void compareWithProjectAndTwoLines();
    void restoreGoesThroughTheRestoreDialog();
    void historyOfADeletedFile();
    void historyCountsInWords_data();
    void historyCountsInWords();
    void searchBySubstringAndWildcard_data();
    void searchBySubstringAndWildcard();
    void searchShowsFirstLinesAndStops();
    void deletedFilesWithHistoryAndRestore();
    void bothFromInventories();
    void listsGrowInNameOrder_data();
    void listsGrowInNameOrder();
    void keysOpenTheDialogs();

private:
    // Held by pointer so that init() can swap in a fresh tree; the paths in m_five point into it
    // and are good until the next swap.
    std::unique_ptr<TempTree> m_tree;
    FiveVersions m_five;
    std::unique_ptr<QTemporaryDir> m_data;
    QByteArray m_oldData;
};

// Runs before each test function and again before each data row, so a restore in one test cannot
// change what the next one finds.
void HistoryDialogsTest::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY(makeFiveVersions(m_tree->path(), &m_five));
    // The restore's trash goes to a folder of the test's own.
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
}

void HistoryDialogsTest::historyListsAndCollapses()
{
    // The file is named by its path relative to the project, the same form the search results
    // show.
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("docs/plan.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    // The project heads the list; 005, 003 and 002 hold the same copy; 004's
    // copy was not saved; 001 holds the first one.
    QCOMPARE(lineTexts(list), (QStringList{"Projekt (jetzt)", "unverändert in 002–005 [005,003,002]", "001"}));
    // The project's copy is "333", hence 3 bytes; it differs from every saved copy and so stays
    // outside the collapsed run.
    QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("3 Bytes"));
    // The label names the ends of the run, 002 and 005, while its children are just the versions
    // that hold a copy, newest first: child 0 is 005, child 1 is 003, child 2 is 002.
    QTreeWidgetItem *run = list->topLevelItem(1);
    QVERIFY(!run->isExpanded());
    QCOMPARE(run->child(1)->text(1), QStringLiteral("Anna"));
    QCOMPARE(run->child(1)->text(5), formatDateTime(FiveVersions::t1 + 1));
    QCOMPARE(list->topLevelItem(2)->text(4), QStringLiteral("1 Bytes"));
    // Three copies in the run and one in 001 make the 4; 004 is the fifth version.
    QVERIFY(child<QLabel>(d, "lblStatus")->text().startsWith(QStringLiteral("4 von 5 Versionen")));
    // Unfolded so that the screenshot and the layout check cover the child rows too.
    run->setExpanded(true);
    screenshot(d, QStringLiteral("history"));
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
}

// readme.txt is the same in every version: the list shows the project's line
// and one closed line without dates, and the date columns are already wide
// enough for the dates that opening it shows.
void HistoryDialogsTest::historyDatesFitWhileClosed()
{
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("readme.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    QCOMPARE(lineTexts(list), (QStringList{"Projekt (jetzt)", "unverändert in 001–005 [005,004,003,001]"}));
    QTreeWidgetItem *run = list->topLevelItem(1);
    QVERIFY(!run->isExpanded());
    for (int column : {3, 5}) {
        const int needed = list->fontMetrics().horizontalAdvance(run->child(0)->text(column));
        QVERIFY2(list->columnWidth(column) > needed, qPrintable(QStringLiteral("column %1: %2 pixels for a date of %3")
                                                                    .arg(column)
                                                                    .arg(list->columnWidth(column))
                                                                    .arg(needed)));
    }
}

void HistoryDialogsTest::openShowsAReadOnlyCopy()
{
    // Has to exist before the first click on Open, otherwise the URL would go to the real desktop.
    UrlCatcher urls;
    MessageCatcher messages;
    const QStringList before = snapshot(m_five.revisionRoot);
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("docs/plan.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    auto *open = child<QPushButton>(d, "cmdOpen");
    selectOnly(list, {list->topLevelItem(2)});  // 001
    QVERIFY(open->isEnabled());
    open->click();
    // No polling is needed, as QDesktopServices calls the handler directly within the click.
    QCOMPARE(urls.opened.size(), 1);
    const QString opened = urls.opened.first().toLocalFile();
    const QString versionFile = m_five.version(QStringLiteral("001_anna_erste/docs/plan.txt"));
    QVERIFY2(opened != versionFile, qPrintable(opened));
    // The added slash rules out a neighbouring folder whose name merely begins the same way.
    QVERIFY2(opened.startsWith(viewingFolder() + QLatin1Char('/')), qPrintable(opened));
    QVERIFY(opened.endsWith(QStringLiteral("/plan.txt")));  // its name, for the right program
    QCOMPARE(TempTree::readAll(opened), QByteArray("1"));
    QVERIFY(!writable(opened));
    // The collapsed line opens its newest copy, 005's.
    selectOnly(list, {list->topLevelItem(1)});
    open->click();
    QCOMPARE(urls.opened.size(), 2);
    QCOMPARE(TempTree::readAll(urls.opened.last().toLocalFile()), QByteArray("22"));
    // 005, 003 and 002 hold the same bytes, so the content can't tell which one was opened; the
    // version's folder in the path can.
    QVERIFY(urls.opened.last().toLocalFile().contains(QStringLiteral("/005/")));
    // The project's own line opens the project's file.
    selectOnly(list, {list->topLevelItem(0)});
    open->click();
    QCOMPARE(urls.opened.last().toLocalFile(), m_five.project + QStringLiteral("/docs/plan.txt"));
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(snapshot(m_five.revisionRoot), before);
}

void HistoryDialogsTest::compareWithProjectAndTwoLines()
{
    // Must be on PATH before a compare button is clicked; the dialog then starts this script in
    // place of an installed meld.
    FakeDiffProgram diff;
    MessageCatcher messages;
    const QStringList before = snapshot(m_five.revisionRoot);
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("docs/plan.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    auto *info = child<QLabel>(d, "lblCompareInfo");
    auto *withProject = child<QPushButton>(d, "cmdCompareProject");
    auto *two = child<QPushButton>(d, "cmdCompareTwo");

    selectOnly(list, {list->topLevelItem(2)});  // 001
    QVERIFY(withProject->isEnabled());
    // One selected line fits the comparison with the project, two lines fit the other button;
    // further down the two states are reversed.
    QVERIFY(!two->isEnabled());
    withProject->click();
    QVERIFY2(info->text().startsWith(QStringLiteral("Die beiden Dateien unterscheiden sich im Inhalt")),
             qPrintable(info->text()));
    // The project's "333" against 001's "1" is 3 - 1 = 2 bytes.
    QVERIFY(info->text().contains(QStringLiteral("um 2 Bytes größer als die Datei im Repository")));
    // The diff program is a process of its own, so its record turns up some time after the click.
    QTRY_COMPARE(diff.files().size(), 2);
    QVERIFY(diff.files()[0].startsWith(viewingFolder()));
    QVERIFY(!writable(diff.files()[0]));
    // On this side the project's own file is passed, not a copy from the viewing folder.
    QCOMPARE(diff.files()[1], m_five.project + QStringLiteral("/docs/plan.txt"));

    // Two lines: the older copy on the left, both copies of their own.
    diff.clear();
    list->topLevelItem(1)->setExpanded(true);
    selectOnly(list, {list->topLevelItem(2), list->topLevelItem(1)->child(1)});  // 001 and 003
    QVERIFY(two->isEnabled());
    QVERIFY(!withProject->isEnabled());
    two->click();
    // "22" against "1" gives 2 bytes and a difference of 1; the age is the distance between the
    // two file times, t1 + 1 and t0.
    QCOMPARE(info->text(), QStringLiteral("Die Fassungen der Versionen 001 und 003 unterscheiden sich im Inhalt. Die "
                                          "Fassung von 003 ist mit 2 Bytes um 1 Bytes größer als die von 001. Sie ist "
                                          "um %1 aktueller als die von 001. ")
                               .arg(formatDuration(FiveVersions::t1 + 1 - FiveVersions::t0)));
    QTRY_COMPARE(diff.files().size(), 2);
    QCOMPARE(TempTree::readAll(diff.files()[0]), QByteArray("1"));
    QCOMPARE(TempTree::readAll(diff.files()[1]), QByteArray("22"));
    for (const QString &file : diff.files()) {
        QVERIFY(file.startsWith(viewingFolder()));
        QVERIFY(!writable(file));
    }
    // 005 is selected first, yet the text below names 002 first: the order follows the versions,
    // not the selection.
    selectOnly(list, {list->topLevelItem(1)->child(0), list->topLevelItem(1)->child(2)});  // 005 and 002
    two->click();
    QCOMPARE(info->text(), QStringLiteral("Die Fassungen der Versionen 002 und 005 sind gleich. "));
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(snapshot(m_five.revisionRoot), before);
}

void HistoryDialogsTest::restoreGoesThroughTheRestoreDialog()
{
    MessageCatcher messages;
    const QStringList before = snapshot(m_five.revisionRoot);
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("docs/plan.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    selectOnly(list, {list->topLevelItem(2)});  // 001
    // Set at the very end of the callback. A failed QVERIFY in there leaves just the lambda, so
    // the check after the click is what shows that the dialog came up and was worked through.
    bool confirmed = false;
    // Has to be arranged before the click, because the click does not return until the modal
    // dialog has closed.
    whenModal([&](QWidget *modal) {
        auto *restore = qobject_cast<RestoreDialog *>(modal);
        QVERIFY(restore);
        // Opened on the chosen version, with its plan and its confirmation.
        QVERIFY(child<QComboBox>(*restore, "cboVersion")->currentText().startsWith(QStringLiteral("001")));
        QCOMPARE(child<QTreeWidget>(*restore, "lstPlan")->topLevelItem(0)->text(1), QStringLiteral("wird ersetzt"));
        // With Cancel as the default button, a stray Enter does not overwrite the project's file.
        QVERIFY(child<QPushButton>(*restore, "cmdCancel")->isDefault());
        child<QPushButton>(*restore, "cmdStart")->click();
        confirmed = true;
    });
    child<QPushButton>(d, "cmdRestore")->click();
    QVERIFY(confirmed);
    QCOMPARE(TempTree::readAll(m_five.project + QStringLiteral("/docs/plan.txt")), QByteArray("1"));
    // The replaced "333" has moved to the trash below XDG_DATA_HOME, which init() pointed at
    // m_data.
    QCOMPARE(TempTree::readAll(m_data->path() + QStringLiteral("/Trash/files/plan.txt")), QByteArray("333"));
    QVERIFY(messages.any(QStringLiteral("1 Datei(en) ersetzt")));
    QCOMPARE(snapshot(m_five.revisionRoot), before);
    // The project's line shows the restored file.
    QTRY_VERIFY(d.historyRead());
    // Shrunk from 3 bytes to 1, which shows the history was read anew after the restore.
    QTRY_COMPARE(list->topLevelItem(0)->text(4), QStringLiteral("1 Bytes"));
}

void HistoryDialogsTest::historyOfADeletedFile()
{
    FileHistoryDialog d(realFileSystem(), versionsOf(m_five), m_five.project, QStringLiteral("old/alt.txt"));
    d.show();
    QTRY_VERIFY(d.historyRead());
    auto *list = child<QTreeWidget>(d, "lstHistory");
    // The copies in 003 and 001 stay two lines, as they are not collapsed into an unchanged run.
    QCOMPARE(lineTexts(list), (QStringList{"Projekt (jetzt)", "003", "001"}));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("nicht mehr im Projekt"));
    // Nothing to compare with, and the project line opens nothing.
    selectOnly(list, {list->topLevelItem(1)});
    QVERIFY(!child<QPushButton>(d, "cmdCompareProject")->isEnabled());
    QVERIFY(child<QPushButton>(d, "cmdRestore")->isEnabled());
    selectOnly(list, {list->topLevelItem(0)});
    QVERIFY(!child<QPushButton>(d, "cmdOpen")->isEnabled());
    QVERIFY(!child<QPushButton>(d, "cmdRestore")->isEnabled());
}

void HistoryDialogsTest::historyCountsInWords_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("versions");  // the newest ones asked
    QTest::addColumn<QString>("status");
    QTest::newRow("one of three") << "old/alt.txt" << 3 << "1 von 3 Versionen enthält die Datei.";
    QTest::newRow("two of five") << "old/alt.txt" << 5 << "2 von 5 Versionen enthalten die Datei.";
    QTest::newRow("none") << "gibtsnicht.txt" << 5 << "0 von 5 Versionen enthalten die Datei.";
}

void HistoryDialogsTest::historyCountsInWords()
{
    QFETCH(QString, file);
    QFETCH(int, versions);
    QFETCH(QString, status);
    std::vector<VersionFolder> asked = versionsOf(m_five);
    asked.resize(size_t(versions));
    FileHistoryDialog d(realFileSystem(), asked, m_five.project, file);
    d.show();
    QTRY_VERIFY(d.historyRead());
    QCOMPARE(child<QLabel>(d, "lblStatus")->text(), status);
}

void HistoryDialogsTest::searchBySubstringAndWildcard_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("count");  // the status line's count, in words that fit the number
    // Capitals find the lower-case name, so case doesn't matter. Child rows have an empty first
    // column, so lineTexts() leaves just the commas: "[,,,]" stands for four children, "[,]" for
    // two.
    QTest::newRow("substring") << "PLAN" << QStringList{"docs/plan.txt [,,,]"} << "4 Fundstellen in 1 Datei";
    // Hits count per version and file: 4 + 2 + 4 = 10 in three files.
    QTest::newRow("wildcard") << "*.TXT" << QStringList{"docs/plan.txt [,,,]", "old/alt.txt [,]", "readme.txt [,,,]"}
                              << "10 Fundstellen in 3 Dateien";
    // The question mark takes the one letter "a"; the pattern has no folder part, yet finds a file
    // inside old.
    QTest::newRow("question mark") << "?lt.txt" << QStringList{"old/alt.txt [,]"} << "2 Fundstellen in 1 Datei";
    QTest::newRow("nothing") << "gibtsnicht" << QStringList{} << "0 Fundstellen in 0 Dateien";
}

void HistoryDialogsTest::searchBySubstringAndWildcard()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, lines);
    QFETCH(QString, count);
    VersionSearchDialog d(VersionSearchDialog::Mode::Search, realFileSystem(), versionsOf(m_five), m_five.project);
    d.show();
    child<QLineEdit>(d, "txtPattern")->setText(pattern);
    QTest::keyClick(child<QLineEdit>(d, "txtPattern"), Qt::Key_Return);  // Enter searches
    QTRY_VERIFY(!d.running());
    QVERIFY(d.answerComplete());
    auto *list = child<QTreeWidget>(d, "lstResults");
    QCOMPARE(lineTexts(list), lines);
    QCOMPARE(child<QLabel>(d, "lblStatus")->text(), QStringLiteral("5 von 5 Versionen gelesen, ") + count);
    // The columns after the path grow with their texts, the copies' lines included.
    list->expandAll();
    for (int col = 1; col < list->columnCount(); ++col) {
        const int shown = list->header()->sectionSize(col);
        const int needed = std::max(static_cast<QAbstractItemView *>(list)->sizeHintForColumn(col),
                                    list->header()->sectionSizeHint(col));
        QVERIFY2(shown >= needed, qPrintable(QStringLiteral("column %1: %2 < %3").arg(col).arg(shown).arg(needed)));
    }
    list->collapseAll();
    if (pattern == QLatin1String("PLAN")) {
        QTreeWidgetItem *plan = list->topLevelItem(0);
        QCOMPARE(plan->text(1), QStringLiteral("005 (4 Versionen)"));
        QStringList versions;
        for (int c = 0; c < plan->childCount(); ++c)
            versions << plan->child(c)->text(1);
        QCOMPARE(versions, (QStringList{"005", "003", "002", "001"}));
        QCOMPARE(plan->child(3)->text(4), QStringLiteral("1 Bytes"));
        plan->setExpanded(true);
        screenshot(d, QStringLiteral("search"));
        QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
    }
}

void HistoryDialogsTest::searchShowsFirstLinesAndStops()
{
    // The oldest version answers only when the test lets it.
    std::atomic<bool> release{false};
    // Declared ahead of the dialog, like the flag, so that both outlive it: the search thread uses
    // them until the dialog has joined it.
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        // Holds up the listing of 001 in whichever thread asks for it. The flag is set further
        // down by the test's own thread, so a search on that thread would hang here.
        if (op == FsOp::List && path.contains(QStringLiteral("/001_anna_erste"))) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return QString();
    };
    VersionSearchDialog d(VersionSearchDialog::Mode::Search, fs, versionsOf(m_five), m_five.project);
    // Before the dialog's end joins the search, whichever way the test ends.
    const auto letGo = qScopeGuard([&] { release = true; });
    d.show();
    child<QLineEdit>(d, "txtPattern")->setText(QStringLiteral("plan"));
    child<QPushButton>(d, "cmdSearch")->click();
    auto *list = child<QTreeWidget>(d, "lstResults");
    // The newer versions' lines are there while the search still runs.
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    // 005, 003 and 002 have delivered; the fourth child would be 001's, which is still held back.
    QTRY_COMPARE(list->topLevelItem(0)->childCount(), 3);
    QVERIFY(d.running());
    // 004 counts as read although it adds no line, so four versions are done with three hits.
    QTRY_VERIFY(child<QLabel>(d, "lblStatus")->text().startsWith(QStringLiteral("4 von 5 Versionen gelesen")));
    // The dialog stays usable: a line can be chosen while it runs.
    list->topLevelItem(0)->setSelected(true);
    QVERIFY(child<QPushButton>(d, "cmdOpen")->isEnabled());
    auto *stop = child<QPushButton>(d, "cmdStop");
    QVERIFY(stop->isEnabled());
    release = true;  // the stop joins the search, which must be able to end
    stop->click();
    QVERIFY(!d.running());
    QVERIFY(!stop->isEnabled());
    // Once released, the search may get through 001 before the stop reaches it, so a complete
    // answer is as valid an ending as a stopped one.
    QVERIFY2(child<QLabel>(d, "lblStatus")->text().endsWith(QStringLiteral("angehalten")) || d.answerComplete(),
             qPrintable(child<QLabel>(d, "lblStatus")->text()));
}

void HistoryDialogsTest::deletedFilesWithHistoryAndRestore()
{
    MessageCatcher messages;
    const QStringList before = snapshot(m_five.revisionRoot);
    VersionSearchDialog d(VersionSearchDialog::Mode::Deleted, realFileSystem(), versionsOf(m_five), m_five.project);
    d.show();
    // This mode starts reading without a pattern or a click, so showing the dialog is enough.
    QTRY_VERIFY(!d.running() && d.answerComplete());
    auto *list = child<QTreeWidget>(d, "lstDeleted");
    QCOMPARE(lineTexts(list), (QStringList{"old/alt.txt"}));
    QTreeWidgetItem *line = list->topLevelItem(0);
    QCOMPARE(line->text(1), QStringLiteral("003"));  // the newest version that has it
    QCOMPARE(line->text(2), QStringLiteral("Anna"));
    QCOMPARE(line->text(4), QStringLiteral("4 Bytes"));
    QVERIFY(child<QLabel>(d, "lblStatus")->text().startsWith(QStringLiteral("5 von 5 Versionen gelesen, 1 gelöschte")));
    screenshot(d, QStringLiteral("deleted"));
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));

    line->setSelected(true);
    // Filled inside the modal callback and compared after the click returns, where a failure ends
    // the test itself.
    QStringList historyLines;
    whenModal([&](QWidget *modal) {
        auto *history = qobject_cast<FileHistoryDialog *>(modal);
        QVERIFY(history);
        QTRY_VERIFY(history->historyRead());
        historyLines = lineTexts(child<QTreeWidget>(*history, "lstHistory"));
        // Closing the dialog is what lets the click on the history button return.
        history->reject();
    });
    child<QPushButton>(d, "cmdHistory")->click();
    QCOMPARE(historyLines, (QStringList{"Projekt (jetzt)", "003", "001"}));

    whenModal([&](QWidget *modal) {
        auto *restore = qobject_cast<RestoreDialog *>(modal);
        QVERIFY(restore);
        QVERIFY(child<QComboBox>(*restore, "cboVersion")->currentText().startsWith(QStringLiteral("003")));
        // The project has no such file any more, so the plan adds it where the other restore test
        // replaces one.
        QCOMPARE(child<QTreeWidget>(*restore, "lstPlan")->topLevelItem(0)->text(1), QStringLiteral("wird hinzugefügt"));
        child<QPushButton>(*restore, "cmdStart")->click();
    });
    child<QPushButton>(d, "cmdRestore")->click();
    // 003's copy, the 4 bytes shown in the list.
    QCOMPARE(TempTree::readAll(m_five.project + QStringLiteral("/old/alt.txt")), QByteArray("alt2"));
    // Asked again from what the dialog has read: no file is gone any more.
    QTRY_VERIFY(!d.running() && d.answerComplete());
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(messages.any(QStringLiteral("1 Datei(en) hinzugefügt")));
    QCOMPARE(snapshot(m_five.revisionRoot), before);
}

// With inventories the dialogs answer as without, but list only the version
// that has none (004, not whole), and a second search lists nothing again.
void HistoryDialogsTest::bothFromInventories()
{
    QVERIFY(addFiveInventories(m_five));
    VersionAccess access(m_five.repository);
    InjectingFs fs;
    fs.fault = access.hook();
    VersionSearchDialog search(VersionSearchDialog::Mode::Search, fs, versionsOf(m_five), m_five.project);
    search.show();
    const auto find = [&](const QString &pattern) {
        child<QLineEdit>(search, "txtPattern")->setText(pattern);
        child<QPushButton>(search, "cmdSearch")->click();
        QTRY_VERIFY(!search.running());
        QVERIFY(search.answerComplete());
    };
    auto *results = child<QTreeWidget>(search, "lstResults");
    find(QStringLiteral("*.TXT"));
    QCOMPARE(lineTexts(results), (QStringList{"docs/plan.txt [,,,]", "old/alt.txt [,]", "readme.txt [,,,]"}));
    QCOMPARE(child<QLabel>(search, "lblStatus")->text(),
             QStringLiteral("5 von 5 Versionen gelesen, 10 Fundstellen in 3 Dateien"));
    QCOMPARE(access.takeListed(), (QStringList{"004"}));
    find(QStringLiteral("PLAN"));
    QCOMPARE(results->topLevelItem(0)->text(1), QStringLiteral("005 (4 Versionen)"));
    QCOMPARE(results->topLevelItem(0)->child(3)->text(4), QStringLiteral("1 Bytes"));
    QCOMPARE(access.takeListed(), QStringList{});

    VersionSearchDialog deleted(VersionSearchDialog::Mode::Deleted, fs, versionsOf(m_five), m_five.project);
    deleted.show();
    QTRY_VERIFY(!deleted.running() && deleted.answerComplete());
    auto *gone = child<QTreeWidget>(deleted, "lstDeleted");
    QCOMPARE(lineTexts(gone), (QStringList{"old/alt.txt"}));
    QCOMPARE(gone->topLevelItem(0)->text(1), QStringLiteral("003"));
    QCOMPARE(gone->topLevelItem(0)->text(4), QStringLiteral("4 Bytes"));
    QVERIFY(child<QLabel>(deleted, "lblStatus")
                ->text()
                .startsWith(QStringLiteral("5 von 5 Versionen gelesen, 1 gelöschte")));
    QCOMPARE(access.takeListed(), (QStringList{"004"}));
}

void HistoryDialogsTest::listsGrowInNameOrder_data()
{
    QTest::addColumn<bool>("search");        // the search for *.txt, or the deleted files
    QTest::addColumn<QStringList>("first");  // the lines while the older version is still being read
    QTest::addColumn<QStringList>("all");
    QTest::newRow("search") << true << QStringList{"alpha.txt", "B2.txt", "b10.txt", "keep.txt"}
                            << QStringList{"alpha.txt", "ärger.txt", "B2.txt", "b10.txt", "keep.txt", "Zeta.txt"};
    QTest::newRow("deleted") << false << QStringList{"alpha.txt", "B2.txt", "b10.txt"}
                             << QStringList{"alpha.txt", "ärger.txt", "B2.txt", "b10.txt", "Zeta.txt"};
}

// In the file manager's order (umlauts beside their letter, case ignored,
// numbers by value), as the command line's --find lists them, from the first
// line on; a path's copies newest first.
void HistoryDialogsTest::listsGrowInNameOrder()
{
    QFETCH(bool, search);
    QFETCH(QStringList, first);
    QFETCH(QStringList, all);
    TempTree tree;
    tree.createFile("src/P/keep.txt", "k");
    for (const char *name : {"b10.txt", "Zeta.txt", "ärger.txt", "keep.txt"})
        tree.createFile(QStringLiteral("rev/P/001_anna/") + QString::fromUtf8(name), "1");
    for (const char *name : {"B2.txt", "alpha.txt", "b10.txt", "keep.txt"})
        tree.createFile(QStringLiteral("rev/P/002_bert/") + QString::fromUtf8(name), "2");
    std::vector<VersionFolder> versions{versionFolderByName(tree.path("rev/P/002_bert")),
                                        versionFolderByName(tree.path("rev/P/001_anna"))};
    // The older version answers only when the test lets it.
    std::atomic<bool> release{false};
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::List && path.contains(QStringLiteral("/001_anna"))) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return QString();
    };
    VersionSearchDialog d(search ? VersionSearchDialog::Mode::Search : VersionSearchDialog::Mode::Deleted, fs, versions,
                          tree.path("src/P"));
    const auto letGo = qScopeGuard([&] { release = true; });
    d.show();
    if (search) {
        child<QLineEdit>(d, "txtPattern")->setText(QStringLiteral("*.txt"));
        child<QPushButton>(d, "cmdSearch")->click();
    }
    auto *list = d.findChild<QTreeWidget *>();
    QTRY_COMPARE(lineTexts(list).size(), first.size());
    QVERIFY(d.running());
    QStringList lines = lineTexts(list);
    lines.replaceInStrings(QRegularExpression(QStringLiteral(" \\[.*")), QString());
    QCOMPARE(lines, first);
    release = true;
    QTRY_VERIFY(!d.running());
    QVERIFY(d.answerComplete());
    lines = lineTexts(list);
    lines.replaceInStrings(QRegularExpression(QStringLiteral(" \\[.*")), QString());
    QCOMPARE(lines, all);
    QTreeWidgetItem *twice = list->topLevelItem(int(all.indexOf(QStringLiteral("b10.txt"))));
    QCOMPARE(twice->text(1), search ? QStringLiteral("002 (2 Versionen)") : QStringLiteral("002"));
    if (search)
        QCOMPARE((QStringList{twice->child(0)->text(1), twice->child(1)->text(1)}), (QStringList{"002", "001"}));
}

// Ctrl+H on a file node of the tree, Ctrl+F in the files tab.
void HistoryDialogsTest::keysOpenTheDialogs()
{
    // The settings have to be in place before the main window is built, as it takes the
    // repository's folders from them.
    TempSettings settings;
    settings.write(QStringLiteral("pathSourceRoot"), m_five.sourceRoot);
    settings.write(QStringLiteral("pathRevisionRoot"), m_five.revisionRoot);
    settings.write(QStringLiteral("excludeFolder"), QStringLiteral("0"));
    MainWindow w(realFileSystem(), m_five.project);
    // Connected before show(), so that an early signal is not missed.
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY(activated.count() >= 1);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    // The tree must be filled before a node can be looked up in it by path.
    QVERIFY(waitUntilIdle(w));
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    // Ctrl+H acts on the current node, so the file is made current and the view gets the focus for
    // the key.
    view->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), QStringLiteral("docs/plan.txt"))));
    view->setFocus();
    QStringList seen;
    whenModal([&](QWidget *modal) {
        auto *history = qobject_cast<FileHistoryDialog *>(modal);
        // Whatever dialog appears gets closed, so the key press returns; a wrong one adds nothing
        // to seen, and the comparison below fails instead of the test hanging.
        if (history) {
            QTRY_VERIFY(history->historyRead());
            seen << lineTexts(child<QTreeWidget>(*history, "lstHistory")).join(QLatin1Char(';'));
        }
        closeModal(modal);
    });
    QTest::keyClick(view, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(seen, (QStringList{"Projekt (jetzt);unverändert in 002–005 [005,003,002];001"}));
    w.activateWindow();  // the window shortcut needs the window active again
    QVERIFY(QTest::qWaitForWindowActive(&w));
    whenModal([&](QWidget *modal) {
        seen << modal->objectName();
        closeModal(modal);
    });
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    // If no dialog opened, the last entry would still be the history text, so this can't pass on
    // the earlier result.
    QTRY_COMPARE(seen.last(), QStringLiteral("frmSearchVersions"));
    w.endApplication(true);
}

// Supplies main() with the QApplication that widgets need; the .moc include below is required
// because classes with Q_OBJECT are defined in this .cpp.
QTEST_MAIN(HistoryDialogsTest)
#include "test_gui_history.moc"
