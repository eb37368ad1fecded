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

int getHighestVersion(FileSystem &fs, const QString &folder);
int getNextVersion(FileSystem &fs, const QString &folder);
void clearListView(VersionList &list);
// Fills the list (highest number first) and sets state.nextVersion; the caller
// shows state.nextVersion in txtNextVersion whatever the result.
ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs);
ListResult refreshVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx,
                              bool didRevisionize, FileSystem &fs);
