// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One revision run without any widget: the checks that refuse it, the first
// number, the repository folders, the atomic reservation, the copy of the
// included nodes, the folder attributes and the result. The window, the
// command line and the tests all drive this one class.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/Notice.h"
#include "foundation/ProjectContext.h"
#include "foundation/Result.h"
#include "foundation/TargetFacts.h"
#include "repository/Repository.h"
#include "repository/TakenOver.h"
#include "repository/TargetProbe.h"
#include "repository/VersionRecord.h"
#include "run/CloneSources.h"
#include "run/ItemMessage.h"
#include "run/NameCheck.h"
#include "tree/FileSelection.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class RunInventory;

// What a copy into a version does besides copying: the files made without
// write bits and the folders sealed once everything is saved (seal), and
// every item listed in the version's inventory as the results are taken.
struct IntoVersion {
    bool seal = false;
    RunInventory *inventory = nullptr;
    // A share, as the probe tells; never with present: each folder is filled
    // out of sight and renamed into place once (StagedCopy), its subfolders
    // made in it once it is in place.
    bool stageFolders = false;
};

struct CopyReport {
    int foldersMade = 0;
    int filesCopied = 0;
    int filesKept = 0;  // a completion found them whole in the version
    // Of filesCopied, those cloned from a copy in an earlier version, by version.
    int filesCloned = 0;
    std::vector<TakenOver::FromVersion> clonedFrom;  // newest version first
    int failedCount = 0;
    std::vector<CopyFailure> failed;       // the first ones, at most kReportedFailures
    std::vector<CopyFailure> allFailures;  // every one, for the version's marker
    std::vector<CopyFailure> warnings;     // saved, with a shortcoming (the first ones, at most kReportedFailures)
    std::vector<CopyFailure> allWarnings;  // every one, for the command line
    int warningCount = 0;                  // every one of them
    bool noPermissionBits = false;         // the target keeps no Unix permission bits
    int specialsLeftOut = 0;               // FIFOs, sockets and devices of the project, never copied
    bool stopped = false;                  // a stop was asked for and the run ended early
    int notReachedCount = 0;               // included items a stop left untouched
    QStringList notReached;                // the topmost of them (a folder stands for its contents)
    QString startError;                    // the version could not be marked; nothing was copied
    QString finishError;                   // the data could not be made durable or the mark not taken away
    QString runError;                      // the run itself failed (an exception); what it left is marked
    bool versionReplaced = false;          // its path leads elsewhere now (finishError or startError says so)
    bool complete() const
    {
        return failedCount == 0 && !stopped && startError.isEmpty() && finishError.isEmpty() && runError.isEmpty();
    }
    int missingCount() const { return failedCount + notReachedCount; }
    QStringList failedPaths() const
    {
        QStringList paths;
        for (const CopyFailure &f : failed)
            paths << f.path;
        return paths;
    }
};
inline constexpr int kReportedFailures = 10;

// What the run tells its caller after each change of a node's state: each
// item once as Busy, then once as it ended (Done, Failed, or None when a stop
// left it out), which is when the counts take it in.
struct CopyProgress {
    int node = -1;
    CopyState state = CopyState::None;
    int itemsDone = 0;
    int itemsTotal = 0;
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    bool syncing = false;  // every item is done; the data is being written out
};
using CopyProgressCallback = std::function<void(const CopyProgress &)>;

// How many threads copy files: never more than the cores, 2 to 8.
int copyWorkerCount();

// Copies every included node from source into target, in tree order, then
// gives the made folders their attributes, deepest first. The folders are
// made first, then each folder's files are one task for a pool of workers;
// their results are taken in tree order on the calling thread, where
// progress is called after every state change (the caller coalesces its
// repaints). A set stop flag hands out no more files; the files being copied
// are finished, the rest is not reached; the run counts as stopped only when
// something was not reached. An existing name in the target is never
// replaced. A progress callback that throws is not called again: the run
// stops as on the flag and names the error in runError. No worker outlives
// the call, however it ends.
// workerLimit: how many threads copy at most (0: copyWorkerCount()).
// clones: the earlier versions unchanged files may be cloned from (null: every file is read from the project).
// present (by node id, for a completion): items the target already holds
// whole; such a folder is not made again but gets its attributes, such a
// file is not copied (counted in filesKept).
// Everything is made through the held target, never by its path.
// into: what the copy does besides copying (see IntoVersion).
CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, HeldFolder &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop = nullptr,
                            int workerLimit = 0, CloneSources *clones = nullptr,
                            const std::vector<char> *present = nullptr, const IntoVersion &into = {});
// The same into the folder at target, held first (startError: it could not be).
CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop = nullptr,
                            int workerLimit = 0, CloneSources *clones = nullptr,
                            const std::vector<char> *present = nullptr, const IntoVersion &into = {});
