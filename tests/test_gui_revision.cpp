// SPDX-License-Identifier: GPL-3.0-or-later
// The main window at work: activation, tab change, ticks, and the revision run end to end.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "foundation/FileSystem.h"
#include "foundation/TextHelpers.h"
#include "run/ProgressText.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/treeSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <new>
#include <thread>

#include <sys/stat.h>

namespace {

// The busy colour marks more than the file being copied: a node whose copy failed keeps it after
// the run, while a saved one changes to the done colour. The tests tell the two results apart by
// this.
const QColor kBusyColour(0xFF, 0xE0, 0xC0);
const QColor kDoneColour(0xC0, 0xFF, 0xC0);

// The colour the tree view paints behind a node.
QColor colourOf(MainWindow &w, int id)
{
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    return model->indexOf(id).data(Qt::BackgroundRole).value<QColor>();
}

// A time far in the past. A copy that did not take over the time of its source would carry the
// present time and fail the comparison.
constexpr qint64 kOld = 978307200;  // 2001-01-01

// A source root with one project and an empty revision root beside it.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString sourceRoot, revisionRoot, project;

    // The tree holds three names with a leading underscore that the exclusion must treat
    // differently: the folder _build at the top, the folder _tmp inside src and the file
    // _notes.txt. With exclude set, only _build is left out. The folder "empty" shows whether
    // folders without files are saved.
    explicit Setup(bool exclude = false)
    {
        sourceRoot = root.createDir("Projekte");
        revisionRoot = root.createDir("Revisionen");
        project = root.createDir("Projekte/Kunde/my_tool");
        root.createFile("Projekte/Kunde/my_tool/src/main.cpp", "int main() {}\n", kOld);
        root.createFile("Projekte/Kunde/my_tool/src/_tmp/x.o", "obj");
        root.createFile("Projekte/Kunde/my_tool/_build/out.bin", "binary");
        root.createFile("Projekte/Kunde/my_tool/_notes.txt", "notes");
        root.createDir("Projekte/Kunde/my_tool/empty");
        const QString script = root.createFile("Projekte/Kunde/my_tool/run.sh", "#!/bin/sh\n", kOld + 60);
        ::chmod(toNativePath(script).constData(), 0755);
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
        settings.write("excludeFolder", exclude ? "1" : "0");
    }
    // The repository repeats the project's path below the source root: Projekte/Kunde/my_tool
    // becomes Revisionen/Kunde/my_tool. Setup does not create it, so a test that needs earlier
    // versions makes the folders itself.
    QString repository() const { return revisionRoot + "/Kunde/my_tool"; }
    // Sorted by name, which puts the oldest version first because the numbers are padded with
    // zeros. The list is empty while the repository folder does not exist.
    QStringList versions() const { return QDir(repository()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
};

// Copies slowly, as a share far away would.
class SlowFileSystem : public InjectingFs {
public:
    // Atomic because the copies may run on another thread while the test reads the count. It goes
    // up only after the delay, and it counts the copies of the whole project, not those of one
    // folder.
    std::atomic<int> copies{0};
    // A plain int that the copying code reads, so it has to be set before the run starts.
    int delayMs = 4;
    SlowFileSystem()
    {
        fault = [this](FsOp op, const QString &) {
            if (op == FsOp::Copy) {
                QThread::msleep(delayMs);
                ++copies;
            }
            return QString();
        };
    }
};

// Shows the window and waits for its first activation.
void showAndActivate(MainWindow &w)
{
    // The spy is connected before show(), so that an activation raised while the window appears is
    // counted as well.
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
}

}  // namespace

class RevisionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activationShowsNextVersion();
    void tabChangeBuildsOnceAndLocksOptions();
    void userTickUpdatesSizeAndMarker();
    void everySelectionCommandUpdatesSizeAndMarker_data();
    void everySelectionCommandUpdatesSizeAndMarker();
    void tinyUntickedFileMarksTheVersion();
    void unreadableFoldersWarning_data();
    void unreadableFoldersWarning();
    void runMakesCompleteVersion();
    void secondRunIsRefused();
    void takenNumberMovesOn();
    void projectOutsideSourceRootIsRefused();
    void unwritableRepositoryCopiesNothing();
    void exceptionOnTheRunThreadIsToldInGerman();
    void failedCopyIsNotReportedAsSuccess();
    void unsavedNodesAreInSightAfterTheRun();
    void atMostAThousandUnsavedChainsOpen();
    void ticksAfterTheRunLeaveTheNames();
    void missingProjectFolderIsReported();
    void changedDateSelectionWithoutVersion();
    void changedDateChainAfterAPartialVersion();
    void changedDateReadsTheProjectWhenAsked();
    void closingDuringTheChangedDateSelection();
    void versionCommandsWithoutVersion();
    void relativeRevisionRootIsRefused_data();
    void relativeRevisionRootIsRefused();
    void refusalsBeforeTheRun_data();
    void refusalsBeforeTheRun();
    void missingRootIsMadeOnlyWhenAgreed_data();
    void missingRootIsMadeOnlyWhenAgreed();
    void unreachableRepositoryIsSaidInTheList_data();
    void unreachableRepositoryIsSaidInTheList();
    void staleNumberIsNotUsed();
    void closingADialogActivates();
    void cancelDuringCopy_data();
    void cancelDuringCopy();
    void spaceKeyTickRaisesNodeCheck();
    void duringBuildMenuAndTicksWait();
    void closingDuringBuildEndsCleanly_data();
    void closingDuringBuildEndsCleanly();
    void closeAskedForDuringTheRunClosesAtItsEnd_data();
    void closeAskedForDuringTheRunClosesAtItsEnd();
};

void RevisionTest::activationShowsNextVersion()
{
    Setup s;
    // Archiv carries no number, so it is neither listed nor counted: the two numbered folders give
    // two rows and the next number 3.
    QDir().mkpath(s.repository() + "/001_anna");
    QDir().mkpath(s.repository() + "/002_bert_neue_startseite");
    QDir().mkpath(s.repository() + "/Archiv");
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), "003_" + child<QLineEdit>(w, "txtUser")->text());
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    QCOMPARE(w.versionList().count(), 2);
    QCOMPARE(w.versionList().item(0).text, QStringLiteral("002"));  // newest first
    // The folder name is turned back into a comment: the part after the user, neue_startseite,
    // gets a blank for the underscore and a capital first letter.
    QCOMPARE(w.versionList().item(0).subItems[1], QStringLiteral("Neue startseite"));

    // The comment follows into the folder name at every change.
    child<QLineEdit>(w, "txtComment")->setText(QStringLiteral("Neue Änderung, Teil 2!"));
    // The text becomes lower case, Ä becomes ae, and every other sign becomes an underscore of its
    // own. The comma and the blank after it therefore give two, and the exclamation mark leaves
    // one at the end.
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(),
             "003_" + child<QLineEdit>(w, "txtUser")->text() + "_neue_aenderung__teil_2_");

    // Another user's version appears at the next activation and moves the number on.
    QDir().mkpath(s.repository() + "/003_carl");
    w.activate();
    // The number comes from the folders on disk and is read again at an activation: with 001, 002
    // and 003 present it moves from 3 to 4.
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("4"));
    QCOMPARE(w.versionList().count(), 3);
    w.endApplication(true);
}

void RevisionTest::tabChangeBuildsOnceAndLocksOptions()
{
    Setup s(true);
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QVERIFY(child<QLineEdit>(w, "txtPathSourceRoot")->isEnabled());
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(w.treeBuilt());
    QVERIFY(child<QAction>(w, "mnuFilesExpandAll")->isEnabled());
    QVERIFY(child<QAction>(w, "mnuFilesSelectAll")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtPathSourceRoot")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtPathRevisionRoot")->isEnabled());
    QVERIFY(!child<QCheckBox>(w, "chkExcludeFolder")->isEnabled());
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Auswahl, was kopiert werden soll."));
    FileTree &tree = w.fileTree();
    QCOMPARE(nodeByPath(tree, "_build"), -1);
    QVERIFY(nodeByPath(tree, "src/_tmp/x.o") >= 0);
    QVERIFY(nodeByPath(tree, "_notes.txt") >= 0);
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    const int nodes = tree.count();

    child<QTabWidget>(w, "tabMain")->setCurrentIndex(3);
    QVERIFY(!child<QAction>(w, "mnuFilesExpandAll")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtPathSourceRoot")->isEnabled());

    // A second opening neither rebuilds nor touches the status.
    s.root.createFile("Projekte/Kunde/my_tool/later.txt", "x");
    child<QLabel>(w, "lblStatus")->setText(QStringLiteral("unverändert"));
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(tree.count(), nodes);
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("unverändert"));
    QVERIFY(child<QAction>(w, "mnuFilesExpandAll")->isEnabled());
    w.endApplication(true);
}

