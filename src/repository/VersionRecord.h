// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The version record: everything the program writes into or beside a version
// besides the project's files, and the one value every reader of a version
// goes by (VersionFolder).
//
// - The pending mark beside the version folder, from before its mkdir until
//   the marker is inside.
// - The marker inside, while the version is not whole: what the run writes
//   about itself (user, computer, process, starts, the choice of items), its
//   state, and what is missing.
// - The completion's note: when and by whom an incomplete version was made whole.
// - The inventory (Inventory.h): the facts as they were, and every saved item.
// - The last check's record beside the version (VersionCheck.h): when and by
//   whom the version was last compared with its inventory, and how it stood.
//
// Marks and inventories are written by other users' programs: everything read
// from them is checked, only the version folder's owner (or root) counts, and
// nothing in them is ever taken as a path to write to.
#include "foundation/FileSystem.h"
#include "repository/Inventory.h"
#include "repository/TargetClock.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <vector>

// --- the version folder's name

struct VersionNameParts {
    QString version;  // text before the first "_", as written
    QString user;     // between the first and second "_"
    QString comment;  // the rest joined by blanks, trimmed, first letter upper-cased
    // Some field after the number begins with "teilbackup" (case ignored): a
    // partial version, whatever a "_" in the login made of the others.
    bool partial = false;
};

// The highest number a version folder can carry. A folder with a larger
// number is not a version folder: it would push the next number past what
// every reader of the repository can count.
inline constexpr int kMaxVersionNumber = 999'999'999;

// nullopt when the name is not a version folder's: no "_", or the text before
// the first "_" is not a whole number from 0 to kMaxVersionNumber.
std::optional<VersionNameParts> splitVersionName(const QString &folderName);
std::optional<int> versionNumberOf(const QString &folderName);

// The names of the folders in a listing of folder that may be versions: its
// folders, and its links that carry a version name and point to a folder (a
// version kept elsewhere still holds its number).
std::vector<QString> versionFolderNames(FileSystem &fs, const QString &folder, const FolderListing &listing);

// --- the program's own names

// The hidden file a revision run keeps in its version folder until every
// included item is saved. A version that still holds it is incomplete.
inline constexpr char16_t kIncompleteMarkerName[] = u".ablagor-unvollstaendig";
// The note a completion leaves in the version: when and by whom, and which
// files it did not take over because they changed after the run began.
inline constexpr char16_t kCompletionNoteName[] = u".ablagor-vervollstaendigt";
// The records of a version's checks lie beside it, in the project's
// repository folder, one per checker, named this prefix, the pending marks'
// KEY of the version's name (see pendingMarkKey), "-" and the same kind of
// key of the checker's login.
inline constexpr char16_t kCheckRecordPrefix[] = u".ablagor-geprueft-";

// Whether a name in a version (or in a project folder, as a copy would store
// it) is one of the program's own, never a project file: at any depth the
// copy's temporary files and a share's staging folders (".NAME.ablagor-tmp-
// XXXXXX"), a project state's hidden folder (".NAME.ablagor-state-XXXXXX")
// and the probe's folders (".ablagor-probe-…"); at the version's top also the
// marker and every name that begins with it (its temporary ".neu" files, the
// pending marks), the completion's note, the inventory and the check records
// (".ablagor-geprueft-…", which lie beside the versions). Every reader of a
// version leaves them out, and a run saves no project file of such a name.
bool isBookkeepingName(QStringView name, bool atVersionTop);
// The same for a path relative to the version: some part of it is such a name.
bool isBookkeepingPath(QStringView relative);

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

// --- the marker

struct RunFacts {
    QString user;
    QString host;
    QString login;    // the login of the process that runs (empty in a marker of an older program)
    QString comment;  // the run's comment as typed (likewise)
    qint64 pid = 0;
    qint64 programStartedAt = 0;  // seconds since the epoch, by processStartTime
    qint64 runStartedAt = 0;      // when the run began copying
    qint64 completingSince = 0;   // a completion's own start (0 for the run itself)
    bool choiceKnown = false;     // false for a marker of an older program
    bool excludeUnderscore = false;
    // The topmost items the run left out (a folder stands for everything
    // below it), relative to the project, each in the form of incompleteMarkerLine.
    QStringList leftOut;
};

// The facts of this process for a run that starts now.
RunFacts currentRunFacts(const QString &user, qint64 runStartedAt);

// The facts as lines of a marker, each "Label: value" (the list indented
// under its heading); parseRunFacts reads them back.
QStringList runFactLines(const RunFacts &facts);
// nullopt when the text holds no facts (a marker of an older program, or
// none that passes the checks). A text larger than kMaxMarkerBytes is not read.
std::optional<RunFacts> parseRunFacts(const QByteArray &markerText);
inline constexpr qint64 kMaxMarkerBytes = 8 << 20;

// How a version's marker stands.
enum class MarkerState {
    None,      // no marker: the version is whole
    Live,      // its run (or completion) is going on
    Aborted,   // the run was killed or stopped
    Finished,  // the run ended, but not everything was saved
};

