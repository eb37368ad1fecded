// SPDX-License-Identifier: GPL-3.0-or-later
// The inspection dialogs: what they show, how they close, and the folder count
// that runs while the properties dialog is open.
#include "dialogs/AboutDialog.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareFilesDialog.h"
#include "dialogs/FileDetailsDialog.h"
#include "dialogs/FolderDetailsDialog.h"
#include "foundation/FileTree.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionCheck.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/layoutCheck.h"
#include "ui/Localization.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// Modification time given to test files, in seconds. Tests that need a newer file add to it, as in
// kT0 + 90.
const qint64 kT0 = 1700000000;
const int kNotClosed = 42;  // result of the safety timer: the key did not close the dialog

// Runs the dialog modally, sends one key (or clicks one button) from inside
// its event loop, and returns exec()'s result; kNotClosed if it stayed open.
int execAndPress(QDialog &dialog, const std::function<void()> &press, int waitMs = 2000)
{
    // A timer of 0 ms fires only when an event loop runs, so the press reaches the dialog after
    // exec() has started. Pressed before exec(), a key that closes the dialog would have nothing
    // to end.
    QTimer::singleShot(0, &dialog, press);
    // The dialog is the context of both timers, so a callback still pending is dropped when the
    // dialog is destroyed. This one keeps a dialog that ignores the key from blocking the whole
    // run.
    QTimer::singleShot(waitMs, &dialog, [&dialog] { dialog.done(kNotClosed); });
    return dialog.exec();
}

// A wide tree that exists only in listings: `depth` levels of `fanOut`
// folders, one file in each; every listing takes a millisecond. The count
// calls it on its own thread.
class SlowTreeFileSystem : public ForwardingFs {
public:
    // Must be set before anything is listed, and without a slash at the end, because the level of
    // a folder is worked out from what follows it in the path.
    QString root;
    int fanOut = 4;
    int depth = 4;
    // Raised on the count's thread. The tests that close the dialog take their value while that
    // thread is held inside onList, so it cannot move under them.
    int listed = 0;
    // Called on the count's thread with the number of the listing, starting at 1, before the
    // listing is built. Blocking in it holds the count at exactly that point.
    std::function<void(int)> onList;
    // A second walk just for the size, which no stop flag ends.
    std::atomic<int> totalSizeWalks{0};

    // Adds up the levels below the root: with fanOut 4 and depth 4 that is 4 + 16 + 64 + 256 =
    // 340. The root is left out but holds a file as well, so the files come to one more, 341.
    int totalFolders() const
    {
        int total = 0;
        int level = 1;
        for (int i = 0; i < depth; ++i)
            total += (level *= fanOut);
        return total;
    }

    Result<FolderListing> listFolder(const QString &path) override
    {
        ++listed;
        if (onList)
            onList(listed);
        QThread::usleep(1000);
        // The slashes after the root give the level: the root itself has 0, root/d1/d0 has 2.
        // Folders on level depth get a file but no subfolders, which is what ends the tree.
        const int level = int(path.mid(root.size()).count(QLatin1Char('/')));
        FolderListing listing;
        if (level < depth)
            for (int i = 0; i < fanOut; ++i)
                listing.folders.push_back({QStringLiteral("d%1").arg(i), EntryKind::Folder, 0});
        // With a size of 1 for each file, the total size in bytes equals the number of files, and
        // the size test can work out its expected value from totalFolders().
        listing.files.push_back({QStringLiteral("f"), EntryKind::File, 1});
        return listing;
    }

    Result<qint64> folderTotalSize(const QString &path) override
    {
        // The call is counted first and then passed on, so a walk started by the dialog shows up
        // even if it finds nothing.
        ++totalSizeWalks;
        return ForwardingFs::folderTotalSize(path);
    }
};

}  // namespace

class TestGuiDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fixedSizesAndCaptions_data();
    void fixedSizesAndCaptions();

    void fileDetailsShowsTheFile_data();
    void fileDetailsShowsTheFile();
    void propertiesCloseOnEscape_data();
    void propertiesCloseOnEscape();
    void fileDetailsProblems();

    void folderDetailsFinalCounts_data();
    void folderDetailsFinalCounts();
    void folderDetailsCountsAWideTree();
    void folderDetailsOfAnIncompleteVersion();
    void folderDetailsOfAVersionWithItsInventory();
    void folderDetailsShowTheLastCheck_data();
    void folderDetailsShowTheLastCheck();
    void folderDetailsClosedWhileCounting();
    void folderDetailsSizeComesWithTheCount();
    void folderDetailsDeletedWhileCounting();
    void folderDetailsProblems();
    void folderDetailsUnreadableWarning_data();
    void folderDetailsUnreadableWarning();

    void compareFilesShowsTheDifference();
    void compareFilesReportsAReadError();
    void compareFilesClosesOnEscape();
    void compareFilesProblems();

    void aboutTexts();
    void selectionDialogsClose_data();
    void selectionDialogsClose();

private:
    // Made new by init() for every row, so the same relative paths can be used again in each test.
    std::unique_ptr<TempTree> m_tree;
    // What the hook from init() has heard. Tests read it both to find a message and to make sure
    // that none came.
    QList<MessageRecord> m_messages;
};

void TestGuiDialogs::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
    m_messages.clear();
    // The hook captures this and is set for the whole process, so it has to be taken out again in
    // cleanup().
    setMessageHook([this](const MessageRecord &record) {
        m_messages.append(record);
        return true;
    });
}

void TestGuiDialogs::cleanup()
{
    // Removed before the folder goes. Qt Test calls cleanup() after a failed check too, so the
    // hook does not reach into the next test.
    setMessageHook({});
    m_tree.reset();
}

