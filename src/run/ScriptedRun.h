// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The revision run and the version list without a window, for scripts and
// scheduled jobs: the same settings, refusals, reservation and copy as the
// window, driven through RevisionRun.
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "run/CopyReport.h"
#include "run/ItemMessage.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct ScriptedRunOptions {
    QString projectFolder;  // absolute
    QString comment;
    bool changedOnly = false;  // only what the changed-date selection ticks
    // Set (from anywhere, a signal handler too) to stop the run as the
    // window's "Abbrechen" does; must outlive the call. nullptr: no stop.
    std::atomic<bool> *stop = nullptr;
    // Told what the run leaves out and why (the names the target cannot
    // store), a line at a time, every name: before the copy, or, where the
    // run copies while it reads, once the read is done, before any progress;
    // the command line prints it on stderr.
    std::function<void(const QString &line)> tell;
    // Copies each folder as soon as it is read (a run of the whole project);
    // false reads the whole tree first, as the window does (a test compares).
    bool streamed = true;
};

// 0: every item saved (or, with changedOnly, nothing to save); 1: the version
// was made but is incomplete (or the run was stopped before it was made);
// 2: the run was refused or could not begin, and nothing was made.
enum ScriptedExit { ExitComplete = 0, ExitIncomplete = 1, ExitRefused = 2 };

struct ScriptedRunOutcome {
    int exitCode = ExitRefused;
    QString versionPath;  // the made version folder; empty unless it exists
    // German, for stderr, every item named (written line by line); empty
    // when there is nothing to say.
    ItemMessage message;
};

// settings: the stored ones, with what the command line's switches turned on.
ScriptedRunOutcome makeVersionFromScript(FileSystem &fs, const StoredSettings &settings, const QString &user,
                                         const ScriptedRunOptions &options, const CopyProgressCallback &progress);

// One line per version, newest first: number, user, comment, date, tab-separated.
Result<QStringList> versionLines(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder);

// --complete-version: completes the project's version of that number (its
// text as listed, "7" or "007"), as the window's "Version vervollständigen".
// 0: the version is whole now; 1: it stays incomplete (or was stopped);
// 2: refused (no such version, a whole one, one that is still being made).
ScriptedRunOutcome completeVersionFromScript(FileSystem &fs, const StoredSettings &settings, const QString &user,
                                             const QString &projectFolder, const QString &number,
                                             std::atomic<bool> *stop, const CopyProgressCallback &progress);

// --status: the newest whole version with its age, every incomplete one and
// every one whose last check found it changed, one line each. 0: the newest
// whole version is younger than maxAgeDays and did not fail its last check;
// 1: it is older, or failed its last check, or there is none; 2: the
// repository cannot be read.
struct StatusOutcome {
    int exitCode = ExitRefused;
    QStringList lines;  // for stdout
    QString message;    // for stderr
};
StatusOutcome projectStatus(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder,
                            double maxAgeDays, qint64 now);
