// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/VersionSearchDialog.h"

#include "dialogs/FileHistoryDialog.h"
#include "dialogs/VersionFileActions.h"
#include "foundation/NameOrder.h"
#include "foundation/TextHelpers.h"
#include "ui/DialogLayout.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Both are stored on column 0. VersionRole holds an index into m_index->versions(), not the
// version's displayed number.
enum Role { PathRole = Qt::UserRole, VersionRole };

}  // namespace

VersionSearchDialog::VersionSearchDialog(Mode mode, FileSystem &fs, std::vector<VersionFolder> versions,
                                         const QString &projectPath, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_fs(fs), m_projectPath(projectPath),
      m_index(std::make_shared<VersionIndex>(std::move(versions)))
{
    const bool search = mode == Mode::Search;
    connect(&m_job, &BackgroundJob::failed, this, [this](const QString &reason) {
        finish(false);
        m_statusLabel->setText(m_statusLabel->text() + QStringLiteral(" – Fehler: %1").arg(reason));
    });
    setObjectName(search ? QStringLiteral("frmSearchVersions") : QStringLiteral("frmDeletedFiles"));
    setWindowTitle(search ? QStringLiteral("In Versionen suchen") : QStringLiteral("Gelöschte Dateien"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    m_stopButton = new QPushButton(QStringLiteral("&Anhalten"), this);
    m_stopButton->setObjectName(QStringLiteral("cmdStop"));
    m_stopButton->setEnabled(false);
    connect(m_stopButton, &QPushButton::clicked, this, &VersionSearchDialog::stopSearch);
    if (search) {
        auto *patternLabel = new QLabel(QStringLiteral("&Name:"), this);
        m_patternEdit = new QLineEdit(this);
        m_patternEdit->setObjectName(QStringLiteral("txtPattern"));
        m_patternEdit->setPlaceholderText(QStringLiteral("Teil des Namens, oder ein Muster mit * und ?"));
        patternLabel->setBuddy(m_patternEdit);
        m_searchButton = new QPushButton(QStringLiteral("Su&chen"), this);
        m_searchButton->setObjectName(QStringLiteral("cmdSearch"));
        m_searchButton->setDefault(true);
        connect(m_searchButton, &QPushButton::clicked, this, &VersionSearchDialog::startSearch);
        auto *row = new QHBoxLayout;
        row->addWidget(patternLabel);
        row->addWidget(m_patternEdit, 1);
        row->addWidget(m_searchButton);
        row->addWidget(m_stopButton);
        layout->addLayout(row);
        auto *hint = new QLabel(QStringLiteral("Groß- und Kleinschreibung werden nicht unterschieden. Gesucht wird "
                                               "in allen Versionen dieses Projekts."),
                                this);
        hint->setObjectName(QStringLiteral("lblHint"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }

    m_list = new QTreeWidget(this);
    m_list->setObjectName(search ? QStringLiteral("lstResults") : QStringLiteral("lstDeleted"));
    m_list->setAccessibleName(search ? QStringLiteral("Fundstellen") : QStringLiteral("Gelöschte Dateien"));
    m_list->setUniformRowHeights(true);
    m_list->setRootIsDecorated(search);
    m_list->setHeaderLabels({QStringLiteral("Pfad"), QStringLiteral("Version"), QStringLiteral("Benutzer"),
                             QStringLiteral("Datum"), QStringLiteral("Größe")});
    m_list->header()->setStretchLastSection(false);
    // The path takes the room; the other columns widen as texts come in
    // (widenColumnsFor). Sized to their contents by the header, every text
    // set on a line made the view measure every row again: a search of a
    // thousand lines spent seconds there.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    resetColumnWidths();
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &VersionSearchDialog::updateButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { openSelected(); });

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("lblStatus"));
    m_statusLabel->setWordWrap(true);

    m_openButton = new QPushButton(QStringLiteral("Ö&ffnen"), this);
    m_openButton->setObjectName(QStringLiteral("cmdOpen"));
    m_historyButton = new QPushButton(QStringLiteral("&Versionen dieser Datei..."), this);
    m_historyButton->setObjectName(QStringLiteral("cmdHistory"));
    m_restoreButton = new QPushButton(QStringLiteral("&Wiederherstellen..."), this);
    m_restoreButton->setObjectName(QStringLiteral("cmdRestore"));
    m_cancelButton = new QPushButton(QStringLiteral("&Schliessen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    if (!search)
        m_cancelButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &VersionSearchDialog::openSelected);
    connect(m_historyButton, &QPushButton::clicked, this, &VersionSearchDialog::showHistoryOfSelected);
    connect(m_restoreButton, &QPushButton::clicked, this, &VersionSearchDialog::restoreSelected);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The buttons beside the list: a row of them would be wider than a small screen.
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {m_openButton, m_historyButton, m_restoreButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addLayout(buttons);
    layout->addLayout(listRow, 1);
    if (search) {
        layout->addWidget(m_statusLabel);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(m_statusLabel, 1);
        row->addWidget(m_stopButton);
        layout->addLayout(row);
    }
    sizeWithinScreen(this, QSize(820, 460));
    m_statusLabel->setText(search ? QStringLiteral("%1 Versionen durchsuchbar.").arg(m_index->versionCount())
                                  : QString());
    updateButtons();
}

// A dialog can be shown more than once; m_started lets only the first showing start the run or
// move the focus, so showing it again does not discard the list.
void VersionSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (m_mode == Mode::Deleted)
        startSearch();
    else
        m_patternEdit->setFocus();
}

// Accepting, rejecting and closing all end here. The job works with this dialog, so it must be
// over before the dialog goes; cancelling first keeps the wait from lasting the whole search.
void VersionSearchDialog::done(int result)
{
    m_job.cancel();
    m_job.wait();
    QDialog::done(result);
}

void VersionSearchDialog::startSearch()
{
    const QString pattern = m_patternEdit ? m_patternEdit->text() : QString();
    if (m_mode == Mode::Search && NamePattern(pattern).isEmpty())
        return;
    // A search still running ends first: the index is the job's until then.
    m_job.cancel();
    m_job.wait();
    m_list->clear();
    m_lines.clear();
    resetColumnWidths();
    m_found = 0;
    m_progress = SearchProgress{0, m_index->versionCount(), 0};
    m_running = true;
    m_complete = false;
    m_stopButton->setEnabled(true);
    showProgress(m_progress);
    m_job.start([this, fs = &m_fs, index = m_index, pattern, project = m_projectPath, mode = m_mode] {
        ScanControl control;
        control.stop = &m_job.cancelFlag();
        // Each version's finds go over as soon as it is read: a few hundred
        // calls at most, and the first lines show while the rest is read.
        const auto found = [&](std::vector<FoundCopy> &&copies, const SearchProgress &progress) {
            m_job.post([this, batch = std::move(copies), progress] {
                addFound(batch);
                showProgress(progress);
            });
        };
        const bool whole = mode == Mode::Search ? searchVersions(*fs, *index, NamePattern(pattern), control, found)
                                                : findDeletedFiles(*fs, *index, project, control, found);
        m_job.post([this, whole] { finish(whole); });
    });
}

// Ends the run early and keeps the lines listed so far. finish is called here because the job's
// own closing call may have been dropped by the cancel.
void VersionSearchDialog::stopSearch()
{
    if (!m_running)
        return;
    // What was posted before the stop is still shown: cancel drops only what has not run yet.
    m_job.cancel();
    m_job.wait();
    finish(false);
}

void VersionSearchDialog::finish(bool whole)
{
    m_running = false;
    m_complete = whole;
    m_stopButton->setEnabled(false);
    showProgress(m_progress);
}

QStringList VersionSearchDialog::lineTexts(const QString &path, int version, qint64 size) const
{
    const VersionFolder &v = m_index->versions()[size_t(version)];
    return {displayText(path), v.numberText, v.shownUser(), v.dateText(), formatSize(size)};
}

QTreeWidgetItem *VersionSearchDialog::pathLine(const QString &path)
{
    QTreeWidgetItem *&line = m_lines[path];
    if (!line) {
        // In its place from the start, in the order of the file manager (as
        // the command line's --find lists them): the list is sorted while it grows.
        int below = 0;
        int above = m_list->topLevelItemCount();
        while (below < above) {
            const int middle = (below + above) / 2;
            if (nameComesBefore(m_list->topLevelItem(middle)->data(0, PathRole).toString(), path))
                below = middle + 1;
            else
                above = middle;
        }
        line = new QTreeWidgetItem;
        line->setData(0, PathRole, path);
        m_list->insertTopLevelItem(below, line);
    }
    return line;
}

void VersionSearchDialog::addFound(const std::vector<FoundCopy> &copies)
{
    QSet<QTreeWidgetItem *> changed;
    QSet<QTreeWidgetItem *> grown;
    for (const FoundCopy &c : copies) {
        ++m_found;
        QTreeWidgetItem *line = pathLine(c.path);
        // The path's line shows its newest copy (the lowest index: versions are newest first).
        if (line->data(0, VersionRole).isNull() || c.version < line->data(0, VersionRole).toInt()) {
            const QStringList texts = lineTexts(c.path, c.version, c.size);
            for (int col = 0; col < texts.size(); ++col)
                line->setText(col, texts[col]);
            line->setData(0, VersionRole, c.version);
            changed.insert(line);
        }
        if (m_mode == Mode::Search) {
            auto *child = new QTreeWidgetItem(lineTexts(c.path, c.version, c.size));
            child->setText(0, QString());
            child->setData(0, PathRole, c.path);
            child->setData(0, VersionRole, c.version);
            // Below its path, newest first.
            int at = line->childCount();
            while (at > 0 && line->child(at - 1)->data(0, VersionRole).toInt() > c.version)
                --at;
            line->insertChild(at, child);
            grown.insert(line);
            changed.insert(child);
        }
    }
    for (QTreeWidgetItem *line : grown) {
        if (line->childCount() > 1)
            line->setText(1, QStringLiteral("%1 (%2 Versionen)")
                                 .arg(m_index->versions()[size_t(line->data(0, VersionRole).toInt())].numberText)
                                 .arg(line->childCount()));
        changed.insert(line);
    }
    widenColumnsFor(changed);
}

void VersionSearchDialog::resetColumnWidths()
{
    for (int col = 1; col < m_list->columnCount(); ++col)
        m_list->header()->resizeSection(col, m_list->header()->sectionSizeHint(col));
}

void VersionSearchDialog::widenColumnsFor(const QSet<QTreeWidgetItem *> &items)
{
    // The width a view item gives its text: the text and the style's margin on either side.
    const QFontMetricsF metrics(m_list->font());
    const int margins = 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1);
    QHeaderView *header = m_list->header();
    for (int col = 1; col < m_list->columnCount(); ++col) {
        int widest = header->sectionSize(col);
        for (const QTreeWidgetItem *item : items) {
            // Numbers, users and dates repeat from line to line: each is measured once.
            const QString text = item->text(col);
            auto width = m_textWidths.constFind(text);
            if (width == m_textWidths.cend())
                width = m_textWidths.insert(text, int(std::ceil(metrics.horizontalAdvance(text))) + margins);
            widest = std::max(widest, *width);
        }
        if (widest > header->sectionSize(col))
            header->resizeSection(col, widest);
    }
}

void VersionSearchDialog::showProgress(const SearchProgress &progress)
{
    m_progress = progress;
    QString text;
    if (m_mode == Mode::Search)
        text = QStringLiteral("%1 von %2 Versionen gelesen, %3 in %4")
                   .arg(progress.versionsRead)
                   .arg(progress.versionsTotal)
                   .arg(m_found == 1 ? QStringLiteral("1 Fundstelle") : QStringLiteral("%1 Fundstellen").arg(m_found))
                   .arg(m_lines.size() == 1 ? QStringLiteral("1 Datei")
                                            : QStringLiteral("%1 Dateien").arg(m_lines.size()));
    else
        text = QStringLiteral("%1 von %2 Versionen gelesen, %3 gelöschte Datei(en)")
                   .arg(progress.versionsRead)
                   .arg(progress.versionsTotal)
                   .arg(m_lines.size());
    if (progress.unreadableFolders > 0)
        text += QStringLiteral(", %1 Ordner nicht lesbar").arg(progress.unreadableFolders);
    // A run that ended without completing is marked as stopped, a running one gets an ellipsis,
    // and a complete one gets no ending.
    if (!m_running && !m_complete && m_started)
        text += QStringLiteral(" – angehalten");
    else if (m_running)
        text += QStringLiteral(" …");
    m_statusLabel->setText(text);
}

// Path lines and child lines carry the same two roles, so both are resolved alike. Empty when
// nothing is selected.
std::optional<VersionSearchDialog::Target> VersionSearchDialog::selectedTarget() const
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.size() != 1)
        return std::nullopt;
    const QTreeWidgetItem *item = selected.first();
    return Target{item->data(0, PathRole).toString(), item->data(0, VersionRole).toInt()};
}

void VersionSearchDialog::updateButtons()
{
    const bool one = selectedTarget().has_value();
    for (QPushButton *b : {m_openButton, m_historyButton, m_restoreButton})
        b->setEnabled(one);
}

void VersionSearchDialog::openSelected()
{
    if (const std::optional<Target> t = selectedTarget())
        openVersionCopy(this, m_fs, m_index->versions()[size_t(t->version)], t->path);
}

void VersionSearchDialog::showHistoryOfSelected()
{
    const std::optional<Target> t = selectedTarget();
    if (!t)
        return;
    // Gets the whole list of versions and the path; the version of the selected line is not passed
    // on.
    FileHistoryDialog dialog(m_fs, m_index->versions(), m_projectPath, t->path, this);
    dialog.exec();
}

void VersionSearchDialog::restoreSelected()
{
    const std::optional<Target> t = selectedTarget();
    // While a search runs, a click does nothing.
    if (!t || m_running)
        return;
    // A restored file is no longer missing from the project, so the deleted list is built again.
    // Search results describe the versions, which a restore into the project leaves as they are.
    if (restoreFromVersion(this, m_fs, m_index->versions(), t->version, m_projectPath, t->path)
        && m_mode == Mode::Deleted)
        startSearch();  // from the index: no version is listed again
}
