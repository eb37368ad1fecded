// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CompareVersionsDialog.h"

#include "dialogs/VersionFileActions.h"
#include "foundation/TextHelpers.h"
#include "repository/FileComparison.h"
#include "ui/DialogLayout.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {
constexpr qint64 kShowIntervalMs = 20;  // how often the count of folders done is shown

// A negative size marks a side on which the file does not exist; its cell stays empty, while an
// empty file with size 0 still gets a text.
QString sizeText(qint64 size)
{
    return size < 0 ? QString() : formatSize(size);
}

// The size decides here too, because the time alone does not tell whether the file exists on that
// side.
QString timeText(qint64 size, qint64 time)
{
    return size < 0 ? QString() : formatDateTime(time);
}
}  // namespace

CompareVersionsDialog::CompareVersionsDialog(FileSystem &fs, const QString &olderPath, const QString &olderName,
                                             const QString &newerPath, const QString &newerName, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_olderPath(olderPath), m_newerPath(newerPath)
{
    // build() has to come first: setSides() and describeAs() write to widgets that it creates.
    build();
    setSides(olderName, newerName);
    describeAs(QStringLiteral("Version - Vergleich zum Vorgänger"),
               QStringLiteral("Version %1 verglichen mit ihrem Vorgänger %2")
                   .arg(displayText(newerName), displayText(olderName)));
}

CompareVersionsDialog::CompareVersionsDialog(FileSystem &fs, const CompareChoice &version,
                                             std::vector<CompareChoice> others, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_version(version), m_choices(std::move(others))
{
    build();
    setWindowTitle(QStringLiteral("Version - Vergleich mit Version"));
    m_choiceBox = new QComboBox(this);
    m_choiceBox->setObjectName(QStringLiteral("cboVersion"));
    for (const CompareChoice &c : m_choices)
        m_choiceBox->addItem(c.label);
    // A long comment in a label must not make the dialog wider than the screen.
    m_choiceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_choiceBox->setMinimumContentsLength(20);
    auto *label = new QLabel(QStringLiteral("Vergleich mit &Version:"), this);
    label->setBuddy(m_choiceBox);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_choiceBox, 1);
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, row);
    compareWith(m_choices.empty() ? -1 : 0);
    connect(m_choiceBox, &QComboBox::currentIndexChanged, this, &CompareVersionsDialog::compareWith);
}

void CompareVersionsDialog::build()
{
    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        m_countsLabel->setText(QStringLiteral("Der Vergleich ist fehlgeschlagen: %1").arg(reason));
    });
    setObjectName(QStringLiteral("frmCompareVersions"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_versionsLabel = new QLabel(this);
    m_versionsLabel->setObjectName(QStringLiteral("lblVersions"));
    m_versionsLabel->setWordWrap(true);
    m_countsLabel = new QLabel(QStringLiteral("Vergleiche..."), this);
    m_countsLabel->setObjectName(QStringLiteral("lblCounts"));
    m_countsLabel->setWordWrap(true);

    m_changesList = new QTreeWidget(this);
    m_changesList->setObjectName(QStringLiteral("lstChanges"));
    m_changesList->setAccessibleName(QStringLiteral("Unterschiede"));
    m_changesList->setRootIsDecorated(false);
    m_changesList->setUniformRowHeights(true);
    m_changesList->setToolTip(QStringLiteral("Doppelklick auf eine geänderte Datei zeigt beide Fassungen."));
    connect(m_changesList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { showChange(m_changesList->indexOfTopLevelItem(item)); });

    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_countsLabel, 1);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_versionsLabel);
    layout->addWidget(m_changesList, 1);
    layout->addLayout(buttons);
    sizeWithinScreen(this, QSize(760, 420));
}

void CompareVersionsDialog::setSides(const QString &olderName, const QString &newerName)
{
    m_olderName = olderName;
    m_newerName = newerName;
    m_changesList->setHeaderLabels(
        {QStringLiteral("Datei"), QStringLiteral("Änderung"), QStringLiteral("Größe %1").arg(displayText(olderName)),
         QStringLiteral("Größe %1").arg(displayText(newerName)), QStringLiteral("Datum %1").arg(displayText(olderName)),
         QStringLiteral("Datum %1").arg(displayText(newerName))});
    // A stretched last section would override the mode set for it below; the free width is meant
    // for column 0, the file path.
    m_changesList->header()->setStretchLastSection(false);
    m_changesList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c)
        m_changesList->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

void CompareVersionsDialog::describeAs(const QString &title, const QString &heading)
{
    setWindowTitle(title);
    m_versionsLabel->setText(heading);
}