void TestGuiDialogs::fixedSizesAndCaptions_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QSize>("size");  // twips / 15
    QTest::addColumn<QString>("caption");

    QTest::newRow("frmCompareFiles") << 0 << QSize(303, 200) << QStringLiteral("Datei - Vergleich zum Vorgänger");
    QTest::newRow("frmFileDetails") << 1 << QSize(320, 127) << QStringLiteral("Eigenschaften von  a.txt");
    QTest::newRow("frmFolderDetails") << 2 << QSize(320, 208) << QStringLiteral("Eigenschaften von  001_anna");
    QTest::newRow("frmAbout") << 3 << QSize(269, 291) << QStringLiteral("Über");
    QTest::newRow("frmCheckBySize") << 5 << QSize(392, 128) << QStringLiteral("Dateien selektieren nach Größe");
    QTest::newRow("frmCheckByName") << 6 << QSize(377, 127) << QStringLiteral("Dateien selektieren nach Name");
}

void TestGuiDialogs::fixedSizesAndCaptions()
{
    QFETCH(int, which);
    QFETCH(QSize, size);
    QFETCH(QString, caption);

    const QString file = m_tree->createFile(QStringLiteral("proj/a.txt"), "abc");
    const QString version = m_tree->createDir(QStringLiteral("repo/001_anna"));
    // Declared before the dialog, as is the tree, so that both are destroyed after it.
    PosixFileSystem fs;
    FileTree tree;
    std::unique_ptr<QDialog> dialog;
    switch (which) {
    // The version folder is empty, so this comparison opens with a file that exists only in the
    // project.
    case 0: dialog = std::make_unique<CompareFilesDialog>(fs, version + QStringLiteral("/a.txt"), file); break;
    case 1: dialog = std::make_unique<FileDetailsDialog>(realFileSystem(), file); break;
    case 2: dialog = std::make_unique<FolderDetailsDialog>(realFileSystem(), version); break;
    case 3: dialog = std::make_unique<AboutDialog>(); break;
    case 5: dialog = std::make_unique<CheckBySizeDialog>(tree); break;
    case 6: dialog = std::make_unique<CheckByNameDialog>(tree); break;
    }
    QCOMPARE(dialog->objectName(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(dialog->windowTitle(), caption);
    // Equal minimum and maximum sizes are what makes the window fixed, so both are compared with
    // the same value.
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    dialog->show();
    // The real size and the layout are looked at only once the window is on screen, since showing
    // it can still move and resize things.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->size(), size);
    // Every control inside the window (inside a frame: below its title, within
    // its border), none on another, every text whole in its place.
    const LayoutReport layout = checkLayout(*dialog);
    // Guards the next check: a report without controls would have no faults either and would pass
    // for the wrong reason.
    QVERIFY(layout.controls.size() > 1);
    QVERIFY_NO_LAYOUT_FAULTS(layout);
    for (QGroupBox *frame : dialog->findChildren<QGroupBox *>())  // its options are its children
        QVERIFY(!frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

void TestGuiDialogs::fileDetailsShowsTheFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sizeText");

    // 1536 bytes are 1.5 KB and appear as 2 KB, while 1023 bytes are one short of a KB and stay in
    // bytes.
    QTest::newRow("1536 bytes") << qint64(1536) << QStringLiteral("2 KB");
    QTest::newRow("1023 bytes") << qint64(1023) << QStringLiteral("1023 Bytes");
    QTest::newRow("empty") << qint64(0) << QStringLiteral("0 Bytes");
    // The cast comes before the shift because 3 << 30 does not fit into a 32-bit int. The
    // 3221225472 bytes divided by 1024 give 3145728 KB, so a size cut to 32 bits on the way would
    // show here.
    QTest::newRow("3 GiB, sparse") << (qint64(3) << 30) << QStringLiteral("3145728 KB");
}

void TestGuiDialogs::fileDetailsShowsTheFile()
{
    QFETCH(qint64, size);
    QFETCH(QString, sizeText);

    const QString file = m_tree->createFile(QStringLiteral("proj/sub/a.txt"));
    // resize() only sets the length, so even the 3 GiB row writes no content.
    QVERIFY(QFile::resize(file, size));
    // Set after the resize, which would otherwise put the current time back on the file.
    QVERIFY(TempTree::setMtime(file, kT0));

    PosixFileSystem fs;
    FileDetailsDialog dialog(fs, file);
    // The caption has two blanks before the name, one from each literal. They are part of the
    // expected text.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Eigenschaften von ") + QStringLiteral(" a.txt"));
    QCOMPARE(child<QLineEdit>(dialog, "txtPath")->text(), file);
    QVERIFY(child<QLineEdit>(dialog, "txtPath")->isReadOnly());
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), sizeText);
    QCOMPARE(child<QLabel>(dialog, "lblChanged")->text(), formatDateTime(kT0));
    // A creation time cannot be set like the modification time, so the expected value is read from
    // the file system.
    QCOMPARE(child<QLabel>(dialog, "lblCreated")->text(), formatDateTime(*fs.createdTime(file)));
}

void TestGuiDialogs::propertiesCloseOnEscape_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("frmFileDetails") << false;
    QTest::newRow("frmFolderDetails") << true;
}

