// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copy of a tree's included nodes into a target folder, by a pool of
// workers, with the results taken in tree order.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/TargetFacts.h"
#include "run/CloneSources.h"
#include "run/CopyReport.h"

#include <QString>

#include <atomic>
#include <vector>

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
