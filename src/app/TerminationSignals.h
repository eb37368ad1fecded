// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout) ask a running revision to stop as
// its "Abbrechen" does, so that the files being copied are finished and the
// version is marked with what is missing; a second one ends the program at
// once. The handler only does what a signal handler may: it stores into a
// lock-free atomic flag and writes one byte into a pipe that the window
// watches (the self-pipe).
#include <atomic>

namespace TerminationSignals {

// Installs the handler for the three signals (once; later calls do nothing).
void install();
// The pipe's reading end: readable once a signal came; -1 before install().
int wakeFd();
// Reads what the pipe holds, so that it is not readable again for the same signal.
void drain();
// How many signals came since install() or rearm().
int count();
// The first signal of the current count, 0 for none.
int lastSignal();
// The handler also sets this flag (nullptr: none), e.g. a run's stop flag.
void setStopFlag(std::atomic<bool> *flag);
// After a stop has ended: the next signal counts as a first one again.
void rearm();
// The signal's name ("SIGTERM"), for messages.
const char *nameOf(int signal);

}  // namespace TerminationSignals
