// SPDX-License-Identifier: GPL-3.0-or-later
// The version popup's comparisons with the project and with another version,
// and "Projektstand von Version N", each reached through its action in the
// window and answered as a user would, on the five hand-made versions.
#include "app/MainWindow.h"
#include "app/ProjectStateDialog.h"
#include "dialogs/CompareVersionsDialog.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/injectingFs.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/stateFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stateFixture;

namespace {

// Members are built in the order they are declared: root must exist before f, since the fixture is
// made inside root.path(), and oldHome reads HOME before the constructor body replaces it. The
// destructor body runs before any member is destroyed, so HOME is set back while the temporary
// tree still exists.
struct Setup {
    TempTree root;
    TempSettings settings;
    Fixture f;
    QByteArray oldHome = qgetenv("HOME");

    Setup() : f(make(root.path()))
    {
        settings.write("pathSourceRoot", f.sourceRoot);
        settings.write("pathRevisionRoot", f.revisionRoot);
        settings.write("excludeFolder", "0");
        // HOME points into the temporary tree as long as the Setup lives, so a path taken from the
        // home folder ends up there. stateIsPreviewedAndWritten expects the suggested target
        // Wiederhergestellt/Web_004 below this same root.
        qputenv("HOME", QFile::encodeName(root.path()));
    }
    ~Setup() { qputenv("HOME", oldHome); }
};

// The window on the fixture with the list row of that version selected (005 is row 0).
void showWithVersion(MainWindow &w, int number)
{
    // The spy has to listen before show(), or an activation raised while the window appears would
    // be missed and the wait below would run into its timeout.
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
    // The probe's folder in the repository is gone before the tests look at it.
    QTRY_VERIFY(!w.probing());
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(2);
    auto *versions = child<QTreeView>(w, "lstVersions");
    // The list runs from newest to oldest, so the row is 5 minus the number: 5 gives row 0, 4
    // gives row 1. This holds only while the fixture has exactly the versions 001 to 005 without a
    // gap.
    versions->setCurrentIndex(versions->model()->index(5 - number, 0));
}

// Flattens the first columns of the top-level items into one string per row, in the order shown,
// so a comparison checks the sorting too. An empty cell stays visible as two bars in a row, as in
// "003|Anna||Basis|4".
QStringList rowsOf(const QTreeWidget *list, int columns)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

}  // namespace

class ProjectStateGuiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compareWithTheProject();
    void compareWithTheProjectTakesLinksAsTheCopyStoresThem();
    void compareWithAnotherVersion();
    void stateIsPreviewedAndWritten();
    void wrongFolderIsRefusedAndTheDialogStays_data();
    void wrongFolderIsRefusedAndTheDialogStays();
    void chosenFolder_data();
    void chosenFolder();
    void stopWhileWriting();
};

void ProjectStateGuiTest::compareWithTheProject()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.f.project);
    showWithVersion(w, 5);
    QVERIFY(triggerAndAnswer<CompareVersionsDialog>(
        child<QAction>(w, "mnuVersionCompareProject"), [&](CompareVersionsDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Version - Vergleich mit dem Projekt"));
            QCOMPARE(child<QLabel>(d, "lblVersions")->text(),
                     QStringLiteral("Version 005 verglichen mit dem Projekt, wie es jetzt ist"));
            // The comparison goes on after the dialog is shown, so the counts and the list may be
            // read only once it reports that it has finished.
            QTRY_VERIFY(d.comparisonFinished());
            // The version is the first side and the project the second: docs/c.txt is only in 005
            // and counts as removed, docs/d.txt is only in the project and counts as added. The
            // two unchanged files appear in the counts but not in the list, which has three rows.
            QCOMPARE(child<QLabel>(d, "lblCounts")->text(),
                     QStringLiteral("1 hinzugefügt, 1 entfernt, 1 geändert, 2 unverändert"));
            auto *list = child<QTreeWidget>(d, "lstChanges");
            QCOMPARE(rowsOf(list, 2),
                     (QStringList{"a.txt|geändert (Größe)", "docs/c.txt|entfernt", "docs/d.txt|hinzugefügt"}));
            QCOMPARE(list->headerItem()->text(3), QStringLiteral("Größe Projekt"));
            screenshot(d, QStringLiteral("compare-with-project"));
            QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
        }));
    QVERIFY(messages.records.isEmpty());
    w.endApplication(true);
}

