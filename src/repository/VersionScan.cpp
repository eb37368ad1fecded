#include "repository/VersionScan.h"

#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"

#include <algorithm>

namespace {

int highestVersionIn(const std::vector<QString> &names)
{
    int highest = 1;
    for (const QString &name : names) {
        if (const std::optional<int> number = versionNumberOf(name))
            highest = std::max(highest, *number);
    }
    return highest;
}

}  // namespace

int getHighestVersion(FileSystem &fs, const QString &folder)
{
    const Result<FolderListing> listing = fs.listFolder(folder);
    return listing ? highestVersionIn(versionFolderNames(fs, folder, *listing)) : 1;
}

int getNextVersion(FileSystem &fs, const QString &folder)
{
    return getHighestVersion(fs, folder) + 1;
}

void clearListView(VersionList &list)
{
    list.clear();
}

ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs)
{
    // Recomputed from the repository at every listing (a root changed on the
    // options tab must not carry the old project's number); frozen once a
    // revision was made.
    if (state.nextVersion == 0 || !didRevisionize)
        state.nextVersion = 1;
    // A project outside the source root has no repository folder to read.
    if (!hasProjectRepository(ctx))
        return {};
    // Versions kept inside the project are not offered: a run there is refused.
    if (repositoryInsideProject(fs, ctx))
        return {};
    const QString folder = getRepositoryPath(ctx);
    // No folder yet is the normal state of a project without versions.
    if (fs.kindOf(folder) != EntryKind::Folder)
        return {};

    // One listing gives both the next number and the entries.
    const Result<FolderListing> listing = fs.listFolder(folder);
    if (!listing)
        return failure(RepositoryTexts::folderUnreadable().arg(displayText(folder)));
    const std::vector<QString> names = versionFolderNames(fs, folder, *listing);
    if (!didRevisionize)
        state.nextVersion = highestVersionIn(names) + 1;

    for (VersionFolder &version : readVersionFolders(fs, folder, *listing)) {
        VersionItem item;
        item.tag = version.path;
        item.text = version.numberText;
        item.incomplete = version.incomplete();
        item.live = version.live();
        item.iconKey = item.incomplete                       ? QStringLiteral("versionIncomplete")
                       : version.number == state.nextVersion ? QStringLiteral("versionNew")
                                                             : QStringLiteral("version");
        item.subItems[0] = version.shownUser();
        item.subItems[1] = version.shownComment();
        item.subItems[2] = version.dateText();
        item.subItems[3] = RepositoryTexts::unknownColumn();
        item.folder = std::move(version);
        list.add(std::move(item));
    }
    return {};
}

ListResult refreshVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx,
                              bool didRevisionize, FileSystem &fs)
{
    if (state.versionsListed)
        clearListView(list);
    const ListResult result = fillVersionList(list, state, ctx, didRevisionize, fs);
    state.versionsListed = true;
    return result;
}