// Whether a copy onto a target of these facts fills its folders out of
// sight (StagedCopy): on a share, where a rename per file costs a round trip.
inline bool stagesFolders(const TargetFacts &facts)
{
    return facts.share;
}

using RunSummary = Notice;

// The text of the marker that a run leaves in a version that is not whole
// (markerText): the run's facts, its state ("begonnen" while it runs, then
// "abgebrochen" or "beendet") and, with a report, what is missing.
QByteArray incompleteMarkerText(const RunFacts &facts, const CopyReport *report);
// Writes a marker (a name in the held version) under the temporary name and
// renames it into place, so that a failed rewrite leaves the one before whole.
Result<void> replaceMarker(HeldFolder &version, const QString &marker, const QString &temporary,
                           const QByteArray &content);
// The end of a copy into a marked, held version: the data written out, then
// the marker taken away when everything is saved, else rewritten (through
// temporary) with what is missing. A version folder whose path no longer
// leads to the held one was replaced while the run went on: that is said as
// replacedText (%1 its path) in report.finishError, and the version is not
// whole. Failures go into report.finishError.
void finishMarkedCopy(HeldFolder &version, const QString &marker, const QString &temporary, const RunFacts &facts,
                      CopyReport &report, const QString &replacedText);

// The topmost nodes the run leaves out (an unticked folder stands for what
// is below it), each in the form of incompleteMarkerLine.
QStringList leftOutPaths(const FileTree &tree);
// The same, each path as it is (for the inventory).
QStringList leftOutItems(const FileTree &tree);

// Refreshes a marker's time every interval on a thread of its own, until
// destroyed, so that other programs see the run is alive. Waits for nothing
// but its own refresh when destroyed.
class MarkerRefresher {
public:
    // marker: a name in the held folder, which must outlive the refresher.
    MarkerRefresher(HeldFolder &folder, QString marker, int intervalMs = kMarkerRefreshSeconds * 1000);
    ~MarkerRefresher();
    MarkerRefresher(const MarkerRefresher &) = delete;
    MarkerRefresher &operator=(const MarkerRefresher &) = delete;
    int refreshes() const { return m_refreshes.load(); }

private:
    HeldFolder &m_folder;
    const QString m_marker;
    std::atomic<int> m_refreshes{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_thread;
};

class RevisionRun {
public:
    RevisionRun(FileSystem &fs, const ProjectContext &context);
    ~RevisionRun();

    // The checks that refuse a run, in order; the first that fails gives the
    // box to show ("Backup gestoppt" with its German reason), none when the
    // run may start. madeThisSession: the number this program already made, or 0.
    std::optional<RunSummary> refusal(int madeThisSession = 0) const;

    // True when the only thing that keeps the run from starting is a missing
    // revision root that the user may have made: a configured one, which may
    // be an unmounted share. The built-in default in the home folder is made
    // without asking.
    bool needsRootQuestion(int madeThisSession = 0) const;
    // The user said yes: refusal() lets the run go on and reserve() makes the root.
    void allowRootCreation() { m_mayCreateRoot = true; }
    // The question for needsRootQuestion, with Ja and Nein.
    QString rootQuestionText() const;

    // The check before anything is copied: takes the old marks away, marks
    // in the tree every included name that the target (as facts tell it)
    // cannot store, and returns them. The copy leaves them out and reports
    // each as not saved with its reason.
    // The run goes by these facts of its target from then on (whether it seals, whether it clones).
    std::vector<UnstorableName> markUnstorableNames(FileTree &tree, const TargetFacts &facts);

    // Takes the next free number below the project's repository folder,
    // making the folders that lead there. tree: the run's choice, which the
    // pending mark carries, so that a run killed before its marker is written
    // leaves a version that can be completed (without it the choice is not
    // known there).
    Result<VersionReservation> reserve(const FileTree *tree = nullptr);

    // Marks the reserved folder incomplete, copies the tree's included nodes
    // into it, writes the data out, and takes the mark away only when every
    // item was saved (else it lists what is missing). Last, the version
    // folder gets the project folder's permission bits.
    CopyReport copy(FileTree &tree, const CopyProgressCallback &progress);

    // The command line's run: reads the project folder and copies while it
    // reads (StreamedCopy). Once the top level is read, a stop set by then
    // ends it before anything is made; else it takes the number, marks the
    // version and copies each folder once it is read, as copy() does. The
    // target's facts come from probe when the number is taken. Every item of
    // the project goes in.
    struct StreamedRun {
        BuildOutcome built;          // Failed: the project folder could not be read, nothing was made
        bool stoppedBefore = false;  // a stop came before anything was made
        QString reservationError;    // the number could not be taken ("" when it was, or was not tried)
        bool reserved = false;       // the version folder was reserved
        CopyReport report;           // with reserved (startError: it could not be marked)
    };
    // Once the tree is read and before the results are taken (and progress
    // told), unstorable is told of the names the target cannot store, which
    // the copy left out (in tree order; not called when there are none).
    StreamedRun readAndCopy(FileTree &tree, TargetProbe &probe, const CopyProgressCallback &progress,
                            const std::function<void(const std::vector<UnstorableName> &)> &unstorable = {});

