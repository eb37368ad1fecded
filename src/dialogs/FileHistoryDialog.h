// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Versionen dieser Datei": every version that holds a file, newest first,
// under the project's own file ("Projekt (jetzt)"). Versions whose copies are
// the same collapse into one line "unverändert in 005–009" that opens to show
// them. From a line: open its copy (read-only, in a temporary folder),
// compare it with the project file, compare two lines, restore it. The
// versions are read on a thread of their own, a few at a time, so the first
// lines show before the last version has answered.
#include "foundation/FileSystem.h"
#include "repository/RepositoryScan.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

class FileHistoryDialog : public QDialog {
    Q_OBJECT
public:
    // fs must outlive the dialog; versions newest first; relative below the project folder.
    FileHistoryDialog(FileSystem &fs, std::vector<VersionFolder> versions, const QString &projectPath,
                      const QString &relative, QWidget *parent = nullptr);

    bool historyRead() const { return m_read; }
    const std::vector<HistoryCopy> &copies() const { return m_copies; }
    // The copy a line stands for: -1 for the project's own line; a collapsed
    // line stands for its newest copy.
    static constexpr int kProjectLine = -1;

public Q_SLOTS:
    void done(int result) override;
    void openSelected();
    void compareSelectedWithProject();
    void compareSelectedTwo();
    void restoreSelected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readHistory();
    void fillList();
    void updateButtons();
    void showComparison(const QString &text);
    // The copies (or kProjectLine) of the selected lines.
    std::vector<int> selectedCopies() const;
    QString projectFile() const;

    QLabel *m_fileLabel = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_compareLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_compareProjectButton = nullptr;
    QPushButton *m_compareTwoButton = nullptr;
    QPushButton *m_restoreButton = nullptr;
    QPushButton *m_cancelButton = nullptr;

    FileSystem &m_fs;
    std::vector<VersionFolder> m_versions;
    QString m_projectPath;
    QString m_relative;
    std::vector<HistoryCopy> m_copies;  // newest first, as far as read
    std::optional<DirEntry> m_projectEntry;
    int m_unreadable = 0;
    bool m_started = false;
    bool m_read = false;
    BackgroundJob m_job;
};
