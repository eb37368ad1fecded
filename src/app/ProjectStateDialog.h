// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Projektstand von Version N": works out the project as it was at that
// version (off this thread, as soon as the dialog shows), previews how many
// files and bytes it holds and which versions they come from, and writes it
// into a new folder the user picks, with the progress and the stop of a run.
#include "foundation/FileSystem.h"
#include "repository/ProjectState.h"
#include "run/ProgressText.h"
#include "run/StateCopy.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTreeWidget;

class ProjectStateDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog. forbiddenRoots: where the state must never go.
    ProjectStateDialog(FileSystem &fs, std::vector<VersionFolder> versions, int number, const QString &defaultTarget,
                       const QStringList &forbiddenRoots, QWidget *parent = nullptr);
    ~ProjectStateDialog() override;

    enum class Stage { Planning, Ready, NoPlan, Writing, Written };
    Stage stage() const { return m_stage; }
    // Once worked out (stage Ready and later); null before, or when there is none.
    const ProjectStatePlan *plan() const { return m_plan.get(); }
    const StateCopyReport &report() const { return m_report; }
    // The folder the state is written into (txtInto).
    QString target() const;

public Q_SLOTS:
    // Checks the folder and writes the state there (cmdStart).
    void write();
    // A folder picked in the file dialog: taken as it is when it is empty,
    // else the default name below it.
    void takeChosenFolder(const QString &folder);
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void planState();
    void showPlan();
    void showProgress(const CopyProgress &progress);
    void finishWrite(const QString &target, const QString &refusal);
    void chooseFolder();
    // Esc, the close box and "Abbrechen" while writing: the question, and on Ja the stop.
    void askToStop();

    QLabel *m_summaryLabel = nullptr;
    QTreeWidget *m_sourcesList = nullptr;
    QLineEdit *m_targetEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLine = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_cancelButton = nullptr;

    FileSystem &m_fs;
    std::vector<VersionFolder> m_versions;
    int m_number;
    QString m_defaultLeaf;
    QStringList m_forbiddenRoots;
    Stage m_stage = Stage::Planning;
    bool m_started = false;
    std::shared_ptr<const ProjectStatePlan> m_plan;  // shared with the write's thread, which only reads it
    StateCopyReport m_report;
    CopyRateMeter m_meter;
    QElapsedTimer m_clock;
    qint64 m_lastShownMs = -1;
    bool m_asking = false;
    // The write stops on it; the work polls it, so it outlives the job.
    std::atomic<bool> m_stop{false};
    BackgroundJob m_job;  // last: it ends first, joining its thread
};
