// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every window the program opens, each as it opens it: the main window on a
// small project with versions, once its tree is read, and every dialog of
// its menus and popups, opened through them (with a line chosen where the
// command needs one), and the dialogs that open from inside another. A test
// looks at each while it is open. Qt's own dialogs (the folder chooser, the
// message boxes) are Qt's and not among them.
#include "app/CompleteVersionDialog.h"
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/treeSupport.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace dialogtour {

// A project with folders two deep and four versions: 001 holds a file the
// project no longer has, 002 and 003 hold docs/a.txt and a file with a long
// path, 003 has a long comment, as real ones do (long texts must not widen a
// dialog beyond a small screen), and 004, the newest, is incomplete, so its
// properties carry their note.
inline const char kLongFile[] = "docs/handbuch_fuer_die_einrichtung_der_anlage/kapitel_12_wartung_und_pflege.txt";

struct Project {
    TempTree root;
    TempSettings settings;
    QString project;

    Project()
    {
        const QString sourceRoot = root.createDir("src");
        const QString revisionRoot = root.createDir("rev");
        project = root.createDir("src/proj");
        root.createFile("src/proj/docs/a.txt", "a");
        root.createFile("src/proj/docs/sub/c.txt", "c");
        root.createFile("src/proj/readme.txt", "new");
        root.createFile(QStringLiteral("src/proj/") + QLatin1String(kLongFile), "now");
        root.createFile("rev/proj/001_anna/old.txt", "gone");
        root.createFile("rev/proj/001_anna/readme.txt", "older");
        root.createFile("rev/proj/002_bob/docs/a.txt", "a");
        root.createFile("rev/proj/002_bob/readme.txt", "old");
        root.createFile(QStringLiteral("rev/proj/002_bob/") + QLatin1String(kLongFile), "then");
        const QString newest = QStringLiteral(
            "rev/proj/003_carl_teilbackup_neue_kapitel_zur_wartung_und_ueberarbeitete_abbildungen_im_anhang/");
        root.createFile(newest + QStringLiteral("docs/a.txt"), "a2");
        root.createFile(newest + QLatin1String(kLongFile), "then");
        root.createFile("rev/proj/004_dora/docs/a.txt", "a2");
        root.createFile("rev/proj/004_dora/.ablagor-unvollstaendig", "Nicht gesichert (1):\nreadme.txt — Abbruch\n");
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", revisionRoot);
    }
};

using Look = std::function<void(QWidget &window, const QString &name)>;

// What a tour stop does before the command: choose a tree node or a version.
struct Stop {
    const char *action;
    const char *node;  // "" for none
    bool version;      // the newest version chosen in the list
    const char *dialog;
};

inline const Stop kStops[] = {
    {"mnuFilesCheckBySize", "", false, "frmCheckBySize"},
    {"mnuFilesCheckByName", "", false, "frmCheckByName"},
    {"mnuFileDetails", "docs/a.txt", false, "frmFileDetails"},
    {"mnuFileCompare", "docs/a.txt", false, "frmCompareFiles"},
    {"mnuFileRestore", kLongFile, false, "frmRestore"},
    {"mnuFileHistory", kLongFile, false, "frmFileHistory"},
    {"mnuVersionDetails", "", true, "frmFolderDetails"},
    {"mnuVersionCompare", "", true, "frmCompareVersions"},
    {"mnuVersionCompareProject", "", true, "frmCompareVersions"},
    {"mnuVersionCompareOther", "", true, "frmCompareVersions"},
    {"mnuVersionState", "", true, "frmProjectState"},
    {"mnuVersionVerify", "", true, "frmVerifyVersion"},
    {"mnuFilesSearch", "", false, "frmSearchVersions"},
    {"mnuFilesDeleted", "", false, "frmDeletedFiles"},
    {"mnuHelpAbout", "", false, "frmAbout"},
};

// Inside the search: a search that finds something, its first line chosen,
// and the history of that line, a dialog over the dialog.
inline void searchAndOpenHistory(QDialog &search, const Look &look)
{
    auto *pattern = search.findChild<QLineEdit *>(QStringLiteral("txtPattern"));
    QVERIFY(pattern);
    pattern->setText(QStringLiteral("a.txt"));
    search.findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click();
    auto *results = search.findChild<QTreeWidget *>(QStringLiteral("lstResults"));
    QTRY_VERIFY(results->topLevelItemCount() > 0 && !search.findChild<QPushButton *>("cmdStop")->isEnabled());
    results->setCurrentItem(results->topLevelItem(0));
    QPushButton *history = search.findChild<QPushButton *>(QStringLiteral("cmdHistory"));
    QVERIFY(history->isEnabled());
    QVERIFY(openAndAnswer<QDialog>([history] { history->click(); },
                                   [&](QDialog &inner) {
                                       QCOMPARE(inner.objectName(), QStringLiteral("frmFileHistory"));
                                       look(inner, QStringLiteral("frmSearchVersions > frmFileHistory"));
                                   }));
}

}  // namespace dialogtour

// Calls look on the main window and then on every dialog, each while it is open.
inline void visitEveryWindow(const dialogtour::Look &look)
{
    using namespace dialogtour;
    Project p;
    MessageCatcher messages;
    MainWindow w(realFileSystem(), p.project);
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QTRY_VERIFY(activated.count() >= 1);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QVERIFY(w.treeBuilt());
    look(w, QStringLiteral("frmMain"));

    auto *tree = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(tree->model());
    auto *versions = child<QTreeView>(w, "lstVersions");
    for (const Stop &stop : kStops) {
        child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
        if (*stop.node)
            tree->setCurrentIndex(model->indexOf(nodeByPath(w.fileTree(), QString::fromLatin1(stop.node))));
        if (stop.version)
            versions->setCurrentIndex(versions->model()->index(0, 0));
        const QString name = QString::fromLatin1(stop.dialog);
        const bool opened = triggerAndAnswer<QDialog>(child<QAction>(w, stop.action), [&](QDialog &dialog) {
            QCOMPARE(dialog.objectName(), name);
            if (name == QLatin1String("frmFolderDetails"))  // the newest version's note is looked at too
                QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("lblIncomplete")));
            look(dialog, name + QStringLiteral(" (") + QLatin1String(stop.action) + QLatin1Char(')'));
            if (name == QLatin1String("frmSearchVersions"))
                searchAndOpenHistory(dialog, look);
        });
        QVERIFY2(opened, stop.action);
        QVERIFY2(messages.records.isEmpty(), qPrintable(messages.last()));
    }

    // The completion starts as soon as it shows: it is looked at as made.
    CompleteVersionDialog complete(realFileSystem(), w.context(), w.versionList().item(0).tag, &w);
    look(complete, QStringLiteral("frmCompleteVersion"));
    w.endApplication(true);
}
