#include "dialogs/FolderDetailsDialog.h"

#include "dialogs/PropertiesLayout.h"
#include "foundation/TextHelpers.h"
#include "repository/FolderCount.h"
#include "repository/VersionScan.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

namespace {
constexpr qint64 kYieldIntervalMs = 20;
QString markerName()
{
    return QString::fromUtf16(kIncompleteMarkerName);
}
}  // namespace

FolderDetailsDialog::FolderDetailsDialog(FileSystem &fs, const QString &folderPath, QWidget *parent)
    : QDialog(parent), m_fs(fs), m_folderPath(folderPath)
{
    load(fs);
}

void FolderDetailsDialog::load(FileSystem &fs)
{
    m_incomplete = isIncompleteVersion(fs, m_folderPath);
    // An incomplete version gets a note below the counts, and room for it.
    setupFixedDialog(this, QStringLiteral("frmFolderDetails"), propertiesCaption(), 4800, m_incomplete ? 4080 : 3120);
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

    if (m_incomplete) {
        m_incompleteLabel = makeLabel(
            this, QStringLiteral("lblIncomplete"),
            QStringLiteral("Diese Version ist unvollständig: Ihre Revisionierung wurde abgebrochen, ist "
                           "fehlgeschlagen oder wurde mittendrin beendet. Was fehlt, steht in der Datei „%1“. Sie "
                           "kann versteckte temporäre Dateien (Namen wie „.NAME.ablagor-…“) enthalten; diese "
                           "gehören nicht zur Version.")
                .arg(markerName()),
            120, 3000, 4560, 960);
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

    // The total is 64-bit: a version of 2 GiB or more shows its real size.
    // The marker is bookkeeping, not content: it is left out of size and count.
    Result<qint64> total = fs.folderTotalSize(m_folderPath);
    if (total && m_incomplete) {
        if (const Result<qint64> marker = fs.fileSize(joinPath(m_folderPath, markerName())))
            *total -= *marker;
    }
    fillPropertiesControls(this, c, fs, m_folderPath, total, getFolderName(trimTrailingSeparators(m_folderPath)));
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
    // Count from the dialog's own event loop, not from inside show(): a close
    // during the count must find exec() already waiting so that it can return.
    QTimer::singleShot(0, this, &FolderDetailsDialog::countContents);
}

void FolderDetailsDialog::done(int result)
{
    m_closed = true;
    QDialog::done(result);
}

void FolderDetailsDialog::countContents()
{
    if (m_closed)
        return;
    // The yields below may close the dialog or even delete it: after each
    // yield nothing of it is touched unless it is still there and open.
    const QPointer<FolderDetailsDialog> self(this);
    FileSystem &fs = m_fs;
    const QString folderPath = m_folderPath;
    int folderCount = 0;
    int fileCount = 0;
    int unreadable = 0;

    const auto showCounts = [&] {
        m_foldersLabel->setText(QString::number(folderCount));
        m_filesLabel->setText(QString::number(fileCount));
    };
    QElapsedTimer sinceYield;
    sinceYield.start();
    const auto afterFolder = [&]() -> bool {
        if (sinceYield.elapsed() < kYieldIntervalMs)
            return true;
        showCounts();
        QCoreApplication::processEvents();
        sinceYield.restart();
        return self && !self->m_closed;
    };

    if (!countFolderContents(fs, folderPath, folderCount, fileCount, afterFolder, &unreadable))
        return;
    if (m_incomplete && fs.kindOf(joinPath(folderPath, markerName()), false) == EntryKind::File)
        --fileCount;
    showCounts();
    m_countFinished = true;
    if (unreadable > 0) {
        showMessage(this, MsgIcon::Warning, QString(),
                    unreadable == 1
                        ? QStringLiteral("Ein Ordner konnte nicht gelesen werden; sein Inhalt ist nicht mitgezählt.")
                        : QStringLiteral("%1 Ordner konnten nicht gelesen werden; ihr Inhalt ist nicht mitgezählt.")
                              .arg(unreadable));
        return;
    }
    QCoreApplication::processEvents();
}
