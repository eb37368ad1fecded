#include "dialogs/RestoreDialog.h"

#include "foundation/TextHelpers.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

RestoreDialog::RestoreDialog(FileSystem &fs, std::vector<RestoreSource> versions, const QString &projectPath,
                             const QString &relative, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_versions(std::move(versions)), m_projectPath(projectPath), m_relative(relative)
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("Aus Version wiederherstellen - %1").arg(displayText(relative)));
    setSizeGripEnabled(true);

    cboVersion = new QComboBox(this);
    cboVersion->setObjectName(QStringLiteral("cboVersion"));
    for (const RestoreSource &v : m_versions)
        cboVersion->addItem(v.label);
    lblPlan = new QLabel(this);
    lblPlan->setObjectName(QStringLiteral("lblPlan"));
    lblPlan->setWordWrap(true);
    lstPlan = new QTreeWidget(this);
    lstPlan->setObjectName(QStringLiteral("lstPlan"));
    lstPlan->setRootIsDecorated(false);
    lstPlan->setUniformRowHeights(true);
    lstPlan->setHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Aktion"), QStringLiteral("Datum im Projekt"),
                              QStringLiteral("Datum der Version")});
    lstPlan->header()->setStretchLastSection(false);
    lstPlan->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        lstPlan->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    cmdStart = new QPushButton(QStringLiteral("&Wiederherstellen"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setDefault(true);  // Enter must not replace files by accident
    connect(cmdStart, &QPushButton::clicked, this, &RestoreDialog::restore);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    auto *versionLabel = new QLabel(QStringLiteral("&Version:"), this);
    versionLabel->setBuddy(cboVersion);
    form->addRow(versionLabel, cboVersion);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblPlan);
    layout->addWidget(lstPlan, 1);
    layout->addLayout(buttons);
    resize(680, 360);

    connect(cboVersion, &QComboBox::currentIndexChanged, this, &RestoreDialog::planFor);
    planFor(cboVersion->currentIndex());
}

void RestoreDialog::planFor(int versionIndex)
{
    lstPlan->clear();
    m_plan.reset();
    cmdStart->setEnabled(false);
    if (versionIndex < 0 || versionIndex >= int(m_versions.size())) {
        lblPlan->setText(QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return;
    }
    Result<RestorePlan> planned = planRestore(m_fs, m_versions[size_t(versionIndex)].path, m_projectPath, m_relative);
    if (!planned) {
        lblPlan->setText(planned.error());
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
    for (const QString &path : m_plan->blocked) {
        rows << new QTreeWidgetItem(
            QStringList{displayText(path), QStringLiteral("übersprungen (Ordner und Datei vertauscht)")});
    }
    lstPlan->addTopLevelItems(rows);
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
    lblPlan->setText(text);
    cmdStart->setEnabled(!m_plan->items.empty());
}

void RestoreDialog::restore()
{
    if (!m_plan || m_plan->items.empty())
        return;
    const RestoreReport report = executeRestore(m_fs, *m_plan);
    showMessage(this, report.complete() ? MsgIcon::Information : MsgIcon::Warning, QStringLiteral("Wiederherstellen"),
                restoreSummaryText(report));
    accept();
}
