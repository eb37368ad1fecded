// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window keeps up during a revision run: the time from Enter to
// the result box, and how long the window goes without a repaint and without
// handling its events meanwhile. Every 10 ms the progress bar (before it is
// shown: the tree) is asked to repaint, so that a gap between repaints is
// time in which the window could not paint, not time with nothing new to show. There is no standard tool to hold beside
// it; the numbers are milliseconds, to be read against the 100 ms in which a window counts as responsive, and against
// the same program built from another commit (it uses only what every build of the window offers).
//
// Usage: bench_gui_responsive [--timing-only] PROJECT OUT [REPS]
//   PROJECT  the tree the run copies (bench/make_files)
//   OUT      an empty scratch folder (one revision root per run, removed after it)
//   --timing-only  Enter to the box alone: nothing watches or asks for repaints
// Meant for a real X server: QT_QPA_PLATFORM=xcb xvfb-run -a bench_gui_responsive …
#include "../tests/testsupport/guiSupport.h"
#include "app/MainWindow.h"
#include "benchutil.h"
#include "ui/MessageBox.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Paint events of the window's widgets, the first of the final sync, and the
// largest gap between ticks of a 10 ms timer (the longest time the window's
// thread could not take an event); each tick asks for a repaint.
class Watch : public QObject {
public:
    explicit Watch(QWidget *window) : m_window(window)
    {
        QWidget *bar = window->findChild<QWidget *>(QStringLiteral("prgCopy"));
        QWidget *tree = window->findChild<QAbstractScrollArea *>(QStringLiteral("trvFiles"))->viewport();
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this, bar, tree] {
            const double now = nowSeconds();
            if (m_lastTick > 0)
                worstStall = std::max(worstStall, now - m_lastTick);
            m_lastTick = now;
            (bar && bar->isVisible() ? bar : tree)->update();
        });
    }
    void start()
    {
        m_lastTick = nowSeconds();
        m_tick.start();
        qApp->installEventFilter(this);
    }
    // until: the end of the run; the time since the last tick counts too.
    void stop(double until)
    {
        worstStall = std::max(worstStall, until - m_lastTick);
        m_tick.stop();
        qApp->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            const double now = nowSeconds();
            paints.push_back(now);
            if (syncStart == 0 && watched->objectName() == QLatin1String("lblProgress")
                && static_cast<QLabel *>(watched)->text().startsWith(QStringLiteral("Die Daten werden")))
                syncStart = now;
        }
        return false;
    }
    // The largest gap between two repaints in [from, to], the ends counted
    // as repaints; *at: where it began, in seconds after from.
    double worstPaintGap(double from, double to, double *at) const
    {
        double worst = 0, last = from;
        *at = 0;
        for (double t : paints) {
            if (t < from || t > to)
                continue;
            if (t - last > worst) {
                worst = t - last;
                *at = last - from;
            }
            last = t;
        }
        if (to - last > worst) {
            worst = to - last;
            *at = last - from;
        }
        return worst;
    }

    std::vector<double> paints;
    double syncStart = 0;
    double worstStall = 0;

private:
    QWidget *m_window;
    QTimer m_tick;
    double m_lastTick = 0;
};

struct RunTimes {
    double enterToBox = 0;  // seconds
    double paintGap = 0;    // the largest, from Enter to the box
    double paintGapAt = 0;  // where it began, after Enter
    double stall = 0;       // the largest, from Enter to the box
    double sync = 0;        // from the start of the sync to the box
    int paints = 0;
    bool ok = false;
};

RunTimes timeRun(const QString &configDir, const QString &project, const QString &revisionRoot, bool watched)
{
    QDir().mkpath(revisionRoot);  // there, as a mounted share would be
    {
        QSettings s(configDir + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathSourceRoot", QFileInfo(project).path());
        s.setValue("settings/pathRevisionRoot", revisionRoot);
        s.setValue("settings/excludeFolder", "0");
    }
    RunTimes times;
    double boxAt = 0;
    QEventLoop loop;
    setMessageHook([&](const MessageRecord &r) {
        boxAt = nowSeconds();
        times.ok = r.text == QStringLiteral("Backup wurde durchgeführt.");
        if (!times.ok)
            std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        loop.quit();
        return true;
    });
    MainWindow w(realFileSystem(), project);
    if (qEnvironmentVariableIsSet("BENCH_COPY_REPAINT_MS"))
        w.copyRepaintMs = qEnvironmentVariableIntValue("BENCH_COPY_REPAINT_MS");
    w.show();
    w.activate();
    // The tree is built (and shown) before the timing starts.
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    while (!w.treeBuilt())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    runQuietly("sync", {});  // the run's own sync writes out only the run's data

    Watch watch(&w);
    if (watched)
        watch.start();
    const double start = nowSeconds();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);  // presses "Revisionieren"
    if (boxAt == 0)
        loop.exec();  // a window that runs on its own thread returns at once
    if (watched)
        watch.stop(boxAt);
    setMessageHook({});

    const double syncStart = watch.syncStart > 0 ? watch.syncStart : boxAt;
    times.enterToBox = boxAt - start;
    times.paintGap = watch.worstPaintGap(start, boxAt, &times.paintGapAt);
    times.stall = watch.worstStall;
    times.sync = boxAt - syncStart;
    times.paints = int(watch.paints.size());
    w.endApplication(true);
    QCoreApplication::processEvents();
    QDir(revisionRoot).removeRecursively();
    return times;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool watched = !(argc > 1 && QByteArray(argv[1]) == "--timing-only");
    if (!watched) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--timing-only] PROJECT OUT [REPS]\n", argv[0]);
        return 2;
    }
    const QString project = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const int reps = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    std::vector<double> enter, gaps, stalls;
    for (int i = 0; i < reps; ++i) {
        const RunTimes t = timeRun(config.path(), project, out + QStringLiteral("/rev-%1").arg(i), watched);
        if (!t.ok)
            return 1;
        if (!watched) {
            std::printf("run of %s in the window: Enter to the box %.0f ms\n",
                        qPrintable(QFileInfo(project).fileName()), t.enterToBox * 1000);
            enter.push_back(t.enterToBox);
            continue;
        }
        std::printf("run of %s in the window: Enter to the box %.0f ms; largest gap between repaints %.0f ms "
                    "(from %.0f ms on; %d repaints); the window's events waited at most %.0f ms; the closing sync "
                    "took %.0f ms\n",
                    qPrintable(QFileInfo(project).fileName()), t.enterToBox * 1000, t.paintGap * 1000,
                    t.paintGapAt * 1000, t.paints, t.stall * 1000, t.sync * 1000);
        enter.push_back(t.enterToBox);
        gaps.push_back(t.paintGap);
        stalls.push_back(t.stall);
    }
    if (reps > 1 && !watched)
        std::printf("median of %d: Enter to the box %.0f ms\n", reps, median(enter) * 1000);
    else if (reps > 1)
        std::printf("median of %d: Enter to the box %.0f ms, largest repaint gap %.0f ms, longest wait %.0f ms\n", reps,
                    median(enter) * 1000, median(gaps) * 1000, median(stalls) * 1000);
    return 0;
}
