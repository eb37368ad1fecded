// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/RestoreDialog.h"

#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

RestoreDialog::RestoreDialog(FileSystem &fs, std::vector<RestoreSource> versions, const QString &projectPath,
                             const QString &relative, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_versions(std::move(versions)), m_projectPath(projectPath), m_relative(relative)
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("Aus Version wiederherstellen - %1").arg(displayText(relative)));
    setSizeGripEnabled(true);

    m_versionBox = new QComboBox(this);
    m_versionBox->setObjectName(QStringLiteral("cboVersion"));
    for (const RestoreSource &v : m_versions)
        m_versionBox->addItem(v.label);
    // A long comment in a label must not make the dialog wider than the screen.
    m_versionBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_versionBox->setMinimumContentsLength(20);
    m_planLabel = new QLabel(this);
    m_planLabel->setObjectName(QStringLiteral("lblPlan"));
    m_planLabel->setWordWrap(true);
    m_planList = new QTreeWidget(this);
    m_planList->setObjectName(QStringLiteral("lstPlan"));
    m_planList->setAccessibleName(QStringLiteral("Was wiederhergestellt wird"));
    m_planList->setRootIsDecorated(false);
    m_planList->setUniformRowHeights(true);
    m_planList->setHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Aktion"), QStringLiteral("Datum im Projekt"),
                                 QStringLiteral("Datum der Version")});
    m_planList->header()->setStretchLastSection(false);
    m_planList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        m_planList->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    m_okButton = new QPushButton(QStringLiteral("&Wiederherstellen"), this);
    m_okButton->setObjectName(QStringLiteral("cmdStart"));
    m_cancelButton = new QPushButton(QStringLiteral("&Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setDefault(true);  // Enter must not replace files by accident
    connect(m_okButton, &QPushButton::clicked, this, &RestoreDialog::restore);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    auto *versionLabel = new QLabel(QStringLiteral("&Version:"), this);
    versionLabel->setBuddy(m_versionBox);
    form->addRow(versionLabel, m_versionBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_planLabel);
    layout->addWidget(m_planList, 1);
    layout->addLayout(buttons);
    sizeWithinScreen(this, QSize(680, 360));

    connect(m_versionBox, &QComboBox::currentIndexChanged, this, &RestoreDialog::planFor);
    planFor(m_versionBox->currentIndex());
}

std::vector<RestoreSource> RestoreDialog::sourcesOf(const std::vector<VersionFolder> &versions)
{
    std::vector<RestoreSource> sources;
    for (const VersionFolder &v : versions) {
        QString label = v.numberText + QStringLiteral(" – ") + v.shownUser();
        if (const QString comment = v.shownComment(); !comment.isEmpty())
            label += QStringLiteral(" – ") + comment;
        label += QStringLiteral(" (") + v.dateText() + QLatin1Char(')');
        sources.push_back({displayText(label), v.path});
    }
    return sources;
}

// An index out of range is ignored. A new index reaches planFor through the box's signal; choosing
// the current one again emits nothing and keeps the existing plan.
void RestoreDialog::chooseVersion(int versionIndex)
{
    if (versionIndex >= 0 && versionIndex < m_versionBox->count())
        m_versionBox->setCurrentIndex(versionIndex);
}

void RestoreDialog::planFor(int versionIndex)
{
    // The old plan goes first, so both early returns below leave an empty list, no plan and a
    // disabled start button.
    m_planList->clear();
    m_plan.reset();
    m_okButton->setEnabled(false);
    if (versionIndex < 0 || versionIndex >= int(m_versions.size())) {
        m_planLabel->setText(QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return;
    }
    Result<RestorePlan> planned = planRestore(m_fs, m_versions[size_t(versionIndex)].path, m_projectPath, m_relative);
    if (!planned) {
        m_planLabel->setText(planned.error());
        return;
    }
    m_plan = std::move(planned.value());
    QList<QTreeWidgetItem *> rows;
    for (const RestoreItem &item : m_plan->items) {
        rows << new QTreeWidgetItem(QStringList{
            displayText(item.relative),
            item.replaces ? QStringLiteral("wird ersetzt") : QStringLiteral("wird hinzugefügt"),
            item.replaces ? formatDateTime(item.projectTime) : QString(), formatDateTime(item.versionTime)});
    }
    // Blocked paths are listed but are not part of items, so they neither count in the text nor
    // enable the button.
    for (const QString &path : m_plan->blocked) {
        rows << new QTreeWidgetItem(
            QStringList{displayText(path), QStringLiteral("übersprungen (Ordner und Datei vertauscht)")});
    }
    m_planList->addTopLevelItems(rows);
    // With 2 replaced, 1 added and 4 unchanged files the text names 2 and 1, then the trash, then
    // the 4 unchanged.
    QString text;
    if (m_plan->items.empty()) {
        text = QStringLiteral("Im Projektordner ist schon alles so wie in dieser Version; es gibt nichts "
                              "wiederherzustellen.");
    } else {
        text = QStringLiteral("%1 Datei(en) werden ersetzt, %2 Datei(en) hinzugefügt.")
                   .arg(m_plan->replacing())
                   .arg(m_plan->adding());
        if (m_plan->replacing() > 0)
            text += QStringLiteral(" Die ersetzten Dateien kommen in den Papierkorb.");
    }
    if (m_plan->unchanged > 0)
        text += QStringLiteral(" %1 Datei(en) sind unverändert.").arg(m_plan->unchanged);
    m_planLabel->setText(text);
    m_okButton->setEnabled(!m_plan->items.empty());
}

void RestoreDialog::restore()
{
    if (!m_plan || m_plan->items.empty())
        return;
    const int total = int(m_plan->items.size());
    // More than a few files: a progress that can stop the restore between files.
    std::unique_ptr<QProgressDialog> progress;
    if (total > kFewFiles) {
        progress = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Abbrechen"), 0, total, this);
        progress->setObjectName(QStringLiteral("dlgRestoreProgress"));
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("prgRestore"));
        bar->setAccessibleName(QStringLiteral("Fortschritt der Wiederherstellung"));
        progress->setBar(bar);  // Qt's own bar has no name a screen reader could say
        progress->setWindowTitle(QStringLiteral("Wiederherstellen"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        progress->setAutoReset(false);
        progress->setAutoClose(false);
    }
    RestoreCallbacks callbacks;
    callbacks.progress = [&](int done, int all) {
        if (!progress)
            return true;
        progress->setLabelText(QStringLiteral("Datei %1 von %2 wird wiederhergestellt …").arg(done + 1).arg(all));
        progress->setValue(done);
        return !progress->wasCanceled();
    };
    callbacks.keepBesideInstead = [this](const QString &question) {
        return askYesNo(this, QStringLiteral("Wiederherstellen"), question);
    };
    const RestoreReport report = executeRestore(m_fs, *m_plan, callbacks);
    progress.reset();
    showMessage(this, report.complete() ? MsgIcon::Information : MsgIcon::Warning, QStringLiteral("Wiederherstellen"),
                restoreSummaryText(report));
    accept();
}