    // May be called from any thread; the copy stops before its next item.
    void requestStop() { m_stopFlag->store(true); }
    // The flag requestStop sets, for a caller that must set it where no call
    // is allowed (a signal handler: the store of a lock-free atomic is).
    std::atomic<bool> &stopFlag() { return *m_stopFlag; }
    // The run then stops on this flag (it must outlive the run) instead of its own.
    void useStopFlag(std::atomic<bool> *flag) { m_stopFlag = flag ? flag : &m_stop; }

    const VersionReservation &reservation() const { return m_reservation; }
    QString sourcePath() const;
    QString repositoryPath() const;

    int workerCount = 0;  // threads that copy; 0 for copyWorkerCount()
    // Who the marker names as running this run: this process on this
    // computer (a test that kills a run inside its own process names a dead one).
    RunFacts identity;
    // How often the marker is refreshed while the run copies (0: never; a bench compares).
    int markerRefreshMs = kMarkerRefreshSeconds * 1000;

    // The box shown at the end: listed is the result of reading the version list afterwards.
    static RunSummary summarize(const CopyReport &report, int number, const Result<void> &listed);
    // The failures of a report as the box lists them, one indented line each
    // (the first ones, then how many more), and "1 Element konnte" or "N Elemente konnten".
    static QString failedLines(const CopyReport &report);
    static QString failedWhat(const CopyReport &report);
    // The box shown when the reservation failed.
    static QString reservationFailedText(const QString &reason);
    // The hints of a run, each after an empty line ("" when there are none):
    // for the box the first ones and how many more, everyItem for stderr.
    static ItemMessage hintsMessage(const CopyReport &report, bool everyItem);
    static QString hintsText(const CopyReport &report) { return hintsMessage(report, false).toString(); }
    // The word of the version list for the version a report leaves marked.
    static QString stateWord(const CopyReport &report);
    // "1 Element fehlt" or "N Elemente fehlen".
    static QString missingText(const CopyReport &report);
    // "N Dateien gesichert, davon M Dateien aus Version 007 übernommen." ("" when nothing was cloned).
    static QString clonedText(const CopyReport &report);
    // Three digits, as in the folder name.
    static QString versionText(int number);
    // Where a refusal sends the user to change the settings named by keys:
    // the Optionen tab, or for a script the keys in backup.ini.
    static QString settingPlace(const ProjectContext &context, const QString &keys);

private:
    // The first refusing check; rootMissing tells whether it was the missing root.
    std::optional<RunSummary> firstRefusal(int madeThisSession, bool *rootMissing) const;
    bool mayCreateRoot() const;
    RunFacts factsAt(qint64 startedAt) const;
    // reserve() with the items the run leaves out (nullopt: not known).
    Result<VersionReservation> reserveLeavingOut(const std::optional<QStringList> &leftOut);
    // Writes the marker under a temporary name and renames it into place, so
    // that a failed rewrite leaves the one before whole.
    Result<void> writeMarker(const QByteArray &content);
    // The facts the marker names, with the items the user left out.
    RunFacts copyFacts(const QStringList &leftOut) const;
    // Holds the reserved version folder (the one just made: empty, this
    // user's) and marks it as begun: nullopt, or the report of a version that
    // could not be held or marked (and is gone again where it is ours).
    std::optional<CopyReport> markBegun(const RunFacts &facts);
    // Writes the inventory (a whole version), the data out, takes the marker
    // away or names what is missing, and gives the version folder its
    // attributes: without write bits last, once it is whole.
    void finishCopy(const RunFacts &facts, CopyReport &report);
    // The inventory of the copy about to begin, with the facts known now
    // (leftOut: the items the user left out, as they are).
    void beginInventory(const QStringList &leftOut);
    // Whether what the run makes loses its write bits: where the target keeps them.
    bool sealing() const;
    // Takes back the folders reserve() made on the way (only empty ones go).
    void removeFoldersMadeOnTheWay();
    // Takes the pending marks of the reserved name away, once the marker is inside.
    void removePendingMarks();

    FileSystem &m_fs;
    ProjectContext m_context;
    VersionReservation m_reservation;
    std::unique_ptr<HeldFolder> m_version;  // the reserved folder, held once marked
    std::unique_ptr<RunInventory> m_inventory;
    InventoryHeader m_header;                 // the inventory's facts as the copy began
    std::optional<TargetFacts> m_targetFacts;  // of the target, where the run was told or asked
    qint64 m_reservedAt = 0;                // seconds since the epoch
    std::atomic<bool> m_stop{false};
    std::atomic<bool> *m_stopFlag = &m_stop;
    QStringList m_madeOnTheWay;  // by reserve(), top down
    bool m_mayCreateRoot = false;
};
