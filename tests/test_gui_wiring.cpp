// SPDX-License-Identifier: GPL-3.0-or-later
// Every menu and popup command, triggered by its objectName on a small
// project: each row names what the command must do, so a swapped wiring, an
// inverted popup choice or swapped arguments fail here.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/treeSupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

namespace {

// Runs the real main window on a small project in temporary folders and triggers its commands by
// object name. A table of rows tells which command to trigger, what to select first and which kind
// of effect to look for: ticks in the tree, a modal dialog, an opened URL, expanded folders or the
// end of the application. Every row gets its own project and window, and touches the tree only
// after the window was activated, tab 1 was shown and the window was idle. The second test
// right-clicks in the tree and checks which of two popups appears.
constexpr qint64 kOld = 978307200;  // 2001-01-01

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handler holds for the whole process and finds the slot by its name, so open must stay a
    // slot that takes one QUrl. While it is set, file URLs end up in the list and start no desktop
    // program.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // A list instead of the last URL, so that the test can tell one opening from two.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// A project with folders two deep, and two versions of it; in the newer one
// docs/b.txt is missing and readme.txt is older.
struct Fixture {
    TempTree root;
    TempSettings settings;
    QString project, version;

    // The readme.txt times are an hour apart: kOld - 3600 in 001_anna, kOld in 002_bob, kOld +
    // 3600 in the project. The settings must be written before a MainWindow is made on the
    // project.
    Fixture()
    {
        const QString sourceRoot = root.createDir("src");
        const QString revisionRoot = root.createDir("rev");
        project = root.createDir("src/proj");
        root.createFile("src/proj/docs/a.txt", "a", kOld);
        root.createFile("src/proj/docs/b.txt", "b", kOld);
        root.createFile("src/proj/docs/sub/c.txt", "c", kOld);
        root.createFile("src/proj/readme.txt", "new", kOld + 3600);
        root.createFile("rev/proj/001_anna/readme.txt", "older", kOld - 3600);
        version = root.createDir("rev/proj/002_bob");
        // Same content and time as in the project, so a.txt and c.txt do not count as changed by
        // date; b.txt and readme.txt do.
        root.createFile("rev/proj/002_bob/docs/a.txt", "a", kOld);
        root.createFile("rev/proj/002_bob/docs/sub/c.txt", "c", kOld);
        root.createFile("rev/proj/002_bob/readme.txt", "old", kOld);
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
    }
};

// Decides which check runs after the trigger and thereby which of the expected fields in Row are
// read.
enum class Kind { Ticks, Dialog, Url, Expanded, Ends };

// Fields that belong to another kind are fillers and are not compared. The action name is also the
// name of the test row.
struct Row {
    const char *action;
    const char *selectNode;  // "" for none
    bool selectVersion;
    Kind kind;
    QStringList expectedTicks;  // Kind::Ticks
    const char *dialog;         // Kind::Dialog: the dialog's objectName
    QString expectedPath;  // Dialog (its txtPath or txtPathRepository) or Url; relative: "P/" project, "V/" version
    bool expanded;         // Kind::Expanded
};

// Mixed on purpose: docs, docs/b.txt and docs/sub start unticked. No row expects exactly this set,
// so a tick command that does nothing fails.
const QStringList kStartTicks{"docs/a.txt", "docs/sub/c.txt", "readme.txt"};
const QStringList kAll{"docs", "docs/a.txt", "docs/b.txt", "docs/sub", "docs/sub/c.txt", "readme.txt"};

// mid(1) drops the letter and keeps the slash: "P/docs/a.txt" becomes the project path plus
// "/docs/a.txt". "V/" becomes the version path with a slash at its end, which the callers cut off.
// Other text comes back as it is.
QString resolve(const Fixture &f, const QString &path)
{
    if (path.startsWith(QLatin1String("P/")))
        return f.project + path.mid(1);
    if (path.startsWith(QLatin1String("V/")))
        return f.version + path.mid(1);
    return path;
}

}  // namespace

class WiringTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandDoesWhatItsNameSays_data();
    void commandDoesWhatItsNameSays();
    void popupFitsTheSelectedNode_data();
    void popupFitsTheSelectedNode();