void CompareVersionsDialog::compareWith(int choice)
{
    // The old job is cancelled before its data is cleared, so that a late result cannot fill the
    // list for the new choice.
    m_job.cancel();
    m_changesList->clear();
    m_comparison = VersionComparison();
    m_finished = false;
    // Empty paths also tell showEvent() that there is nothing to run.
    if (choice < 0 || choice >= int(m_choices.size())) {
        m_olderPath.clear();
        m_newerPath.clear();
        m_versionsLabel->setText(QStringLiteral("Es gibt keine andere Version, mit der verglichen werden kann."));
        m_countsLabel->clear();
        return;
    }
    const CompareChoice &other = m_choices[size_t(choice)];
    // The older one first, so that "hinzugefügt" means what came later.
    const bool otherIsOlder = other.number < m_version.number;
    const CompareChoice &older = otherIsOlder ? other : m_version;
    const CompareChoice &newer = otherIsOlder ? m_version : other;
    m_olderPath = older.path;
    m_newerPath = newer.path;
    setSides(older.name, newer.name);
    m_versionsLabel->setText(QStringLiteral("Version %1 verglichen mit Version %2")
                                 .arg(displayText(m_version.name), displayText(other.name)));
    m_countsLabel->setText(QStringLiteral("Vergleiche..."));
    // Before the first show the paths are merely recorded, and showEvent() starts the job.
    if (m_started)
        runComparison();
}

void CompareVersionsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the comparison starts with the first time.
    if (m_started)
        return;
    m_started = true;
    if (!m_olderPath.isEmpty())
        runComparison();
}

void CompareVersionsDialog::done(int result)
{
    // Every way of closing that ends in done() stops the worker here, before the dialog is hidden.
    m_job.cancel();
    QDialog::done(result);
}

void CompareVersionsDialog::runComparison()
{
    m_job.start([this, fs = &m_fs, olderPath = m_olderPath, newerPath = m_newerPath,
                 withProject = m_newerName == projectName()] {
        QElapsedTimer sinceShown;
        sinceShown.start();
        int folders = 0;
        const auto afterFolder = [&]() -> bool {
            ++folders;
            if (sinceShown.elapsed() >= kShowIntervalMs) {
                m_job.post([this, folders] {
                    m_countsLabel->setText(QStringLiteral("Vergleiche... %1 Ordner").arg(folders));
                });
                sinceShown.restart();
            }
            return !m_job.cancelled();
        };
        auto result = std::make_shared<VersionComparison>(
            withProject ? compareVersionWithProject(*fs, olderPath, newerPath, afterFolder)
                        : compareVersionFolders(*fs, olderPath, newerPath, afterFolder));
        if (!result->finished)
            return;
        m_job.post([this, result] {
            m_comparison = std::move(*result);
            m_finished = true;
            fillList();
        });
    });
}

// Appends to the list without clearing it, so it must run once for each comparison; compareWith()
// empties the list before the next one.
void CompareVersionsDialog::fillList()
{
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(m_comparison.changes.size()));
    for (const VersionChange &c : m_comparison.changes) {
        // The order of the texts must match the headers in setSides(): path, kind, old size, new
        // size, old date, new date.
        items << new QTreeWidgetItem(QStringList{displayText(c.path), changeKindText(c), sizeText(c.oldSize),
                                                 sizeText(c.newSize), timeText(c.oldSize, c.oldTime),
                                                 timeText(c.newSize, c.newTime)});
    }
    m_changesList->addTopLevelItems(items);
    QString counts = comparisonCountsText(m_comparison);
    if (m_comparison.unreadableFolders > 0)
        counts += QStringLiteral("; %1 Ordner nicht lesbar").arg(m_comparison.unreadableFolders);
    if (m_comparison.changes.empty())
        counts = QStringLiteral("Keine Unterschiede: ") + counts;
    m_countsLabel->setText(counts);
}

void CompareVersionsDialog::showChange(int row)
{
    if (row < 0 || row >= int(m_comparison.changes.size()))
        return;
    const VersionChange &change = m_comparison.changes[size_t(row)];
    if (change.kind != ChangeKind::Changed)
        return;
    const QString older = m_olderPath + QLatin1Char('/') + change.path;
    const QString newer = m_newerPath + QLatin1Char('/') + change.path;
    // A diff program that saves must not write into a version: it gets a
    // read-only copy of a version's file; the project's own file it may change.
    const auto forDiff = [&](const QString &folder, const QString &name) -> Result<QString> {
        if (name == projectName())
            return joinPath(folder, change.path);
        VersionFolder version;
        version.path = folder;
        version.numberText = name;
        return viewingCopy(m_fs, version, change.path);
    };
    const Result<QString> left = forDiff(m_olderPath, m_olderName);
    const Result<QString> right = forDiff(m_newerPath, m_newerName);
    if (left && right && startDiffProgram(*left, *right))
        return;
    const QString text = describeDifference(
        m_fs, older, newer, [this](const QString &error) { showMessage(this, MsgIcon::None, QString(), error); });
    showMessage(this, MsgIcon::None, QString(), text);
}
