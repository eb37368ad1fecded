#pragma once
// The revision run and the version list without a window, for scripts and
// scheduled jobs: the same settings, refusals, reservation and copy as the
// window, driven through RevisionRun.
#include "foundation/FileSystem.h"
#include "foundation/Settings.h"
#include "run/RevisionRun.h"

#include <QString>
#include <QStringList>

struct ScriptedRunOptions {
    QString projectFolder;  // absolute
    QString comment;
    bool changedOnly = false;        // only what the changed-date selection ticks
    bool excludeUnderscore = false;  // on top of the stored setting
};

enum ScriptedExit { ExitComplete = 0, ExitIncomplete = 1, ExitRefused = 2 };

struct ScriptedRunOutcome {
    int exitCode = ExitRefused;
    QString versionPath;  // the made version folder, when one was made
    QString message;      // German, for stderr; empty when all went well without a hint
};

ScriptedRunOutcome makeVersionFromScript(FileSystem &fs, const StoredSettings &settings, const QString &user,
                                         const ScriptedRunOptions &options, const CopyProgressCallback &progress);

// One line per version, newest first: number, user, comment, date, tab-separated.
Result<QStringList> versionLines(FileSystem &fs, const StoredSettings &settings, const QString &projectFolder);
