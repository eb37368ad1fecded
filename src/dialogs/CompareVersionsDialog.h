// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A version next to the one before it, next to the project folder as it is
// now, or next to any other version the user picks in the dialog: the files
// added, removed and changed, with counts. The comparison runs on a thread of its own once the dialog is
// shown, so a large version can be closed at any time. A double click on a
// changed file shows the two copies side by side.
#include "foundation/FileSystem.h"
#include "repository/VersionComparison.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

// A version the user may compare with.
struct CompareChoice {
    QString path;
    QString name;  // "003"
    int number = 0;
    QString label;  // as the version list shows it
};

class CompareVersionsDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog. The names are shown as given ("002", …).
    CompareVersionsDialog(FileSystem &fs, const QString &olderPath, const QString &olderName, const QString &newerPath,
                          const QString &newerName, QWidget *parent = nullptr);
    // The version against the project folder as it is now ("Vergleich mit dem Projekt").
    static QString projectName() { return QStringLiteral("Projekt"); }
    // The version against one of others, picked in the dialog (cboVersion;
    // the first is taken at the start); the older of the two is shown first.
    CompareVersionsDialog(FileSystem &fs, const CompareChoice &version, std::vector<CompareChoice> others,
                          QWidget *parent = nullptr);
    // The caption and the line above the list, in place of the predecessor's.
    void describeAs(const QString &title, const QString &heading);
    // Compares the version with the choice at that index (cboVersion).
    void compareWith(int choice);

    bool comparisonFinished() const { return m_finished; }
    const VersionComparison &comparison() const { return m_comparison; }
    // Opens the two copies of a changed file (a row of m_changesList).
    void showChange(int row);

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QComboBox *m_choiceBox = nullptr;
    QLabel *m_versionsLabel = nullptr;
    QLabel *m_countsLabel = nullptr;
    QTreeWidget *m_changesList = nullptr;
    QPushButton *m_cancelButton = nullptr;
    // Starts the comparison; its progress and result come back by queued calls.
    void runComparison();
    void fillList();
    void build();
    // The column headers name the two sides.
    void setSides(const QString &olderName, const QString &newerName);

    FileSystem &m_fs;
    QString m_olderPath;
    QString m_newerPath;
    QString m_olderName;  // as the columns name the sides
    QString m_newerName;
    CompareChoice m_version;               // with a choice: the version the dialog is about
    std::vector<CompareChoice> m_choices;  // the others
    VersionComparison m_comparison;        // set once the comparison has finished
    bool m_started = false;
    bool m_finished = false;
    // Closing the dialog cancels it (it stops at its next folder, and what it
    // still sends is dropped); the dialog's end joins it.
    BackgroundJob m_job;
};