void RevisionTest::userTickUpdatesSizeAndMarker()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QLineEdit>(w, "txtComment")->setText(QStringLiteral("abc"));
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    // The files add up to 14 + 3 + 6 + 5 + 10 = 38 bytes. Without src, which holds 14 + 3, the
    // selection is 21 bytes, so the caption has to change.
    const QString full = child<QLabel>(w, "lblSizeAll")->text();
    QVERIFY(full.startsWith(QStringLiteral("Größe: ")));

    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    QVERIFY(model);
    const int src = nodeByPath(w.fileTree(), "src");
    QVERIFY(src >= 0);
    // The user's click goes through the model, as the view sends it.
    QVERIFY(model->setData(model->indexOf(src), Qt::Unchecked, Qt::CheckStateRole));
    // The marker goes in front of the user's comment and from there into the folder name. Ticking
    // src again has to take it out and leave "abc" untouched.
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QStringLiteral("Teilbackup abc"));
    QVERIFY(child<QLineEdit>(w, "txtPathRevision")->text().endsWith(QStringLiteral("_teilbackup_abc")));
    QVERIFY(child<QLabel>(w, "lblSizeAll")->text() != full);
    QVERIFY(model->setData(model->indexOf(src), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QStringLiteral("abc"));
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), full);

    // Ticks set by a command raise no NodeCheck, but the label and the comment follow them at once.
    child<QAction>(w, "mnuFilesSelectNone")->trigger();
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), QStringLiteral("Größe: 0 Bytes"));
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QStringLiteral("Teilbackup abc"));
    w.endApplication(true);
}

void RevisionTest::everySelectionCommandUpdatesSizeAndMarker_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("partial");
    // The second column names the node that is selected before the actions run, with an empty text
    // for none. The third says whether the marker must be there afterwards, judged by the final
    // selection and not by the steps that led to it.
    QTest::newRow("none") << QStringList{"mnuFilesSelectNone"} << QString() << true;
    QTest::newRow("none, then all") << QStringList{"mnuFilesSelectNone", "mnuFilesSelectAll"} << QString() << false;
    QTest::newRow("only this file") << QStringList{"mnuFileSelectUnique"} << "run.sh" << true;
    QTest::newRow("children unticked") << QStringList{"mnuFolderSelectChildrenNone"} << "src" << true;
    QTest::newRow("children ticked again")
        << QStringList{"mnuFolderSelectChildrenNone", "mnuFolderSelectChildrenAll"} << "src" << false;
    // Ticking the parents of src/main.cpp does not bring back the other files, so the version
    // stays partial.
    QTest::newRow("only this, then its parents")
        << QStringList{"mnuFileSelectUnique", "mnuFileCheckAllParents"} << "src/main.cpp" << true;
    // Every file differs from the empty reference version, but the empty
    // folder is no file and ends unticked.
    QTest::newRow("changed date") << QStringList{"mnuFilesSelectChangedDate"} << QString() << true;
}

void RevisionTest::everySelectionCommandUpdatesSizeAndMarker()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, selected);
    QFETCH(bool, partial);
    Setup s;
    MessageCatcher messages;
    QDir().mkpath(s.repository() + "/001_anna");
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QLineEdit>(w, "txtComment")->setText(QStringLiteral("abc"));
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    if (!selected.isEmpty())
        child<QTreeView>(w, "trvFiles")->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), selected)));
    for (const QString &action : actions) {
        child<QAction>(w, action.toLatin1().constData())->trigger();
        QVERIFY(waitUntilIdle(w));  // the changed-date selection reads the project on a thread
        // The label follows every command, not only the user's next tick.
        QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), "Größe: " + formatSize(includedFileBytes(w.fileTree())));
    }
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(),
             partial ? QStringLiteral("Teilbackup abc") : QStringLiteral("abc"));
    const QString name = child<QLineEdit>(w, "txtPathRevision")->text();
    QCOMPARE(name.endsWith(QStringLiteral("_teilbackup_abc")), partial);
    w.endApplication(true);
}

void RevisionTest::tinyUntickedFileMarksTheVersion()
{
    Setup s;
    // With 300000 bytes in one file, the 6 bytes of _build/out.bin disappear in the rounding of
    // the size caption. The marker must therefore come from the ticks and not from a change of the
    // caption.
    s.root.createFile("Projekte/Kunde/my_tool/big.dat", QByteArray(300000, 'x'));
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const QString full = child<QLabel>(w, "lblSizeAll")->text();
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    const int tiny = nodeByPath(w.fileTree(), "_build/out.bin");
    QCOMPARE(w.fileTree().node(tiny).size, qint64(6));
    QVERIFY(model->setData(model->indexOf(tiny), Qt::Unchecked, Qt::CheckStateRole));
    // The rounded caption does not show the 6 bytes; the name does.
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), full);
    // With no comment of the user's own, the marker stands alone and keeps its trailing blank.
    // Ticking the file again leaves an empty field.
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QStringLiteral("Teilbackup "));
    QVERIFY(model->setData(model->indexOf(tiny), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QString());
    w.endApplication(true);
}

void RevisionTest::unreadableFoldersWarning_data()
{
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QString>("subject");
    // One locked folder and several take different German sentences, so both forms are covered.
    QTest::newRow("one") << QStringList{"src"} << "Ein Ordner konnte nicht";
    QTest::newRow("two") << QStringList{"src", "_build"} << "2 Ordner konnten nicht";
}

void RevisionTest::unreadableFoldersWarning()
{
    QFETCH(QStringList, locked);
    QFETCH(QString, subject);
    Setup s;
    MessageCatcher messages;
    // Folders with one of the given names cannot be listed.
    InjectingFs fs;
    // The names match folders of the fixture. The row with _build works because Setup was made
    // without the exclusion; otherwise that folder would not be in the tree at all.
    fs.lockedFolders = locked;
    MainWindow w(fs, s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    // However many folders fail, the user gets a single box that gives their number.
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.records[0].text.startsWith(subject + QStringLiteral(" gelesen werden.")),
             qPrintable(messages.records[0].text));
    w.endApplication(true);
}

void RevisionTest::runMakesCompleteVersion()
{
    Setup s(true);
    MessageCatcher messages;
    ::chmod(toNativePath(s.project).constData(), 0750);
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("1"));
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));

    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].text, QStringLiteral("Backup wurde durchgeführt."));
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup"));
    QCOMPARE(messages.records[0].icon, MsgIcon::Information);
    const QString name = "001_" + child<QLineEdit>(w, "txtUser")->text();
    QCOMPARE(s.versions(), QStringList{name});
    const QString version = s.repository() + "/" + name;
    QCOMPARE(TempTree::readAll(version + "/src/main.cpp"), QByteArray("int main() {}\n"));
    QCOMPARE(TempTree::mtimeOf(version + "/src/main.cpp"), kOld);
    QCOMPARE(TempTree::mtimeOf(version + "/run.sh"), kOld + 60);
    struct stat st;
    QCOMPARE(::stat(toNativePath(version + "/run.sh").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0555u);  // its 0755, sealed
    QVERIFY(QFileInfo(version + "/empty").isDir());
    QVERIFY(QFileInfo::exists(version + "/src/_tmp/x.o"));
    QVERIFY(QFileInfo::exists(version + "/_notes.txt"));
    QVERIFY(!QFileInfo::exists(version + "/_build"));
    QCOMPARE(::stat(toNativePath(version).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0550u);  // the project folder's bits, sealed

    // The window after a run.
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Revisionierung beendet."));
    QCOMPARE(child<QLabel>(w, "lblNextVersion")->text(), QStringLiteral("Aktuelle Version:"));
    QVERIFY(!child<QPushButton>(w, "cmdStart")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtComment")->isEnabled());
    QVERIFY(w.didRevisionize());
    QCOMPARE(w.versionList().count(), 1);
    QCOMPARE(w.versionList().item(0).iconKey, QStringLiteral("versionNew"));
    const int done = nodeByPath(w.fileTree(), "src/main.cpp");
    QCOMPARE(colourOf(w, done), kDoneColour);

    // After a dialog closes the button comes back; the rest stays.
    w.activate();
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "txtComment")->isEnabled());
    QCOMPARE(child<QLabel>(w, "lblNextVersion")->text(), QStringLiteral("Aktuelle Version:"));
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("1"));
    w.endApplication(true);
}

