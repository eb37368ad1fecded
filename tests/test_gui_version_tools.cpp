// SPDX-License-Identifier: GPL-3.0-or-later
// The window's selection dialogs, the version comparison and the restore,
// each reached through its menu action and answered as a user would.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "dialogs/CheckByNameDialog.h"
#include "dialogs/CheckBySizeDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "dialogs/FolderDetailsDialog.h"
#include "dialogs/RestoreDialog.h"
#include "dialogs/VerifyVersionDialog.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/inventorySupport.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/treeSupport.h"
#include "testsupport/windowChecks.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace {

// Opens the dialogs of the main window through their menu actions, answers them and checks ticks,
// labels, messages and the files on disk. Setup lays out a small project, a revision root and
// settings in a temporary tree before the window is built on them. A modal dialog holds up the
// call that opened it, so triggerAndAnswer takes a callback that works in the open dialog, and the
// checks of the result follow once it has returned. Tests that need the file tree first open tab 1
// and wait until the window is idle.
constexpr qint64 kOld = 1600000000;

// Build it before the window, which reads the two roots from these settings. The four files have
// 2000, 4, 3000 and 6 bytes, and the size and filter tests rely on these numbers and names.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString project, revisionRoot;

    Setup()
    {
        const QString sourceRoot = root.createDir("Projekte");
        revisionRoot = root.createDir("Revisionen");
        project = root.createDir("Projekte/web");
        root.createFile("Projekte/web/notiz.txt", QByteArray(2000, 'n'), kOld);
        root.createFile("Projekte/web/Notizen/a.txt", "aaaa", kOld);
        root.createFile("Projekte/web/index.html", QByteArray(3000, 'x'), kOld);
        root.createFile("Projekte/web/style.css", "body{}", kOld);
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
        settings.write("excludeFolder", "0");
    }
    // Versions lie in a folder named after the project: "001_anna" gives
    // <revisionRoot>/web/001_anna. An empty name gives that folder with a closing slash, which
    // serves as a prefix.
    QString version(const QString &name) const { return revisionRoot + "/web/" + name; }
};

// A version 001_anna of files more than the project has, with its
// inventory, sealed as a run leaves it.
QString makeSealedVersion(Setup &s, int files)
{
    for (int i = 0; i < files; ++i)
        s.root.createFile(QStringLiteral("Revisionen/web/001_anna/viele/f%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                          QByteArray(700, char('a' + i % 26)), kOld);
    s.root.createFile("Revisionen/web/001_anna/index.html", QByteArray(3000, 'x'), kOld);
    const QString version = s.version(QStringLiteral("001_anna"));
    PosixFileSystem fs;
    if (!inventorySupport::writeInventoryOf(fs, version, inventorySupport::headerOf(QStringLiteral("anna"), {}, false))
        || !inventorySupport::sealVersion(version))
        return QString();
    return version;
}

// The window on its versions tab, the newest version chosen.
void chooseNewestVersion(MainWindow &w)
{
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *versions = child<QTreeView>(w, "lstVersions");
    QTRY_VERIFY(versions->model()->rowCount() > 0);
    versions->setCurrentIndex(versions->model()->index(0, 0));
}

// The spy is connected before show(), so an early activation counts. If the wait fails, the macro
// leaves only this helper: the test is marked failed, but the caller runs on.
void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
}

// Writes a program of that name that records its arguments, one per line.
QString fakeDiffProgram(const QString &dir, const QString &record)
{
    const QString path = dir + "/meld";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // One line for each argument, so an argument with blanks in it still makes one line and two
    // arguments make two. QString::arg replaces %1 only and leaves the %s for printf alone.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(record).toUtf8());
    // Closed before it is made executable and run: the script may still sit in the buffer, and
    // Linux can refuse to execute a file that is open for writing.
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

}  // namespace

class VersionToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wrongModalFailsAtOnce_data();
    void wrongModalFailsAtOnce();
    void deselectByNameInTheWindow();
    void selectBySizeInTheWindow();
    void badSizeKeepsTheDialogOpen();
    void compareWithPredecessor();
    void oldestVersionHasNoPredecessor();
    void restoreAFileFromAVersion();
    void restoreWhoseTrashFails();
    void restoreStopsBetweenFiles();
    void verifyAVersionInTheWindow();
    void verifyStopsMidWay();
};