// A live marker is refreshed this often, and counts as dead this long after
// its last refresh (where its process cannot be looked at).
inline constexpr int kMarkerRefreshSeconds = 30;
inline constexpr int kMarkerLiveSeconds = 120;

struct VersionMarker {
    MarkerState state = MarkerState::None;
    std::optional<RunFacts> facts;
    qint64 refreshedAt = 0;  // the marker's modification time
    QString path;            // the marker, or the pending mark beside the version
    bool pendingOnly = false;
    // Its state was judged by the time of its last refresh (a run of another
    // computer), not by its process or by what the run wrote at its end.
    bool byRefresh = false;
    QByteArray text;  // its content (empty when too large or unreadable)
    // The login names (or user ids) of the owners of marks that did not
    // count (see markCounts), each once.
    QStringList foreignOwners;
    // A look at a mark could not be answered (an I/O error, the server gone):
    // a state None may only mean that nothing was seen.
    bool lookFailed = false;
};

// A mark (the marker in a version, or a pending mark beside it) counts only
// when its owner owns the version folder too, or is root: anyone else who
// may write into the repository folder could otherwise make a whole version
// look incomplete or being made for ever. An owner the file system does not
// tell counts.
bool markCounts(uint markOwner, uint folderOwner);
// A user as a foreign mark names its owner: the login name, else the id.
QString ownerName(uint userId);

// The state of a version folder's marker. pendingMarks: the pending marks of
// its name beside it, when the caller's listing found some. Marks that do not
// count are left out and named in foreignOwners.
// folderOwner: the version folder's owner where the caller looked already.
// clock: the repository's TargetClock, to share one look at it among many
// versions (else one is made for this call, and looked at only where a run
// of another computer must be judged).
VersionMarker readVersionMarker(FileSystem &fs, const QString &versionPath, const QStringList &pendingMarks = {},
                                std::optional<uint> folderOwner = std::nullopt, TargetClock *clock = nullptr);

// The pending marks of a version folder's name beside it.
QStringList findPendingMarks(FileSystem &fs, const QString &versionPath);

// A pending mark whose version folder never appeared is left by a run that
// died before its mkdir. It goes once its process is gone for certain: on
// this computer when no process of its id runs with its start time; else
// (another computer, a process hidden from us, a mark without facts) when it
// is older than kStalePendingSeconds, far beyond the moments between a mark
// and its mkdir and beyond any clock that is off by hours. Returns how many
// were removed.
inline constexpr qint64 kStalePendingSeconds = 24 * 3600;
int removeStalePendingMarks(FileSystem &fs, const QString &repositoryPath, const FolderListing &listing);
// Whether the run that wrote a mark with these facts (refreshed at
// refreshedAt) is gone for certain, by the rule above.
bool pendingMarkIsStale(const RunFacts *facts, qint64 refreshedAt, qint64 now);

// Whether facts refreshed at refreshedAt belong to a run that goes on: on this
// computer its process decides (alive, with the same start), elsewhere a
// refresh within kMarkerLiveSeconds.
bool runIsLive(const RunFacts *facts, qint64 refreshedAt, qint64 now);
// The first half of that rule: what the run's process tells, where this
// computer can look at it; nullopt where its refreshes must decide.
std::optional<bool> runIsLiveByProcess(const RunFacts *facts);
// The second half: a refresh within kMarkerLiveSeconds of now, both times by
// one clock (a time far ahead counts as none).
bool refreshedRecently(qint64 refreshedAt, qint64 now);
// The rule with the refreshes judged by the clock of the file system that
// holds the mark (TargetClock), whatever this computer's clock says: the
// refresh time was stamped by that clock too. The clock is looked at only
// where the process cannot tell.
bool runIsLiveOnTarget(const RunFacts *facts, qint64 refreshedAt, TargetClock &clock);

// What the version list adds to the comment: " (wird angelegt: Mmuster auf
// pc-12, seit 10:02)", " (abgebrochen)", " (unvollständig)", or "".
QString markerListSuffix(const VersionMarker &marker, qint64 now);
// The facts in German, one line each, for the version's properties, with a
// line "Nicht beachtet: fremde Markierung von BENUTZER" for each foreign owner
// (also for a whole version).
QStringList markerFactTexts(const VersionMarker &marker, qint64 now);

// A path or a reason as one line of the marker: no line break can split it.
QString incompleteMarkerLine(const QString &text);
// The paths a marker lists as not saved or not reached, each in the form of
// incompleteMarkerLine: a file named there is no copy to rely on.
QSet<QString> pathsMissingFromMarker(const QString &markerText);

// What a marker says once its run has ended.
struct MarkerEnd {
    bool stopped = false;
    QString runError;     // the run itself failed
    QString finishError;  // the data could not be made durable, or the mark not taken away
    struct Failure {
        QString path;    // relative to the project
        QString reason;  // may be empty
    };
    int failedCount = 0;
    std::vector<Failure> failures;  // every one
    int notReachedCount = 0;
    QStringList notReached;  // the topmost items a stop left untouched
};
// The marker's text: the run's facts, its state ("begonnen" while it runs,
// then "abgebrochen" or "beendet") and, once it ended, what is missing.
QByteArray markerText(const RunFacts &facts, const MarkerEnd *end);

