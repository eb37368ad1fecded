// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing files back from a version into the project folder. The plan says
// what would change; carrying it out moves every file it replaces to the
// desktop's trash (or, when the user says so, beside its place), never
// deletes one, and never writes into a version.
#include "foundation/FileSystem.h"
#include "foundation/Result.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct RestoreItem {
    QString relative;       // below the project folder, joined by "/"
    bool replaces = false;  // a project file of that name is there and differs
    bool isLink = false;
    qint64 versionSize = 0;
    qint64 versionTime = 0;
    qint64 projectSize = 0;  // only when replaces
    qint64 projectTime = 0;
    std::optional<uint> mode = std::nullopt;  // the bits to restore the version's inventory records
};

struct RestorePlan {
    QString versionPath;
    QString projectPath;
    std::vector<RestoreItem> items;
    QStringList blocked;  // a folder stands where the version has a file, or the other way round
    int unchanged = 0;    // already the same in the project
    QHash<QString, uint> folderModes;  // the version's folders' bits to restore, where its inventory records them
    int replacing() const;
    int adding() const;
};

// What restoring relative (a file or a folder, "" for the whole version)
// from the version folder into the project folder would do. Fails with a
// German message when the version does not hold it.
Result<RestorePlan> planRestore(FileSystem &fs, const QString &versionPath, const QString &projectPath,
                                const QString &relative);

struct RestoreFailure {
    QString path;    // relative to the project folder
    QString reason;  // German
};

struct RestoreReport {
    int replaced = 0;    // files replaced; the old ones went to the trash, or keptBeside of them beside their place
    int keptBeside = 0;  // replaced files kept beside their place, renamed with keptSuffix
    QString keptSuffix;  // ".vor-Wiederherstellung-JJJJMMTT-hhmmss"
    int added = 0;
    std::vector<RestoreFailure> failed;
    bool stopped = false;  // stopped between files: notRestored files are as they were
    int notRestored = 0;
    bool complete() const { return failed.empty() && !stopped; }
};

// What the window decides while a restore runs; without them every file is
// tried and a replaced file the trash cannot take stays as it was.
struct RestoreCallbacks {
    // Before each file, with the files done so far and the total: false stops
    // before this file, so every file is either as it was or restored.
    std::function<bool(int done, int total)> progress;
    // Asked once, when the trash first cannot take a replaced file, with the
    // question to put: true keeps that file and every later replaced one beside
    // its place as NAME + keptSuffix, false stops the restore there.
    std::function<bool(const QString &question)> keepBesideInstead;
    // Names the kept files; the current time when not set.
    QDateTime startedAt;
};

// Carries the plan out. A replaced file: the version's copy is made beside
// it first, then the old file goes to the trash (or beside its place, see
// RestoreCallbacks), then the copy takes its name; each copy keeps its
// modification time and permission bits (those the version's inventory
// records, where it has one: a sealed version's copies bear no write bits). A step that fails leaves the
// project file as it was; only when the very last rename fails after the trash
// took the old file is that file in the trash (its reason says so).
RestoreReport executeRestore(FileSystem &fs, const RestorePlan &plan, const RestoreCallbacks &callbacks = {});

// ".vor-Wiederherstellung-JJJJMMTT-hhmmss" of that moment.
QString keptBesideSuffix(const QDateTime &at);

// The German summary shown after a restore: at most kListedRestoreFailures
// names, then how many more.
QString restoreSummaryText(const RestoreReport &report);
inline constexpr int kListedRestoreFailures = 10;