void VersionToolsTest::wrongModalFailsAtOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("opened");  // what the helper closes and names
    // Both rows wait for CheckByNameDialog, but their actions open something else.
    QTest::newRow("another dialog") << "mnuFilesCheckBySize"
                                    << "CheckBySizeDialog";
    QTest::newRow("a message box") << "mnuVersionDetails"
                                   << "QMessageBox";
}

// The helper waits for one dialog; whatever else opens is closed and named,
// so the test goes on (and fails) instead of waiting for a user forever.
void VersionToolsTest::wrongModalFailsAtOnce()
{
    QFETCH(QString, action);
    QFETCH(QString, opened);
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const QStringList before = checkedPaths(w.fileTree());
    bool answered = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^openAndAnswer: closed what opened instead: " + opened));
    QVERIFY(!triggerAndAnswer<CheckByNameDialog>(child<QAction>(w, qPrintable(action)),
                                                 [&](CheckByNameDialog &) { answered = true; }));
    QVERIFY(!answered);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(checkedPaths(w.fileTree()), before);
    w.endApplication(true);
}

void VersionToolsTest::deselectByNameInTheWindow()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    const QString sizeBefore = child<QLabel>(w, "lblSizeAll")->text();
    // The callback runs while the dialog is open. A failing QVERIFY in it leaves only the
    // callback, not the test.
    QVERIFY(triggerAndAnswer<CheckByNameDialog>(child<QAction>(w, "mnuFilesCheckByName"), [](CheckByNameDialog &d) {
        child<QLineEdit>(d, "txtFilter")->setText(QStringLiteral("notiz"));
        // Button 1 of the group takes ticks away; button 0, used in the size test, sets them.
        child<QButtonGroup>(d, "optCheck")->button(1)->click();
        child<QPushButton>(d, "cmdStart")->click();
        QVERIFY(!d.isVisible());
    }));
    // Only notiz.txt loses its tick. Notizen/a.txt keeps its own, although its folder's name
    // resembles the filter.
    QCOMPARE(checkedPaths(w.fileTree()), (QStringList{"Notizen/a.txt", "index.html", "style.css"}));
    QVERIFY(messages.records.isEmpty());
    // As after the user's own ticks: the size is that of the ticked files, the comment is marked.
    QVERIFY(child<QLabel>(w, "lblSizeAll")->text() != sizeBefore);
    // The expected text is worked out from the tree: 4 + 3000 + 6 = 3010 bytes remain ticked of
    // 5010.
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), "Größe: " + formatSize(includedFileBytes(w.fileTree())));
    QVERIFY(child<QLineEdit>(w, "txtComment")->text().startsWith(QStringLiteral("Teilbackup ")));
    w.endApplication(true);
}

void VersionToolsTest::selectBySizeInTheWindow()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    // Starts with no ticks, so what is ticked afterwards was ticked by the dialog.
    child<QAction>(w, "mnuFilesSelectNone")->trigger();
    QVERIFY(triggerAndAnswer<CheckBySizeDialog>(child<QAction>(w, "mnuFilesCheckBySize"), [](CheckBySizeDialog &d) {
        child<QComboBox>(d, "cboCompare")->setCurrentIndex(0);  // über
        // Over 2 KB: index.html with 3000 bytes is, notiz.txt with 2000 is not, whether a kilobyte
        // is taken as 1000 or 1024 bytes.
        child<QComboBox>(d, "cboSize")->setEditText(QStringLiteral("2"));
        child<QComboBox>(d, "cboSizeType")->setCurrentIndex(1);  // Kilobyte
        child<QButtonGroup>(d, "optCheck")->button(0)->click();
        // The key goes to the dialog and not to a button, so it tests which button is the default.
        QTest::keyClick(&d, Qt::Key_Return);  // Enter presses OK
    }));
    QCOMPARE(checkedPaths(w.fileTree()), QStringList{"index.html"});
    QCOMPARE(child<QLabel>(w, "lblSizeAll")->text(), QStringLiteral("Größe: 3 KB"));
    w.endApplication(true);
}

