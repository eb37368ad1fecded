// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Repository paths, the version folder name, and the guarded single-item operations.
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "foundation/Result.h"
#include "repository/VersionList.h"

#include <QString>

#include <functional>
#include <optional>

// The project path relative to the source root: the source path without the
// source root and one separator. Empty when the project does not lie below
// the source root (see hasProjectRepository).
QString getRelativeSourcePath(const ProjectContext &ctx);
// True when the project folder lies strictly below the source root (its path
// begins with the root and a separator, and the rest names a folder without
// "." or ".." parts). Otherwise there is no project repository folder and a
// revision must be refused.
bool hasProjectRepository(const ProjectContext &ctx);
QString getSourcePath(const ProjectContext &ctx);      // source root + "/" + relative path
QString getRepositoryPath(const ProjectContext &ctx);  // revision root + "/" + relative path
QString getNewVersionPath(const ProjectContext &ctx);  // repository path + "/" + pathRevision

// The path of inner relative to outer ("" for the same folder) when inner is
// outer or lies below it, both taken as the system resolves them (links
// followed as far as the path exists, through the file-system adapter, so
// that names which are not UTF-8 compare by their exact bytes); nullopt otherwise.
std::optional<QString> pathBelow(FileSystem &fs, const QString &outer, const QString &inner);
// The project's repository folder lies in the project folder itself: every
// version would then hold all earlier ones.
bool repositoryInsideProject(FileSystem &fs, const ProjectContext &ctx);

// The version folder name: padded number, "_", user, and "_" + toSafeName(comment) when not empty.
QString makeRevisionPath(const QString &nextVersion, const QString &user, const QString &comment);

// nullopt: no version selected / no version in the list.
std::optional<QString> getSelectedVersionPath(const VersionList &list);
std::optional<QString> getReferenceVersionPath(const VersionList &list);

// Guarded operations: every failure becomes a failed result with its reason.
Result<void> tryMakeFolder(FileSystem &fs, const QString &path);
Result<void> tryCopyFile(FileSystem &fs, const QString &source, const QString &target);

// Some share clients refuse every call for a moment after a name they could
// not store (smbnetfs: about a second, with EIO). A clean-up after such a
// failure tries its step again for up to a few seconds, until step() says
// it is done.
bool retryForAMoment(const std::function<bool()> &step);

// Atomically takes a version number in the project repository folder, which
// must exist. Starts at firstNumber and moves on while a number is taken.
// A number is taken by the mkdir of its claim, the hidden empty folder
// ".ablagor-nummer-NNN" beside the versions, which stays (so that a listing
// that lags behind never hands the number out again) until the versions
// have moved far past it. Before each mkdir of a version folder a pending
// mark of that name goes into the repository folder (see
// newPendingMarkName); the one of the number taken stays for the run to
// take away once its marker is in the version.
struct VersionReservation {
    int number = 0;
    QString name;         // the version folder's name
    QString path;         // repositoryPath + "/" + name
    QString pendingMark;  // the pending mark beside it, full path
    QString claim;        // the number's claim beside it, full path (goes when the run leaves nothing)
};
// pendingContent: what the pending mark says (the run's facts).
Result<VersionReservation> reserveVersionFolder(FileSystem &fs, const QString &repositoryPath, int firstNumber,
                                                const QString &user, const QString &comment,
                                                const QByteArray &pendingContent = {});
