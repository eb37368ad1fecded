// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CompleteVersionDialog.h"

#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

CompleteVersionDialog::CompleteVersionDialog(FileSystem &fs, const ProjectContext &context, const QString &versionPath,
                                             QWidget *parent)
    : QDialog(parent), m_completion(std::make_unique<VersionCompletion>(fs, context, versionPath))
{
    setupFixedDialog(this, QStringLiteral("frmCompleteVersion"),
                     QStringLiteral("Version %1 vervollständigen").arg(m_completion->versionText()), 4800, 1800);
    m_status =
        makeLabel(this, QStringLiteral("lblStatus"), QStringLiteral("Vervollständigung läuft..."), 120, 120, 4560, 252);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prgComplete"));
    m_bar->setAccessibleName(QStringLiteral("Fortschritt der Vervollständigung"));
    placeTwips(m_bar, 120, 480, 4560, 300);
    m_bar->setRange(0, 0);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    placeTwips(m_cancel, 3480, 1080, 1200, 372);
    connect(m_cancel, &QPushButton::clicked, this, &CompleteVersionDialog::reject);
    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        // The marker stays: the version is as incomplete as before.
        m_finished = true;
        showMessage(this, MsgIcon::Warning, windowTitle(),
                    QStringLiteral("Bei der Vervollständigung ist ein Fehler aufgetreten: %1").arg(reason));
        QDialog::reject();
    });
}

CompleteVersionDialog::~CompleteVersionDialog()
{
    // The stop comes before the wait, which would otherwise last until the whole completion is
    // done. The wait is needed because the job works on m_completion through a raw pointer.
    m_completion->requestStop();
    m_job.wait();
}

void CompleteVersionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can get several show events; only the first may start the job.
    if (!m_started) {
        m_started = true;
        start();
    }
}

void CompleteVersionDialog::start()
{
    // The interval is copied here, so the job does not read the member repaintMs while it runs.
    m_job.start([this, completion = m_completion.get(), interval = repaintMs] {
        QElapsedTimer sinceShown;
        sinceShown.start();
        const CompletionReport report = completion->complete([&](const CopyProgress &p) {
            // With an interval of 50, a report 20 ms after the last shown one is dropped and one
            // after 60 ms passes. The last item and the syncing phase always pass, so the bar
            // reaches its end.
            const bool last = p.syncing || p.itemsDone == p.itemsTotal;
            if (!last && sinceShown.elapsed() < interval)
                return;
            sinceShown.restart();
            m_job.post([this, p] { showProgress(p); });
        });
        m_job.post([this, report] { finish(report); });
    });
}

void CompleteVersionDialog::showProgress(const CopyProgress &progress)
{
    if (progress.syncing) {
        m_status->setText(QStringLiteral("Daten werden auf den Datenträger geschrieben..."));
        m_bar->setRange(0, 0);
        return;
    }
    // At least 1, because a total of 0 would turn the bar back into the busy indicator.
    m_bar->setRange(0, std::max(progress.itemsTotal, 1));
    m_bar->setValue(progress.itemsDone);
    m_status->setText(QStringLiteral("%1 von %2 Elementen, %3 von %4")
                          .arg(progress.itemsDone)
                          .arg(progress.itemsTotal)
                          .arg(formatSize(progress.bytesDone), formatSize(progress.bytesTotal)));
}

void CompleteVersionDialog::finish(const CompletionReport &report)
{
    m_report = report;
    m_finished = true;
    showNotice(this, VersionCompletion::summarize(report, m_completion->versionText()));
    QDialog::accept();
}

void CompleteVersionDialog::reject()
{
    // Closing stops the completion; the box at its end closes the dialog.
    if (m_finished || !m_started) {
        QDialog::reject();
        return;
    }
    m_completion->requestStop();
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("Wird abgebrochen..."));
}
