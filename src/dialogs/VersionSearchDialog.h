// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two questions over every version of the project, answered on a thread of
// their own while the dialog stays usable: "In Versionen suchen" (a file
// name pattern; results grouped by path) and "Gelöschte Dateien" (every path
// some version holds and the project does not, with the newest version that
// holds it). Both show how many versions are read, can be stopped, and show
// their first lines before the whole answer is in. The dialog keeps what it
// listed (within the index's budget), so each version folder is listed at
// most once however often it searches; a version with an inventory is read
// from it each time instead, in one read, and costs the dialog no memory
// between searches. From a line: open the copy (read-only), its history,
// restore it.
#include "foundation/FileSystem.h"
#include "repository/RepositoryScan.h"
#include "ui/BackgroundJob.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

class VersionSearchDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Search, Deleted };
    // fs must outlive the dialog; versions newest first.
    VersionSearchDialog(Mode mode, FileSystem &fs, std::vector<VersionFolder> versions, const QString &projectPath,
                        QWidget *parent = nullptr);

    bool running() const { return m_running; }
    bool answerComplete() const { return m_complete; }
    // The file and version a line stands for (a path's line: its newest copy).
    struct Target {
        QString path;
        int version = -1;
    };
    std::optional<Target> selectedTarget() const;

public Q_SLOTS:
    void done(int result) override;
    void startSearch();
    void stopSearch();
    void openSelected();
    void showHistoryOfSelected();
    void restoreSelected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addFound(const std::vector<FoundCopy> &copies);
    void showProgress(const SearchProgress &progress);
    void finish(bool whole);
    void updateButtons();
    QTreeWidgetItem *pathLine(const QString &path);
    void resetColumnWidths();
    void widenColumnsFor(const QSet<QTreeWidgetItem *> &items);
    QStringList lineTexts(const QString &path, int version, qint64 size) const;

    Mode m_mode;
    QLineEdit *m_patternEdit = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_historyButton = nullptr;
    QPushButton *m_restoreButton = nullptr;
    QPushButton *m_cancelButton = nullptr;

    FileSystem &m_fs;
    QString m_projectPath;
    // Filled by the job that runs, read by the next; never touched while one runs.
    std::shared_ptr<VersionIndex> m_index;
    QHash<QString, QTreeWidgetItem *> m_lines;  // by path
    QHash<QString, int> m_textWidths;           // what a text of the columns after the path needs
    SearchProgress m_progress;
    int m_found = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_complete = false;
    BackgroundJob m_job;
};