private:
    // Set by the _data function, which Qt Test calls on the same object before the test itself.
    const std::vector<Row> *m_rows = nullptr;
};

void WiringTest::commandDoesWhatItsNameSays_data()
{
    QTest::addColumn<int>("row");
    static const std::vector<Row> rows = {
        {"mnuFilesSelectAll", "", false, Kind::Ticks, kAll, nullptr, {}, false},
        {"mnuFilesSelectNone", "", false, Kind::Ticks, {}, nullptr, {}, false},
        {"mnuFilesSelectChangedDate", "", false, Kind::Ticks, {"docs", "docs/b.txt", "readme.txt"}, nullptr, {}, false},
        {"mnuFolderSelectChildrenAll",
         "docs",
         false,
         Kind::Ticks,
         {"docs/a.txt", "docs/b.txt", "docs/sub", "docs/sub/c.txt", "readme.txt"},
         nullptr,
         {},
         false},
        {"mnuFolderSelectChildrenNone", "docs", false, Kind::Ticks, {"readme.txt"}, nullptr, {}, false},
        {"mnuFileSelectUnique",
         "docs/sub/c.txt",
         false,
         Kind::Ticks,
         {"docs", "docs/sub", "docs/sub/c.txt"},
         nullptr,
         {},
         false},
        {"mnuFileCheckAllParents",
         "docs/sub/c.txt",
         false,
         Kind::Ticks,
         {"docs", "docs/a.txt", "docs/sub", "docs/sub/c.txt", "readme.txt"},
         nullptr,
         {},
         false},
        {"mnuFolderCheckAllParents",
         "docs/sub",
         false,
         Kind::Ticks,
         {"docs", "docs/a.txt", "docs/sub/c.txt", "readme.txt"},
         nullptr,
         {},
         false},
        {"mnuFilesCheckBySize", "", false, Kind::Dialog, {}, "frmCheckBySize", {}, false},
        {"mnuFilesCheckByName", "", false, Kind::Dialog, {}, "frmCheckByName", {}, false},
        {"mnuFileDetails", "docs/a.txt", false, Kind::Dialog, {}, "frmFileDetails", "P/docs/a.txt", false},
        {"mnuFileCompare", "docs/a.txt", false, Kind::Dialog, {}, "frmCompareFiles", "V/docs/a.txt", false},
        {"mnuVersionDetails", "", true, Kind::Dialog, {}, "frmFolderDetails", "V/", false},
        {"mnuVersionCompare", "", true, Kind::Dialog, {}, "frmCompareVersions", {}, false},
        {"mnuVersionCompareProject", "", true, Kind::Dialog, {}, "frmCompareVersions", {}, false},
        {"mnuVersionCompareOther", "", true, Kind::Dialog, {}, "frmCompareVersions", {}, false},
        {"mnuVersionState", "", true, Kind::Dialog, {}, "frmProjectState", {}, false},
        {"mnuVersionVerify", "", true, Kind::Dialog, {}, "frmVerifyVersion", {}, false},
        {"mnuHelpAbout", "", false, Kind::Dialog, {}, "frmAbout", {}, false},
        {"mnuFileRestore", "docs/a.txt", false, Kind::Dialog, {}, "frmRestore", {}, false},
        {"mnuFolderRestore", "docs", false, Kind::Dialog, {}, "frmRestore", {}, false},
        {"mnuFileHistory", "docs/a.txt", false, Kind::Dialog, {}, "frmFileHistory", {}, false},
        {"mnuFilesSearch", "", false, Kind::Dialog, {}, "frmSearchVersions", {}, false},
        {"mnuFilesDeleted", "", false, Kind::Dialog, {}, "frmDeletedFiles", {}, false},
        {"mnuVersionDeleted", "", true, Kind::Dialog, {}, "frmDeletedFiles", {}, false},
        {"mnuFileOpen", "docs/a.txt", false, Kind::Url, {}, nullptr, "P/docs/a.txt", false},
        {"mnuVersionOpen", "", true, Kind::Url, {}, nullptr, "V/", false},
        {"mnuFilesExpandAll", "", false, Kind::Expanded, {}, nullptr, {}, true},
        {"mnuFilesCollapseAll", "", false, Kind::Expanded, {}, nullptr, {}, false},
        {"mnuProgramExit", "", false, Kind::Ends, {}, nullptr, {}, false},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].action) << int(i);
    m_rows = &rows;
}

