// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which earlier versions a run may clone unchanged files from, and when each
// of them was made: a file is taken over from its reference copy only when it
// provably has not changed since the run that made that copy began.
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "repository/Inventory.h"
#include "repository/ReferenceCopies.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// Seconds of leeway between the clocks that date a file's change and a
// version's folder (the server's clock, on a share).
inline constexpr qint64 kCloneMarginSeconds = 5;
// The copy and its version folder are dated by the same clock (the
// target's): a second covers its coarse steps.
inline constexpr qint64 kCopyMarginSeconds = 1;

struct CloneVersion {
    int number = 0;
    // The project file's ctime must be older (the run's start less the margin).
    qint64 projectUnchangedBefore = 0;
    // The copy's ctime must not be later (the run's end plus the margin).
    qint64 copyUnchangedAfter = 0;
};

struct CloneSources {
    std::vector<VersionFolder> folders;  // newest first, as ReferenceCopies takes them
    std::vector<CloneVersion> versions;  // the same order
    // Set once the target refused a clone as such: the rest of the run copies.
    std::atomic<bool> refused{false};
    // False: the target is known to make no clones, so no version's records are looked up.
    bool targetClones = true;

    bool usable() const { return !folders.empty() && !refused.load(std::memory_order_relaxed); }
    // Whether the version holds an inventory of its owner's (whole or not).
    bool hasInventory(size_t version) const;
    // The version's inventory, read once by the first worker that asks (the
    // others wait for it); null when it is not whole, or not looked up.
    const InventoryFolders *inventoryOf(FileSystem &fs, size_t version);

private:
    std::mutex m_mutex;
    std::vector<std::optional<InventoryFolders>> m_inventories;  // by version, once read
    std::vector<char> m_read;
};

// What a record says of a copy, as the copy engine compares it.
SavedFacts savedFactsOf(const InventoryItem &record);

// The versions of the project's repository (versions: as the run's version
// list has them, newest first) other than the one being made (skip). A
// version's run began when its folder was made (its birth time, or the time
// the run gave the folder where none is kept) and ended when the folder last
// changed (its ctime: the run dates the folder last). A version whose folder
// times cannot be read is left out.
void findCloneSources(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &skip,
                      CloneSources *sources);
