// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing a file or folder back from a version: pick the version, see which
// project files would be replaced (with both dates) and which added, then
// confirm. Replaced files go to the trash; when the trash cannot take them,
// the user is asked once whether they stay beside their place instead. More
// than a few files show a progress that can stop between files.
#include "foundation/FileSystem.h"
#include "repository/RepositoryScan.h"
#include "repository/Restore.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

struct RestoreSource {
    QString label;  // as the version list shows it
    QString path;   // the version folder
};

class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    // versions newest first; relative is the file or folder below the project folder.
    RestoreDialog(FileSystem &fs, std::vector<RestoreSource> versions, const QString &projectPath,
                  const QString &relative, QWidget *parent = nullptr);

    // The sources as the version list shows them, newest first.
    static std::vector<RestoreSource> sourcesOf(const std::vector<VersionFolder> &versions);
    // Shows the plan of that version (an index into the versions given).
    void chooseVersion(int versionIndex);

    // The plan for the chosen version, when it holds the item.
    const std::optional<RestorePlan> &plan() const { return m_plan; }

public Q_SLOTS:
    void planFor(int versionIndex);
    // Carries the plan out, says how it went, and closes.
    void restore();

public:
    // Up to this many files are restored without a progress dialog.
    static constexpr int kFewFiles = 5;

private:
    QComboBox *m_versionBox = nullptr;
    QLabel *m_planLabel = nullptr;
    QTreeWidget *m_planList = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    FileSystem &m_fs;
    std::vector<RestoreSource> m_versions;
    QString m_projectPath;
    QString m_relative;
    std::optional<RestorePlan> m_plan;
};
