// The main window at work: activation, tab change, ticks, and the revision run end to end.
#include "app/FileTreeModel.h"
#include "app/frmMain.h"
#include "foundation/FileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/treeSupport.h"
#include "testsupport/guiSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr qint64 kOld = 978307200;  // 2001-01-01

// A source root with one project and an empty revision root beside it.
struct Setup {
    TempTree root;
    TempSettings settings;
    QString sourceRoot, revisionRoot, project;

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
    QString repository() const { return revisionRoot + "/Kunde/my_tool"; }
    QStringList versions() const
    {
        return QDir(repository()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// Shows the window and waits for its first activation.
void showAndActivate(frmMain &w)
{
    QSignalSpy activated(&w, &frmMain::activated);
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
    void runMakesCompleteVersion();
    void secondRunIsRefused();
    void takenNumberMovesOn();
    void projectOutsideSourceRootIsRefused();
    void unwritableRepositoryCopiesNothing();
    void failedCopyIsNotReportedAsSuccess();
    void missingProjectFolderIsReported();
    void changedDateSelectionWithoutVersion();
    void versionCommandsWithoutVersion();
    void closingDuringBuildEndsCleanly();
};

void RevisionTest::activationShowsNextVersion()
{
    Setup s;
    QDir().mkpath(s.repository() + "/001_anna");
    QDir().mkpath(s.repository() + "/002_bert_neue_startseite");
    QDir().mkpath(s.repository() + "/Archiv");
    frmMain w(s.project);
    showAndActivate(w);
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("3"));
    QCOMPARE(w.txtPathRevision->text(), "003_" + w.txtUser->text());
    QVERIFY(w.cmdStart->isEnabled());
    QCOMPARE(w.versionList().count(), 2);
    QCOMPARE(w.versionList().item(0).text, QStringLiteral("002"));  // newest first
    QCOMPARE(w.versionList().item(0).subItems[1], QStringLiteral("Neue startseite"));

    // The comment follows into the folder name at every change.
    w.txtComment->setText(QStringLiteral("Neue Änderung, Teil 2!"));
    QCOMPARE(w.txtPathRevision->text(), "003_" + w.txtUser->text() + "_neue_aenderung__teil_2_");

    // Another user's version appears at the next activation and moves the number on.
    QDir().mkpath(s.repository() + "/003_carl");
    w.activate();
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("4"));
    QCOMPARE(w.versionList().count(), 3);
    w.endApplication(true);
}

void RevisionTest::tabChangeBuildsOnceAndLocksOptions()
{
    Setup s(true);
    frmMain w(s.project);
    showAndActivate(w);
    QVERIFY(w.txtPathSourceRoot->isEnabled());
    w.tabMain->setCurrentIndex(1);
    QVERIFY(w.treeBuilt());
    QVERIFY(w.mnuFiles->menuAction()->isEnabled());
    QVERIFY(w.mnuFilesSelectAll->isEnabled());
    QVERIFY(!w.txtPathSourceRoot->isEnabled());
    QVERIFY(!w.txtPathRevisionRoot->isEnabled());
    QVERIFY(!w.chkExcludeFolder->isEnabled());
    QCOMPARE(w.lblStatus->text(), QStringLiteral("Auswahl, was kopiert werden soll."));
    FileTree &tree = w.fileTree();
    QCOMPARE(nodeByPath(tree, "_build"), -1);
    QVERIFY(nodeByPath(tree, "src/_tmp/x.o") >= 0);
    QVERIFY(nodeByPath(tree, "_notes.txt") >= 0);
    QVERIFY(w.cmdStart->isEnabled());
    const int nodes = tree.count();

    w.tabMain->setCurrentIndex(3);
    QVERIFY(!w.mnuFiles->menuAction()->isEnabled());
    QVERIFY(!w.txtPathSourceRoot->isEnabled());

    // A second opening neither rebuilds nor touches the status.
    s.root.createFile("Projekte/Kunde/my_tool/later.txt", "x");
    w.lblStatus->setText(QStringLiteral("unverändert"));
    w.tabMain->setCurrentIndex(1);
    QCOMPARE(tree.count(), nodes);
    QCOMPARE(w.lblStatus->text(), QStringLiteral("unverändert"));
    QVERIFY(w.mnuFiles->menuAction()->isEnabled());
    w.endApplication(true);
}

void RevisionTest::userTickUpdatesSizeAndMarker()
{
    Setup s;
    frmMain w(s.project);
    showAndActivate(w);
    w.txtComment->setText(QStringLiteral("abc"));
    w.tabMain->setCurrentIndex(1);
    const QString full = w.lblSizeAll->text();
    QVERIFY(full.startsWith(QStringLiteral("Größe: ")));

    auto *model = qobject_cast<FileTreeModel *>(w.trvFiles->model());
    QVERIFY(model);
    const int src = nodeByPath(w.fileTree(), "src");
    QVERIFY(src >= 0);
    // The user's click goes through the model, as the view sends it.
    QVERIFY(model->setData(model->indexOf(src), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(w.txtComment->text(), QStringLiteral("Teilbackup abc"));
    QVERIFY(w.txtPathRevision->text().endsWith(QStringLiteral("_teilbackup_abc")));
    QVERIFY(w.lblSizeAll->text() != full);
    QVERIFY(model->setData(model->indexOf(src), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(w.txtComment->text(), QStringLiteral("abc"));
    QCOMPARE(w.lblSizeAll->text(), full);

    // Ticks set by a command raise no NodeCheck: the label and the comment stay.
    w.mnuFilesSelectNone->trigger();
    QCOMPARE(w.lblSizeAll->text(), full);
    QCOMPARE(w.txtComment->text(), QStringLiteral("abc"));
    w.endApplication(true);
}

void RevisionTest::runMakesCompleteVersion()
{
    Setup s(true);
    MessageCatcher messages;
    frmMain w(s.project);
    showAndActivate(w);
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("1"));
    w.cmdStart->click();

    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].text, QStringLiteral("Backup wurde durchgeführt."));
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup"));
    QCOMPARE(messages.records[0].icon, MsgIcon::Information);
    const QString name = "001_" + w.txtUser->text();
    QCOMPARE(s.versions(), QStringList{name});
    const QString version = s.repository() + "/" + name;
    QCOMPARE(TempTree::readAll(version + "/src/main.cpp"), QByteArray("int main() {}\n"));
    QCOMPARE(TempTree::mtimeOf(version + "/src/main.cpp"), kOld);
    QCOMPARE(TempTree::mtimeOf(version + "/run.sh"), kOld + 60);
    struct stat st;
    QCOMPARE(::stat(toNativePath(version + "/run.sh").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0755u);
    QVERIFY(QFileInfo(version + "/empty").isDir());
    QVERIFY(QFileInfo::exists(version + "/src/_tmp/x.o"));
    QVERIFY(QFileInfo::exists(version + "/_notes.txt"));
    QVERIFY(!QFileInfo::exists(version + "/_build"));

    // The window after a run.
    QCOMPARE(w.lblStatus->text(), QStringLiteral("Revisionierung beendet."));
    QCOMPARE(w.lblNextVersion->text(), QStringLiteral("Aktuelle Version:"));
    QVERIFY(!w.cmdStart->isEnabled());
    QVERIFY(!w.txtComment->isEnabled());
    QVERIFY(w.didRevisionize());
    QCOMPARE(w.versionList().count(), 1);
    QCOMPARE(w.versionList().item(0).iconKey, QStringLiteral("versionNew"));
    const int done = nodeByPath(w.fileTree(), "src/main.cpp");
    QVERIFY(w.fileTree().node(done).hasBackColor);
    QCOMPARE(w.fileTree().node(done).backColor, kDoneColor);

    // After a dialog closes the button comes back; the rest stays.
    w.activate();
    QVERIFY(w.cmdStart->isEnabled());
    QVERIFY(!w.txtComment->isEnabled());
    QCOMPARE(w.lblNextVersion->text(), QStringLiteral("Aktuelle Version:"));
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("1"));
    w.endApplication(true);
}

void RevisionTest::secondRunIsRefused()
{
    Setup s;
    MessageCatcher messages;
    frmMain w(s.project);
    showAndActivate(w);
    w.cmdStart->click();
    QCOMPARE(s.versions().size(), 1);
    w.activate();
    QVERIFY(w.cmdStart->isEnabled());
    // The changed ticks would rename the folder; still nothing is written.
    s.root.createFile("Projekte/Kunde/my_tool/new.txt", "new");
    w.cmdStart->click();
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
    frmMain w(s.project);
    showAndActivate(w);
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("1"));
    // Another user makes version 1 after the list was read.
    QDir().mkpath(s.repository() + "/001_zoe");
    w.txtComment->setText(QStringLiteral("fix"));
    w.cmdStart->click();
    QCOMPARE(messages.last(), QStringLiteral("Backup wurde durchgeführt."));
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("2"));
    const QString mine = "002_" + w.txtUser->text() + "_fix";
    QCOMPARE(w.txtPathRevision->text(), mine);
    QCOMPARE(s.versions(), (QStringList{"001_zoe", mine}));
    QVERIFY(QDir(s.repository() + "/001_zoe").isEmpty());
    w.endApplication(true);
}

