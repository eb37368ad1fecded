// SPDX-License-Identifier: GPL-3.0-or-later
// The main window at scale, with its views shown (offscreen): the whole tree
// build against `find`, a user's tick, and a whole revision run against `cp -a`.
//
// The revision run is timed side by side with the bare core copy and with
// `cp -a`, each followed by sync, taking turns at going first.
//
// Usage: bench_gui_main TREE SMALL OUT [REPS] [BIG]
//        bench_gui_main --memory PROJECT OUT
//   TREE   a large project tree (bench/make_fixture.sh makes 100,000 files)
//   SMALL  the tree the revision run copies (20,000 small files)
//   OUT    an empty scratch folder
//   BIG    a second tree for the revision run (4 files of 256 MiB)
//   --memory: one window, the tree built and one revision run; prints the peak RSS
#include "../tests/testsupport/guiSupport.h"
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "benchutil.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/Settings.h"
#include "run/CopyCheckedItems.h"
#include "tree/FileSelection.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

void writeSettings(const QString &configDir, const QString &sourceRoot, const QString &revisionRoot)
{
    QSettings s(configDir + "/backup.ini", QSettings::IniFormat);
    s.setValue("settings/pathSourceRoot", sourceRoot);
    s.setValue("settings/pathRevisionRoot", revisionRoot);
    s.setValue("settings/excludeFolder", "0");
    s.sync();
}

