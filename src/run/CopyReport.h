// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a copy tells: its report at the end, its progress on the way, and
// what it does besides copying when it goes into a version.
#include "foundation/FileTree.h"
#include "repository/TakenOver.h"
#include "run/ItemMessage.h"

#include <QString>
#include <QStringList>

#include <functional>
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
