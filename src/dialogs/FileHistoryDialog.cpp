// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileHistoryDialog.h"

#include "dialogs/VersionFileActions.h"
#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"
#include "ui/ElidingLabel.h"
#include "ui/MessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Versions asked per batch: each batch's lines show as soon as it is in.
constexpr size_t kVersionsPerBatch = 25;
// A date as wide as any: every digit of the format an 8.
QString widestDate()
{
    QString text = formatDateTime(0);
    for (QChar &c : text) {
        if (c.isDigit())
            c = QLatin1Char('8');
    }
    return text;
}

// The copy index is stored in the line itself, because groups and child lines make the position in
// the list useless for finding the copy.
QTreeWidgetItem *lineFor(const QStringList &texts, int copy)
{
    auto *item = new QTreeWidgetItem(texts);
    item->setData(0, Qt::UserRole, copy);
    return item;
}

}  // namespace

FileHistoryDialog::FileHistoryDialog(FileSystem &fs, std::vector<VersionFolder> versions, const QString &projectPath,
                                     const QString &relative, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_versions(std::move(versions)), m_projectPath(projectPath), m_relative(relative)
{
    setObjectName(QStringLiteral("frmFileHistory"));
    setWindowTitle(
        QStringLiteral("Versionen dieser Datei - %1").arg(displayText(relative.section(QLatin1Char('/'), -1))));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        m_statusLabel->setText(QStringLiteral("Die Versionen konnten nicht gelesen werden: %1").arg(reason));
    });

    // A long path is cut in its middle (its tooltip is whole), so the dialog stays narrow.
    auto *fileLabel = new ElidingLabel(this);
    fileLabel->setElideMode(Qt::ElideMiddle);
    fileLabel->setText(QStringLiteral("Datei: %1").arg(displayText(relative)));
    m_fileLabel = fileLabel;
    m_fileLabel->setObjectName(QStringLiteral("lblFile"));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstHistory"));
    m_list->setAccessibleName(QStringLiteral("Versionen dieser Datei"));
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({QStringLiteral("Version"), QStringLiteral("Benutzer"), QStringLiteral("Kommentar"),
                             QStringLiteral("Datum"), QStringLiteral("Größe"), QStringLiteral("Geändert")});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The dates are wide enough from the start: a run of unchanged copies
    // shows no date on its closed line, and the column would fit only its title.
    const int dateWidth = m_list->fontMetrics().horizontalAdvance(widestDate()) + 16;
    for (int c : {3, 5}) {
        m_list->header()->setSectionResizeMode(c, QHeaderView::Interactive);
        m_list->header()->resizeSection(c, dateWidth);
    }
    m_list->setToolTip(QStringLiteral("Zwei Zeilen mit Strg auswählen, um sie miteinander zu vergleichen."));
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &FileHistoryDialog::updateButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item->childCount() == 0)
            openSelected();
    });

    m_compareLabel = new QLabel(this);
    m_compareLabel->setObjectName(QStringLiteral("lblCompareInfo"));
    m_compareLabel->setWordWrap(true);
    m_compareLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_compareLabel->setFrameShape(QFrame::StyledPanel);
    m_compareLabel->setMargin(4);
    m_compareLabel->hide();  // until there is a comparison to tell
    m_statusLabel = new QLabel(QStringLiteral("Lese die Versionen..."), this);
    m_statusLabel->setObjectName(QStringLiteral("lblStatus"));
    m_statusLabel->setWordWrap(true);

    m_openButton = new QPushButton(QStringLiteral("Ö&ffnen"), this);
    m_openButton->setObjectName(QStringLiteral("cmdOpen"));
    m_compareProjectButton = new QPushButton(QStringLiteral("Mit &Projekt vergleichen"), this);
    m_compareProjectButton->setObjectName(QStringLiteral("cmdCompareProject"));
    m_compareTwoButton = new QPushButton(QStringLiteral("&Zwei vergleichen"), this);
    m_compareTwoButton->setObjectName(QStringLiteral("cmdCompareTwo"));
    m_restoreButton = new QPushButton(QStringLiteral("&Wiederherstellen..."), this);
    m_restoreButton->setObjectName(QStringLiteral("cmdRestore"));
    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &FileHistoryDialog::openSelected);
    connect(m_compareProjectButton, &QPushButton::clicked, this, &FileHistoryDialog::compareSelectedWithProject);
    connect(m_compareTwoButton, &QPushButton::clicked, this, &FileHistoryDialog::compareSelectedTwo);
    connect(m_restoreButton, &QPushButton::clicked, this, &FileHistoryDialog::restoreSelected);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The buttons beside the list: a row of them would be wider than a small screen.
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {m_openButton, m_compareProjectButton, m_compareTwoButton, m_restoreButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_fileLabel);
    layout->addLayout(listRow, 1);
    layout->addWidget(m_compareLabel);
    layout->addWidget(m_statusLabel);
    sizeWithinScreen(this, QSize(820, 440));
    fillList();
}