void VersionToolsTest::badSizeKeepsTheDialogOpen()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    // Taken before the dialog opens, so the list can be compared after it was cancelled.
    const QStringList before = checkedPaths(w.fileTree());
    QVERIFY(triggerAndAnswer<CheckBySizeDialog>(child<QAction>(w, "mnuFilesCheckBySize"), [&](CheckBySizeDialog &d) {
        child<QComboBox>(d, "cboCompare")->setCurrentIndex(1);
        child<QComboBox>(d, "cboSize")->setEditText(QStringLiteral("viel"));
        child<QComboBox>(d, "cboSizeType")->setCurrentIndex(0);
        child<QButtonGroup>(d, "optCheck")->button(1)->click();
        child<QPushButton>(d, "cmdStart")->click();
        // OK with a size that is no number gives one message and leaves the dialog open, so the
        // entry can be corrected.
        QVERIFY(d.isVisible());
        QCOMPARE(messages.records.size(), 1);
        QVERIFY(messages.last().contains(QStringLiteral("„viel“ ist keine gültige Größe")));
        // Needed to end the test: the dialog is still modal, and the trigger returns only when it
        // closes.
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    QCOMPARE(checkedPaths(w.fileTree()), before);
    // Cancelling is no selection, so the comment does not get the mark of a partial backup.
    QVERIFY(!child<QLineEdit>(w, "txtComment")->text().startsWith(QStringLiteral("Teilbackup ")));
    w.endApplication(true);
}

void VersionToolsTest::compareWithPredecessor()
{
    Setup s;
    MessageCatcher messages;
    s.root.createFile("Revisionen/web/001_anna/index.html", "alt", kOld);
    s.root.createFile("Revisionen/web/001_anna/weg.txt", "weg", kOld);
    // Same length and same time as its counterpart in 002, 12345 against 54321. Only reading the
    // content shows the difference.
    s.root.createFile("Revisionen/web/001_anna/mit blank.txt", "12345", kOld);
    s.root.createFile("Revisionen/web/002_anna_neu/index.html", "neu, laenger", kOld);
    s.root.createFile("Revisionen/web/002_anna_neu/neu.txt", "neu", kOld);
    s.root.createFile("Revisionen/web/002_anna_neu/mit blank.txt", "54321", kOld);
    QTemporaryDir bin;
    const QString record = bin.path() + "/args";
    const QByteArray oldPath = qgetenv("PATH");
    // Puts PATH back even when a failed check leaves the test early, so later tests are not
    // affected.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
    QDir().mkpath(bin.path() + "/empty");
    // A PATH with only an empty folder hides a diff program that may be installed on the machine.
    qputenv("PATH", QFile::encodeName(bin.path() + "/empty"));

    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(2);
    auto *versions = child<QTreeView>(w, "lstVersions");
    // The comparison works on the current row, so a version is chosen before the action is
    // triggered.
    versions->setCurrentIndex(versions->model()->index(0, 0));  // 002, the newest
    QVERIFY(child<QAction>(w, "mnuVersionCompare")->isVisible());
    QVERIFY(triggerAndAnswer<CompareVersionsDialog>(child<QAction>(w, "mnuVersionCompare"), [&](CompareVersionsDialog
                                                                                                    &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Version - Vergleich zum Vorgänger"));
        // The counts are read only after the comparison has finished.
        QTRY_VERIFY(d.comparisonFinished());
        // neu.txt was added, weg.txt removed, index.html and "mit blank.txt" changed. Together
        // they make the four rows checked below.
        QCOMPARE(child<QLabel>(d, "lblCounts")->text(),
                 QStringLiteral("1 hinzugefügt, 1 entfernt, 2 geändert, 0 unverändert"));
        QCOMPARE(child<QTreeWidget>(d, "lstChanges")->topLevelItemCount(), 4);
        QCOMPARE(child<QTreeWidget>(d, "lstChanges")->topLevelItem(0)->text(0), QStringLiteral("index.html"));
        // Row 1 is "mit blank.txt", the row that showChange(1) opens below.
        QCOMPARE(child<QTreeWidget>(d, "lstChanges")->topLevelItem(1)->text(1), QStringLiteral("geändert (Inhalt)"));
        QVERIFY(d.minimumWidth() < d.maximumWidth());  // resizable
        screenshot(d, QStringLiteral("compare-versions"));
        QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));

        // No diff program: the sentence of the file comparison.
        d.showChange(1);
        QCOMPARE(messages.records.size(), 1);
        QVERIFY(messages.last().startsWith(QStringLiteral("Die beiden Dateien unterscheiden sich im Inhalt")));
        // With one: both files as separate arguments, blanks and all, each
        // a read-only copy outside the repository, so a diff program that
        // saves cannot write into a version.
        fakeDiffProgram(bin.path(), record);
        // The dialog is still open, so the program is found only if PATH is searched at each call.
        // The script runs with this PATH because it names /bin/sh in full.
        qputenv("PATH", QFile::encodeName(bin.path()));
        d.showChange(1);
        // The program runs on its own, and the shell creates the record before writing to it. The
        // wait therefore asks for both lines and not just for the file.
        QTRY_VERIFY(QFile::exists(record) && TempTree::readAll(record).count('\n') == 2);
        const QStringList handed = QString::fromUtf8(TempTree::readAll(record)).split('\n', Qt::SkipEmptyParts);
        // The older version comes first, the newer second, in the order the program was given
        // them.
        const QStringList versionFiles{s.version("001_anna/mit blank.txt"), s.version("002_anna_neu/mit blank.txt")};
        QCOMPARE(handed.size(), 2);
        // Each copy keeps the file's name and bytes but lies outside the version folders and lacks
        // the owner's write permission.
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(handed[i] != versionFiles[i], qPrintable(handed[i]));
            QVERIFY(handed[i].endsWith(QStringLiteral("/mit blank.txt")));
            QVERIFY(!handed[i].startsWith(s.version(QString())));
            QCOMPARE(TempTree::readAll(handed[i]), TempTree::readAll(versionFiles[i]));
            QVERIFY(!(QFile::permissions(handed[i]) & QFileDevice::WriteOwner));
        }
        // Still the one message from before: with a program at hand the sentence is not shown
        // again.
        QCOMPARE(messages.records.size(), 1);
    }));
    w.endApplication(true);
}

