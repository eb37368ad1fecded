#pragma once
// Bringing files back from a version into the project folder. The plan says
// what would change; carrying it out moves every file it replaces to the
// desktop's trash first, never deletes one, and never writes into a version.
#include "foundation/FileSystem.h"
#include "foundation/Result.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct RestoreItem {
    QString relative;       // below the project folder, joined by "/"
    bool replaces = false;  // a project file of that name is there and differs
    bool isLink = false;
    qint64 versionSize = 0;
    qint64 versionTime = 0;
    qint64 projectSize = 0;  // only when replaces
    qint64 projectTime = 0;
};

struct RestorePlan {
    QString versionPath;
    QString projectPath;
    std::vector<RestoreItem> items;
    QStringList blocked;  // a folder stands where the version has a file, or the other way round
    int unchanged = 0;    // already the same in the project
    int replacing() const;
    int adding() const;
};

// What restoring relative (a file or a folder, "" for the whole version)
// from the version folder into the project folder would do. Fails with a
// German message when the version does not hold it.
Result<RestorePlan> planRestore(FileSystem &fs, const QString &versionPath, const QString &projectPath,
                                const QString &relative);

// Moves a file or link to the desktop's trash.
using TrashFunction = std::function<Result<void>(const QString &path)>;
Result<void> moveToTrash(const QString &path);

struct RestoreFailure {
    QString path;    // relative to the project folder
    QString reason;  // German
};

struct RestoreReport {
    int replaced = 0;
    int added = 0;
    std::vector<RestoreFailure> failed;
    bool complete() const { return failed.empty(); }
};

// Carries the plan out: each file it replaces goes to the trash first (if
// that fails, the file stays and is not restored), then the version's copy
// is copied in with its modification time and permission bits.
RestoreReport executeRestore(FileSystem &fs, const RestorePlan &plan, const TrashFunction &trash = moveToTrash);

// The German summary shown after a restore.
QString restoreSummaryText(const RestoreReport &report);
