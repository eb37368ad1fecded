// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/VerifyVersionDialog.h"

#include "foundation/NativePath.h"
#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The bar counts in thousandths, whatever the totals.
constexpr int kBarSteps = 1000;

QString countText(qint64 n)
{
    return QLocale(QLocale::German).toString(n);
}

}  // namespace

VerifyVersionDialog::VerifyVersionDialog(FileSystem &fs, TargetProbe &probe, VersionFolder version, const QString &user,
                                         const QString &host, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_probe(probe), m_version(std::move(version)), m_user(user), m_host(host)
{
    setObjectName(QStringLiteral("frmVerifyVersion"));
    setWindowTitle(QStringLiteral("Version %1 prüfen").arg(displayText(m_version.numberText)));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(QStringLiteral("Die Version wird mit ihrem Inhaltsverzeichnis verglichen..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prgVerify"));
    m_bar->setAccessibleName(QStringLiteral("Fortschritt der Prüfung"));
    m_bar->setRange(0, 0);
    m_stopButton = new QPushButton(QStringLiteral("&Anhalten"), this);
    m_stopButton->setObjectName(QStringLiteral("cmdStop"));
    connect(m_stopButton, &QPushButton::clicked, this, &VerifyVersionDialog::stopCheck);
    auto *barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_stopButton);
    layout->addLayout(barRow);

    auto *listLabel = new QLabel(QStringLiteral("A&bweichungen:"), this);
    listLabel->setObjectName(QStringLiteral("lblFindings"));
    layout->addWidget(listLabel);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstFindings"));
    m_list->setAccessibleName(QStringLiteral("Abweichungen vom Inhaltsverzeichnis"));
    listLabel->setBuddy(m_list);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Abweichung"), QStringLiteral("Pfad"), QStringLiteral("Einzelheiten")});
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    m_closeButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_closeButton->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    layout->addLayout(buttons);

    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        VersionCheck failed;
        failed.state = CheckState::NotPossible;
        failed.reason = QStringLiteral("Bei der Prüfung ist ein Fehler aufgetreten: %1").arg(reason);
        finish(failed, QString());
    });
    sizeWithinScreen(this, QSize(720, 420));
}

VerifyVersionDialog::~VerifyVersionDialog()
{
    m_stop = true;
    m_job.cancel();
    m_job.wait();
}

void VerifyVersionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    start();
}

void VerifyVersionDialog::done(int result)
{
    // Closing while it reads stops it; nothing it still sends is shown.
    m_stop = true;
    m_job.cancel();
    m_job.wait();
    QDialog::done(result);
}

void VerifyVersionDialog::stopCheck()
{
    // The check ends after the files being read and sends what it found so far.
    m_stop = true;
    m_stopButton->setEnabled(false);
}

void VerifyVersionDialog::start()
{
    m_running = true;
    m_job.start(
        [this, fs = &m_fs, probe = &m_probe, version = m_version, user = m_user, host = m_host, interval = repaintMs] {
            // The probe, as a run's, tells whether the version was sealed.
            CheckOptions options = checkOptionsFor(probe->factsFor(*fs, version.path.section(QLatin1Char('/'), 0, -2)));
            options.stop = &m_stop;
            QElapsedTimer sinceShown;
            sinceShown.start();
            options.progress = [&](const CheckProgress &p) {
                if (sinceShown.elapsed() < interval)
                    return;
                sinceShown.restart();
                m_job.post([this, p] { showProgress(p); });
            };
            const VersionCheck check = checkVersion(*fs, version, options);
            QString problem;
            if (const std::optional<CheckRecord> record =
                    checkRecordOf(version, check, user, host, QDateTime::currentSecsSinceEpoch())) {
                if (const Result<void> written = writeCheckRecord(*fs, version, *record); !written)
                    problem = written.error();
            }
            m_job.post([this, check, problem] { finish(check, problem); });
        });
}

void VerifyVersionDialog::showProgress(const CheckProgress &progress)
{
    if (progress.readingInventory) {
        m_status->setText(
            QStringLiteral("Das Inhaltsverzeichnis wird gelesen (%1 Einträge)...").arg(countText(progress.itemsDone)));
        return;
    }
    // Bytes and items both count, so that many small files move the bar too.
    const double items = progress.itemsTotal > 0 ? double(progress.itemsDone) / double(progress.itemsTotal) : 1.0;
    const double bytes = progress.bytesTotal > 0 ? double(progress.bytesDone) / double(progress.bytesTotal) : items;
    m_bar->setRange(0, kBarSteps);
    m_bar->setValue(int((items + bytes) / 2.0 * kBarSteps));
    m_status->setText(QStringLiteral("%1 von %2 Einträgen geprüft, %3 von %4 gelesen...")
                          .arg(countText(progress.itemsDone), countText(progress.itemsTotal),
                               formatSize(progress.bytesDone), formatSize(progress.bytesTotal)));
}

void VerifyVersionDialog::finish(const VersionCheck &check, const QString &recordProblem)
{
    m_running = false;
    m_finished = true;
    m_result = check;
    m_stopButton->setEnabled(false);
    m_bar->setRange(0, kBarSteps);
    m_bar->setValue(check.stopped ? m_bar->value() : kBarSteps);
    m_list->clear();
    QList<QTreeWidgetItem *> lines;
    lines.reserve(qsizetype(check.findings.size()));
    for (const CheckFinding &f : check.findings)
        lines << new QTreeWidgetItem({checkFindingWord(f.kind),
                                      f.path.isEmpty() ? QStringLiteral("(Versions-Ordner)") : displayText(f.path),
                                      f.detail});
    m_list->addTopLevelItems(lines);
    m_list->resizeColumnToContents(0);
    QStringList text;
    text << QStringLiteral("Version %1: %2")
                .arg(displayText(m_version.numberText),
                     checkStateWords(check.state, check.deviations(), check.count(CheckFindingKind::Unreadable)));
    if (check.state != CheckState::NotPossible && check.state != CheckState::InventoryDamaged)
        text << QStringLiteral("%1 von %2 Einträgen geprüft, %3 gelesen.")
                    .arg(countText(check.itemsChecked), countText(check.itemsTotal), formatSize(check.bytesRead));
    if (!check.reason.isEmpty())
        text << check.reason;
    if (!recordProblem.isEmpty())
        text << QStringLiteral("Das Ergebnis konnte nicht neben der Version gespeichert werden: %1").arg(recordProblem);
    m_status->setText(displayText(text.join(QLatin1Char('\n'))));
    m_closeButton->setDefault(true);
    m_closeButton->setFocus();
}
