// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who runs this program where: what a run writes into its version's marker,
// so that another program (here or on another computer) can tell whether
// that run is still going.
#include <QString>
#include <QtGlobal>

#include <optional>

// This computer's host name ("" when it has none).
QString hostName();
// This process's id.
qint64 currentProcessId();
// When the process with this id started, in whole seconds since the epoch, as
// the kernel counts it; nullopt when there is no such process. Two readings
// of one process give the same value, so a reused id with another start
// time is told apart.
std::optional<qint64> processStartTime(qint64 pid);
// Whether a process of this id exists, also one of another user that this
// one may not look at (/proc mounted with hidepid).
bool processExists(qint64 pid);
// The start of this process, by the same clock.
qint64 programStartTime();
// Whether the process of this computer that had this id and started at
// startedAt (processStartTime) has provably ended: no process has the id,
// or the one that has it started at another time (the id was used again).
// False while it runs, and for one that is there but hidden from this one.
bool processHasEnded(qint64 pid, qint64 startedAt);