void RevisionTest::secondRunIsRefused()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(s.versions().size(), 1);
    w.activate();
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    // The changed ticks would rename the folder; still nothing is written.
    s.root.createFile("Projekte/Kunde/my_tool/new.txt", "new");
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    // The first message is the success of the first run, the second the refusal, which names the
    // version this window has already made.
    QCOMPARE(messages.records.size(), 2);
    QVERIFY(messages.records[1].text.contains(QStringLiteral("bereits die Version 001")));
    QCOMPARE(s.versions().size(), 1);
    QVERIFY(!QFileInfo::exists(s.repository() + "/" + s.versions()[0] + "/new.txt"));
    w.endApplication(true);
}

void RevisionTest::takenNumberMovesOn()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("1"));
    // Another user makes version 1 after the list was read.
    QDir().mkpath(s.repository() + "/001_zoe");
    // Typing a comment does not read the repository again, so the window still shows the number 1
    // at the moment of the click. The run itself has to notice that 001 is taken.
    child<QLineEdit>(w, "txtComment")->setText(QStringLiteral("fix"));
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
    // The number moves on to 2 and the field, the folder name and the folder on disk must agree on
    // it. The other user's folder 001_zoe is neither reused nor filled.
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("2"));
    const QString mine = "002_" + child<QLineEdit>(w, "txtUser")->text() + "_fix";
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), mine);
    QCOMPARE(s.versions(), (QStringList{"001_zoe", mine}));
    QVERIFY(QDir(s.repository() + "/001_zoe").isEmpty());
    w.endApplication(true);
}

void RevisionTest::projectOutsideSourceRootIsRefused()
{
    Setup s;
    MessageCatcher messages;
    // "Kun" is the beginning of the text "Kunde" but no folder above the project. A test for a
    // common beginning alone would accept it, so the check has to respect whole folder names.
    s.settings.write("pathSourceRoot", s.root.path("Projekte/Kun"));  // a prefix, not a parent
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("1"));
    QCOMPARE(w.versionList().count(), 0);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("Optionen")));
    // The refusal comes before the repository folder is made, so the revision root stays empty.
    QVERIFY(QDir(s.revisionRoot).isEmpty());
    QVERIFY(!w.didRevisionize());
    w.endApplication(true);
}

void RevisionTest::unwritableRepositoryCopiesNothing()
{
    Setup s;
    MessageCatcher messages;
    // A file stands where the project's repository folder must go.
    s.root.createFile("Revisionen/Kunde", "x");
    // No folder can be made below a plain file, whatever rights the user has, so the failure does
    // not depend on the account the test runs under.
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].icon, MsgIcon::Critical);
    QVERIFY(!messages.any(QStringLiteral("Backup wurde durchgeführt.")));
    QVERIFY(!w.didRevisionize());
    // The status speaks of an aborted run and the button is enabled again, so the user can remove
    // the obstacle and start once more without a new window.
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Revisionierung abgebrochen."));
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());  // the window stays usable
    w.endApplication(true);
}

void RevisionTest::exceptionOnTheRunThreadIsToldInGerman()
{
    // Out of memory while the run makes the project's repository folder: the
    // box says so in German, and no version is claimed.
    Setup s;
    MessageCatcher messages;
    InjectingFs fs;
    const QString repository = s.repository();
    fs.fault = [&](FsOp op, const QString &path) -> QString {
        if (op == FsOp::MakeFolder && repository.startsWith(path))
            throw std::bad_alloc();
        return QString();
    };
    MainWindow w(fs, s.project);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].icon, MsgIcon::Critical);
    QCOMPARE(messages.records[0].text,
             QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: Nicht genug Arbeitsspeicher."));
    QVERIFY(!w.didRevisionize());
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Revisionierung abgebrochen."));
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());  // nothing was made: the window stays usable
    w.endApplication(true);
}

void RevisionTest::failedCopyIsNotReportedAsSuccess()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    // Gone since the tree was built.
    QVERIFY(QFile::remove(s.project + "/_notes.txt"));
    // The tree already exists and is not built again for the run, so _notes.txt is still a ticked
    // node although the file is gone. Its copy fails while the others go on.
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].icon, MsgIcon::Warning);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("1 Element konnte")));
    QVERIFY(messages.records[0].text.contains(QStringLiteral("_notes.txt")));
    const int node = nodeByPath(w.fileTree(), "_notes.txt");
    // The file that was not saved keeps the busy colour and the others turn to the done colour, so
    // the tree shows what is missing from the version.
    QCOMPARE(colourOf(w, node), kBusyColour);
    QCOMPARE(colourOf(w, nodeByPath(w.fileTree(), "run.sh")), kDoneColour);
    w.endApplication(true);
}

// Copies fail for the files whose name starts with "bad".
class BadFilesFileSystem : public InjectingFs {
public:
    BadFilesFileSystem()
    {
        // Only the last part of the path is looked at, so a folder called "bad" would not make its
        // files fail. A text that is not empty is the error reported for that copy; an empty one
        // lets it go through.
        fault = [](FsOp op, const QString &path) {
            return op == FsOp::Copy && path.section(QLatin1Char('/'), -1).startsWith(QLatin1String("bad"))
                       ? QStringLiteral("Eingabe-/Ausgabefehler")
                       : QString();
        };
    }
};

void RevisionTest::unsavedNodesAreInSightAfterTheRun()
{
    Setup s;
    MessageCatcher messages;
    // Two failures lie in separate chains of folders. follow/ holds only a good file and shows
    // whether folders opened by the run are closed again, and mine/ is the one the user opens.
    s.root.createFile("Projekte/Kunde/my_tool/deep/a/b/bad1.txt", "1");
    s.root.createFile("Projekte/Kunde/my_tool/deep/a/b/ok.txt", "ok");
    s.root.createFile("Projekte/Kunde/my_tool/other/x/y/bad2.txt", "2");
    s.root.createFile("Projekte/Kunde/my_tool/follow/f1/f2/f.txt", "f");
    s.root.createFile("Projekte/Kunde/my_tool/mine/m.txt", "m");
    BadFilesFileSystem fs;
    MainWindow w(fs, s.project);
    w.copyRepaintMs = 0;  // the view follows every node of the copy
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const FileTree &tree = w.fileTree();
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    const auto index = [&](const char *path) { return model->indexOf(nodeByPath(tree, QString::fromLatin1(path))); };
    view->expand(index("mine"));  // the user's own
    // The connection is made after mine/ was expanded, so the set holds only folders opened from
    // here on, by the copy itself or for a failure at the end. They are kept as node ids.
    QSet<int> openedDuringRun;
    QObject::connect(view, &QTreeView::expanded, &w,
                     [&](const QModelIndex &i) { openedDuringRun.insert(FileTreeModel::idOf(i)); });
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QVERIFY(messages.last().contains(QStringLiteral("2 Elemente konnten")));

    // Both failures are shown, the first in tree order selected and in view.
    const int bad1 = nodeByPath(tree, "deep/a/b/bad1.txt");
    const int bad2 = nodeByPath(tree, "other/x/y/bad2.txt");
    for (int bad : {bad1, bad2}) {
        QCOMPARE(colourOf(w, bad), kBusyColour);
        QVERIFY2(view->visualRect(model->indexOf(bad)).isValid(), qPrintable(tree.fullPath(bad)));
    }
    // Ids grow in tree order, so the smaller of the two belongs to the failure that comes first in
    // the view.
    const QModelIndex first = model->indexOf(std::min(bad1, bad2));
    QCOMPARE(view->currentIndex(), first);
    QVERIFY(view->selectionModel()->isSelected(first));
    QVERIFY(view->viewport()->rect().contains(view->visualRect(first)));
    // What the user opened stays open; what the copy opened to follow itself is closed again.
    QVERIFY(view->isExpanded(index("mine")));
    QVERIFY2(openedDuringRun.contains(nodeByPath(tree, "follow/f1/f2")), "the copy never followed into follow/");
    const QSet<QString> failureChains{"deep", "deep/a", "deep/a/b", "other", "other/x", "other/x/y"};
    // Each folder opened during the run must now be open if it leads to a failure and closed if it
    // does not. For example, deep/a stays open and follow/f1 is closed.
    for (int id : std::as_const(openedDuringRun)) {
        QCOMPARE(view->isExpanded(model->indexOf(id)), failureChains.contains(tree.fullPath(id)));
    }
    w.endApplication(true);
}