void VersionToolsTest::oldestVersionHasNoPredecessor()
{
    Setup s;
    MessageCatcher messages;
    // The only version, and an empty folder is enough to make it one.
    QDir().mkpath(s.version("001_anna"));
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    auto *versions = child<QTreeView>(w, "lstVersions");
    versions->setCurrentIndex(versions->model()->index(0, 0));
    // A plain trigger is enough, as only a message is expected here and MessageCatcher takes it.
    child<QAction>(w, "mnuVersionCompare")->trigger();
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.last().contains(QStringLiteral("keinen Vorgänger")));
    w.endApplication(true);
}

void VersionToolsTest::restoreAFileFromAVersion()
{
    Setup s;
    MessageCatcher messages;
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The trash of the desktop standard lies below XDG_DATA_HOME, so the replaced file lands in
    // the temporary folder and not in the user's own trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restoreData = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
    // Both versions are older than the project's file, and the three contents differ, so each
    // check below can tell where a file came from.
    s.root.createFile("Revisionen/web/001_anna/style.css", "body{color:red}", kOld - 100);
    s.root.createFile("Revisionen/web/002_anna/style.css", "body{color:blue}", kOld - 50);

    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    // The current row decides what is restored. The node is looked up by its path and turned into
    // an index of the model.
    view->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), "style.css")));
    QVERIFY(triggerAndAnswer<RestoreDialog>(child<QAction>(w, "mnuFileRestore"), [&](RestoreDialog &d) {
        QCOMPARE(child<QComboBox>(d, "cboVersion")->count(), 2);
        QVERIFY(child<QComboBox>(d, "cboVersion")->itemText(0).startsWith(QStringLiteral("002")));  // newest first
        // Picks 001, the older one, so the test would notice if the choice were ignored and the
        // newest restored.
        child<QComboBox>(d, "cboVersion")->setCurrentIndex(1);
        QCOMPARE(child<QTreeWidget>(d, "lstPlan")->topLevelItemCount(), 1);
        QCOMPARE(child<QTreeWidget>(d, "lstPlan")->topLevelItem(0)->text(1), QStringLiteral("wird ersetzt"));
        // Enter pressed by habit must cancel and not replace a file.
        QVERIFY(child<QPushButton>(d, "cmdCancel")->isDefault());
        screenshot(d, QStringLiteral("restore-confirm"));
        QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
        child<QPushButton>(d, "cmdStart")->click();
        QVERIFY(!d.isVisible());
    }));
    QCOMPARE(TempTree::readAll(s.project + "/style.css"), QByteArray("body{color:red}"));
    // The project's former file must be in the trash with its own content.
    QCOMPARE(TempTree::readAll(data.path() + "/Trash/files/style.css"), QByteArray("body{}"));
    // The version is copied and not moved, so it still holds its file afterwards.
    QCOMPARE(TempTree::readAll(s.version("001_anna/style.css")), QByteArray("body{color:red}"));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.last().contains(QStringLiteral("1 Datei(en) ersetzt")));
    w.endApplication(true);
}

