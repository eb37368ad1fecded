#pragma once
// What the main window shows and accepts while a revision run copies: a
// progress bar and line on the files tab, "Abbrechen" on the cancel button,
// and no input but the cancel: Esc, and the button by mouse or keyboard (Tab
// brings the focus to it, Space or Enter presses it, as does its access key).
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

    void begin(RevisionRun &run, const QString &versionText);
    // Called at every change of the run; shows it at most every intervalMs.
    void show(const CopyProgress &progress);
    void end();
    bool running() const { return m_run != nullptr; }

    // Asks whether to stop the run: true for Ja while the run still copies.
    bool confirmStop();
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