void RevisionTest::atMostAThousandUnsavedChainsOpen()
{
    Setup s;
    MessageCatcher messages;
    // One more than the limit of 1000 chains, the smallest number that shows where the opening
    // stops. The folders run from d0000 to d1000.
    constexpr int kFolders = 1001;
    for (int i = 0; i < kFolders; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/d%1/bad.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    BadFilesFileSystem fs;
    MainWindow w(fs, s.project);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QVERIFY(messages.last().contains(QStringLiteral("%1 Elemente konnten").arg(kFolders)));
    const FileTree &tree = w.fileTree();
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    int failed = 0;
    for (int id = 0; id < tree.count(); ++id) {
        // Every file that is not Done counts as failed here. Folders are skipped because the check
        // looks at the parent of each failed file.
        if (tree.node(id).copyState == CopyState::Done || tree.isFolderNode(id))
            continue;
        // Walking by id is walking in tree order, so the counter is the place in the list of
        // failures: the parents of 1 to 1000 must be open, that of 1001 closed.
        ++failed;
        // The first thousand in tree order are opened, the rest stay as they were.
        QCOMPARE(view->isExpanded(model->indexOf(tree.node(id).parent)), failed <= 1000);
    }
    QCOMPARE(failed, kFolders);
    w.endApplication(true);
}

void RevisionTest::ticksAfterTheRunLeaveTheNames()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QLineEdit>(w, "txtComment")->setText(QStringLiteral("abc"));
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    const QModelIndex script = model->indexOf(nodeByPath(w.fileTree(), "run.sh"));
    // Unticked before the run, so the version made is a partial one and both its name and the
    // comment carry the marker.
    QVERIFY(model->setData(script, Qt::Unchecked, Qt::CheckStateRole));
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
    const QString made = "001_" + child<QLineEdit>(w, "txtUser")->text() + "_teilbackup_abc";
    QCOMPARE(s.versions(), QStringList{made});
    auto *comment = child<QLineEdit>(w, "txtComment");
    auto *revisionPath = child<QLineEdit>(w, "txtPathRevision");
    QCOMPARE(revisionPath->text(), made);

    // A tick, a command and a dialog closing: the size follows, the names stay.
    QVERIFY(model->setData(script, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), "Größe: " + formatSize(includedFileBytes(w.fileTree())));
    child<QAction>(w, "mnuFilesSelectNone")->trigger();
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), QStringLiteral("Größe: 0 Bytes"));
    w.activate();
    // For a moment all files were ticked again, which before a run would take the marker away.
    // After the run the comment and the name describe a version that exists on disk, so they must
    // not change any more.
    QCOMPARE(comment->text(), QStringLiteral("Teilbackup abc"));
    QCOMPARE(revisionPath->text(), made);
    w.endApplication(true);
}

void RevisionTest::missingProjectFolderIsReported()
{
    Setup s;
    MessageCatcher messages;
    // The path lies below the source root, so it is not refused for its place; the folder itself
    // does not exist.
    MainWindow w(realFileSystem(), s.root.path("Projekte/Kunde/gone"));
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(!w.treeBuilt());
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(s.root.path("Projekte/Kunde/gone")));
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Projektordner nicht lesbar."));
    QVERIFY(!child<QPushButton>(w, "cmdStart")->isEnabled());
    // A dialog closing does not bring the button back, and a run started
    // anyway tries the build once more and never claims a backup.
    w.activate();
    QVERIFY(!child<QPushButton>(w, "cmdStart")->isEnabled());
    // The button is disabled, so the run is started through the method directly.
    w.runRevision();
    QVERIFY(waitUntilIdle(w));
    QVERIFY(!messages.any(QStringLiteral("Backup wurde durchgeführt.")));
    QVERIFY(!w.didRevisionize());
    QVERIFY(QDir(s.revisionRoot).isEmpty());

    // Once the folder is there, opening the tab again builds the tree and the button returns.
    QDir().mkpath(s.root.path("Projekte/Kunde/gone/sub"));
    // A build is tried when the tab is entered, so the test has to leave it first; setting the
    // index it already has would change nothing.
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(0);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(w.treeBuilt());
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    w.endApplication(true);
}

void RevisionTest::changedDateSelectionWithoutVersion()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const int node = nodeByPath(w.fileTree(), "run.sh");
    QVERIFY(w.fileTree().node(node).checked);
    child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("keine frühere Version")));
    QVERIFY(w.fileTree().node(node).checked);

    // With a reference version that holds an exact copy of run.sh only.
    const QString ref = s.repository() + "/001_anna";
    QDir().mkpath(ref);
    QFile::copy(s.project + "/run.sh", ref + "/run.sh");
    TempTree::setMtime(ref + "/run.sh", kOld + 60 + 3);
    w.activate();
    child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
    QVERIFY(waitUntilIdle(w));
    QVERIFY(!w.fileTree().node(node).checked);
    QVERIFY(w.fileTree().node(nodeByPath(w.fileTree(), "src/main.cpp")).checked);
    QVERIFY(child<QLabel>(w, "lblStatus")->text().endsWith(QStringLiteral(" Dateien mit geänderten Datum.")));
    w.endApplication(true);
}

// A full version, then a partial one: what the partial one lacks is still
// saved in the full one, so neither "Nur bei geändertem Datum" nor the
// comparison with the predecessor take it for new.
void RevisionTest::changedDateChainAfterAPartialVersion()
{
    Setup s;
    MessageCatcher messages;
    const auto session = [&](const std::function<void(MainWindow &)> &act) {
        MainWindow w(realFileSystem(), s.project);
        showAndActivate(w);
        child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
        QVERIFY(waitUntilIdle(w));
        act(w);
        QVERIFY(waitUntilIdle(w));  // a run the act started has ended
        w.endApplication(true);
    };
    const auto select = [](MainWindow &w, const QString &path) {
        auto *view = child<QTreeView>(w, "trvFiles");
        view->setCurrentIndex(qobject_cast<FileTreeModel *>(view->model())->indexOf(nodeByPath(w.fileTree(), path)));
    };
    session([](MainWindow &w) { child<QPushButton>(w, "cmdStart")->click(); });
    session([&](MainWindow &w) {
        select(w, "run.sh");
        child<QAction>(w, "mnuFileSelectUnique")->trigger();
        child<QPushButton>(w, "cmdStart")->click();
        QVERIFY(waitUntilIdle(w));
    });
    QCOMPARE(s.versions().size(), 2);
    QCOMPARE(QDir(s.repository() + "/" + s.versions()[1]).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"run.sh"});

    const QStringList changedOnly = [&] {
        QStringList ticked;
        session([&](MainWindow &w) {
            child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
            QVERIFY(waitUntilIdle(w));
            ticked = checkedPaths(w.fileTree());
        });
        return ticked;
    }();
    QCOMPARE(changedOnly, QStringList());

    QString compared, repositoryFile;
    session([&](MainWindow &w) {
        select(w, "src/main.cpp");
        whenModal([&](QWidget *dialog) {
            compared = child<QLabel>(*dialog, "lblCompareInfo")->text();
            repositoryFile = child<QLineEdit>(*dialog, "txtPathRepository")->text();
            dialog->close();
        });
        child<QAction>(w, "mnuFileCompare")->trigger();
    });
    QCOMPARE(compared, QStringLiteral("Die beiden Dateien sind gleich. "));
    QCOMPARE(repositoryFile, s.repository() + "/" + s.versions()[0] + "/src/main.cpp");

    // One change: that file alone.
    TempTree::setMtime(s.project + "/src/main.cpp", kOld + 100);
    session([&](MainWindow &w) {
        child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
        QVERIFY(waitUntilIdle(w));
        QCOMPARE(checkedPaths(w.fileTree()), (QStringList{"src", "src/main.cpp"}));
        QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("1 Datei mit geänderten Datum."));
    });
}

