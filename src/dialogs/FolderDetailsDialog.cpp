// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FolderDetailsDialog.h"

#include "dialogs/PropertiesLayout.h"
#include "foundation/TextHelpers.h"
#include "repository/FolderCount.h"
#include "repository/VersionCheck.h"
#include "repository/VersionRecord.h"
#include "ui/MessageBox.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QShowEvent>

namespace {
constexpr qint64 kShowIntervalMs = 20;  // how often the growing totals are shown
QString markerName()
{
    return QString::fromUtf16(kIncompleteMarkerName);
}
}  // namespace

FolderDetailsDialog::FolderDetailsDialog(FileSystem &fs, const QString &folderPath, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_folderPath(folderPath)
{
    connect(&m_count, &BackgroundJob::failed, this, [this](const QString &reason) {
        if (!m_countFinished) {
            m_total = failure(reason);
            m_sizeLabel->setText(propertiesSizeText(m_total));
            m_countFinished = true;
        }
        showMessage(this, MsgIcon::Warning, QString(),
                    QStringLiteral("Der Inhalt konnte nicht gezählt werden: %1").arg(reason));
    });
    load(fs);
}

void FolderDetailsDialog::load(FileSystem &fs)
{
    const VersionFolder version = readVersionFolder(fs, m_folderPath);
    m_incomplete = version.incomplete();
    // Who made it, where, since when (and the marks of others that did not
    // count); a completion that made it whole; what its inventory keeps.
    const QStringList facts = markerFactTexts(version.marker, QDateTime::currentSecsSinceEpoch());
    const QStringList completed = completionNoteTexts(fs, m_folderPath);
    QStringList kept = inventoryFactTexts(version);
    // The last check against the inventory, where one ran.
    if (const std::optional<CheckRecord> check = readCheckRecord(fs, version))
        kept << lastCheckText(*check);
    const bool note = !facts.isEmpty() || !completed.isEmpty() || !kept.isEmpty();
    // An incomplete or completed version gets a note below the counts, and room for it.
    setupFixedDialog(this, QStringLiteral("frmFolderDetails"), propertiesCaption(), 4800, note ? 4080 : 3120);
    const PropertiesControls c = makePropertiesControls(this);
    m_pathEdit = c.pathEdit;
    m_sizeLabel = c.sizeLabel;
    m_createdLabel = c.createdLabel;
    m_changedLabel = c.changedLabel;
    makeLine(this, QStringLiteral("Line2"), 120, 4680, 2040);
    makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Ordner:"), 120, 2280, 732, 252);
    m_foldersLabel = makeLabel(this, QStringLiteral("lblFolders"), QStringLiteral("0"), 1080, 2280, 3252, 252);
    makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Dateien:"), 120, 2640, 612, 252);
    m_filesLabel = makeLabel(this, QStringLiteral("lblFiles"), QStringLiteral("0"), 1080, 2640, 3372, 252);

    if (note) {
        QStringList text;
        // How it stands first (being made, or why incomplete), then what that means, then the facts.
        if (m_incomplete)
            text << facts.value(0)
                 << QStringLiteral("Was fehlt, steht in der Datei „%1“. Sie kann versteckte temporäre Dateien (Namen "
                                   "wie „.NAME.ablagor-…“) enthalten; diese gehören nicht zur Version.")
                        .arg(markerName())
                 << facts.mid(1);
        else
            text << facts;
        text << completed << kept;
        m_incompleteLabel = makeLabel(this,
                                      m_incomplete           ? QStringLiteral("lblIncomplete")
                                      : !completed.isEmpty() ? QStringLiteral("lblCompleted")
                                      : !facts.isEmpty()     ? QStringLiteral("lblForeignMark")
                                                             : QStringLiteral("lblVersionFacts"),
                                      displayText(text.join(QLatin1Char('\n'))), 120, 3000, 4560, 960);
        m_incompleteLabel->setWordWrap(true);
        m_incompleteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The note takes as many lines as its text needs in the dialog's
        // font, and the dialog grows by what it takes beyond its drawn room.
        const int needed = m_incompleteLabel->heightForWidth(m_incompleteLabel->width());
        if (needed > m_incompleteLabel->height()) {
            setFixedHeight(height() + needed - m_incompleteLabel->height());
            m_incompleteLabel->resize(m_incompleteLabel->width(), needed);
        }
    }

    // The size is found with the counts, on their thread, once the dialog shows.
    fillPropertiesControls(this, c, fs, m_folderPath, std::nullopt,
                           getFolderName(trimTrailingSeparators(m_folderPath)));
}

QString FolderDetailsDialog::problemWith(FileSystem &fs, const QString &folderPath)
{
    if (folderPath.isEmpty())
        return QStringLiteral("Es ist keine Version ausgewählt.");
    switch (fs.kindOf(folderPath)) {
    case EntryKind::Folder: return QString();
    case EntryKind::Missing:
    case EntryKind::Symlink:
        return QStringLiteral("Der Versions-Ordner ") + displayText(folderPath)
               + QStringLiteral(" existiert nicht mehr.");
    case EntryKind::File:
    case EntryKind::Special: break;
    }
    return displayText(folderPath) + QStringLiteral(" ist kein Ordner.");
}

void FolderDetailsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_countStarted)
        return;
    m_countStarted = true;
    countContents();
}

