#pragma once
// What a revision run writes about itself into the marker of its version
// (user, computer, process, starts, and the choice of items), read back by
// every program that lists the repository. A marker is written by another
// user's program: everything read from it is checked, and nothing in it is
// ever taken as a path to write to.
#include "foundation/FileSystem.h"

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
    QByteArray text;  // its content (empty when too large or unreadable)
};

// The state of a version folder's marker. pendingMarkPath: the pending mark
// beside it, when the caller's listing found one ("" for none).
VersionMarker readVersionMarker(FileSystem &fs, const QString &versionPath, const QString &pendingMarkPath = {});

// The pending mark of a version folder beside it ("" when there is none).
QString findPendingMark(FileSystem &fs, const QString &versionPath);

// Whether facts refreshed at refreshedAt belong to a run that goes on: on this
// computer its process decides (alive, with the same start), elsewhere a
// refresh within kMarkerLiveSeconds.
bool runIsLive(const RunFacts *facts, qint64 refreshedAt, qint64 now);

// What the version list adds to the comment: " (wird angelegt: Mmuster auf
// pc-12, seit 10:02)", " (abgebrochen)", " (unvollständig)", or "".
QString markerListSuffix(const VersionMarker &marker, qint64 now);
// The facts in German, one line each, for the version's properties.
QStringList markerFactTexts(const VersionMarker &marker, qint64 now);

// The note a completion leaves in the version: when and by whom, and which
// files were copied as they are now because they changed after the run began.
inline constexpr char16_t kCompletionNoteName[] = u".ablagor-vervollstaendigt";
// The note's "vervollständigt am … von …" lines ("" when there is none).
QStringList completionNoteTexts(FileSystem &fs, const QString &versionPath);