// A link to a file is saved as the file, a link to a folder as the link:
// neither is a change while the project still holds what the version saved.
void ProjectStateGuiTest::compareWithTheProjectTakesLinksAsTheCopyStoresThem()
{
    Setup s;
    MessageCatcher messages;
    const auto link = [](const char *target, const QString &path) {
        const struct timespec times[2] = {{time_t(kT + 9), 0}, {time_t(kT + 9), 0}};
        return ::symlink(target, QFile::encodeName(path).constData()) == 0
               && ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    QVERIFY(link("keep.txt", s.f.project + "/keep-link"));
    QVERIFY(link("docs", s.f.project + "/docs-link"));
    s.root.createFile(QStringLiteral("rev/Web/005_anna/keep-link"), "keep", kT + 2);
    QVERIFY(link("docs", s.f.version(5) + "/docs-link"));
    MainWindow w(realFileSystem(), s.f.project);
    showWithVersion(w, 5);
    QVERIFY(triggerAndAnswer<CompareVersionsDialog>(
        child<QAction>(w, "mnuVersionCompareProject"), [&](CompareVersionsDialog &d) {
            QTRY_VERIFY(d.comparisonFinished());
            QCOMPARE(rowsOf(child<QTreeWidget>(d, "lstChanges"), 2),
                     (QStringList{"a.txt|geändert (Größe)", "docs/c.txt|entfernt", "docs/d.txt|hinzugefügt"}));
            QCOMPARE(child<QLabel>(d, "lblCounts")->text(),
                     QStringLiteral("1 hinzugefügt, 1 entfernt, 1 geändert, 4 unverändert"));
        }));
    QVERIFY(messages.records.isEmpty());
    w.endApplication(true);
}

void ProjectStateGuiTest::compareWithAnotherVersion()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.f.project);
    showWithVersion(w, 5);
    QVERIFY(triggerAndAnswer<CompareVersionsDialog>(
        child<QAction>(w, "mnuVersionCompareOther"), [&](CompareVersionsDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Version - Vergleich mit Version"));
            auto *box = child<QComboBox>(d, "cboVersion");
            // Five versions less the one being compared leaves four to choose from.
            QCOMPARE(box->count(), 4);
            // The predecessor comes first.
            QVERIFY(box->itemText(0).startsWith(QStringLiteral("004 – Bert – Teilbackup")));
            QTRY_VERIFY(d.comparisonFinished());
            // The sum 0 + 0 + 2 gives two files on the side of 004. So the comparison takes the
            // files in that version's own folder, not the six of its project state, and the two
            // that 004 lacks count as added.
            QCOMPARE(child<QLabel>(d, "lblCounts")->text(),
                     QStringLiteral("2 hinzugefügt, 0 entfernt, 0 geändert, 2 unverändert"));
            // Choosing another entry changes the heading at once but starts a new comparison, so
            // the test has to wait for the end a second time before it reads the rows.
            box->setCurrentIndex(box->findText(QStringLiteral("001"), Qt::MatchStartsWith));
            QCOMPARE(child<QLabel>(d, "lblVersions")->text(), QStringLiteral("Version 005 verglichen mit Version 001"));
            QTRY_VERIFY(d.comparisonFinished());
            // The older version is the first side: what 005 no longer has is removed.
            QCOMPARE(rowsOf(child<QTreeWidget>(d, "lstChanges"), 2),
                     (QStringList{"a.txt|geändert (Datum)", "old.txt|entfernt", "docs/b.txt|geändert (Datum)",
                                  "docs/c.txt|hinzugefügt"}));
            // Version 001 has 1 + 2 + 1 = 4 files (removed, changed, unchanged) and 005 also has 1
            // + 2 + 1 = 4 (added, changed, unchanged).
            QCOMPARE(child<QLabel>(d, "lblCounts")->text(),
                     QStringLiteral("1 hinzugefügt, 1 entfernt, 2 geändert, 1 unverändert"));
            screenshot(d, QStringLiteral("compare-with-version"));
            QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
        }));
    QVERIFY(messages.records.isEmpty());
    w.endApplication(true);
}