// Holds the project's listings while asked to, as a slow share would, so a
// test can look at the window while the changed-date selection reads.
class HeldListings : public InjectingFs {
public:
    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};  // a listing is waiting now
    explicit HeldListings(const QString &project)
    {
        fault = [this, project](FsOp op, const QString &path) {
            if (op != FsOp::List || !holding.load() || !path.startsWith(project))
                return QString();
            held = true;
            QElapsedTimer waited;
            waited.start();
            while (holding.load() && waited.elapsed() < 20000)
                QThread::msleep(2);
            return QString();
        };
    }
};

// A file edited after the tree was read, while the window stays open:
// "Nur bei geändertem Datum" reads the project when it is given, on a thread
// of its own, so the edit is ticked, sized as it is now, and saved.
void RevisionTest::changedDateReadsTheProjectWhenAsked()
{
    Setup s;
    MessageCatcher messages;
    HeldListings fs(s.project);
    {
        MainWindow first(fs, s.project);
        showAndActivate(first);
        child<QPushButton>(first, "cmdStart")->click();
        QVERIFY(waitUntilIdle(first));
        first.endApplication(true);
    }
    QCOMPARE(s.versions().size(), 1);
    messages.records.clear();

    MainWindow w(fs, s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const int edited = nodeByPath(w.fileTree(), "src/main.cpp");
    QCOMPARE(w.fileTree().node(edited).size, qint64(14));
    // The edit keeps the time within the tolerance: only the size tells.
    s.root.createFile("Projekte/Kunde/my_tool/src/main.cpp", "int main() { return 0; }\n", kOld + 2);

    fs.holding = true;
    auto release = qScopeGuard([&] { fs.holding = false; });
    child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
    // The reading waits in its listing; the window goes on meanwhile.
    QTRY_VERIFY(fs.held.load());
    QVERIFY(w.busy());
    QVERIFY(!child<QPushButton>(w, "cmdStart")->isEnabled());
    QVERIFY(!child<QAction>(w, "mnuFilesSelectAll")->isEnabled());
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    QVERIFY(!model->setData(model->indexOf(edited), Qt::Unchecked, Qt::CheckStateRole));
    w.runRevision();  // a run waits for the selection's end; it makes nothing now
    QTest::qWait(50);
    QCOMPARE(s.versions().size(), 1);
    QVERIFY(w.fileTree().node(edited).checked);  // untouched until the reading is done
    QCOMPARE(w.fileTree().node(edited).size, qint64(14));

    fs.holding = false;
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(checkedPaths(w.fileTree()), (QStringList{"src", "src/main.cpp"}));
    QCOMPARE(w.fileTree().node(edited).size, qint64(25));
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), QStringLiteral("Größe: ") + formatSize(25));
    QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("1 Datei mit geänderten Datum."));
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    QVERIFY(child<QAction>(w, "mnuFilesSelectAll")->isEnabled());

    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QVERIFY2(messages.any(QStringLiteral("Backup wurde durchgeführt.")), qPrintable(messages.last()));
    QCOMPARE(s.versions().size(), 2);
    const QString version = s.repository() + "/" + s.versions()[1];
    QCOMPARE(TempTree::readAll(version + "/src/main.cpp"), QByteArray("int main() { return 0; }\n"));
    QVERIFY(!QFileInfo::exists(version + "/run.sh"));
    w.endApplication(true);
}

void RevisionTest::closingDuringTheChangedDateSelection()
{
    Setup s;
    MessageCatcher messages;
    HeldListings fs(s.project);
    QDir().mkpath(s.repository() + "/001_anna");  // holds nothing: every file is changed
    MainWindow w(fs, s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    child<QAction>(w, "mnuFilesSelectNone")->trigger();
    fs.holding = true;
    child<QAction>(w, "mnuFilesSelectChangedDate")->trigger();
    QTRY_VERIFY(fs.held.load());
    // The close waits for the reading it cancelled, which is let go a little later.
    std::thread later([&] {
        QThread::msleep(100);
        fs.holding = false;
    });
    w.close();
    later.join();
    QVERIFY(!w.busy());
    QVERIFY(w.applicationEnded());
    QTest::qWait(20);  // nothing the reading posted arrives now
    QCOMPARE(checkedPaths(w.fileTree()), QStringList());
    QVERIFY(messages.records.isEmpty());
}

void RevisionTest::versionCommandsWithoutVersion()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QAction>(w, "mnuVersionOpen")->trigger();
    child<QAction>(w, "mnuVersionDetails")->trigger();
    QCOMPARE(messages.records.size(), 2);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("keine Version")));
    // With versions but none selected.
    QDir().mkpath(s.repository() + "/001_anna");
    w.activate();
    // Now the list has a row but none is selected, so the message asks the user to choose one
    // instead of saying that there is no version.
    child<QAction>(w, "mnuVersionDetails")->trigger();
    QCOMPARE(messages.records.size(), 3);
    QVERIFY(messages.records[2].text.contains(QStringLiteral("wählen Sie")));
    w.endApplication(true);
}

void RevisionTest::relativeRevisionRootIsRefused_data()
{
    QTest::addColumn<QString>("root");
    // The first row is a text that is not empty but holds only blanks, the second a path that
    // would depend on the current folder.
    QTest::newRow("blanks") << "   ";
    QTest::newRow("relative") << "rel/root";
}

void RevisionTest::relativeRevisionRootIsRefused()
{
    QFETCH(QString, root);
    Setup s;
    MessageCatcher messages;
    s.settings.write("pathRevisionRoot", root);
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(s.project);  // where a file manager's script would start it
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    // Set back before the results are compared. The current folder belongs to the whole process
    // and would otherwise stay inside the temporary tree for the tests that follow.
    QDir::setCurrent(cwd);
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("kein vollständiger Pfad")));
    QVERIFY(!w.didRevisionize());
    QVERIFY(!QFileInfo::exists(s.project + "/rel"));
    // With the project as current folder, a root taken as relative would appear below it, as
    // rel/root or as a folder named with blanks. Neither may exist.
    QVERIFY(!QFileInfo::exists(s.project + "/" + root));
    w.endApplication(true);
}

void RevisionTest::refusalsBeforeTheRun_data()
{
    QTest::addColumn<QString>("revisionRoot");  // below the fixture; "-" keeps it
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("message");
    // A root that is there but no folder is refused without a question.
    QTest::newRow("root is a file") << "mnt/plain"
                                    << ""
                                    << "nicht erreichbar";
    // The comment becomes a part of the folder name, and 300 characters are more than the 255
    // bytes that common file systems allow for one name.
    QTest::newRow("comment too long") << "-" << QString(300, QLatin1Char('x')) << "zu lang";
}

void RevisionTest::refusalsBeforeTheRun()
{
    QFETCH(QString, revisionRoot);
    QFETCH(QString, comment);
    QFETCH(QString, message);
    Setup s;
    MessageCatcher messages;
    s.root.createDir("mnt/share");
    s.root.createFile("mnt/plain", "not a folder");
    if (revisionRoot != "-")
        s.settings.write("pathRevisionRoot", s.root.path(revisionRoot));
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QLineEdit>(w, "txtComment")->setText(comment);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.records[0].text.contains(message), qPrintable(messages.records[0].text));
    QVERIFY(!w.didRevisionize());
    // Both the share beside the plain file and the usual revision root must still be empty, since
    // a refusal may not leave even a folder behind.
    QVERIFY(QDir(s.root.path("mnt/share")).isEmpty());
    QVERIFY(QDir(s.revisionRoot).isEmpty());
    QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    w.endApplication(true);
}

