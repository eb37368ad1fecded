// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window shows and accepts while a revision run copies: a
// progress bar and line on the files tab, "Abbrechen" on the cancel button,
// and no input but the cancel: Esc, and the button by mouse or keyboard (Tab
// brings the focus to it, Space or Enter presses it, as does its access key).
// The run works on a thread of its own meanwhile, so the window's event loop
// runs freely: this is what keeps its input to the stop.
#include "run/ProgressText.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>

class QLabel;
class QMainWindow;
class QProgressBar;
class RevisionRun;
struct MainWindowUi;

class RunProgressPanel : public QObject {
    Q_OBJECT
public:
    RunProgressPanel(MainWindowUi &ui, QMainWindow *window);

    // From the start of the run, while it takes its number.
    void begin(RevisionRun &run);
    // The number the run took ("007"), which the question names.
    void setVersion(const QString &versionText) { m_version = versionText; }
    // Called with the run's latest state; shows it at most every intervalMs.
    void show(const CopyProgress &progress);
    void end();
    bool running() const { return m_run != nullptr; }

    // Asks whether to stop the run: true for Ja while the run still copies.
    // Before the run has its number there is nothing to ask about yet.
    bool confirmStop();
    // The question is open.
    bool asking() const { return m_asking; }
    // Stops the run after the items being copied, and shows that it stops.
    void stop();
    bool stopRequested() const { return m_stopRequested; }

    int intervalMs = 100;

Q_SIGNALS:
    // Esc during the run: the window asks as for its cancel button.
    void cancelRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNow(const CopyProgress &progress);

    MainWindowUi &m_ui;
    QMainWindow *m_window;
    QProgressBar *m_bar = nullptr;
    QLabel *m_line = nullptr;
    RevisionRun *m_run = nullptr;
    QString m_version;
    QRect m_treeGeometry;
    QElapsedTimer m_clock;
    qint64 m_lastShownMs = -1;
    CopyRateMeter m_meter;
    bool m_asking = false;
    bool m_stopRequested = false;
};