void WiringTest::commandDoesWhatItsNameSays()
{
    QFETCH(int, row);
    const Row &r = (*m_rows)[size_t(row)];
    Fixture f;
    UrlCatcher urls;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), f.project);
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(w.treeBuilt());

    FileTree &tree = w.fileTree();
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    for (int i = 0; i < tree.count(); ++i)
        tree.setChecked(i, kStartTicks.contains(tree.fullPath(i)));
    if (*r.selectNode)
        view->setCurrentIndex(model->indexOf(nodeByPath(tree, QString::fromLatin1(r.selectNode))));
    if (r.selectVersion) {
        auto *list = child<QTreeView>(w, "lstVersions");
        list->setCurrentIndex(list->model()->index(0, 0));
    }
    if (QString::fromLatin1(r.action) == QLatin1String("mnuFilesCollapseAll"))
        view->expandAll();

    QString dialogName, dialogPath;
    if (r.kind == Kind::Dialog) {
        whenModal([&](QWidget *dialog) {
            dialogName = dialog->objectName();
            if (auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("txtPath")))
                dialogPath = path->text();
            if (auto *repository = dialog->findChild<QLineEdit *>(QStringLiteral("txtPathRepository"))) {
                dialogPath = repository->text();
                // The project side must name the project's file, not the version's.
                QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("txtPathProject"))->text(),
                         resolve(f, QStringLiteral("P/docs/a.txt")));
            }
            dialog->close();
        });
    }
    auto *action = child<QAction>(w, r.action);
    QVERIFY(action);
    action->trigger();
    QVERIFY(waitUntilIdle(w));  // the changed-date selection reads the project on a thread

    switch (r.kind) {
    case Kind::Ticks: {
        QStringList ticked = checkedPaths(tree), expected = r.expectedTicks;
        ticked.sort();
        expected.sort();
        QCOMPARE(ticked, expected);
        break;
    }
    case Kind::Dialog:
        QTRY_COMPARE(dialogName, QString::fromLatin1(r.dialog));
        if (!r.expectedPath.isEmpty())
            QCOMPARE(dialogPath, resolve(f, r.expectedPath).chopped(r.expectedPath.endsWith('/') ? 1 : 0));
        break;
    case Kind::Url:
        QCOMPARE(urls.opened.size(), 1);
        QCOMPARE(urls.opened.first().toLocalFile(),
                 resolve(f, r.expectedPath).chopped(r.expectedPath.endsWith('/') ? 1 : 0));
        break;
    case Kind::Expanded:
        for (const char *folder : {"docs", "docs/sub"})
            QCOMPARE(view->isExpanded(model->indexOf(nodeByPath(tree, QString::fromLatin1(folder)))), r.expanded);
        break;
    case Kind::Ends: QVERIFY(w.applicationEnded()); break;
    }
    QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    if (!w.applicationEnded())
        w.endApplication(true);
}

void WiringTest::popupFitsTheSelectedNode_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("popup");
    QTest::newRow("folder") << "docs"
                            << "mnuFolder";
    QTest::newRow("file") << "docs/a.txt"
                          << "mnuFile";
}

void WiringTest::popupFitsTheSelectedNode()
{
    QFETCH(QString, node);
    QFETCH(QString, popup);
    Fixture f;
    MainWindow w(realFileSystem(), f.project);
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    view->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), node)));
    // The click goes to the same point in both rows; what differs is the current node set just
    // before.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    auto *shown = child<QMenu>(w, qPrintable(popup));
    QTRY_VERIFY(shown->isVisible());
    // The other popup must stay hidden, so showing both fails as well as showing the wrong one.
    const char *other = popup == QLatin1String("mnuFile") ? "mnuFolder" : "mnuFile";
    QVERIFY(!child<QMenu>(w, other)->isVisible());
    shown->close();
    w.endApplication(true);
}

QTEST_MAIN(WiringTest)
#include "test_gui_wiring.moc"