void RevisionTest::missingRootIsMadeOnlyWhenAgreed_data()
{
    QTest::addColumn<bool>("configured");  // false: the built-in default root
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("made");
    // A root the user configured is made only after a question, because it may be a share that is
    // not connected. The built-in default is made without one, so the answer in the last row is
    // never used.
    QTest::newRow("configured, Nein") << true << false << true << false;
    QTest::newRow("configured, Ja") << true << true << true << true;
    QTest::newRow("built-in default") << false << false << false << true;
}

void RevisionTest::missingRootIsMadeOnlyWhenAgreed()
{
    QFETCH(bool, configured);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, made);
    Setup s;
    MessageCatcher messages;
    QList<MessageRecord> questions;
    // The hook stores the question and gives the row's answer, so the test can check both whether
    // it was asked and how it was worded.
    setQuestionHook([&](const MessageRecord &r) -> std::optional<bool> {
        questions << r;
        return answer;
    });
    // The hook refers to local variables of this function. The guard is declared after the list of
    // questions, so the hook is removed before that list is destroyed, also when a check fails and
    // returns early.
    const auto unhook = qScopeGuard([] { setQuestionHook({}); });
    // The built-in default lies in the home folder: a home of its own here.
    const QByteArray oldHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString home = s.root.createDir("home");
    qputenv("HOME", home.toUtf8());
    // The root expected in the options: the configured one lies in a share that exists while its
    // last folder does not, and the default lies in the home folder set just above.
    const QString root = configured ? s.root.path("mnt/share/Revisionen") : home + "/Revisionen";
    s.root.createDir("mnt/share");
    s.settings.write("pathRevisionRoot", configured ? root : QString());

    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(child<QLineEdit>(w, "txtPathRevisionRoot")->text(), root);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(questions[0].text, QStringLiteral("Der Revision-root „%1“ existiert nicht. Ist das Netzlaufwerk "
                                                   "verbunden? Soll der Ordner angelegt werden?")
                                        .arg(root));
    }
    // One comparison serves all rows: the version folder must exist where a root was made and must
    // be absent where it was not.
    QCOMPARE(QFileInfo(root + "/Kunde/my_tool/001_" + child<QLineEdit>(w, "txtUser")->text()).isDir(), made);
    QCOMPARE(w.didRevisionize(), made);
    if (made) {
        QCOMPARE(messages.records.size(), 1);
        QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
    } else {
        // Nein makes nothing and says nothing more.
        QVERIFY(messages.records.isEmpty());
        QVERIFY(QDir(s.root.path("mnt/share")).isEmpty());
        QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
    }
    w.endApplication(true);
}

void RevisionTest::unreachableRepositoryIsSaidInTheList_data()
{
    // faulty: the folder (below the fixture) that cannot be looked at; "" for
    // a configured root that is missing (a share not mounted).
    QTest::addColumn<QString>("faulty");
    QTest::addColumn<QStringList>("said");  // in the list's text and the refusal
    QTest::newRow("root missing") << "" << QStringList{"Der Revision-root „ROOT“ ist nicht erreichbar"};
    QTest::newRow("server gone at the root")
        << "Revisionen" << QStringList{"Der Revision-root „ROOT“ ist nicht erreichbar", "Verbindung zum Server"};
    QTest::newRow("folder on the way unreadable")
        << "Revisionen/Kunde" << QStringList{"„ROOT/Kunde“ im Repository ist nicht erreichbar", "Zugriff verweigert"};
}

void RevisionTest::unreachableRepositoryIsSaidInTheList()
{
    QFETCH(QString, faulty);
    QFETCH(QStringList, said);
    Setup s;
    MessageCatcher messages;
    QDir().mkpath(s.repository() + "/004_anna");
    const QString missingRoot = s.root.path("mnt/share/Revisionen");
    const QString root = faulty.isEmpty() ? missingRoot : s.revisionRoot;
    if (faulty.isEmpty())
        s.settings.write("pathRevisionRoot", missingRoot);
    InjectingFs fs;
    std::atomic<bool> broken{true};
    const QString faultyPath = faulty.isEmpty() ? QString() : s.root.path(faulty);
    fs.fault = [&](FsOp op, const QString &path) {
        if (!broken || path != faultyPath || (op != FsOp::Kind && op != FsOp::List && op != FsOp::ListNames))
            return QString();
        return errnoText(faultyPath.endsWith(QLatin1String("Kunde")) ? EACCES : ENOTCONN);
    };
    for (QString &text : said)
        text.replace(QStringLiteral("ROOT"), root);

    MainWindow w(fs, s.project);
    showAndActivate(w);
    // Not a project without versions: no versions, no number, and the reason.
    auto *label = child<QLabel>(w, "lblVersionsUnreachable");
    QVERIFY(!label->isHidden());
    QVERIFY2(label->text().startsWith(QStringLiteral("Repository nicht erreichbar: ")), qPrintable(label->text()));
    for (const QString &text : said)
        QVERIFY2(label->text().contains(text), qPrintable(label->text()));
    QCOMPARE(w.versionList().count(), 0);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QString());
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), QString());
    QVERIFY(messages.records.isEmpty());  // the list says it; no box at the start

    // A run is refused with the reason (a missing configured root is asked
    // about first: Nein), and nothing is made.
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QVERIFY(!w.didRevisionize());
    if (!faulty.isEmpty()) {
        QCOMPARE(messages.records.size(), 1);
        for (const QString &text : said)
            QVERIFY2(messages.last().contains(text), qPrintable(messages.last()));
    }
    QCOMPARE(s.versions(), QStringList{"004_anna"});
    QVERIFY(!QFileInfo::exists(missingRoot));
    // The questions to the repository say why too, not "no version yet".
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    messages.records.clear();
    child<QAction>(w, "mnuFilesSearch")->trigger();
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.last().startsWith(QStringLiteral("Repository nicht erreichbar: ")), qPrintable(messages.last()));

    // Reachable again: the list, the number and the name are back.
    broken = false;
    if (faulty.isEmpty())
        QVERIFY(QDir().mkpath(s.root.path("mnt/share")) && QDir().rename(s.revisionRoot, missingRoot));
    w.activate();
    QVERIFY(label->isHidden());
    QCOMPARE(w.versionList().count(), 1);
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("5"));
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), "005_" + child<QLineEdit>(w, "txtUser")->text());
    w.endApplication(true);
}

void RevisionTest::staleNumberIsNotUsed()
{
    Setup s;
    MessageCatcher messages;
    const QString other = s.root.createDir("Andere");
    QDir().mkpath(s.repository() + "/004_anna");
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    // The number 5 follows from 004_anna in the first root. The other root is empty, so a run that
    // kept the number shown would begin there with 005.
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("5"));
    // The root changed on the options tab, no activation since.
    child<QLineEdit>(w, "txtPathRevisionRoot")->setText(other);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
    // The run reads the versions of the root that is set at the moment of the click, so the first
    // version there is 001, and both fields are corrected to match.
    const QString first = "001_" + child<QLineEdit>(w, "txtUser")->text();
    QVERIFY(QFileInfo(other + "/Kunde/my_tool/" + first).isDir());
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLineEdit>(w, "txtPathRevision")->text(), first);
    w.endApplication(true);
}

void RevisionTest::closingADialogActivates()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    // A second spy, made after the first activation, so that it starts at 0 and counts only what
    // the dialog causes.
    QSignalSpy activated(&w, &MainWindow::activated);
    QDir().mkpath(s.repository() + "/001_anna");
    // Set before the action is triggered, since the dialog holds up trigger() until something
    // closes it.
    whenModal([](QWidget *dialog) { dialog->close(); });
    child<QAction>(w, "mnuHelpAbout")->trigger();
    QCOMPARE(activated.count(), 1);
    // The version folder made while the window was open is noticed, which shows that closing the
    // dialog reads the repository again.
    QCOMPARE(child<QLineEdit>(w, "txtNextVersion")->text(), QStringLiteral("2"));
    // A message box is no activation.
    MessageCatcher messages;
    child<QAction>(w, "mnuVersionDetails")->trigger();  // nothing selected: a box only
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(activated.count(), 1);
    w.endApplication(true);
}

