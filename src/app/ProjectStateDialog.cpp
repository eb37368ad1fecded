// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProjectStateDialog.h"

#include "foundation/TextHelpers.h"
#include "repository/VersionScan.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr qint64 kShowIntervalMs = 50;  // how often the write's progress reaches the dialog
const QString kTitle = QStringLiteral("Projektstand");

// Pads with zeros on the left, so 7 becomes "007".
QString threeDigits(int number)
{
    return padLeft(QString::number(number), 3, QLatin1Char('0'));
}

}  // namespace

ProjectStateDialog::ProjectStateDialog(FileSystem &fs, std::vector<VersionFolder> versions, int number,
                                       const QString &defaultTarget, const QStringList &forbiddenRoots, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_versions(std::move(versions)), m_number(number),
      m_defaultLeaf(getLastPathPart(defaultTarget)), m_forbiddenRoots(forbiddenRoots)
{
    setObjectName(QStringLiteral("frmProjectState"));
    setWindowTitle(QStringLiteral("Projektstand von Version %1").arg(threeDigits(number)));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        if (m_stage == Stage::Writing) {
            finishWrite(target(), QStringLiteral("Beim Schreiben des Projektstands ist ein Fehler aufgetreten: %1\n\n"
                                                 "Der Projektstand ist unvollständig und steht nicht in „%2“.")
                                      .arg(reason, displayText(target())));
            return;
        }
        m_stage = Stage::NoPlan;
        m_summaryLabel->setText(reason);
    });

    auto *info = new QLabel(QStringLiteral("Das Projekt, wie es bei Version %1 war: jede Datei aus der neuesten "
                                           "Version bis %1, die sie enthält. Die Basis ist die neueste vollständige "
                                           "Version; Teilversionen danach ergänzen und ersetzen Dateien, sie "
                                           "entfernen keine. Die Versionen bleiben, wie sie sind.")
                                .arg(threeDigits(number)),
                            this);
    info->setObjectName(QStringLiteral("lblInfo"));
    info->setWordWrap(true);
    m_summaryLabel = new QLabel(QStringLiteral("Ermittle den Projektstand..."), this);
    m_summaryLabel->setObjectName(QStringLiteral("lblSummary"));
    m_summaryLabel->setWordWrap(true);

    m_sourcesList = new QTreeWidget(this);
    m_sourcesList->setObjectName(QStringLiteral("lstSources"));
    m_sourcesList->setAccessibleName(QStringLiteral("Herkunft der Dateien"));
    m_sourcesList->setRootIsDecorated(false);
    m_sourcesList->setUniformRowHeights(true);
    m_sourcesList->setHeaderLabels({QStringLiteral("Version"), QStringLiteral("Benutzer"), QStringLiteral("Kommentar"),
                                    QStringLiteral("Rolle"), QStringLiteral("Dateien"), QStringLiteral("Größe")});
    m_sourcesList->header()->setStretchLastSection(false);
    for (int c : {4, 5})
        m_sourcesList->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    for (int c = 0; c < 6; ++c)
        m_sourcesList->header()->setSectionResizeMode(c, c == 2 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);

    m_targetEdit = new QLineEdit(displayText(defaultTarget), this);
    m_targetEdit->setObjectName(QStringLiteral("txtInto"));
    auto *targetLabel = new QLabel(QStringLiteral("&Zielordner:"), this);
    targetLabel->setBuddy(m_targetEdit);
    m_browseButton = new QPushButton(QStringLiteral("&Durchsuchen..."), this);
    m_browseButton->setObjectName(QStringLiteral("cmdBrowse"));
    connect(m_browseButton, &QPushButton::clicked, this, &ProjectStateDialog::chooseFolder);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prgCopy"));
    m_bar->setAccessibleName(QStringLiteral("Fortschritt des Projektstands"));
    m_bar->setVisible(false);
    m_progressLine = new QLabel(this);
    m_progressLine->setObjectName(QStringLiteral("lblProgress"));
    m_progressLine->setWordWrap(true);
    m_progressLine->setVisible(false);

    m_startButton = new QPushButton(QStringLiteral("Sch&reiben"), this);
    m_startButton->setObjectName(QStringLiteral("cmdStart"));
    m_startButton->setEnabled(false);
    m_startButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_startButton, &QPushButton::clicked, this, &ProjectStateDialog::write);
    connect(m_cancelButton, &QPushButton::clicked, this, &ProjectStateDialog::reject);

    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(m_targetEdit, 1);
    targetRow->addWidget(m_browseButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(m_summaryLabel);
    layout->addWidget(m_sourcesList, 1);
    layout->addLayout(targetRow);
    layout->addWidget(m_bar);
    layout->addWidget(m_progressLine);
    layout->addLayout(buttons);
    sizeWithinScreen(this, QSize(720, 400));
}

