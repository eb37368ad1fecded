// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The project's version list, read from the repository folder (each version
// as its record tells it: VersionRecord.h).
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "foundation/Result.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"

#include <QString>

struct VersionListState {
    bool versionsListed = false;  // gVersionsListed
    int nextVersion = 0;          // gNextVersion
};

// Failed with a German text when the repository folder could not be read.
using ListResult = Result<void>;

// Whether the project's repository folder can be read, looked at from the
// revision root down before it is listed.
enum class RepositoryFolder {
    Present,     // the folder is there
    NotMadeYet,  // below a revision root that can be read there is no folder of the project: no versions yet
};
// A failure says why the repository cannot be reached (German, naming the
// folder): the revision root is missing (a share that is not mounted; only
// the home folder's built-in root, which the first run makes, may be missing
// without that) or no folder, or it or a folder on the way to the project's
// folder cannot be looked at (no right to, an I/O error, the server gone).
// An unreachable repository is never taken for an empty one.
Result<RepositoryFolder> reachRepositoryFolder(FileSystem &fs, const ProjectContext &ctx);
// After a look below the repository folder failed (a version, its marker):
// whether the repository is still there, asked of the server again (the
// folder listed, not looked up in a client's cache). A failure says why
// it no longer is (the servers gone, ENOTCONN): the whole answer is then
// refused, as when it was not reachable at the start, rather than given
// with versions left out or taken for whole.
Result<void> repositoryStillReachable(FileSystem &fs, const ProjectContext &ctx);

int getHighestVersion(FileSystem &fs, const QString &folder);
int getNextVersion(FileSystem &fs, const QString &folder);
void clearListView(VersionList &list);
// Fills the list (highest number first) and sets state.nextVersion; the caller
// shows state.nextVersion in txtNextVersion whatever the result. Fails, with
// state.nextVersion 0 (not known), when the repository cannot be reached or
// its folder cannot be read (see reachRepositoryFolder).
// listed: the repository folder's listing where the caller has just made
// it (it is not listed again).
ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs, const FolderListing *listed = nullptr);
ListResult refreshVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx,
                              bool didRevisionize, FileSystem &fs);
