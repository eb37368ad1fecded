// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Version prüfen": one version read whole and compared with its inventory
// on a thread of its own, while the dialog shows how far it is and can stop
// it ("Anhalten"); then every finding in a list, and how the version stands.
// The check's result is kept beside the version, as the command line's.
#include "foundation/FileSystem.h"
#include "repository/TargetProbe.h"
#include "repository/VersionCheck.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QString>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTreeWidget;

class VerifyVersionDialog : public QDialog {
    Q_OBJECT
public:
    // fs and probe must outlive the dialog; user and host go into the record.
    VerifyVersionDialog(FileSystem &fs, TargetProbe &probe, VersionFolder version, const QString &user,
                        const QString &host, QWidget *parent = nullptr);
    ~VerifyVersionDialog() override;

    bool running() const { return m_running; }
    bool finished() const { return m_finished; }
    const VersionCheck &result() const { return m_result; }
    int repaintMs = 100;  // how often the progress reaches the dialog

public Q_SLOTS:
    void done(int result) override;
    void stopCheck();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void showProgress(const CheckProgress &progress);
    void finish(const VersionCheck &check, const QString &recordProblem);

    FileSystem &m_fs;
    TargetProbe &m_probe;
    VersionFolder m_version;
    QString m_user;
    QString m_host;
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_started = false;
    bool m_running = false;
    bool m_finished = false;
    VersionCheck m_result;
    std::atomic<bool> m_stop{false};
    BackgroundJob m_job;  // last: joined before the rest goes
};