void ProjectStateGuiTest::stateIsPreviewedAndWritten()
{
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.f.project);
    showWithVersion(w, 4);
    QCOMPARE(child<QAction>(w, "mnuVersionState")->text(), QStringLiteral("Projekt&stand von Version 004"));
    // The dump taken here is compared again at the end, to prove that writing a project state
    // leaves the repository exactly as it was.
    const Tree versionsBefore = dump(s.f.revisionRoot);
    const QString target = s.root.path(QStringLiteral("Wiederhergestellt/Web_004"));
    QVERIFY(triggerAndAnswer<ProjectStateDialog>(child<QAction>(w, "mnuVersionState"), [&](ProjectStateDialog &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Projektstand von Version 004"));
        QTRY_COMPARE(d.stage(), ProjectStateDialog::Stage::Ready);
        // Version 004 is partial: its own 2 files come first and the 4 it lacks are taken from
        // 003, the base, which makes 6. Versions that supply nothing do not appear among the
        // sources.
        QCOMPARE(child<QLabel>(d, "lblSummary")->text(),
                 QStringLiteral("6 Dateien, 17 Bytes, aus den Versionen 004 (2), 003 (4)"));
        QCOMPARE(rowsOf(child<QTreeWidget>(d, "lstSources"), 5),
                 (QStringList{"004|Bert|Teilbackup|ergänzt|2", "003|Anna||Basis|4"}));
        QCOMPARE(child<QLineEdit>(d, "txtInto")->text(), target);
        screenshot(d, QStringLiteral("project-state"));
        QVERIFY_NO_LAYOUT_FAULTS(checkLayout(d));
        child<QPushButton>(d, "cmdStart")->click();
        QTRY_COMPARE(d.stage(), ProjectStateDialog::Stage::Written);
        QVERIFY(!d.isVisible());
    }));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.last().startsWith(QStringLiteral("Der Projektstand von Version 004 steht in „") + target),
             qPrintable(messages.last()));
    QCOMPARE(dump(target), expectedState(4));
    QCOMPARE(dump(s.f.revisionRoot), versionsBefore);
    w.endApplication(true);
}

void ProjectStateGuiTest::wrongFolderIsRefusedAndTheDialogStays_data()
{
    QTest::addColumn<QString>("into");  // relative to the test's root
    QTest::addColumn<QString>("reason");
    // The first row is refused for where it lies, although the folder "neu" does not exist yet;
    // the second is refused for what the folder already holds.
    QTest::newRow("inside a version") << "rev/Web/005_anna/neu"
                                      << "nie in eine Version oder das Repository";
    QTest::newRow("not empty") << "src"
                               << "ist nicht leer";
}

void ProjectStateGuiTest::wrongFolderIsRefusedAndTheDialogStays()
{
    QFETCH(QString, into);
    QFETCH(QString, reason);
    Setup s;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), s.f.project);
    showWithVersion(w, 5);
    // The dump covers the whole temporary root, sources and repository alike. It is taken after
    // showWithVersion has waited for the probe to end, so the probe's folder cannot make the two
    // dumps differ.
    const Tree before = dump(s.root.path());
    QVERIFY(triggerAndAnswer<ProjectStateDialog>(child<QAction>(w, "mnuVersionState"), [&](ProjectStateDialog &d) {
        QTRY_COMPARE(d.stage(), ProjectStateDialog::Stage::Ready);
        child<QLineEdit>(d, "txtInto")->setText(s.root.path(into));
        child<QPushButton>(d, "cmdStart")->click();
        QCOMPARE(messages.records.size(), 1);
        QVERIFY2(messages.last().contains(reason), qPrintable(messages.last()));
        // After a refusal the dialog is back at Ready and still visible, so the user can correct
        // the path and start again.
        QCOMPARE(d.stage(), ProjectStateDialog::Stage::Ready);
        QVERIFY(d.isVisible());
    }));
    QCOMPARE(dump(s.root.path()), before);
    w.endApplication(true);
}