namespace {

// The trash on another file system, as a share's files meet it; the hook
// sees every copy the restore makes.
class RestoreFs : public InjectingFs {
public:
    // When false, each move to the trash fails with the text for EXDEV, the error for a move
    // across file systems.
    bool trashWorks = true;
    // May stay empty, hence the test before the call: calling an empty std::function throws.
    std::function<void()> onCopy;
    RestoreFs()
    {
        // Called with each operation: a text makes it fail, an empty string lets it go on. The
        // lambda holds this, so the object must stay where it was built.
        fault = [this](FsOp op, const QString &) {
            if (op == FsOp::Trash && !trashWorks)
                return errnoText(EXDEV);
            if (op == FsOp::Copy && onCopy)
                onCopy();
            return QString();
        };
    }
};

// Eight project files under docs/ that the version 001 holds in another form.
void makeEightReplaced(Setup &s)
{
    // Writes f0.txt to f7.txt twice, "version 3" against "project 3" for instance, so the content
    // tells which side a file came from. The project's file is the newer one.
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("docs/f%1.txt").arg(i);
        s.root.createFile("Revisionen/web/001_anna/" + name, "version " + QByteArray::number(i), kOld - 100);
        s.root.createFile("Projekte/web/" + name, "project " + QByteArray::number(i), kOld);
    }
}

// Restores the whole docs folder from the version the dialog offers first. It needs the files of
// makeEightReplaced and a window already active. A failed check leaves only this helper, so the
// callers check the result themselves.
void restoreDocs(MainWindow &w)
{
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    view->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), "docs")));
    QVERIFY(triggerAndAnswer<RestoreDialog>(child<QAction>(w, "mnuFolderRestore"), [&](RestoreDialog &d) {
        QCOMPARE(child<QTreeWidget>(d, "lstPlan")->topLevelItemCount(), 8);
        child<QPushButton>(d, "cmdStart")->click();
    }));
}

// Lists hidden files too, so a leftover with a dotted name would change the counts. An absent
// folder gives an empty list.
QStringList docsIn(const QString &project)
{
    QStringList names = QDir(project + "/docs").entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

}  // namespace