void FolderDetailsDialog::done(int result)
{
    m_count.cancel();
    QDialog::done(result);
}

void FolderDetailsDialog::countContents()
{
    // The count reads only what it is given here; the labels are set on this
    // thread from what it posts.
    m_count.start([this, fs = &m_fs, folderPath = m_folderPath] {
        int folderCount = 0;
        int fileCount = 0;
        int unreadable = 0;
        qint64 bytes = 0;
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto afterFolder = [&]() -> bool {
            if (sinceShown.elapsed() >= kShowIntervalMs) {
                m_count.post([this, folderCount, fileCount] { showCounts(folderCount, fileCount); });
                sinceShown.restart();
            }
            return !m_count.cancelled();
        };
        // One walk gives the counts and the total size, so closing the
        // dialog stops both at the next listing.
        // The version's own files (marker, note, inventory) are bookkeeping,
        // not content: they are left out of size and count.
        if (!countFolderContents(*fs, folderPath, folderCount, fileCount, afterFolder, &unreadable,
                                 &m_count.cancelFlag(), &bytes, true))
            return;
        // The total is 64-bit: a version of 2 GiB or more shows its real size.
        // What could not be read leaves it unknown.
        const Result<qint64> total = unreadable > 0 ? Result<qint64>(failure(QString())) : Result<qint64>(bytes);
        m_count.post([this, folderCount, fileCount, unreadable, total] {
            finishCount(folderCount, fileCount, unreadable, total);
        });
        // Then, file by file, what came from the versions before (blocks shared with their copies there).
        const TakenOver taken = countTakenOver(*fs, folderPath, versionsBefore(*fs, folderPath), &m_count.cancelFlag());
        if (!m_count.cancelled())
            m_count.post([this, taken] { showTakenOver(taken); });
    });
}

void FolderDetailsDialog::showCounts(int folders, int files)
{
    m_foldersLabel->setText(QString::number(folders));
    m_filesLabel->setText(QString::number(files));
}

void FolderDetailsDialog::finishCount(int folders, int files, int unreadable, const Result<qint64> &total)
{
    showCounts(folders, files);
    m_total = total;
    m_sizeLabel->setText(propertiesSizeText(total));
    m_countFinished = true;
    if (unreadable > 0) {
        showMessage(this, MsgIcon::Warning, QString(),
                    unreadable == 1
                        ? QStringLiteral("Ein Ordner konnte nicht gelesen werden; sein Inhalt ist nicht mitgezählt.")
                        : QStringLiteral("%1 Ordner konnten nicht gelesen werden; ihr Inhalt ist nicht mitgezählt.")
                              .arg(unreadable));
    }
}

void FolderDetailsDialog::showTakenOver(const TakenOver &taken)
{
    m_takenOverFinished = true;
    // A version that took nothing over took its whole size: nothing to add.
    if (taken.files == 0)
        return;
    if (m_total && taken.newBytesKnown)
        m_sizeLabel->setText(
            QStringLiteral("%1 (neu belegt: %2)").arg(formatSize(*m_total), formatSize(taken.newBytes)));
    m_takenOverLabel =
        makeLabel(this, QStringLiteral("lblTakenOver"), takenOverText(taken.byVersion), 1080, 3000, 3600, 252);
    m_takenOverLabel->show();
    // One more line: the dialog grows by it, the note of an incomplete version moves below.
    const int line = m_takenOverLabel->height() + m_takenOverLabel->height() / 2;
    if (m_incompleteLabel)
        m_incompleteLabel->move(m_incompleteLabel->x(), m_incompleteLabel->y() + line);
    setFixedHeight(height() + line);
}