void ProjectStateGuiTest::chosenFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("taken");
    QTest::newRow("an empty folder is taken as it is") << "leer"
                                                       << "leer";
    // A folder that holds something is not used itself: the last part of the suggested target,
    // Web_005, is added below it, which turns src into src/Web_005.
    QTest::newRow("below a folder that holds something") << "src"
                                                         << "src/Web_005";
}

void ProjectStateGuiTest::chosenFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, taken);
    Setup s;
    s.root.createDir(QStringLiteral("leer"));
    ProjectStateDialog d(realFileSystem(), {}, 5, s.root.path(QStringLiteral("Wiederhergestellt/Web_005")), {});
    d.takeChosenFolder(s.root.path(chosen));
    QCOMPARE(d.target(), s.root.path(taken));
}

// Abbrechen while the state is written: after Ja the files being copied are
// finished and no more are started; then what was written goes again, and
// the target is not made: no folder holds part of a state.
void ProjectStateGuiTest::stopWhileWriting()
{
    Setup s;
    for (int i = 0; i < 40; ++i)
        s.root.createFile(QStringLiteral("rev/Web/005_anna/big/f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                          QByteArray(64 * 1024, char('a' + i % 26)), kT + i);
    // After the first two copies every copy waits at the gate until the stop was asked for.
    std::atomic<bool> gate{false};
    std::atomic<int> copies{0};
    const auto openGate = qScopeGuard([&] { gate = true; });
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &) {
        if (op == FsOp::Copy && copies.fetch_add(1) >= 2) {
            while (!gate)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return QString();
    };
    MessageCatcher messages;
    messages.answer = true;
    MainWindow w(fs, s.f.project);
    showWithVersion(w, 5);
    const QString target = s.root.path(QStringLiteral("Wiederhergestellt/Web_005"));
    QVERIFY(triggerAndAnswer<ProjectStateDialog>(child<QAction>(w, "mnuVersionState"), [&](ProjectStateDialog &d) {
        QTRY_COMPARE(d.stage(), ProjectStateDialog::Stage::Ready);
        child<QPushButton>(d, "cmdStart")->click();
        QCOMPARE(d.stage(), ProjectStateDialog::Stage::Writing);
        QTRY_VERIFY(child<QLabel>(d, "lblProgress")->text().contains(QStringLiteral(" von 44")));
        child<QPushButton>(d, "cmdCancel")->click();
        QCOMPARE(messages.questions.size(), 1);
        QVERIFY(messages.questions.first().text.startsWith(QStringLiteral("Schreiben des Projektstands abbrechen?")));
        gate = true;
        QTRY_COMPARE_WITH_TIMEOUT(d.stage(), ProjectStateDialog::Stage::Written, 20000);
        QVERIFY(d.report().stopped);
        QVERIFY(d.report().filesWritten < 44);
    }));
    QCOMPARE(messages.records.size(), 1);
    QVERIFY2(messages.last().contains(QStringLiteral("bleibt, wie es war")), qPrintable(messages.last()));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(rawNames(s.root.path(QStringLiteral("Wiederhergestellt"))), QStringList());
    w.endApplication(true);
}

// The macro supplies main() with a QApplication and runs the slots. The moc file has to be
// included below it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(ProjectStateGuiTest)
#include "test_gui_project_state.moc"