// The body runs before the members are destroyed, so the flag is already set when m_job joins its
// thread. Without it, closing would wait for the whole copy.
ProjectStateDialog::~ProjectStateDialog()
{
    // A write still going ends after the files being copied; the job then joins it.
    m_stop = true;
}

QString ProjectStateDialog::target() const
{
    QString text = m_targetEdit->text().trimmed();
    // Expands the home folder by hand, since no shell does it here: with the home /home/u, "~/x"
    // loses its first character and becomes /home/u/x. Text such as "~x" stays as typed.
    if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/")))
        text = QDir::homePath() + text.mid(1);
    return trimTrailingSeparators(text);
}

void ProjectStateDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; a second plan would add its rows to the list again.
    if (m_started)
        return;
    m_started = true;
    planState();
}

void ProjectStateDialog::planState()
{
    // The work gets its own copies of the versions and the number, so it doesn't read those
    // members from the other thread.
    m_job.start([this, fs = &m_fs, versions = m_versions, number = m_number] {
        Result<ProjectStatePlan> planned = planProjectState(*fs, versions, number, &m_job.cancelFlag());
        // After a cancel nothing is posted, so a closed dialog gets no late result.
        if (m_job.cancelled())
            return;
        // The plan moves into a shared pointer, so the posted function and later the write can
        // hold it without copying it. A null pointer stands for a failed planning, with the reason
        // in error.
        auto shared = planned ? std::make_shared<const ProjectStatePlan>(std::move(*planned))
                              : std::shared_ptr<const ProjectStatePlan>();
        const QString error = planned ? QString() : planned.error();
        m_job.post([this, shared, error] {
            m_plan = shared;
            if (!m_plan) {
                m_stage = Stage::NoPlan;
                m_summaryLabel->setText(error);
                return;
            }
            showPlan();
        });
    });
}

