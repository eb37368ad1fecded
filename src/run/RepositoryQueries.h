// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The repository's questions without a window, for scripts: a file's
// history and the search by name over every version, as tab-separated
// lines. Exit codes as for a scripted run (ScriptedExit): 0 answered,
// 1 answered but some versions or folders could not be read, 2 refused.
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "repository/RepositoryScan.h"

#include <QString>
#include <QStringList>

#include <optional>

struct QueryOutcome {
    int exitCode = 2;
    QStringList lines;  // for stdout
    QString message;    // German, for stderr; empty when there is nothing to say
};

struct ProjectOfFile {
    QString projectFolder;
    QString relative;  // the file below it, "/"-joined
    FolderListing listing;  // of its repository folder, as it was found by
};
// The project a file belongs to: the nearest folder above it, below the
// source root, that has versions in the repository. The file itself need
// not exist (one deleted since). nullopt when no folder above it has any; a
// failure when the repository cannot be reached or read, so that it cannot
// tell (an unreachable repository is never an empty one).
Result<std::optional<ProjectOfFile>> projectOfFile(FileSystem &fs, const StoredSettings &settings, const QString &file);

// The versions of a project as the version list reads them, newest first;
// fails with a German text when the project has no place in the repository.
// listed: its repository folder's listing, where the caller has one.
Result<std::vector<VersionFolder>> projectVersions(FileSystem &fs, const StoredSettings &settings,
                                                   const QString &projectFolder,
                                                   const FolderListing *listed = nullptr);

// The columns of a history line (as the dialog shows them, size in bytes):
// version, user, comment, date, size, modification time. The first line is
// the project's own file: "Projekt (jetzt)".
QStringList historyLine(const QString &version, const QString &user, const QString &comment, const QString &date,
                        qint64 size, qint64 mtime);
// file: absolute.
QueryOutcome historyQuery(FileSystem &fs, const StoredSettings &settings, const QString &file);
// Lines path, version, user, date, size (bytes), by path, the newest version first.
QueryOutcome findQuery(FileSystem &fs, const StoredSettings &settings, const QString &pattern,
                       const QString &projectFolder);