void RevisionTest::projectOutsideSourceRootIsRefused()
{
    Setup s;
    MessageCatcher messages;
    s.settings.write("pathSourceRoot", s.root.path("Projekte/Kun"));  // a prefix, not a parent
    frmMain w(s.project);
    showAndActivate(w);
    QCOMPARE(w.txtNextVersion->text(), QStringLiteral("1"));
    QCOMPARE(w.versionList().count(), 0);
    w.cmdStart->click();
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("Optionen")));
    QVERIFY(QDir(s.revisionRoot).isEmpty());
    QVERIFY(!w.didRevisionize());
    w.endApplication(true);
}

void RevisionTest::unwritableRepositoryCopiesNothing()
{
    Setup s;
    MessageCatcher messages;
    // The revision root is a file: no folder can be made below it.
    const QString blocked = s.root.createFile("blocked", "x");
    s.settings.write("pathRevisionRoot", blocked);
    frmMain w(s.project);
    showAndActivate(w);
    w.cmdStart->click();
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].icon, MsgIcon::Critical);
    QVERIFY(!messages.any(QStringLiteral("Backup wurde durchgeführt.")));
    QVERIFY(!w.didRevisionize());
    QCOMPARE(w.lblStatus->text(), QStringLiteral("Revisionierung abgebrochen."));
    QVERIFY(w.cmdStart->isEnabled());  // the window stays usable
    w.endApplication(true);
}