void TestGuiDialogs::propertiesCloseOnEscape()
{
    QFETCH(bool, folder);
    const QString file = m_tree->createFile(QStringLiteral("v/a.txt"), "x");
    PosixFileSystem fs;
    std::unique_ptr<QDialog> dialog;
    if (folder)
        dialog = std::make_unique<FolderDetailsDialog>(fs, m_tree->path(QStringLiteral("v")));
    else
        dialog = std::make_unique<FileDetailsDialog>(fs, file);
    QDialog &d = *dialog;
    // Rejected is 0 and the safety timer gives 42, so a dialog that swallows the key fails the
    // comparison after 2 seconds. The folder dialog may still be counting when the key arrives.
    QCOMPARE(execAndPress(d, [&] { QTest::keyClick(&d, Qt::Key_Escape); }), int(QDialog::Rejected));
}

void TestGuiDialogs::fileDetailsProblems()
{
    const QString file = m_tree->createFile(QStringLiteral("proj/a.txt"), "x");
    const QString folder = m_tree->createDir(QStringLiteral("proj/folder"));
    const QString gone = m_tree->path(QStringLiteral("proj/gone.txt"));
    PosixFileSystem fs;
    // An empty string means that the dialog may open. The other two answers tell a path that is
    // gone from one that exists but is a folder.
    QCOMPARE(FileDetailsDialog::problemWith(fs, file), QString());
    QCOMPARE(FileDetailsDialog::problemWith(fs, gone),
             QStringLiteral("Die Datei ") + gone + QStringLiteral(" existiert nicht mehr."));
    QVERIFY(FileDetailsDialog::problemWith(fs, folder).startsWith(folder + QStringLiteral(" ist ein Ordner")));
}

void TestGuiDialogs::folderDetailsFinalCounts_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("folders");
    QTest::addColumn<QString>("fileCount");
    QTest::addColumn<QString>("sizeText");

    // 2048 / 3 is cut to 682, so the three files hold 2046 bytes together, which still reads 2 KB.
    QTest::newRow("three files") << QStringList{"a", "b", "c"} << QStringLiteral("0") << QStringLiteral("3")
                                 << QStringLiteral("2 KB");
    // The folders are A, A/B and C. The version folder itself is not counted, although the file
    // top lies directly in it.
    QTest::newRow("A with B, and C") << QStringList{"top", "A/a", "A/B/b", "C/c"} << QStringLiteral("3")
                                     << QStringLiteral("4") << QStringLiteral("2 KB");
    // With no files the loop in the test never runs, so the division by files.size() is not
    // reached with 0.
    QTest::newRow("empty") << QStringList{} << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0 Bytes");
}

void TestGuiDialogs::folderDetailsFinalCounts()
{
    QFETCH(QStringList, files);
    QFETCH(QString, folders);
    QFETCH(QString, fileCount);
    QFETCH(QString, sizeText);

    const QString version = m_tree->createDir(QStringLiteral("repo/001_anna"));
    // 2048 bytes in all, however many files.
    for (const QString &f : files)
        m_tree->createFile(QStringLiteral("repo/001_anna/") + f, QByteArray(int(2048 / files.size()), 'x'));
    // Has to follow the creation of the files, because each new entry in a folder changes that
    // folder's modification time.
    QVERIFY(TempTree::setMtime(version, kT0));

    PosixFileSystem fs;
    FolderDetailsDialog dialog(fs, version);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Eigenschaften von  001_anna"));
    QCOMPARE(child<QLineEdit>(dialog, "txtPath")->text(), version);
    QCOMPARE(child<QLabel>(dialog, "lblChanged")->text(), formatDateTime(kT0));
    // The count and the size run once the dialog shows.
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), QStringLiteral("0"));
    // Until the dialog shows, the size has a placeholder while the counters already stand at 0, so
    // an unknown size cannot be taken for an empty folder.
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), QStringLiteral("wird ermittelt …"));
    dialog.show();
    // Waits with the event loop running, which the dialog needs to take in results from the
    // count's thread.
    QTRY_VERIFY(dialog.countFinished());
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), sizeText);
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), folders);
    QCOMPARE(child<QLabel>(dialog, "lblFiles")->text(), fileCount);
    QVERIFY(m_messages.isEmpty());
}

void TestGuiDialogs::folderDetailsOfAnIncompleteVersion()
{
    const QString version = m_tree->createDir(QStringLiteral("repo/002_anna"));
    m_tree->createFile(QStringLiteral("repo/002_anna/a/x.txt"), QByteArray(2048, 'x'));
    m_tree->createFile(QStringLiteral("repo/002_anna/.ablagor-unvollstaendig"), QByteArray(3000, 'm'));
    PosixFileSystem fs;
    FolderDetailsDialog dialog(fs, version);
    QVERIFY(child<QLabel>(dialog, "lblIncomplete"));
    // A marker that names no run, written just now: the state the list shows for it (" (wird angelegt)").
    const QString note = child<QLabel>(dialog, "lblIncomplete")->text();
    QVERIFY2(note.startsWith(QStringLiteral("Diese Version wird gerade angelegt.\n")), qPrintable(note));
    QVERIFY(note.contains(QStringLiteral(".NAME.ablagor-")));
    dialog.show();
    QTRY_VERIFY(dialog.countFinished());
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text().section(QLatin1Char(' '), 0, 0),
             QStringLiteral("2"));  // the marker is not content
    // The note lies in the room made for it, its text whole.
    const LayoutReport layout = checkLayout(dialog);
    QVERIFY(layout.controls.contains(QStringLiteral("lblIncomplete")));
    QVERIFY_NO_LAYOUT_FAULTS(layout);
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(dialog, "lblFiles")->text(), QStringLiteral("1"));

    const QString whole = m_tree->createDir(QStringLiteral("repo/003_anna"));
    FolderDetailsDialog other(fs, whole);
    QVERIFY(!child<QLabel>(other, "lblIncomplete"));

    // Another user's mark beside a whole version does not count, and is named.
    if (!runningAsRoot())
        return;
    const QString foreign = m_tree->createFile(QStringLiteral("repo/") + newPendingMarkName(QStringLiteral("003_anna")),
                                               QByteArray(3000, 'm'));
    QVERIFY(::chown(toNativePath(foreign).constData(), 65534, 65534) == 0);
    FolderDetailsDialog marked(fs, whole);
    QVERIFY(!child<QLabel>(marked, "lblIncomplete"));
    QVERIFY(child<QLabel>(marked, "lblForeignMark"));
    QCOMPARE(child<QLabel>(marked, "lblForeignMark")->text(),
             QStringLiteral("Nicht beachtet: fremde Markierung von ") + ownerName(65534));
    marked.show();
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(marked));
}

