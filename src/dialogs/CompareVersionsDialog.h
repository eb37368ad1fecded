#pragma once
// A version next to the one before it: the files added, removed and changed,
// with counts. The comparison runs on a thread of its own once the dialog is
// shown, so a large version can be closed at any time. A double click on a
// changed file shows the two copies side by side.
#include "foundation/FileSystem.h"
#include "repository/VersionComparison.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

class CompareVersionsDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog. The names are shown as given ("002", …).
    CompareVersionsDialog(FileSystem &fs, const QString &olderPath, const QString &olderName, const QString &newerPath,
                          const QString &newerName, QWidget *parent = nullptr);

    bool comparisonFinished() const { return m_finished; }
    const VersionComparison &comparison() const { return m_comparison; }
    // Opens the two copies of a changed file (a row of m_changesList).
    void showChange(int row);

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_versionsLabel = nullptr;
    QLabel *m_countsLabel = nullptr;
    QTreeWidget *m_changesList = nullptr;
    QPushButton *m_cancelButton = nullptr;
    // Starts the comparison; its progress and result come back by queued calls.
    void runComparison();
    void fillList();

    FileSystem &m_fs;
    QString m_olderPath;
    QString m_newerPath;
    VersionComparison m_comparison;  // set once the comparison has finished
    bool m_started = false;
    bool m_finished = false;
    // Closing the dialog cancels it (it stops at its next folder, and what it
    // still sends is dropped); the dialog's end joins it.
    BackgroundJob m_job;
};