void VersionToolsTest::restoreWhoseTrashFails()
{
    // Asked once for all eight files; with Ja they stay beside their place.
    Setup s;
    makeEightReplaced(s);
    MessageCatcher messages;
    // Stands for Ja, so the restore goes on without the trash.
    messages.answer = true;
    RestoreFs fs;
    fs.trashWorks = false;
    // The window works on fs, which is declared first and so is destroyed after it.
    MainWindow w(fs, s.project);
    showAndActivate(w);
    restoreDocs(w);
    // Eight files fail to reach the trash, but the question comes once and its answer holds for
    // the rest.
    QCOMPARE(messages.questions.size(), 1);
    QVERIFY2(messages.questions[0].text.contains(QStringLiteral("liegt auf einem anderen Dateisystem")),
             qPrintable(messages.questions[0].text));
    QCOMPARE(messages.questions[0].title, QStringLiteral("Wiederherstellen"));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.last().startsWith(QStringLiteral("8 Datei(en) ersetzt, 0 Datei(en) hinzugefügt. Die ersetzten "
                                                       "Dateien liegen neben ihrem Platz")),
             qPrintable(messages.last()));
    const QStringList names = docsIn(s.project);
    // Eight restored files and eight former ones set aside beside them.
    QCOMPARE(names.size(), 16);
    // The former files keep their name and get a mark with eight digits, a hyphen and six digits.
    // The anchors at both ends rule out other additions.
    QCOMPARE(
        names.filter(QRegularExpression(QStringLiteral("^f[0-7]\\.txt\\.vor-Wiederherstellung-\\d{8}-\\d{6}$"))).size(),
        8);
    // The plain names hold the version's content, so the files set aside are the project's own.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(TempTree::readAll(s.project + QStringLiteral("/docs/f%1.txt").arg(i)),
                 "version " + QByteArray::number(i));
    w.endApplication(true);
}

void VersionToolsTest::restoreStopsBetweenFiles()
{
    // "Abbrechen" in the progress stops after the file being restored.
    Setup s;
    makeEightReplaced(s);
    MessageCatcher messages;
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restoreData = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
    RestoreFs fs;
    int copies = 0;
    bool sawProgress = false;
    QStringList unnamed;
    fs.onCopy = [&] {
        if (++copies != 3)
            return;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *progress = qobject_cast<QProgressDialog *>(widget);
                progress && progress->objectName() == QLatin1String("dlgRestoreProgress")) {
                sawProgress = true;
                unnamed = unnamedControls(*progress);  // its bar too, for a screen reader
                progress->cancel();
            }
        }
    };
    MainWindow w(fs, s.project);
    showAndActivate(w);
    restoreDocs(w);
    QVERIFY(sawProgress);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    QCOMPARE(copies, 3);
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.last().contains(QStringLiteral("3 Datei(en) ersetzt")), qPrintable(messages.last()));
    QVERIFY(messages.last().contains(
        QStringLiteral("Die Wiederherstellung wurde abgebrochen: 5 Datei(en) sind unverändert geblieben.")));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(TempTree::readAll(s.project + QStringLiteral("/docs/f%1.txt").arg(i)),
                 (i < 3 ? "version " : "project ") + QByteArray::number(i));
    QCOMPARE(docsIn(s.project).size(), 8);
    w.endApplication(true);
}