void ProjectStateDialog::showPlan()
{
    QList<QTreeWidgetItem *> rows;
    for (size_t s = 0; s < m_plan->sources.size(); ++s) {
        const StateSource &source = m_plan->sources[s];
        const QString role = int(s) == m_plan->base        ? QStringLiteral("Basis")
                             : source.version.incomplete() ? QStringLiteral("nicht vollständig, ergänzt")
                                                           : QStringLiteral("ergänzt");
        rows << new QTreeWidgetItem(QStringList{
            displayText(threeDigits(source.version.number)), displayText(source.version.shownUser()),
            displayText(source.version.facts.comment), role, QString::number(source.files), formatSize(source.bytes)});
        rows.last()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        rows.last()->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_sourcesList->addTopLevelItems(rows);
    QString text = projectStateSummary(*m_plan);
    if (m_plan->base < 0)
        text += QStringLiteral(". Bis Version %1 gibt es keine vollständige Version: die Dateien aller Versionen bis "
                               "dahin zählen.")
                    .arg(threeDigits(m_number));
    if (!m_plan->unreadable.isEmpty())
        text += QStringLiteral(". %1 Ordner der Versionen können nicht gelesen werden.").arg(m_plan->unreadable.size());
    m_summaryLabel->setText(text);
    m_stage = Stage::Ready;
    m_startButton->setEnabled(!m_plan->files.empty() || !m_plan->folders.empty());
}

void ProjectStateDialog::chooseFolder()
{
    // Starts in the parent, worked out from the path text, as the target itself may not exist yet:
    // /a/b/c opens /a/b.
    const QString start = QFileInfo(target()).path();
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Zielordner wählen"), start);
    // An empty string means the user cancelled, and the field keeps its text.
    if (!chosen.isEmpty())
        takeChosenFolder(chosen);
}

void ProjectStateDialog::takeChosenFolder(const QString &folder)
{
    const Result<QStringList> names = m_fs.listNames(folder);
    // A folder that can't be listed counts as not empty. With the default leaf "c", a filled or
    // unreadable /a/b becomes /a/b/c, while an empty /a/b is taken as it is.
    const bool empty = names && names->isEmpty();
    m_targetEdit->setText(displayText(empty ? folder : joinPath(folder, m_defaultLeaf)));
}

void ProjectStateDialog::write()
{
    if (m_stage != Stage::Ready || !m_plan)
        return;
    const QString into = target();
    // The quick checks here, so that a wrong folder is told before anything starts.
    if (const Result<void> checked = checkStateTarget(m_fs, into, m_forbiddenRoots); !checked) {
        showMessage(this, MsgIcon::Warning, kTitle, checked.error());
        return;
    }
    m_stage = Stage::Writing;
    m_stop = false;
    m_startButton->setEnabled(false);
    m_targetEdit->setEnabled(false);
    m_browseButton->setEnabled(false);
    m_cancelButton->setText(QStringLiteral("&Abbrechen"));
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setFormat(QStringLiteral("%p %"));
    m_bar->setVisible(true);
    m_progressLine->setVisible(true);
    m_meter = CopyRateMeter();
    m_lastShownMs = -1;
    m_clock.start();
    m_job.start([this, fs = &m_fs, plan = m_plan, into, roots = m_forbiddenRoots] {
        Result<std::unique_ptr<StateTarget>> made = StateTarget::begin(*fs, into, roots);
        if (!made) {
            m_job.post([this, into, error = made.error()] { finishWrite(into, error); });
            return;
        }
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto progress = [&](const CopyProgress &p) {
            if (sinceShown.elapsed() < kShowIntervalMs && !p.syncing)
                return;
            sinceShown.restart();
            m_job.post([this, p] { showProgress(p); });
        };
        auto report = std::make_shared<StateCopyReport>(writeStateInto(**made, *plan, progress, &m_stop));
        m_job.post([this, into, report] {
            m_report = std::move(*report);
            finishWrite(into, QString());
        });
    });
}

void ProjectStateDialog::showProgress(const CopyProgress &progress)
{
    m_meter.sample(m_clock.elapsed(), progress);
    // Items are added to the bytes so that empty files move the bar too. With 900 bytes and 100
    // items in total, 400 bytes and 50 items done give 450 of 1000, shown as 45 %. No work at all
    // counts as full.
    const qint64 work = progress.bytesTotal + progress.itemsTotal;
    const qint64 done = progress.bytesDone + progress.itemsDone;
    m_bar->setValue(work > 0 ? int(done * 1000 / work) : 1000);
    // After a stop the bar keeps saying that it is being cancelled.
    if (progress.syncing && !m_stop)
        m_bar->setFormat(QStringLiteral("Wird auf den Datenträger geschrieben..."));
    m_progressLine->setText(copyProgressLine(progress, m_meter.bytesPerSecond(), m_meter.secondsLeft()));
}

void ProjectStateDialog::finishWrite(const QString &into, const QString &refusal)
{
    m_bar->setVisible(false);
    m_progressLine->setVisible(false);
    m_cancelButton->setText(QStringLiteral("&Schliessen"));
    m_cancelButton->setEnabled(true);
    // A refusal leads back to Ready with the controls enabled, so the user can pick another folder
    // and try again. An empty one means that m_report holds the result.
    if (!refusal.isEmpty()) {
        m_stage = Stage::Ready;
        m_startButton->setEnabled(true);
        m_targetEdit->setEnabled(true);
        m_browseButton->setEnabled(true);
        showMessage(this, MsgIcon::Warning, kTitle, refusal);
        return;
    }
    // Set before the message opens, so that the dialog no longer counts as writing while the user
    // reads it.
    m_stage = Stage::Written;
    showMessage(this, m_report.complete() ? MsgIcon::Information : MsgIcon::Warning, kTitle,
                stateCopySummary(m_report, *m_plan, into));
    accept();
}

void ProjectStateDialog::askToStop()
{
    if (m_asking || m_stop)
        return;
    m_asking = true;
    const bool yes = askYesNo(this, kTitle,
                              QStringLiteral("Schreiben des Projektstands abbrechen? Die Dateien, die gerade kopiert "
                                             "werden, werden fertig geschrieben, dann wird alles schon "
                                             "Geschriebene wieder entfernt; „%1“ bleibt, wie es war.")
                                  .arg(displayText(target())));
    m_asking = false;
    if (!yes || m_stage != Stage::Writing)
        return;
    m_stop = true;
    m_cancelButton->setEnabled(false);
    m_bar->setFormat(QStringLiteral("Wird abgebrochen..."));
}

void ProjectStateDialog::reject()
{
    // The dialog stays open even after a Ja; finishWrite closes it once the work has ended.
    if (m_stage == Stage::Writing) {
        askToStop();
        return;
    }
    // Lets a planning still under way end early, without posting its result.
    m_job.cancel();
    QDialog::reject();
}
