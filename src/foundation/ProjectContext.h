// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "foundation/Settings.h"

#include <QString>

// The main window's input and derived fields, read from the widgets at the
// moment a caller needs them: the settings of the Optionen tab (one member
// per row of ABLAGOR_SETTINGS, named as its key) and the project's own
// fields. Paths use "/" and may carry escaped bytes (see NativePath.h).
struct ProjectContext : StoredSettings {
    QString pathSource;    // txtPathSource: the project folder
    QString user;          // txtUser
    QString nextVersion;   // txtNextVersion, decimal text
    QString comment;       // txtComment
    QString pathRevision;  // txtPathRevision: the new version folder's name
    // Set by the command line: a script has no Optionen tab, so a refusal
    // names the setting's key in backup.ini instead.
    bool scripted = false;
};