// --- the completion's note

// The note's lines "vervollständigt am … von …" (or "Vervollständigung am …
// von …: STATE" for one that left the version not whole), "" when there is none.
QStringList completionNoteTexts(FileSystem &fs, const QString &versionPath);
// The note as it is after a completion at (seconds) by user that did not take
// over notTaken (relative paths): before, with its lines added. endState: ""
// for a completion that made the version whole, else the word the list shows.
QByteArray completionNoteText(const QByteArray &before, qint64 at, const QString &user, const QStringList &notTaken,
                              const QString &endState = QString());

// --- one version as every reader sees it

// Who made a version and why: from its inventory where it has one that
// counts, else read back from its folder name.
struct VersionFacts {
    QString user;     // the user field of the folder name (the list shows it upper-cased)
    QString comment;  // the inventory's as typed; the name's with blanks, first letter upper-cased
    bool partial = false;
    // The inventory's header (the facts as they were), where it was read.
    std::optional<InventoryHeader> inventory;
};
VersionFacts factsFromName(const VersionNameParts &parts);

struct VersionFolder {
    int number = 0;
    QString numberText;  // as written in its name ("007")
    QString name;        // the folder's name
    QString path;        // the folder
    uint owner = kUnknownOwner;
    std::optional<qint64> created;  // the version's date, seconds since the epoch
    // How its marks stand: whole (state None), being made, aborted or ended
    // incomplete; the run's facts from the marker; marks of others that did not count.
    VersionMarker marker;
    VersionFacts facts;
    InventoryState inventory = InventoryState::Missing;
    QString inventoryProblem;  // German: why the inventory is damaged or unreadable
    QString foreignInventory;  // the owner of an inventory that did not count

    bool incomplete() const { return marker.state != MarkerState::None; }
    bool live() const { return marker.state == MarkerState::Live; }
    bool partial() const { return facts.partial; }
    // The user as the list shows it ("Anna").
    QString shownUser() const;
    // The comment as the list shows it, with how an incomplete version stands
    // (" (abgebrochen)", see markerListSuffix).
    QString shownComment() const;
    // The version's date as text ("" when not known).
    QString dateText() const;
};

// A version as its folder's path alone tells it, nothing looked at: whole,
// its facts from its name (a folder without a version name has none).
VersionFolder versionFolderByName(const QString &path);

class VersionCache;
// The version folders among a listing of the project's repository folder,
// highest number first (of two with one number, by name), each with its
// marks, facts and the inventory's header, several looked at in flight.
// cache: what was read of whole versions before (VersionCache.h), taken
// where a folder is as it was then, and given what was read afresh.
std::vector<VersionFolder> readVersionFolders(FileSystem &fs, const QString &repository, const FolderListing &listing,
                                              VersionCache *cache = nullptr);
// One version folder, by its path (its pending marks looked for beside it).
VersionFolder readVersionFolder(FileSystem &fs, const QString &versionPath);

// What an incomplete version's marker names as not saved or not reached:
// no copies to rely on. Empty for a whole version.
class MissingCopies {
public:
    MissingCopies() = default;
    static MissingCopies of(FileSystem &fs, const VersionFolder &version);
    bool isEmpty() const { return m_paths.isEmpty(); }
    // relative: to the version, "/"-joined.
    bool contains(const QString &relative) const
    {
        return !m_paths.isEmpty() && m_paths.contains(incompleteMarkerLine(relative));
    }

private:
    QSet<QString> m_paths;
};

// Whether the version's inventory counts: its header was read whole, and
// the version folder's owner (or root) wrote it.
bool inventoryCounts(const VersionFolder &version);

// The bits to restore that the version's inventory records for each of paths
// (relative to the version), read whole; an empty answer where it has none
// that counts. A sealed version's items bear no write bits: a project state,
// a restore and a copy to look at take these instead.
QHash<QString, uint> recordedModes(FileSystem &fs, const VersionFolder &version, const QSet<QString> &paths);
// The same for one item, reading only up to it.
std::optional<uint> recordedModeOf(FileSystem &fs, const VersionFolder &version, const QString &relative);

// What the version's properties say of its inventory, one line each, German:
// the facts as they were (user, login and host, comment as typed, partial,
// when, the program) where it has one; that it is damaged, or another
// user's and not believed, where that is so; nothing for a version without.
QStringList inventoryFactTexts(const VersionFolder &version);

// The versions up to the one a project state or a file's reference copy
// rests on, newest first: down to the newest whole version (neither partial
// nor incomplete) inclusive. That one held every file the project had then;
// what it lacked was gone, whatever older versions hold.
std::vector<VersionFolder> versionsDownToBase(const std::vector<VersionFolder> &newestFirst);

// A version is incomplete while it holds the marker, or while a pending mark
// of its name lies beside it; only marks that count (markCounts) do.
bool isIncompleteVersion(FileSystem &fs, const QString &versionPath);