// "Version prüfen" reads the chosen version and lists what differs from
// its inventory; the properties then say how its last check stood.
void VersionToolsTest::verifyAVersionInTheWindow()
{
    Setup s;
    const QString version = makeSealedVersion(s, 5);
    QVERIFY(!version.isEmpty());
    QVERIFY(inventorySupport::changeFirstByte(version + QStringLiteral("/index.html")));
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    chooseNewestVersion(w);
    QVERIFY(triggerAndAnswer<FolderDetailsDialog>(child<QAction>(w, "mnuVersionDetails"), [](FolderDetailsDialog &d) {
        auto *facts = d.findChild<QLabel *>(QStringLiteral("lblVersionFacts"));
        QVERIFY(facts && !facts->text().contains(QStringLiteral("zuletzt geprüft")));
    }));
    // The list is read again when the window is active again: the version is chosen anew.
    chooseNewestVersion(w);
    QVERIFY(triggerAndAnswer<VerifyVersionDialog>(child<QAction>(w, "mnuVersionVerify"), [](VerifyVersionDialog &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Version 001 prüfen"));
        QTRY_VERIFY(d.finished());
        auto *findings = child<QTreeWidget>(d, "lstFindings");
        QCOMPARE(findings->topLevelItemCount(), 1);
        QCOMPARE(findings->topLevelItem(0)->text(0), QStringLiteral("Inhalt geändert"));
        QCOMPARE(findings->topLevelItem(0)->text(1), QStringLiteral("index.html"));
        QCOMPARE(findings->topLevelItem(0)->text(2), QStringLiteral("Größe und Datum wie gesichert"));
        QVERIFY2(child<QLabel>(d, "lblStatus")->text().startsWith(QStringLiteral("Version 001: 1 Abweichung\n")),
                 qPrintable(child<QLabel>(d, "lblStatus")->text()));
        QVERIFY(!child<QPushButton>(d, "cmdStop")->isEnabled());
        QCOMPARE(child<QProgressBar>(d, "prgVerify")->value(), child<QProgressBar>(d, "prgVerify")->maximum());
    }));
    chooseNewestVersion(w);
    QVERIFY(triggerAndAnswer<FolderDetailsDialog>(child<QAction>(w, "mnuVersionDetails"), [](FolderDetailsDialog &d) {
        const QString facts = child<QLabel>(d, "lblVersionFacts")->text();
        QVERIFY2(facts.contains(QRegularExpression(QStringLiteral("zuletzt geprüft am \\S+ \\S+ von %1: 1 Abweichung")
                                                       .arg(QRegularExpression::escape(ownerName(::getuid()))))),
                 qPrintable(facts));
    }));
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    w.endApplication(true);
}

// "Anhalten" stops the check after the files being read: it shows how far
// it got, and keeps no record, since it proved nothing. Every file opens
// slowly, so the stop comes while files are still to be read.
void VersionToolsTest::verifyStopsMidWay()
{
    Setup s;
    const QString version = makeSealedVersion(s, 120);
    QVERIFY(!version.isEmpty());
    InjectingFs fs;
    fs.fault = [](FsOp op, const QString &path) {
        if (op == FsOp::Open && path.contains(QStringLiteral("/001_anna/viele/")))
            QThread::msleep(100);
        return QString();
    };
    MessageCatcher messages;
    MainWindow w(fs, s.project);
    showAndActivate(w);
    chooseNewestVersion(w);
    QVERIFY(triggerAndAnswer<VerifyVersionDialog>(child<QAction>(w, "mnuVersionVerify"), [](VerifyVersionDialog &d) {
        QVERIFY(d.running());
        QTRY_VERIFY(child<QProgressBar>(d, "prgVerify")->value() > 0);
        child<QPushButton>(d, "cmdStop")->click();
        QTRY_VERIFY(d.finished());
        QVERIFY(d.result().stopped);
        QCOMPARE(d.result().state, CheckState::Incomplete);
        QVERIFY(d.result().itemsChecked < d.result().itemsTotal);
        QCOMPARE(child<QTreeWidget>(d, "lstFindings")->topLevelItemCount(), 0);
        QVERIFY2(child<QLabel>(d, "lblStatus")->text().contains(QStringLiteral("Die Prüfung wurde angehalten.")),
                 qPrintable(child<QLabel>(d, "lblStatus")->text()));
    }));
    PosixFileSystem plain;
    QVERIFY(!readCheckRecord(plain, readVersionFolder(plain, version)));
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    w.endApplication(true);
}

QTEST_MAIN(VersionToolsTest)
#include "test_gui_version_tools.moc"
