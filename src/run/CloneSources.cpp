// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CloneSources.h"

#include "foundation/TextHelpers.h"
#include "repository/VersionScan.h"

void findCloneSources(FileSystem &fs, const ProjectContext &context, const QString &skip, CloneSources *sources)
{
    VersionList list;
    VersionListState state;
    if (!fillVersionList(list, state, context, false, fs))
        return;
    for (const VersionFolder &folder : versionFoldersOf(list)) {
        if (folder.path == skip)
            continue;
        const Result<qint64> began = fs.createdTime(folder.path);
        const Result<qint64> ended = fs.changedTime(folder.path);
        const std::optional<int> number = versionNumberOf(getLastPathPart(folder.path));
        if (!began || !ended || !number)
            continue;
        sources->folders.push_back(folder);
        sources->versions.push_back(
            {*number, *began - kCloneMarginSeconds, std::max(*began, *ended) + kCopyMarginSeconds});
    }
}
