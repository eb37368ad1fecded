// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a project state (ProjectState.h) into its new folder with the copy
// engine of a run: each file whole through a temporary name that is renamed
// into place, with its time and permission bits as the version stores them,
// a few folders' files at once, progress after every change, and a stop that
// finishes the files being copied and starts no more.
#include "foundation/FileSystem.h"
#include "repository/ProjectState.h"
#include "run/CopyReport.h"

#include <QString>

#include <atomic>
#include <vector>

struct StateCopyReport {
    int foldersMade = 0;
    int filesWritten = 0;
    int failedCount = 0;
    std::vector<CopyFailure> failed;       // the first ones, at most kReportedFailures
    std::vector<CopyFailure> allFailures;  // every one, for the command line
    bool stopped = false;
    int notWritten = 0;      // files a stop left out
    QString finishError;     // the data could not be made durable
    QString placeError;      // written, but the folder could not take the target's name
    bool discarded = false;  // stopped, and what was written was taken away again
    bool noPermissionBits = false;
    bool complete() const { return failedCount == 0 && !stopped && finishError.isEmpty() && placeError.isEmpty(); }
};

// Writes into the held target (StateTarget::folder()), which must be empty:
// every folder and file made through it, never by its path. progress is
// called on this thread with items = folders and files; node and state stay
// unset. workerLimit: threads that copy (0: copyWorkerCount()).
StateCopyReport writeProjectState(HeldFolder &target, const ProjectStatePlan &plan,
                                  const CopyProgressCallback &progress, const std::atomic<bool> *stop = nullptr,
                                  int workerLimit = 0);
// The same into the folder at target (made by makeStateTarget), held first.
StateCopyReport writeProjectState(FileSystem &fs, const ProjectStatePlan &plan, const QString &target,
                                  const CopyProgressCallback &progress, const std::atomic<bool> *stop = nullptr,
                                  int workerLimit = 0);

// A whole state through its target: written into the hidden folder, then
// renamed into place (placeError when that fails). A stopped state is taken
// away again: the target is left as it was, never holding part of a state.
StateCopyReport writeStateInto(StateTarget &target, const ProjectStatePlan &plan, const CopyProgressCallback &progress,
                               const std::atomic<bool> *stop = nullptr, int workerLimit = 0);

// The German account of a write: what was written where, and what not; for
// the box the first failures and how many more, everyItem for stderr.
ItemMessage stateCopyMessage(const StateCopyReport &report, const ProjectStatePlan &plan, const QString &target,
                             bool everyItem);
QString stateCopySummary(const StateCopyReport &report, const ProjectStatePlan &plan, const QString &target);
