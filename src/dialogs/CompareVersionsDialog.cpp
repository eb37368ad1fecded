#include "dialogs/CompareVersionsDialog.h"

#include "foundation/TextHelpers.h"
#include "repository/FileComparison.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr qint64 kYieldIntervalMs = 20;

QString sizeText(qint64 size)
{
    return size < 0 ? QString() : formatSize(size);
}

QString timeText(qint64 size, qint64 time)
{
    return size < 0 ? QString() : formatDateTime(time);
}
}  // namespace

CompareVersionsDialog::CompareVersionsDialog(FileSystem &fs, const QString &olderPath, const QString &olderName,
                                             const QString &newerPath, const QString &newerName, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_olderPath(olderPath), m_newerPath(newerPath)
{
    setObjectName(QStringLiteral("frmCompareVersions"));
    setWindowTitle(QStringLiteral("Version - Vergleich zum Vorgänger"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    lblVersions = new QLabel(QStringLiteral("Version %1 verglichen mit ihrem Vorgänger %2")
                                 .arg(displayText(newerName), displayText(olderName)),
                             this);
    lblVersions->setObjectName(QStringLiteral("lblVersions"));
    lblCounts = new QLabel(QStringLiteral("Vergleiche..."), this);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));

    lstChanges = new QTreeWidget(this);
    lstChanges->setObjectName(QStringLiteral("lstChanges"));
    lstChanges->setRootIsDecorated(false);
    lstChanges->setUniformRowHeights(true);
    lstChanges->setHeaderLabels(
        {QStringLiteral("Datei"), QStringLiteral("Änderung"), QStringLiteral("Größe %1").arg(displayText(olderName)),
         QStringLiteral("Größe %1").arg(displayText(newerName)), QStringLiteral("Datum %1").arg(displayText(olderName)),
         QStringLiteral("Datum %1").arg(displayText(newerName))});
    lstChanges->header()->setStretchLastSection(false);
    lstChanges->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c)
        lstChanges->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    lstChanges->setToolTip(QStringLiteral("Doppelklick auf eine geänderte Datei zeigt beide Fassungen."));
    connect(lstChanges, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { showChange(lstChanges->indexOfTopLevelItem(item)); });

    cmdCancel = new QPushButton(QStringLiteral("&Schliessen"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblCounts, 1);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblVersions);
    layout->addWidget(lstChanges, 1);
    layout->addLayout(buttons);
    resize(760, 420);
}

void CompareVersionsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // From the dialog's own event loop, so a close during the run finds exec() waiting.
    QTimer::singleShot(0, this, &CompareVersionsDialog::runComparison);
}

void CompareVersionsDialog::done(int result)
{
    m_closed = true;
    QDialog::done(result);
}

void CompareVersionsDialog::runComparison()
{
    if (m_closed)
        return;
    // A yield may close or delete the dialog: after each one nothing of it is
    // touched unless it is still there and open.
    const QPointer<CompareVersionsDialog> self(this);
    QElapsedTimer sinceYield;
    sinceYield.start();
    int folders = 0;
    const auto afterFolder = [&]() -> bool {
        ++folders;
        if (sinceYield.elapsed() < kYieldIntervalMs)
            return true;
        lblCounts->setText(QStringLiteral("Vergleiche... %1 Ordner").arg(folders));
        QCoreApplication::processEvents();
        sinceYield.restart();
        return self && !self->m_closed;
    };
    VersionComparison result = compareVersionFolders(m_fs, m_olderPath, m_newerPath, afterFolder);
    if (!self || m_closed || !result.finished)
        return;
    m_comparison = std::move(result);
    m_finished = true;
    fillList();
}

void CompareVersionsDialog::fillList()
{
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(m_comparison.changes.size()));
    for (const VersionChange &c : m_comparison.changes) {
        items << new QTreeWidgetItem(QStringList{displayText(c.path), changeKindText(c), sizeText(c.oldSize),
                                                 sizeText(c.newSize), timeText(c.oldSize, c.oldTime),
                                                 timeText(c.newSize, c.newTime)});
    }
    lstChanges->addTopLevelItems(items);
    QString counts = comparisonCountsText(m_comparison);
    if (m_comparison.unreadableFolders > 0)
        counts += QStringLiteral("; %1 Ordner nicht lesbar").arg(m_comparison.unreadableFolders);
    if (m_comparison.changes.empty())
        counts = QStringLiteral("Keine Unterschiede: ") + counts;
    lblCounts->setText(counts);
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
    const QString program = findDiffProgram();
    // The two paths go as separate arguments to the program itself, never through a shell.
    if (!program.isEmpty() && QProcess::startDetached(program, {older, newer}))
        return;
    const QString text = describeDifference(
        m_fs, older, newer, [this](const QString &error) { showMessage(this, MsgIcon::None, QString(), error); });
    showMessage(this, MsgIcon::None, QString(), text);
}
