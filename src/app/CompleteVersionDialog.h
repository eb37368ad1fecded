// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Completes a version whose run died: the completion works on a thread of
// its own while the dialog shows its progress; "Abbrechen" (or the close
// box, or Esc) stops it as a run is stopped: the files being copied are
// finished, the version stays marked with what is missing. The end is told
// in a box, then the dialog closes.
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "run/VersionCompletion.h"
#include "ui/BackgroundJob.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CompleteVersionDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog.
    CompleteVersionDialog(FileSystem &fs, const ProjectContext &context, const QString &versionPath,
                          QWidget *parent = nullptr);
    ~CompleteVersionDialog() override;

    // Why it cannot start (the box to show instead of the dialog), none when it can.
    std::optional<RunSummary> refusal() { return m_completion->refusal(); }
    // The question to ask before it starts (after refusal() found none).
    QString questionText() const { return m_completion->questionText(); }
    bool finished() const { return m_finished; }
    const CompletionReport &report() const { return m_report; }
    int repaintMs = 50;  // how often the progress reaches the dialog

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void showProgress(const CopyProgress &progress);
    void finish(const CompletionReport &report);

    std::unique_ptr<VersionCompletion> m_completion;
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_started = false;
    bool m_finished = false;
    CompletionReport m_report;
    BackgroundJob m_job;  // last: joined before the rest goes
};