void RevisionTest::cancelDuringCopy_data()
{
    // close box, Esc, the Abbrechen button by mouse, Tab to it and Space or
    // Enter, or its access key Alt+A: each asks, and none closes the window.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::newRow("close box, Nein") << "close" << false;
    QTest::newRow("close box, Ja") << "close" << true;
    QTest::newRow("Esc, Nein") << "esc" << false;
    QTest::newRow("Esc, Ja") << "esc" << true;
    QTest::newRow("button, Nein") << "button" << false;
    QTest::newRow("button, Ja") << "button" << true;
    QTest::newRow("Tab and Space, Ja") << "space" << true;
    QTest::newRow("Tab and Enter, Nein") << "enter" << false;
    QTest::newRow("Alt+A, Ja") << "alt" << true;
}

void RevisionTest::cancelDuringCopy()
{
    QFETCH(QString, how);
    QFETCH(bool, yes);
    Setup s;
    MessageCatcher messages;
    messages.answer = yes;
    constexpr int kFiles = 80;
    for (int i = 0; i < kFiles; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/f%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                          QByteArray(4096 + i, char('a' + i % 26)));
    SlowFileSystem fs;
    if (how == "alt")
        fs.delayMs = 20;  // an access key presses its button only after a short delay
    MainWindow w(fs, s.project);
    w.copyRepaintMs = 0;
    showAndActivate(w);
    QTabWidget *tabs = child<QTabWidget>(w, "tabMain");
    tabs->setCurrentIndex(1);  // the tree is built before the run
    QVERIFY(waitUntilIdle(w));
    auto *cancel = child<QPushButton>(w, "cmdCancel");
    auto *tree = child<QTreeView>(w, "trvFiles");
    QString captionDuringRun;
    LayoutReport layoutDuringRun;
    QString focusAfterTab;
    int copiesAtQuestion = -1;
    messages.onQuestion = [&](const MessageRecord &) { copiesAtQuestion = fs.copies; };
    // The ways to reach the cancel button, during the run and after it.
    const auto pressCancel = [&] {
        if (how == "close") {
            w.close();
        } else if (how == "esc") {
            QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
        } else if (how == "button") {
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else if (how == "alt") {
            // "&Abbrechen" during the run, "&Schliessen" after it.
            QTest::keyClick(&w, cancel->text() == QStringLiteral("&Abbrechen") ? Qt::Key_A : Qt::Key_S,
                            Qt::AltModifier);
        } else {
            tree->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(tree, Qt::Key_Tab);
            focusAfterTab = w.focusWidget() ? w.focusWidget()->objectName() : QString();
            QTest::keyClick(w.focusWidget(), how == "space" ? Qt::Key_Space : Qt::Key_Return);
        }
    };
    // Acts from the run's own yields, once a part of the files is copied.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (fs.copies < 10)
            return;
        poll.stop();
        captionDuringRun = cancel->text();
        // The progress bar and line beside the tree, with the longest line the
        // run writes (a million files, terabytes, a speed, hours left).
        CopyProgress most;
        most.filesDone = 999999;
        most.filesTotal = 1000000;
        most.bytesDone = most.bytesTotal = qint64(1023) << 40;
        child<QLabel>(w, "lblProgress")->setText(copyProgressLine(most, 1023.0 * (1 << 20), 100 * 3600 - 60));
        layoutDuringRun = checkLayout(*tree->parentWidget());
        // Other input is not taken during the run: neither Ctrl+Q nor a tab change.
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        pressCancel();
    });
    poll.start();
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));

    QCOMPARE(captionDuringRun, QStringLiteral("&Abbrechen"));
    QVERIFY(layoutDuringRun.controls.contains(QStringLiteral("prgCopy")));
    QVERIFY(layoutDuringRun.controls.contains(QStringLiteral("lblProgress")));
    QVERIFY_NO_LAYOUT_FAULTS(layoutDuringRun);
    if (how == "space" || how == "enter")
        QCOMPARE(focusAfterTab, QStringLiteral("cmdCancel"));
    QCOMPARE(cancel->text(), QStringLiteral("&Schliessen"));
    QCOMPARE(tabs->currentIndex(), 1);
    QTRY_COMPARE(messages.questions.size(), 1);  // the access key presses its button after a moment
    const QString number = QStringLiteral("001");
    QCOMPARE(messages.questions[0].text,
             QStringLiteral("Revisionierung abbrechen? Die Version %1 wird in der Versionsliste als „abgebrochen“ "
                            "markiert.")
                 .arg(number));
    const QString version = s.repository() + "/001_" + child<QLineEdit>(w, "txtUser")->text();
    const QString marker = version + "/.ablagor-unvollstaendig";
    const QStringList copied = QDir(version + "/many").entryList(QDir::Files | QDir::Hidden);
    if (!yes) {
        QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
        QCOMPARE(copied.size(), kFiles);
        QVERIFY(!QFileInfo::exists(marker));
    } else {
        // Stopped after the file being copied when the question came.
        QCOMPARE(messages.records.last().title, QStringLiteral("Backup abgebrochen"));
        // Missing: every file of the tree that is not in the version (the folders
        // are all made before the first file is copied).
        int missing = 0;
        for (int i = 0; i < w.fileTree().count(); ++i) {
            if (!w.fileTree().isFolderNode(i) && !QFileInfo::exists(version + "/" + w.fileTree().fullPath(i)))
                ++missing;
        }
        QVERIFY2(copied.size() < kFiles && copied.size() <= copiesAtQuestion, qPrintable(messages.last()));
        QVERIFY2(messages.last().contains(number)
                     && messages.last().contains(QStringLiteral("%1 Elemente fehlen").arg(missing)),
                 qPrintable(messages.last()));
        QVERIFY(QFileInfo::exists(marker));
        for (const QString &name : copied) {
            QVERIFY2(!name.contains(QStringLiteral(".ablagor-")), qPrintable("temporary file left: " + name));
            QCOMPARE(TempTree::readAll(version + "/many/" + name), TempTree::readAll(s.project + "/many/" + name));
        }
        QCOMPARE(child<QLabel>(w, "lblStatus")->text(), QStringLiteral("Revisionierung abgebrochen."));
        QVERIFY(w.versionList().count() == 1 && w.versionList().item(0).incomplete);
        QVERIFY(w.versionList().item(0).subItems[1].endsWith(QStringLiteral(" (abgebrochen)")));
    }
    // The window stays after the box, and the same way now closes it.
    QVERIFY(w.isVisible());
    QVERIFY(!w.applicationEnded());
    QVERIFY(cancel->isEnabled());
    const int questions = messages.questions.size();
    pressCancel();
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(w.applicationEnded());
    QCOMPARE(messages.questions.size(), questions);
}

void RevisionTest::spaceKeyTickRaisesNodeCheck()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    const int src = nodeByPath(w.fileTree(), "src");
    // The key acts on the current node of the widget that has the focus, so both have to be set
    // before it is pressed.
    child<QTreeView>(w, "trvFiles")->setFocus();
    child<QTreeView>(w, "trvFiles")->setCurrentIndex(model->indexOf(src));
    QCOMPARE(model->selectedNode(), src);
    QTest::keyClick(child<QTreeView>(w, "trvFiles"), Qt::Key_Space);
    QVERIFY(!w.fileTree().node(src).checked);
    // The key must have the same effect as a click: the tick changes and the marker follows.
    // Pressing it again restores both.
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QStringLiteral("Teilbackup "));
    QTest::keyClick(child<QTreeView>(w, "trvFiles"), Qt::Key_Space);
    QVERIFY(w.fileTree().node(src).checked);
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QString());
    w.endApplication(true);
}

