// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties of a version folder: place, total size, dates, and how many folders and files it holds.
#include "foundation/FileSystem.h"
#include "repository/TakenOver.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QShowEvent;

class FolderDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog.
    FolderDetailsDialog(FileSystem &fs, const QString &folderPath, QWidget *parent = nullptr);

    // Empty when the path names a folder, else the German message the caller shows instead of the dialog.
    static QString problemWith(FileSystem &fs, const QString &folderPath);

    // True once the count has run to its end and its totals and the total
    // size are shown (it stops early when the dialog closes).
    bool countFinished() const { return m_countFinished; }
    // True once the files taken over from earlier versions are looked at.
    bool takenOverFinished() const { return m_takenOverFinished; }

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_pathEdit = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_createdLabel = nullptr;
    QLabel *m_changedLabel = nullptr;
    QLabel *m_foldersLabel = nullptr;
    QLabel *m_filesLabel = nullptr;
    QLabel *m_incompleteLabel = nullptr;  // only for an incomplete version
    QLabel *m_takenOverLabel = nullptr;   // only where files were taken over
    Result<qint64> m_total = qint64(0);
    void load(FileSystem &fs);
    // Starts the count on a thread of its own; the totals come back by queued calls.
    void countContents();
    void showCounts(int folders, int files);
    void finishCount(int folders, int files, int unreadable, const Result<qint64> &total);
    // What the version took over from earlier ones, and the new space it took.
    void showTakenOver(const TakenOver &taken);

    FileSystem &m_fs;
    QString m_folderPath;
    bool m_countStarted = false;
    bool m_countFinished = false;
    bool m_takenOverFinished = false;
    bool m_incomplete = false;
    // The count; closing the dialog cancels it (it lists nothing more, and
    // what it still sends is dropped), and the dialog's end joins it.
    BackgroundJob m_count;
};
