// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionScan.h"

#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionCache.h"

#include <algorithm>

namespace {

// Starts at 1, so names without a version number, or no names at all, also give 1 and the next
// version becomes 2. Names that carry no number are passed over.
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

namespace {

// What one folder on the way to the repository folder is.
enum class OnTheWay { Folder, Absent, NotAFolder };

// A failure: the folder could not be looked at, with the reason.
Result<OnTheWay> lookAtFolder(FileSystem &fs, const QString &path)
{
    // The entry itself first: its one look tells a folder, a name that is not
    // there and a look that failed (a share that does not answer) apart.
    const Result<DirEntry> own = fs.entryAt(path);
    if (!own)
        return own.failed();
    switch (own->kind) {
    case EntryKind::Folder: return OnTheWay::Folder;
    case EntryKind::Missing: return OnTheWay::Absent;
    case EntryKind::Symlink: break;
    default: return OnTheWay::NotAFolder;
    }
    // A link (to a mounted share, say): where it leads.
    const EntryKind followed = fs.kindOf(path);
    if (followed == EntryKind::Folder)
        return OnTheWay::Folder;
    if (followed != EntryKind::Missing)
        return OnTheWay::NotAFolder;
    // It leads nowhere that can be read (an unmounted share), or to a folder
    // made just now: opening it tells.
    const Result<QStringList> opened = fs.listNames(path);
    if (!opened)
        return opened.failed();
    return OnTheWay::Folder;
}

}  // namespace

Result<RepositoryFolder> reachRepositoryFolder(FileSystem &fs, const ProjectContext &ctx)
{
    const QString repository = getRepositoryPath(ctx);
    const QString relative = getRelativeSourcePath(ctx);
    QString root = repository.left(repository.size() - relative.size() - 1);
    if (root.isEmpty())
        root = QStringLiteral("/");
    const Result<OnTheWay> atRoot = lookAtFolder(fs, root);
    if (!atRoot)
        return atRoot.failed(RepositoryTexts::rootUnreachableBecause().arg(displayName(root), atRoot.error()));
    if (*atRoot == OnTheWay::NotAFolder)
        return failure(RepositoryTexts::rootNotAFolder().arg(displayName(root)));
    if (*atRoot == OnTheWay::Absent) {
        // A root elsewhere that is not there is a share that is not mounted.
        if (Settings::isHomeRevisionRoot(ctx.pathRevisionRoot))
            return RepositoryFolder::NotMadeYet;
        return failure(RepositoryTexts::rootMissing().arg(displayName(root)), ErrorKind::NotFound, ENOENT);
    }
    // Each folder below it, as far as it exists: one that exists for other
    // projects but cannot be looked at hides whether this one has versions.
    QString path = root == QStringLiteral("/") ? QString() : root;
    for (const QStringView part : QStringView(relative).split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part.toString();
        const Result<OnTheWay> here = lookAtFolder(fs, path);
        if (!here)
            return here.failed(RepositoryTexts::folderOnTheWayUnreachable().arg(displayName(path), here.error()));
        if (*here != OnTheWay::Folder)
            return RepositoryFolder::NotMadeYet;
    }
    return RepositoryFolder::Present;
}

Result<void> repositoryStillReachable(FileSystem &fs, const ProjectContext &ctx)
{
    const Result<RepositoryFolder> reached = reachRepositoryFolder(fs, ctx);
    if (!reached)
        return reached.failed();
    if (*reached != RepositoryFolder::Present)
        return {};
    const QString folder = getRepositoryPath(ctx);
    if (const Result<QStringList> names = fs.listNames(folder); !names)
        return failure(RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(folder), names.error()));
    return {};
}

ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs, const FolderListing *listed)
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
    // No folder yet is the normal state of a project without versions; a
    // repository that cannot be reached has no number to go on from.
    const Result<RepositoryFolder> reached = reachRepositoryFolder(fs, ctx);
    if (!reached) {
        if (!didRevisionize)
            state.nextVersion = 0;
        return reached.failed();
    }
    if (*reached == RepositoryFolder::NotMadeYet)
        return {};

    // One listing gives both the next number and the entries.
    const Result<FolderListing> listing = listed ? Result<FolderListing>(*listed) : fs.listFolder(folder);
    if (!listing) {
        if (!didRevisionize)
            state.nextVersion = 0;
        return failure(RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(folder), listing.error()));
    }
    const std::vector<QString> names = versionFolderNames(fs, folder, *listing);
    if (!didRevisionize)
        state.nextVersion = highestVersionIn(names) + 1;

    VersionCache cache(fs, folder);
    std::vector<VersionFolder> versions = readVersionFolders(fs, folder, *listing, &cache);
    // A version that cannot be looked at may be the first sign of a
    // repository that is gone meanwhile: its marker was not read either.
    if (std::any_of(versions.begin(), versions.end(), [](const VersionFolder &v) { return !v.created; })) {
        if (const Result<void> still = repositoryStillReachable(fs, ctx); !still) {
            if (!didRevisionize)
                state.nextVersion = 0;
            return still.failed();
        }
    }
    for (VersionFolder &version : versions) {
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
    // fillVersionList only appends, so a second listing without clearing would double the entries.
    // The flag is set even after a failure.
    if (state.versionsListed)
        clearListView(list);
    const ListResult result = fillVersionList(list, state, ctx, didRevisionize, fs);
    state.versionsListed = true;
    return result;
}