void RevisionTest::duringBuildMenuAndTicksWait()
{
    Setup s;
    for (int i = 0; i < 30; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/d%1/f.txt").arg(i), "x");
    MainWindow w(realFileSystem(), s.project);
    w.buildYieldMs = 0;
    showAndActivate(w);
    bool menuEnabledDuringBuild = false, tickTaken = false, optionsEditable = false;
    bool done = false;
    std::function<void()> poke = [&] {
        if (w.treeBuilt() || done)
            return;
        done = true;
        // Away and back while the build runs.
        child<QTabWidget>(w, "tabMain")->setCurrentIndex(0);
        child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
        menuEnabledDuringBuild = child<QAction>(w, "mnuFilesExpandAll")->isEnabled();
        optionsEditable = child<QCheckBox>(w, "chkExcludeFolder")->isEnabled();
        auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
        tickTaken = model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    };
    // The build runs on its own thread: the user acts as soon as the view
    // shows the first part of the tree.
    QObject::connect(child<QTreeView>(w, "trvFiles")->model(), &QAbstractItemModel::modelReset, &w, poke);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(done);
    QVERIFY(w.treeBuilt());
    QVERIFY(!menuEnabledDuringBuild);
    QVERIFY(!optionsEditable);
    QVERIFY(!tickTaken);
    QVERIFY(child<QAction>(w, "mnuFilesExpandAll")->isEnabled());
    // The full selection is still the full selection: no marker at the first tick.
    auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
    const int node = nodeByPath(w.fileTree(), "run.sh");
    QVERIFY(model->setData(model->indexOf(node), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(model->setData(model->indexOf(node), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(child<QLineEdit>(w, "txtComment")->text(), QString());
    w.endApplication(true);
}

void RevisionTest::closingDuringBuildEndsCleanly_data()
{
    QTest::addColumn<bool>("byRun");
    QTest::newRow("build opened by the tab") << false;
    QTest::newRow("build started by a run") << true;
}

void RevisionTest::closingDuringBuildEndsCleanly()
{
    QFETCH(bool, byRun);
    MessageCatcher messages;
    Setup s;
    for (int i = 0; i < 50; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/d%1/e/f.txt").arg(i), "x");
    // Made on the heap and deleted at the end, so the window can be closed during the build and
    // its state still be read afterwards.
    auto *w = new MainWindow(realFileSystem(), s.project);
    w->buildYieldMs = 0;
    showAndActivate(*w);
    bool closed = false, closedDuringBuild = false;
    // The build runs on its own thread: close the window as soon as the view
    // shows the first part of the tree.
    QObject::connect(child<QTreeView>(*w, "trvFiles")->model(), &QAbstractItemModel::modelReset, w, [&] {
        // Only the first reset closes the window; later ones are ignored.
        if (closed)
            return;
        closed = true;
        // Recorded before close(), as proof that the build was still going on at that moment.
        closedDuringBuild = !w->treeBuilt();
        w->close();
    });
    // Both ways lead to the same build, but after the second a run is waiting for it. Closing has
    // to stop that run too, before it makes the repository folder.
    if (byRun)
        child<QPushButton>(*w, "cmdStart")->click();
    else
        child<QTabWidget>(*w, "tabMain")->setCurrentIndex(1);
    QTRY_VERIFY(closed);
    QVERIFY(closedDuringBuild);
    QVERIFY(messages.records.isEmpty());
    QVERIFY(!QFileInfo::exists(s.repository()));
    QVERIFY(w->applicationEnded());
    // The build that was broken off must not be reported as finished, or a run could take the part
    // already read for the whole project.
    QVERIFY(!w->treeBuilt());
    QVERIFY(!w->isVisible());
    QVERIFY(s.settings.has("excludeFolder"));
    delete w;
}

// Holds the run's thread at one step (the first operation of a kind whose
// path the test chooses), so the test can act while the run waits there;
// released, the step goes on, fails with a text (and so does every later
// one of the kind and paths) or throws.
class HeldRunStep : public InjectingFs {
public:
    enum class Then { GoOn, Fail, Throw };
    std::atomic<bool> held{false};     // the run waits at the step now
    std::atomic<bool> release{false};  // let it go on
    HeldRunStep(FsOp heldOp, std::function<bool(const QString &)> matches, Then then)
    {
        fault = [this, heldOp, matches = std::move(matches), then](FsOp op, const QString &path) -> QString {
            if (op != heldOp || !matches(path))
                return QString();
            if (!m_taken.exchange(true)) {
                held = true;
                QElapsedTimer waited;
                waited.start();
                while (!release.load() && waited.elapsed() < 20000)
                    QThread::msleep(2);
                if (then == Then::Throw)
                    throw std::bad_alloc();
            }
            if (then == Then::Fail)
                return QStringLiteral("Zugriff verweigert");
            // The steps after the held one (other workers' copies) wait for its release too.
            while (!release.load())
                QThread::msleep(2);
            return QString();
        };
    }

private:
    std::atomic<bool> m_taken{false};
};

void RevisionTest::closeAskedForDuringTheRunClosesAtItsEnd_data()
{
    // Each way a run ends: the close asked for while it ran (a stop that
    // wants the window gone, as a signal's would) closes the window once the
    // run has ended and told how.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("title");  // of the box that tells the end ("": none, as after "Abbrechen")
    const auto row = [](const char *name, const char *ending, const char *title) {
        QTest::newRow(name) << QString::fromUtf8(ending) << QString::fromUtf8(title);
    };
    row("made, the close came while it wrote out", "made", "Backup");
    row("stopped by the close", "stopped", "Backup abgebrochen");
    row("the number could not be reserved", "reservation", "Backup gestoppt");
    row("an exception on the run's thread", "exception", "Backup gestoppt");
    row("names refused before the copy", "names", "");
}

void RevisionTest::closeAskedForDuringTheRunClosesAtItsEnd()
{
    QFETCH(QString, ending);
    QFETCH(QString, title);
    Setup s;
    for (int i = 0; i < 40; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/f%1.txt").arg(i), QByteArray(100 + i, 'x'));
    MessageCatcher messages;
    const QString repository = s.repository();
    const auto inRepository = [repository](const QString &path) { return path.startsWith(repository); };
    const auto towardsRepository = [repository](const QString &path) { return repository.startsWith(path); };
    const auto nothingHeld = [](const QString &) { return false; };
    std::unique_ptr<HeldRunStep> fs;
    if (ending == "made")
        fs = std::make_unique<HeldRunStep>(FsOp::Sync, inRepository, HeldRunStep::Then::GoOn);
    else if (ending == "stopped")
        fs = std::make_unique<HeldRunStep>(FsOp::Copy, inRepository, HeldRunStep::Then::GoOn);
    else if (ending == "reservation")
        fs = std::make_unique<HeldRunStep>(FsOp::MakeFolder, towardsRepository, HeldRunStep::Then::Fail);
    else if (ending == "exception")
        fs = std::make_unique<HeldRunStep>(FsOp::MakeFolder, towardsRepository, HeldRunStep::Then::Throw);
    else
        fs = std::make_unique<HeldRunStep>(FsOp::Sync, nothingHeld, HeldRunStep::Then::GoOn);
    auto letGo = qScopeGuard([&] { fs->release = true; });
    if (ending == "names")
        fs->nameLimit = 9;  // "_notes.txt" is longer than the target stores: the run asks first
    MainWindow w(*fs, s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    if (ending == "names") {
        messages.onQuestion = [&](const MessageRecord &) { w.requestStop(true); };
        messages.answer = false;
    }
    child<QPushButton>(w, "cmdStart")->click();
    if (ending != "names") {
        QTRY_VERIFY(fs->held.load());
        QVERIFY(w.isVisible());
        w.requestStop(true);
        fs->release = true;
    }
    QVERIFY(waitUntilIdle(w));
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(w.applicationEnded());
    if (title.isEmpty()) {
        QCOMPARE(messages.questions.size(), 1);
        QVERIFY(messages.records.isEmpty());
        QVERIFY(!QFileInfo::exists(repository));
    } else {
        QCOMPARE(messages.records.size(), 1);
        QCOMPARE(messages.records[0].title, title);
    }
    QCOMPARE(w.didRevisionize(), ending == "made" || ending == "stopped");
    if (ending == "made")
        QCOMPARE(messages.records[0].text, QStringLiteral("Backup wurde durchgeführt."));
}

QTEST_MAIN(RevisionTest)
#include "test_gui_revision.moc"