// The facts as the run had them, from the inventory: the real user behind a
// "_" in the login, the comment as typed; the inventory is no content.
void TestGuiDialogs::folderDetailsOfAVersionWithItsInventory()
{
    const QString version = m_tree->createDir(QStringLiteral("repo/002_ab_cd_teilbackup_plan_fuer_mueller"));
    m_tree->createFile(QStringLiteral("repo/002_ab_cd_teilbackup_plan_fuer_mueller/a/x.txt"), QByteArray(2048, 'x'));
    PosixFileSystem fs;
    QVERIFY(inventorySupport::writeInventoryOf(
        fs, version,
        inventorySupport::headerOf(QStringLiteral("ab_cd"),
                                   QStringLiteral("Teilbackup Plan für Müller GmbH: v2/final?"), true)));
    FolderDetailsDialog dialog(fs, version);
    auto *facts = child<QLabel>(dialog, "lblVersionFacts");
    QVERIFY(facts);
    QVERIFY2(facts->text().contains(QStringLiteral("Benutzer: ab_cd (angemeldet als ab_cd auf pc-12)")),
             qPrintable(facts->text()));
    QVERIFY2(facts->text().contains(QStringLiteral("Kommentar: Teilbackup Plan für Müller GmbH: v2/final?")),
             qPrintable(facts->text()));
    QVERIFY(facts->text().contains(QStringLiteral("Teilbackup: nur ein Teil der Dateien")));
    dialog.show();
    QTRY_VERIFY(dialog.countFinished());
    QCOMPARE(child<QLabel>(dialog, "lblFiles")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text().section(QLatin1Char(' '), 0, 0), QStringLiteral("2"));
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(dialog));

    // A version without one shows no such note.
    const QString plain = m_tree->createDir(QStringLiteral("repo/003_anna"));
    FolderDetailsDialog other(fs, plain);
    QVERIFY(!child<QLabel>(other, "lblVersionFacts"));
}

void TestGuiDialogs::folderDetailsShowTheLastCheck_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("changed");   // files found changed
    QTest::addColumn<QString>("said");  // after "zuletzt geprüft am DATE von USER: "
    QTest::newRow("never checked") << false << int(CheckState::Sound) << 0 << "";
    QTest::newRow("in order") << true << int(CheckState::Sound) << 0 << "in Ordnung";
    QTest::newRow("one deviation") << true << int(CheckState::Deviations) << 1 << "1 Abweichung";
    QTest::newRow("three deviations") << true << int(CheckState::Deviations) << 3 << "3 Abweichungen";
    QTest::newRow("a damaged inventory") << true << int(CheckState::InventoryDamaged) << 0
                                         << "Inhaltsverzeichnis beschädigt";
}

// The properties say when the version was last checked, by whom, and how it stood.
void TestGuiDialogs::folderDetailsShowTheLastCheck()
{
    QFETCH(bool, checked);
    QFETCH(int, state);
    QFETCH(int, changed);
    QFETCH(QString, said);
    const QString version = m_tree->createDir(QStringLiteral("repo/004_anna"));
    m_tree->createFile(QStringLiteral("repo/004_anna/a.txt"), "a");
    PosixFileSystem fs;
    QVERIFY(
        inventorySupport::writeInventoryOf(fs, version, inventorySupport::headerOf(QStringLiteral("anna"), {}, false)));
    constexpr qint64 kAt = 1'700'000'000;
    if (checked) {
        VersionCheck check;
        check.state = CheckState(state);
        check.counts[size_t(CheckFindingKind::ContentChanged)] = changed;
        const VersionFolder folder = readVersionFolder(fs, version);
        const std::optional<CheckRecord> record =
            checkRecordOf(folder, check, QStringLiteral("anna"), QStringLiteral("pc-12"), kAt);
        QVERIFY(record);
        QVERIFY(writeCheckRecord(fs, folder, *record).ok());
    }
    FolderDetailsDialog dialog(fs, version);
    auto *facts = child<QLabel>(dialog, "lblVersionFacts");
    QVERIFY(facts);
    const QString line =
        QStringLiteral("zuletzt geprüft am %1 von %2: ").arg(formatDateTime(kAt), ownerName(::getuid()));
    QCOMPARE(facts->text().contains(line + said + QLatin1Char('\n')) || facts->text().endsWith(line + said), checked);
    QCOMPARE(facts->text().contains(QStringLiteral("zuletzt geprüft")), checked);
    dialog.show();
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(dialog));
}