QString FileHistoryDialog::projectFile() const
{
    return joinPath(m_projectPath, m_relative);
}

void FileHistoryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the dialog again keeps what was read the first time.
    if (m_started)
        return;
    m_started = true;
    readHistory();
}

void FileHistoryDialog::done(int result)
{
    // Cancels the reading before the dialog closes, so that the worker does not go through the
    // remaining versions for nothing.
    m_job.cancel();
    QDialog::done(result);
}

void FileHistoryDialog::readHistory()
{
    m_copies.clear();
    m_unreadable = 0;
    m_read = false;
    m_job.start([this, fs = &m_fs, versions = m_versions, relative = m_relative, file = projectFile()] {
        ScanControl control;
        control.stop = &m_job.cancelFlag();
        std::optional<DirEntry> now;
        if (Result<DirEntry> entry = fs->entryAt(file); entry)
            now = *entry;
        m_job.post([this, now] {
            m_projectEntry = now;
            fillList();
        });
        for (size_t begin = 0; begin < versions.size() && !m_job.cancelled(); begin += kVersionsPerBatch) {
            const size_t end = std::min(versions.size(), begin + kVersionsPerBatch);
            const std::vector<VersionFolder> batch(versions.begin() + qsizetype(begin),
                                                   versions.begin() + qsizetype(end));
            auto part = std::make_shared<FileHistory>(readFileHistory(*fs, batch, relative, control));
            if (!part->finished)
                return;
            for (HistoryCopy &c : part->copies)
                c.version += int(begin);
            const bool last = end == versions.size();
            m_job.post([this, part, last] {
                m_copies.insert(m_copies.end(), part->copies.begin(), part->copies.end());
                m_unreadable += int(part->unreadable.size());
                m_read = last;
                fillList();
            });
        }
        if (versions.empty())
            m_job.post([this] {
                m_read = true;
                fillList();
            });
    });
}

void FileHistoryDialog::fillList()
{
    // Lines opened by the user stay open while more versions come in.
    QSet<int> expanded;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        if (item->isExpanded())
            expanded.insert(item->data(0, Qt::UserRole).toInt());
    }
    m_list->clear();
    const bool inProject =
        m_projectEntry && (m_projectEntry->kind == EntryKind::File || m_projectEntry->kind == EntryKind::Symlink);
    QList<QTreeWidgetItem *> lines;
    lines << lineFor({QString::fromUtf16(u"Projekt (jetzt)"), QString(),
                      m_projectEntry && !inProject ? QStringLiteral("nicht mehr im Projekt") : QString(), QString(),
                      inProject ? formatSize(m_projectEntry->size) : QString(),
                      inProject ? formatDateTime(m_projectEntry->mtime) : QString()},
                     kProjectLine);
    const auto copyLine = [this](int index) {
        const HistoryCopy &c = m_copies[size_t(index)];
        const VersionFolder &v = m_versions[size_t(c.version)];
        return lineFor(
            {v.numberText, v.shownUser(), v.shownComment(), v.dateText(), formatSize(c.size), formatDateTime(c.mtime)},
            index);
    };
    for (const UnchangedRun &run : unchangedRuns(m_copies)) {
        if (run.size() == 1) {
            lines << copyLine(run.first);
            continue;
        }
        const HistoryCopy &newest = m_copies[size_t(run.first)];
        QTreeWidgetItem *group =
            lineFor({unchangedRunText(m_versions[size_t(m_copies[size_t(run.last)].version)].numberText,
                                      m_versions[size_t(newest.version)].numberText),
                     QString(), QString(), QString(), formatSize(newest.size), formatDateTime(newest.mtime)},
                    run.first);
        for (int i = run.first; i <= run.last; ++i)
            group->addChild(copyLine(i));
        lines << group;
    }
    m_list->addTopLevelItems(lines);
    for (QTreeWidgetItem *line : lines) {
        if (line->childCount() > 0 && expanded.contains(line->data(0, Qt::UserRole).toInt()))
            line->setExpanded(true);
    }
    QString status =
        m_read
            ? (m_copies.size() == 1 ? QStringLiteral("1 von %1 Versionen enthält die Datei.").arg(m_versions.size())
                                    : QStringLiteral("%1 von %2 Versionen enthalten die Datei.")
                                          .arg(m_copies.size())
                                          .arg(m_versions.size()))
            : (m_copies.size() == 1 ? QStringLiteral("Lese die Versionen... 1 Fassung bisher")
                                    : QStringLiteral("Lese die Versionen... %1 Fassungen bisher").arg(m_copies.size()));
    if (m_unreadable > 0)
        status += QStringLiteral(" %1 Version(en) nicht lesbar.").arg(m_unreadable);
    m_statusLabel->setText(status);
    updateButtons();
}

