// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The project as it was at one version, written from a script into a new
// folder (--state N --into FOLDER): the same versions, plan and copy as the
// window's "Projektstand von Version N".
#include "foundation/FileSystem.h"
#include "foundation/ProjectContext.h"
#include "foundation/Settings.h"
#include "repository/VersionList.h"
#include "run/ScriptedRun.h"

#include <QString>
#include <QStringList>

#include <atomic>

struct ScriptedStateOptions {
    QString projectFolder;  // absolute
    int number = 0;
    QString into;  // absolute
    std::atomic<bool> *stop = nullptr;
};

// Where a state must never be written: the revision root, the project's
// repository folder and every version folder.
QStringList stateForbiddenRoots(const ProjectContext &context, const VersionList &versions);

// Exit codes as --make-version: 0 every file written, 1 some were not (or a
// stop came), 2 refused with nothing written. versionPath names the folder
// written into.
ScriptedRunOutcome projectStateFromScript(FileSystem &fs, const StoredSettings &settings,
                                          const ScriptedStateOptions &options, const CopyProgressCallback &progress);
