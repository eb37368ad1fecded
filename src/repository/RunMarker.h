#pragma once
// What a revision run writes about itself into the marker of its version
// (user, computer, process, starts, and the choice of items), read back by
// every program that lists the repository. A marker is written by another
// user's program: everything read from it is checked, and nothing in it is
// ever taken as a path to write to.
#include "foundation/FileSystem.h"
#include "repository/TargetClock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

struct RunFacts {
    QString user;
    QString host;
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
// count are left out and named in foreignOwners. clock: the repository's
// TargetClock, to share one look at it among many versions (else one is
// made for this call, and looked at only where a run of another computer
// must be judged).
VersionMarker readVersionMarker(FileSystem &fs, const QString &versionPath, const QStringList &pendingMarks = {},
                                TargetClock *clock = nullptr);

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

// The note a completion leaves in the version: when and by whom, and which
// files it did not take over because they changed after the run began.
inline constexpr char16_t kCompletionNoteName[] = u".ablagor-vervollstaendigt";
// The note's "vervollständigt am … von …" lines ("" when there is none).
QStringList completionNoteTexts(FileSystem &fs, const QString &versionPath);