// Lets the window's events run until its build or run (each on a thread of its own) has ended.
void waitWhileBusy(MainWindow &w)
{
    while (w.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Seconds for the files tab's first opening: listing, model and view.
double timeBuild(const QString &project, int *nodes)
{
    MainWindow w(realFileSystem(), project);
    if (qEnvironmentVariableIsSet("BENCH_YIELD_MS"))
        w.buildYieldMs = qEnvironmentVariableIntValue("BENCH_YIELD_MS");
    w.show();
    QCoreApplication::processEvents();
    const double start = nowSeconds();
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    waitWhileBusy(w);
    QCoreApplication::processEvents();  // the view's first paint of the built tree
    const double took = nowSeconds() - start;
    *nodes = w.fileTree().count();
    return took;
}

// One revision run in a shown window of the project; the seconds from the click.
double timeWindowRun(const QString &configDir, const QString &project, const QString &revRoot,
                     long *rssBeforeRun = nullptr)
{
    QDir().mkpath(revRoot);  // the revision root exists, as a mounted share would
    writeSettings(configDir, QFileInfo(project).path(), revRoot);
    MainWindow w(realFileSystem(), project);
    w.show();
    w.activate();
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);  // the tree is built before the timing starts
    waitWhileBusy(w);
    QCoreApplication::processEvents();
    if (rssBeforeRun)
        *rssBeforeRun = peakRssKiB();
    const double start = nowSeconds();
    child<QPushButton>(w, "cmdStart")->click();
    waitWhileBusy(w);
    const double took = nowSeconds() - start;
    if (child<QLabel>(w, "lblStatus")->text() != QStringLiteral("Revisionierung beendet."))
        std::fprintf(stderr, "run did not finish: %s\n", qPrintable(child<QLabel>(w, "lblStatus")->text()));
    w.endApplication(true);
    return took;
}

int memoryRun(const QString &project, const QString &out)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    long beforeRun = 0;
    timeWindowRun(config.path(), project, out + "/rev-memory", &beforeRun);
    std::printf("peak RSS of the program after a revision run of %s: %.1f MB (%.1f MB with the tree built)\n",
                qPrintable(project), peakRssKiB() / 1024.0, beforeRun / 1024.0);
    QDir(out + "/rev-memory").removeRecursively();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Offscreen unless asked otherwise: QT_QPA_PLATFORM=xcb under xvfb-run measures a real X window.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMessageHook([](const MessageRecord &r) {
        if (r.text != QStringLiteral("Backup wurde durchgeführt."))
            std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return true;
    });
    if (argc == 4 && QByteArray(argv[1]) == "--memory")
        return memoryRun(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(),
                         QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath());
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TREE SMALL OUT [REPS] [BIG]\n", argv[0]);
        return 2;
    }
    const QString tree = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString small = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    const int reps = argc > 4 ? std::max(1, atoi(argv[4])) : 3;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    // 1. The tree build with the view shown, against find on the same tree.
    writeSettings(config.path(), QFileInfo(tree).path(), out + "/rev-build");
    std::vector<double> ours, finds;
    int nodes = 0;
    timeTool("find", {tree});  // warm the cache
    for (int i = 0; i < reps; ++i) {
        finds.push_back(timeTool("find", {tree}));
        ours.push_back(timeBuild(tree, &nodes));
    }
    const double b = median(ours), f = median(finds);
    std::printf("tree build with view (%d nodes): ablagor %.3f s, find %.3f s, ratio %.2f\n", nodes, b, f, b / f);

    // 2. Memory with that tree, and a user's tick on a few nodes.
    {
        MainWindow w(realFileSystem(), tree);
        w.show();
        child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
        waitWhileBusy(w);
        QCoreApplication::processEvents();
        std::printf("peak RSS with the tree loaded: %.1f MB\n", peakRssKiB() / 1024.0);
        auto *model = qobject_cast<FileTreeModel *>(child<QTreeView>(w, "trvFiles")->model());
        // The tick itself (tree, size total, comment) apart from the repaint that follows it.
        double worst = 0, worstPaint = 0;
        for (int id : {0, 1, w.fileTree().count() / 2, w.fileTree().count() - 1}) {
            for (bool value : {false, true}) {
                const double start = nowSeconds();
                model->setData(model->indexOf(id), value ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
                const double ticked = nowSeconds();
                QCoreApplication::processEvents();
                worst = std::max(worst, ticked - start);
                worstPaint = std::max(worstPaint, nowSeconds() - ticked);
            }
        }
        std::printf("user tick, size total and comment updated: worst %.3f ms (the repaint after it: worst %.2f ms)\n",
                    worst * 1000, worstPaint * 1000);
    }

    // 3. A whole revision run (progress colours shown) against cp -a of the same tree.
    QStringList runTrees{small};
    if (argc > 5)
        runTrees << QFileInfo(QString::fromLocal8Bit(argv[5])).absoluteFilePath();
    PosixFileSystem fs;
    for (const QString &project : runTrees) {
        FileTree runTree;
        buildFileTree(runTree, fs, project, false, [](int) { return true; });
        std::vector<double> runs, cores, cps;
        for (int i = 0; i < reps; ++i) {
            const QString cpTarget = out + QStringLiteral("/cp-%1").arg(i);
            const QString coreTarget = out + QStringLiteral("/core-%1").arg(i);
            const QString revRoot = out + QStringLiteral("/rev-%1").arg(i);
            const auto window = [&] { runs.push_back(timeWindowRun(config.path(), project, revRoot)); };
            const auto core = [&] {
                QDir().mkpath(coreTarget);
                const double start = nowSeconds();
                copyCheckedItems(runTree, fs, project, coreTarget, nullptr);
                runQuietly("sync", {});
                cores.push_back(nowSeconds() - start);
            };
            const auto cp = [&] {
                const double start = nowSeconds();
                runQuietly("cp", {"-a", project, cpTarget});
                runQuietly("sync", {});
                cps.push_back(nowSeconds() - start);
            };
            // Each side goes first in turn; the writeback of one is done before the next starts.
            const std::function<void()> sides[] = {window, core, cp};
            for (int k = 0; k < 3; ++k) {
                runQuietly("sync", {});
                sides[(i + k) % 3]();
            }
            for (const QString &made : {cpTarget, coreTarget, revRoot})
                QDir(made).removeRecursively();
        }
        const double r = median(runs), k = median(cores), c = median(cps);
        std::printf("revision run of %s in the window: %.3f s, core copy %.3f s, cp -a %.3f s (each with sync)\n",
                    qPrintable(project), r, k, c);
        std::printf("  window/cp -a %.2f, core/cp -a %.2f, window/core %.2f\n", r / c, k / c, r / k);
    }
    return 0;
}