void TestGuiDialogs::folderDetailsCountsAWideTree()
{
    SlowTreeFileSystem fs;
    fs.root = m_tree->createDir(QStringLiteral("001_anna"));
    FolderDetailsDialog dialog(fs, fs.root);
    // The labels grow while the count runs, and end at the totals.
    QSet<QString> shown;
    // The 341 listings take at least a millisecond each, so a timer of 1 ms gets many chances to
    // read the label in between. It runs on the window's thread and therefore also needs that
    // thread to be free.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &dialog,
                     [&] { shown.insert(child<QLabel>(dialog, "lblFolders")->text()); });
    watch.start();
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.countFinished(), 20000);
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), QString::number(fs.totalFolders()));
    // One file more than folders, because the root holds a file but is not counted as a folder.
    QCOMPARE(child<QLabel>(dialog, "lblFiles")->text(), QString::number(fs.totalFolders() + 1));
    // The 0 at the start and the 340 at the end could be seen without any update on the way, so it
    // takes a third value to prove one.
    QVERIFY2(shown.size() > 2, "the labels were not updated during the count");
}

void TestGuiDialogs::folderDetailsClosedWhileCounting()
{
    SlowTreeFileSystem fs;
    fs.root = m_tree->createDir(QStringLiteral("001_anna"));
    FolderDetailsDialog dialog(fs, fs.root);

    // Stays at -1 if the queued call never runs, which the check for a value above 0 then catches.
    int listedAtClose = -1;
    QString foldersAtClose;
    // The 40th listing waits on the count's thread until the dialog has closed on its own.
    QSemaphore closed;
    // Can still be set after the dialog was built, because the count starts only when the dialog
    // shows.
    fs.onList = [&](int n) {
        // Listing 40 of 341 lies well inside the walk: some folders are already counted and most
        // are still to come.
        if (n != 40)
            return;
        // Widgets may be used only on the window's thread, so the count's thread queues the close
        // there and does not call it itself. A direct call would also run the close on the wrong
        // thread.
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                listedAtClose = fs.listed;
                foldersAtClose = child<QLabel>(dialog, "lblFolders")->text();
                dialog.close();
                // Released only after close() has returned. The other way round, the count could
                // go on to folder 41 before it was told to stop. It also means that close() must
                // not wait for the count's thread, which is still blocked here.
                closed.release();
            },
            Qt::QueuedConnection);
        // Holds the count inside its 40th listing, so the number and the label read in the queued
        // call belong to the same moment.
        closed.acquire();
    };
    // Ends exec() with 42 if the 40th listing or the close never comes, so the test fails instead
    // of hanging.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kNotClosed); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(listedAtClose > 0);
    // Not one more folder was listed, and the labels stayed as they were.
    QCOMPARE(fs.listed, listedAtClose);
    // A count that was broken off does not pass for a finished one, so its partial numbers are not
    // taken for totals.
    QVERIFY(!dialog.countFinished());
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), foldersAtClose);
    // The size is never found by another walk that the close could not stop.
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), QStringLiteral("wird ermittelt …"));
    QCOMPARE(fs.totalSizeWalks.load(), 0);
    // Shows that the close really cut the walk short: the whole tree would have taken 341
    // listings, the 340 folders and the root.
    QVERIFY(listedAtClose < fs.totalFolders() + 1);
}

void TestGuiDialogs::folderDetailsSizeComesWithTheCount()
{
    // The size of a version on a slow share comes from the count's own walk,
    // off the window's thread: the dialog shows and takes events meanwhile.
    SlowTreeFileSystem fs;
    fs.root = m_tree->createDir(QStringLiteral("001_anna"));
    FolderDetailsDialog dialog(fs, fs.root);
    QSet<QString> sizesWhileCounting;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        // Samples taken after the end would bring in the final size, so only those from the time
        // of the count are kept.
        if (!dialog.countFinished())
            sizesWhileCounting.insert(child<QLabel>(dialog, "lblSize")->text());
    });
    watch.start();
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.countFinished(), 20000);
    // Comparing with a set of one text checks two things: at least one sample was taken, so the
    // window's thread was free during the count, and no sample showed anything else.
    QCOMPARE(sizesWhileCounting, QSet<QString>{QStringLiteral("wird ermittelt …")});
    // Every listed file has one byte.
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), formatSize(fs.totalFolders() + 1));
    QCOMPARE(fs.totalSizeWalks.load(), 0);
}

