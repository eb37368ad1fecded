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
#include "repository/Inventory.h"
#include "repository/Repository.h"
#include "repository/TargetProbe.h"
#include "repository/VersionRecord.h"
#include "run/CopyReport.h"
#include "run/ItemMessage.h"
#include "run/NameCheck.h"
#include "tree/FileSelection.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class HeldFolder;
class RunInventory;

using RunSummary = Notice;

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

    // The versions before this run, newest first, from the caller's version
    // list: the copy clones from these instead of listing the repository
    // again. Without them the run lists the versions itself.
    void useVersions(std::vector<VersionFolder> versions) { m_versions = std::move(versions); }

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
    // The versions unchanged files may be cloned from (see useVersions).
    std::vector<VersionFolder> earlierVersions();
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
    std::optional<std::vector<VersionFolder>> m_versions;  // handed over by useVersions
    bool m_mayCreateRoot = false;
};