void RevisionTest::failedCopyIsNotReportedAsSuccess()
{
    Setup s;
    MessageCatcher messages;
    frmMain w(s.project);
    showAndActivate(w);
    w.tabMain->setCurrentIndex(1);
    // Gone since the tree was built.
    QVERIFY(QFile::remove(s.project + "/_notes.txt"));
    w.cmdStart->click();
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].icon, MsgIcon::Warning);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("1 Element konnte")));
    QVERIFY(messages.records[0].text.contains(QStringLiteral("_notes.txt")));
    const int node = nodeByPath(w.fileTree(), "_notes.txt");
    QCOMPARE(w.fileTree().node(node).backColor, kBusyColor);
    QCOMPARE(w.fileTree().node(nodeByPath(w.fileTree(), "run.sh")).backColor, kDoneColor);
    w.endApplication(true);
}

void RevisionTest::missingProjectFolderIsReported()
{
    Setup s;
    MessageCatcher messages;
    frmMain w(s.root.path("Projekte/Kunde/gone"));
    showAndActivate(w);
    w.tabMain->setCurrentIndex(1);
    QVERIFY(!w.treeBuilt());
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(s.root.path("Projekte/Kunde/gone")));
    QCOMPARE(w.lblStatus->text(), QStringLiteral("Projektordner konnte nicht gelesen werden."));
    QVERIFY(!w.cmdStart->isEnabled());
    // A run refuses too, and never claims a backup.
    w.activate();
    w.cmdStart->click();
    QVERIFY(!messages.any(QStringLiteral("Backup wurde durchgeführt.")));
    QVERIFY(!w.didRevisionize());
    w.endApplication(true);
}

void RevisionTest::changedDateSelectionWithoutVersion()
{
    Setup s;
    MessageCatcher messages;
    frmMain w(s.project);
    showAndActivate(w);
    w.tabMain->setCurrentIndex(1);
    const int node = nodeByPath(w.fileTree(), "run.sh");
    QVERIFY(w.fileTree().node(node).checked);
    w.mnuFilesSelectChangedDate->trigger();
    QCOMPARE(messages.records.size(), 1);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("keine frühere Version")));
    QVERIFY(w.fileTree().node(node).checked);

    // With a reference version that holds an exact copy of run.sh only.
    const QString ref = s.repository() + "/001_anna";
    QDir().mkpath(ref);
    QFile::copy(s.project + "/run.sh", ref + "/run.sh");
    TempTree::setMtime(ref + "/run.sh", kOld + 60 + 3);
    w.activate();
    w.mnuFilesSelectChangedDate->trigger();
    QVERIFY(!w.fileTree().node(node).checked);
    QVERIFY(w.fileTree().node(nodeByPath(w.fileTree(), "src/main.cpp")).checked);
    QVERIFY(w.lblStatus->text().endsWith(QStringLiteral(" Dateien mit geänderten Datum.")));
    w.endApplication(true);
}

void RevisionTest::versionCommandsWithoutVersion()
{
    Setup s;
    MessageCatcher messages;
    frmMain w(s.project);
    showAndActivate(w);
    w.mnuVersionOpen->trigger();
    w.mnuVersionDetails->trigger();
    QCOMPARE(messages.records.size(), 2);
    QVERIFY(messages.records[0].text.contains(QStringLiteral("keine Version")));
    // With versions but none selected.
    QDir().mkpath(s.repository() + "/001_anna");
    w.activate();
    w.mnuVersionDetails->trigger();
    QCOMPARE(messages.records.size(), 3);
    QVERIFY(messages.records[2].text.contains(QStringLiteral("wählen Sie")));
    w.endApplication(true);
}

void RevisionTest::closingDuringBuildEndsCleanly()
{
    Setup s;
    for (int i = 0; i < 50; ++i)
        s.root.createFile(QStringLiteral("Projekte/Kunde/my_tool/many/d%1/e/f.txt").arg(i), "x");
    auto *w = new frmMain(s.project);
    w->buildYieldMs = 0;
    showAndActivate(*w);
    bool closedDuringBuild = false;
    // The build yields every 20 ms; close the window at the first chance.
    QTimer::singleShot(1, w, [&] {
        closedDuringBuild = !w->treeBuilt();
        w->close();
    });
    w->tabMain->setCurrentIndex(1);
    QVERIFY(closedDuringBuild);
    QVERIFY(w->applicationEnded());
    QVERIFY(!w->treeBuilt());
    QVERIFY(!w->isVisible());
    QVERIFY(s.settings.has("excludeFolder"));
    delete w;
}

QTEST_MAIN(RevisionTest)
#include "test_gui_revision.moc"