void TestGuiDialogs::folderDetailsDeletedWhileCounting()
{
    SlowTreeFileSystem fs;
    fs.root = m_tree->createDir(QStringLiteral("001_anna"));
    // On the heap and without an owner here, because WA_DeleteOnClose makes the dialog delete
    // itself. A dialog on the stack would be destroyed twice.
    auto *dialog = new FolderDetailsDialog(fs, fs.root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Turns null when the dialog is destroyed, so the test can wait for that without touching the
    // pointer itself.
    const QPointer<FolderDetailsDialog> guard(dialog);

    int listedAtClose = -1;
    QSemaphore closed;
    // The pointer is captured by value and the rest by reference. The dialog is not used again
    // after close(), only the semaphore, which belongs to the test.
    fs.onList = [&, dialog](int n) {
        if (n != 40)
            return;
        QMetaObject::invokeMethod(
            dialog,
            [&, dialog] {
                listedAtClose = fs.listed;
                dialog->close();
                closed.release();
            },
            Qt::QueuedConnection);
        closed.acquire();
    };
    dialog->show();
    // Closing only schedules the deletion, so the event loop has to run until the pointer is null.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 20000);
    // A listing takes about a millisecond, so a count that had outlived its dialog would raise the
    // number clearly within these 50 ms.
    QTest::qWait(50);
    QCOMPARE(fs.listed, listedAtClose);
}

void TestGuiDialogs::folderDetailsProblems()
{
    const QString version = m_tree->createDir(QStringLiteral("repo/001_anna"));
    const QString file = m_tree->createFile(QStringLiteral("repo/notes.txt"), "x");
    const QString gone = m_tree->path(QStringLiteral("repo/002_bert"));
    PosixFileSystem fs;
    QCOMPARE(FolderDetailsDialog::problemWith(fs, version), QString());
    QCOMPARE(FolderDetailsDialog::problemWith(fs, gone),
             QStringLiteral("Der Versions-Ordner ") + gone + QStringLiteral(" existiert nicht mehr."));
    QCOMPARE(FolderDetailsDialog::problemWith(fs, file), file + QStringLiteral(" ist kein Ordner."));
    // No selection has its own message, so an empty path is not reported as a folder that no
    // longer exists.
    QCOMPARE(FolderDetailsDialog::problemWith(fs, QString()), QStringLiteral("Es ist keine Version ausgewählt."));
}

void TestGuiDialogs::folderDetailsUnreadableWarning_data()
{
    QTest::addColumn<int>("locked");
    QTest::addColumn<QString>("expected");
    // One and several folders have different sentences, so each form gets a row.
    QTest::newRow("one") << 1
                         << QStringLiteral("Ein Ordner konnte nicht gelesen werden; sein Inhalt ist nicht mitgezählt.");
    QTest::newRow("three") << 3
                           << QStringLiteral("3 Ordner konnten nicht gelesen werden; ihr Inhalt ist nicht mitgezählt.");
}

void TestGuiDialogs::folderDetailsUnreadableWarning()
{
    QFETCH(int, locked);
    QFETCH(QString, expected);
    const QString version = m_tree->createDir(QStringLiteral("001_anna"));
    m_tree->createFile(QStringLiteral("001_anna/open/a"));
    for (int i = 0; i < locked; ++i)
        m_tree->createFile(QStringLiteral("001_anna/locked%1/b").arg(i));

    // Folders whose name starts with "locked" cannot be listed.
    InjectingFs fs;
    // The pattern leaves the folder named open readable, so the count has both kinds to deal with.
    fs.lockedFolders << QStringLiteral("locked*");
    FolderDetailsDialog dialog(fs, version);
    dialog.show();
    QTRY_VERIFY(!m_messages.isEmpty());
    // However many folders fail, there is one message for all of them. With three locked folders
    // it names the number 3.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, expected);
    // A locked folder still counts, since its parent lists it; only its content is missing. With
    // three locked ones and the folder open that makes 4.
    QCOMPARE(child<QLabel>(dialog, "lblFolders")->text(), QString::number(locked + 1));
    // What could not be read leaves the total unknown.
    QCOMPARE(child<QLabel>(dialog, "lblSize")->text(), QStringLiteral("unbekannt"));
}

void TestGuiDialogs::compareFilesShowsTheDifference()
{
    // Both files have 10 bytes, so the size cannot tell them apart and the difference has to come
    // from the content. The project's file is 90 seconds newer, which the text gives as 2 minutes.
    const QString repo = m_tree->createFile(QStringLiteral("repo/001_anna/sub/f.txt"), "0123456789", kT0);
    const QString proj = m_tree->createFile(QStringLiteral("proj/sub/f.txt"), "abcdefghij", kT0 + 90);
    PosixFileSystem fs;
    CompareFilesDialog dialog(fs, repo, proj);
    QCOMPARE(child<QLineEdit>(dialog, "txtPathRepository")->text(), repo);
    QCOMPARE(child<QLineEdit>(dialog, "txtPathProject")->text(), proj);
    QVERIFY(child<QLineEdit>(dialog, "txtPathRepository")->isReadOnly());
    QCOMPARE(child<QLabel>(dialog, "lblCompareInfo")->text(),
             QStringLiteral("Die beiden Dateien unterscheiden sich im Inhalt und sind nicht gleich. "
                            "Die Datei im Projekt-Ordner und im Repository haben beide eine Größe von 10 Bytes. "
                            "Die Datei im Projekt-Ordner ist um 2 Minuten aktueller als die im Repository. "));
    QVERIFY(child<QLabel>(dialog, "lblCompareInfo")->wordWrap());
    QVERIFY(m_messages.isEmpty());
}

void TestGuiDialogs::compareFilesReportsAReadError()
{
    // Content, size and time are the same on both sides, so only the read error can make the
    // dialog speak of a difference.
    const QString repo = m_tree->createFile(QStringLiteral("repo/f.txt"), "same", kT0);
    const QString proj = m_tree->createFile(QStringLiteral("proj/f.txt"), "same", kT0);
    InjectingFs fs;
    // The text returned is the reason for the failure; an empty one lets the operation through.
    // Here opening fails for every path, while other operations go on working.
    fs.fault = [](FsOp op, const QString &) {
        return op == FsOp::Open ? QStringLiteral("Zugriff verweigert") : QString();
    };
    CompareFilesDialog dialog(fs, repo, proj);
    // The dialog has not been shown yet, so the message comes from its constructor.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].icon, MsgIcon::None);
    QCOMPARE(m_messages[0].title, QStringLiteral("Ablagor"));
    QCOMPARE(m_messages[0].text, QStringLiteral("Fehler beim Dateivergleich von ") + repo + QStringLiteral(" und ")
                                     + proj + QLatin1Char('.'));
    // Files that could not be read are treated as different, never as equal.
    QVERIFY(child<QLabel>(dialog, "lblCompareInfo")
                ->text()
                .startsWith(QStringLiteral("Die beiden Dateien unterscheiden sich ")));
}

void TestGuiDialogs::compareFilesClosesOnEscape()
{
    const QString proj = m_tree->createFile(QStringLiteral("proj/f.txt"), "x");
    PosixFileSystem fs;
    // The repository's file is never created, so closing is tried on a comparison with one side
    // missing.
    CompareFilesDialog dialog(fs, m_tree->path(QStringLiteral("repo/f.txt")), proj);
    QCOMPARE(child<QPushButton>(dialog, "cmdCancel")->text(), QStringLiteral("&Schliessen"));
    QCOMPARE(execAndPress(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), int(QDialog::Rejected));
    // The same dialog runs a second time, so closing by key must leave it in a state from which it
    // can be opened again. The button gives the same result as Escape.
    QCOMPARE(execAndPress(dialog, [&] { child<QPushButton>(dialog, "cmdCancel")->click(); }), int(QDialog::Rejected));
}

void TestGuiDialogs::compareFilesProblems()
{
    const QString version = m_tree->createDir(QStringLiteral("repo/001_anna"));
    const QString file = m_tree->createFile(QStringLiteral("proj/a.txt"), "x");
    const QString folder = m_tree->createDir(QStringLiteral("proj/sub"));
    PosixFileSystem fs;
    QCOMPARE(CompareFilesDialog::problemWith(fs, version, file), QString());
    // A file not yet in the version is no problem: the dialog says so itself.
    QCOMPARE(CompareFilesDialog::problemWith(fs, version, m_tree->path(QStringLiteral("proj/gone"))), QString());
    // Only that there is an answer is checked here, not its wording.
    QVERIFY(!CompareFilesDialog::problemWith(fs, QString(), file).isEmpty());
    QCOMPARE(CompareFilesDialog::problemWith(fs, m_tree->path(QStringLiteral("repo/002_bert")), file),
             QStringLiteral("Der Versions-Ordner ") + m_tree->path(QStringLiteral("repo/002_bert"))
                 + QStringLiteral(" existiert nicht mehr."));
    QVERIFY(
        CompareFilesDialog::problemWith(fs, version, folder).startsWith(folder + QStringLiteral(" ist ein Ordner")));
}

void TestGuiDialogs::aboutTexts()
{
    AboutDialog dialog;
    QCOMPARE(child<QLabel>(dialog, "lblTitle")->text(), QStringLiteral("Ablagor"));
    QVERIFY(child<QLabel>(dialog, "lblTitle")->alignment() & Qt::AlignRight);
    QCOMPARE(child<QLabel>(dialog, "lblTitle")->font().family(), QStringLiteral("Arial"));
    QCOMPARE(child<QLabel>(dialog, "lblTitle")->font().pointSize(), 12);
    QVERIFY(child<QLabel>(dialog, "lblTitle")->font().bold());
    QCOMPARE(child<QLabel>(dialog, "lblVersion")->text(), QStringLiteral("Version 1.01"));
    QVERIFY(child<QLabel>(dialog, "lblVersion")->alignment() & Qt::AlignRight);
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Ablagor – Versionsablage für Projekte"));
    QCOMPARE(dialog.Label2->text(), QStringLiteral("© die Ablagor-Entwickler"));
    QVERIFY(dialog.Label1->font().bold());
    QVERIFY(dialog.Label2->font().bold());
    // The licence, whole in its box under the credits.
    auto *licence = child<QLabel>(dialog, "lblLicense");
    QCOMPARE(licence->text(),
             QStringLiteral("Lizenz: GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later)"));
    licence->setFont(designedFont());
    QVERIFY2(licence->heightForWidth(licence->width()) <= licence->height(),
             qPrintable(QString::number(licence->heightForWidth(licence->width()))));
    QVERIFY(licence->geometry().top() >= dialog.Label2->geometry().bottom());
    QVERIFY(licence->geometry().bottom() < dialog.Label3->geometry().top());
    QVERIFY(dialog.Label3->wordWrap());
    QVERIFY(dialog.Label3->text().startsWith(QStringLiteral("Um das Programm zu nutzen, muß man es erstmal in sein "
                                                            "Rechts-Klick Menü reinbringen. ")));
    // How the entry reaches the folder menu on Linux, and where each file manager shows it.
    QVERIFY(dialog.Label3->text().contains(QStringLiteral(" Dazu einmal im Terminal ablagor-integrate aufrufen. ")));
    for (const char *where :
         {"in Dolphin und Thunar direkt im Menü", "in Nautilus unter „Skripte“", "„Mit Ablagor versionieren“"})
        QVERIFY2(dialog.Label3->text().contains(QString::fromUtf8(where)), where);
    QVERIFY(dialog.Label3->text().endsWith(QStringLiteral("in den entsprechenden Revisions-Ordner. ")));
    // The whole text fits the label's designed box in the designed font.
    dialog.Label3->setFont(designedFont());
    QVERIFY2(dialog.Label3->heightForWidth(dialog.Label3->width()) <= dialog.Label3->height(),
             qPrintable(QString::number(dialog.Label3->heightForWidth(dialog.Label3->width()))));
    QVERIFY(dialog.findChild<QFrame *>(QStringLiteral("Line1")));
    QCOMPARE(child<QPushButton>(dialog, "cmdCancel")->text(), QStringLiteral("&Schliessen"));
    QCOMPARE(execAndPress(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), int(QDialog::Rejected));
}

void TestGuiDialogs::selectionDialogsClose_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("how");  // a key, or the name of a button to click
    // True types into the dialog's text field first, whichever it has: cboSize in the one dialog,
    // txtFilter in the other.
    QTest::addColumn<bool>("inCombo");
    QTest::addColumn<bool>("closes");  // false: OK asks for an option and the dialog stays

    // Each dialog gets six ways to end it and two keys pressed in the text, so there are 16 rows,
    // and 8 of them expect the dialog to stay open.
    for (const QString &name : {QStringLiteral("frmCheckBySize"), QStringLiteral("frmCheckByName")}) {
        for (const QString &how : {QStringLiteral("Return"), QStringLiteral("Enter"), QStringLiteral("Escape"),
                                   QStringLiteral("cmdStart"), QStringLiteral("cmdCancel"), QStringLiteral("close")})
            QTest::newRow(qPrintable(name + QLatin1Char(' ') + how))
                << name << how << false
                << (how != QLatin1String("Return") && how != QLatin1String("Enter")
                    && how != QLatin1String("cmdStart"));
        // Inside a text field a key goes to the field first, so Return and Escape are tried again
        // from there to see that they still reach the dialog.
        for (const QString &key : {QStringLiteral("Return"), QStringLiteral("Escape")})
            QTest::newRow(qPrintable(name + QLatin1Char(' ') + key + QStringLiteral(" in the text")))
                << name << key << true << (key == QLatin1String("Escape"));
    }
}

