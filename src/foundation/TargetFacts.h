// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the file system that holds a repository can store, found once by a
// few operations in a hidden folder there (FileSystem::probeTarget) instead
// of being guessed from the mount's type. The checks before a run and the
// copy's name rules go by it; the Optionen tab shows it as one line.
#include <QString>
#include <QtGlobal>

struct TargetFacts {
    // The operations ran. False: the folder could not be written (or there
    // was none), and only what the mount itself tells is known (share, nameMax).
    bool probed = false;
    bool share = false;            // a network share (SMB/CIFS, or a FUSE client of one)
    // Another kind of file system that other computers reach too, by its
    // mount type: "GlusterFS", "CephFS" (distributed), "NFS" (network).
    QString distributed;
    QString network;
    bool ignoresCase = false;      // "Ab" and "aB" are one name there
    bool keepsModes = true;        // Unix permission bits are kept as set
    bool storesLinks = true;       // symbolic links can be made
    bool hardLinks = true;         // a second name for a file can be made
    bool clones = false;           // a file can share its data with a copy (FICLONE, reflink)
    bool keepsTimes = true;        // a modification time set is kept (to timeStepNs)
    qint64 timeStepNs = 1;         // the step in which times are kept: 1 ns … 2 s (FAT)
    qint64 nameMax = 255;          // the longest name, in bytes, that could be made
    bool altersNames = false;      // a name Windows forbids ("a?b") is stored under another one
    bool refusesOddNames = false;  // such a name is refused

    // Windows rules for names apply: Windows colleagues reach the files, or
    // the target folds case as Windows does.
    bool windowsNameRules() const { return share || ignoresCase; }
    bool operator==(const TargetFacts &) const = default;
};

// What a mount type as /proc/self/mountinfo names it ("fuse.glusterfs",
// "nfs4", "fuse.smbnetfs") says about the file system: a share, a
// distributed or a network file system (by name), or none of them (empty).
struct MountKind {
    bool share = false;
    QString distributed;
    QString network;
};
MountKind mountKindOf(const QByteArray &mountType);

// The one German line of the Optionen tab, e.g. "Ziel: ohne
// Groß-/Kleinschreibung · Zeiten auf 1 s · keine Verknüpfungen · Namen bis
// 255 Zeichen".
QString targetFactsLine(const TargetFacts &facts);
// A time step as the line says it: "1 ns", "100 ns", "1 µs", "1 s", "2 s".
QString timeStepText(qint64 stepNs);