// Returns the selected indexes sorted and without duplicates. A group and its first child carry
// the same index, so selecting both counts as one copy and not as two to compare. Sorting is
// needed for unique() and also puts the newest copy first, which compareSelectedTwo() relies on.
std::vector<int> FileHistoryDialog::selectedCopies() const
{
    std::vector<int> copies;
    for (QTreeWidgetItem *item : m_list->selectedItems())
        copies.push_back(item->data(0, Qt::UserRole).toInt());
    std::sort(copies.begin(), copies.end());
    copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
    return copies;
}

void FileHistoryDialog::updateButtons()
{
    const std::vector<int> selected = selectedCopies();
    const bool inProject =
        m_projectEntry && (m_projectEntry->kind == EntryKind::File || m_projectEntry->kind == EntryKind::Symlink);
    const bool oneCopy = selected.size() == 1 && selected[0] != kProjectLine;
    // A copy can be opened in any case, the project's line just while the file is there.
    m_openButton->setEnabled(selected.size() == 1 && (oneCopy || inProject));
    m_compareProjectButton->setEnabled(oneCopy && inProject);
    // Checking the first index is enough: this code counts on kProjectLine being lower than any
    // copy index, so after sorting it can be nowhere else.
    m_compareTwoButton->setEnabled(selected.size() == 2 && (selected[0] != kProjectLine || inProject));
    m_restoreButton->setEnabled(oneCopy);
}

void FileHistoryDialog::openSelected()
{
    // A double click comes here without regard to the button's state, so the number of selected
    // lines is checked again.
    const std::vector<int> selected = selectedCopies();
    if (selected.size() != 1)
        return;
    if (selected[0] == kProjectLine) {
        openProjectFile(this, projectFile());
        return;
    }
    openVersionCopy(this, m_fs, m_versions[size_t(m_copies[size_t(selected[0])].version)], m_relative);
}

// An empty text hides the label, so a comparison that yields no text also removes the result of an
// earlier one.
void FileHistoryDialog::showComparison(const QString &text)
{
    m_compareLabel->setText(text);
    m_compareLabel->setVisible(!text.isEmpty());
}

void FileHistoryDialog::compareSelectedWithProject()
{
    const std::vector<int> selected = selectedCopies();
    if (selected.size() != 1 || selected[0] == kProjectLine)
        return;
    showComparison(compareWithProject(this, m_fs, m_versions[size_t(m_copies[size_t(selected[0])].version)], m_relative,
                                      projectFile()));
}

void FileHistoryDialog::compareSelectedTwo()
{
    const std::vector<int> selected = selectedCopies();
    if (selected.size() != 2)
        return;
    if (selected[0] == kProjectLine) {
        showComparison(compareWithProject(this, m_fs, m_versions[size_t(m_copies[size_t(selected[1])].version)],
                                          m_relative, projectFile()));
        return;
    }
    // Copies are newest first: the higher index is the older.
    const VersionFolder &newer = m_versions[size_t(m_copies[size_t(selected[0])].version)];
    const VersionFolder &older = m_versions[size_t(m_copies[size_t(selected[1])].version)];
    showComparison(compareTwoCopies(this, m_fs, older, newer, m_relative));
}

void FileHistoryDialog::restoreSelected()
{
    const std::vector<int> selected = selectedCopies();
    if (selected.size() != 1 || selected[0] == kProjectLine)
        return;
    // The version index is passed along with the whole version list, so it must be the index
    // already shifted to that list, not one within a batch.
    if (restoreFromVersion(this, m_fs, m_versions, m_copies[size_t(selected[0])].version, m_projectPath, m_relative))
        readHistory();  // the project's line has changed
}