// Without an option chosen nothing is applied: OK and Enter ask for one, the
// other ways close the dialog; the tree keeps every tick either way.
void TestGuiDialogs::selectionDialogsClose()
{
    QFETCH(QString, dialogName);
    QFETCH(QString, how);
    QFETCH(bool, inCombo);
    QFETCH(bool, closes);

    FileTree tree;
    const int folder = tree.addNode(-1, QStringLiteral("notizen"));
    tree.setFolderTag(folder);
    const int file = tree.addNode(folder, QStringLiteral("a.txt"));
    tree.setSizeTag(file, 12);
    // Both nodes start ticked, so a deselection that should not have happened shows in the checks
    // at the end.
    tree.setChecked(folder, true);
    tree.setChecked(file, true);

    std::unique_ptr<QDialog> dialog;
    // Only points into the dialog, which owns the widget; it is valid as long as the dialog is.
    QWidget *textWidget = nullptr;
    if (dialogName == QLatin1String("frmCheckBySize")) {
        auto *d = new CheckBySizeDialog(tree);
        textWidget = child<QComboBox>(*d, "cboSize");
        dialog.reset(d);
    } else {
        auto *d = new CheckByNameDialog(tree);
        textWidget = child<QLineEdit>(*d, "txtFilter");
        dialog.reset(d);
    }

    // Runs inside exec() through execAndPress(), by which time the dialog and the text widget are
    // set.
    const auto press = [&] {
        if (how == QLatin1String("close")) {
            dialog->close();
            return;
        }
        // Names of buttons start with cmd, so they can be told from names of keys and looked up
        // directly.
        if (how.startsWith(QLatin1String("cmd"))) {
            dialog->findChild<QPushButton *>(how)->click();
            return;
        }
        const Qt::Key key = how == QLatin1String("Return")  ? Qt::Key_Return
                            : how == QLatin1String("Enter") ? Qt::Key_Enter
                                                            : Qt::Key_Escape;
        QWidget *target = dialog.get();
        if (inCombo) {
            textWidget->setFocus();
            QTest::keyClicks(textWidget, QStringLiteral("12"));
            // The key goes to the widget that really has the focus, as a pressed key would; in a
            // combo box that can be an inner field. Without any focus it goes to the text widget.
            target = dialog->focusWidget() ? dialog->focusWidget() : textWidget;
        }
        QTest::keyClick(target, key);
    };
    m_messages.clear();
    // Rows that stay open always use up the whole wait, so they get only 300 ms: 8 rows take about
    // 2.4 seconds instead of 16. Rows that close end at once and can afford the longer limit.
    QCOMPARE(execAndPress(*dialog, press, closes ? 2000 : 300), closes ? int(QDialog::Rejected) : kNotClosed);
    if (closes) {
        QVERIFY(m_messages.isEmpty());
    } else {
        // Exactly one, so Enter must not set off OK twice, once through the field and once through
        // the default button.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, QStringLiteral("Bitte wählen Sie „Selektieren“ oder „Deselektieren“."));
    }
    QVERIFY(tree.node(folder).checked);
    QVERIFY(tree.node(file).checked);

    if (auto *bySize = qobject_cast<CheckBySizeDialog *>(dialog.get())) {
        // The state after the attempt: the lists are filled, two of them still show their caption
        // as the current text, and no option was chosen on the user's behalf.
        QCOMPARE(child<QComboBox>(*bySize, "cboCompare")->count(), 2);
        QCOMPARE(child<QComboBox>(*bySize, "cboSize")->count(), 7);
        QCOMPARE(child<QComboBox>(*bySize, "cboSizeType")->count(), 3);
        QCOMPARE(child<QComboBox>(*bySize, "cboCompare")->currentText(), QStringLiteral("Vergleich"));
        QCOMPARE(child<QComboBox>(*bySize, "cboSizeType")->currentText(), QStringLiteral("Einheit"));
        // With nothing chosen beforehand, OK has to ask. A preselected option would let Enter
        // change the ticks straight away.
        QCOMPARE(child<QButtonGroup>(*bySize, "optCheck")->checkedButton(), nullptr);
        QVERIFY(child<QPushButton>(*bySize, "cmdStart")->isDefault());
    }
    if (auto *byName = qobject_cast<CheckByNameDialog *>(dialog.get())) {
        QCOMPARE(child<QButtonGroup>(*byName, "optCheck")->checkedButton(), nullptr);
        // Being the default button is what lets Return and Enter act as OK while the focus is
        // elsewhere.
        QVERIFY(child<QPushButton>(*byName, "cmdStart")->isDefault());
        // The group's id 1 stands for deselecting, so the ids must stay with their texts when the
        // buttons are rearranged.
        QCOMPARE(child<QButtonGroup>(*byName, "optCheck")->button(1)->text(), QStringLiteral("Deselektieren"));
    }
}

QTEST_MAIN(TestGuiDialogs)
#include "test_gui_dialogs.moc"
