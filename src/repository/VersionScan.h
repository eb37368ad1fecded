#pragma once
// Reads the project's versions from the repository folder names.
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "foundation/Result.h"
#include "foundation/VersionList.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

struct VersionNameParts {
    QString version;  // text before the first "_", as written
    QString user;     // between the first and second "_"
    QString comment;  // the rest joined by blanks, trimmed, first letter upper-cased
};

// The highest number a version folder can carry. A folder with a larger
// number is not a version folder: it would push the next number past what
// every reader of the repository can count.
inline constexpr int kMaxVersionNumber = 999'999'999;

// nullopt when the name is not a version folder's: no "_", or the text before
// the first "_" is not a whole number from 0 to kMaxVersionNumber.
std::optional<VersionNameParts> splitVersionName(const QString &folderName);
std::optional<int> versionNumberOf(const QString &folderName);

// The hidden file a revision run keeps in its version folder until every
// included item is saved. A version that still holds it is incomplete.
inline constexpr char16_t kIncompleteMarkerName[] = u".ablagor-unvollstaendig";
// A version is incomplete while it holds the marker, or while a pending mark
// of its name lies beside it (see below); only marks that count (markCounts
// in RunMarker.h) do.
bool isIncompleteVersion(FileSystem &fs, const QString &versionPath);

// A run writes a pending mark into the project's repository folder before it
// makes its version folder there, and takes it away only once the marker is
// inside the version: a run killed between the mkdir and the marker leaves
// an empty folder that the pending mark shows as incomplete. The mkdir stays
// the one step that takes a number. The mark's name is
// ".ablagor-unvollstaendig-" KEY "-" RANDOM: KEY sixteen hex digits that
// stand for the version folder's name (which may be too long to repeat),
// RANDOM six letters or digits, so that two runs never share a mark.
QString newPendingMarkName(const QString &versionName);
// The KEY of a version folder's name, and of a pending mark's name ("" when
// the name is no pending mark).
QString pendingMarkKey(const QString &versionName);
QString pendingMarkKeyOf(const QString &fileName);

// A path or a reason as one line of the marker: no line break can split it.
QString incompleteMarkerLine(const QString &text);
// The paths a marker lists as not saved or not reached, each in the form of
// incompleteMarkerLine: a file named there is no copy to rely on.
QSet<QString> pathsMissingFromMarker(const QString &markerText);

// The names of the folders in a listing of folder that may be versions: its
// folders, and its links that carry a version name and point to a folder (a
// version kept elsewhere still holds its number).
std::vector<QString> versionFolderNames(FileSystem &fs, const QString &folder, const FolderListing &listing);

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
ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs);
ListResult refreshVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx,
                              bool didRevisionize, FileSystem &fs);
