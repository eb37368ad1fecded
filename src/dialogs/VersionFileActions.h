// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the history, the search and the deleted files do with one copy in a
// version: open it, compare it, restore it. A copy is opened, and handed to
// a diff program, only as a read-only copy of its own in a temporary folder,
// never as the version's file: a viewer or a diff program that saves must not
// write into a version.
#include "foundation/FileSystem.h"
#include "repository/RepositoryScan.h"

#include <QString>

#include <vector>

class QWidget;

// The folder the copies for viewing go to; it lasts until the program ends.
QString viewingFolder();

// A read-only copy of relative from the version, below viewingFolder(); a
// German reason when it cannot be made.
Result<QString> viewingCopy(FileSystem &fs, const VersionFolder &version, const QString &relative);

// Opens the copy with the desktop's program; a message box says why not.
void openVersionCopy(QWidget *parent, FileSystem &fs, const VersionFolder &version, const QString &relative);
// Opens a file of the project itself.
void openProjectFile(QWidget *parent, const QString &path);

// Starts the first diff program found on PATH with the two files; false when
// there is none or it did not start.
bool startDiffProgram(const QString &left, const QString &right);

// The sentence that says how a version's copy stands to the project file,
// and the diff program on a read-only copy of it and the project file.
QString compareWithProject(QWidget *parent, FileSystem &fs, const VersionFolder &version, const QString &relative,
                           const QString &projectFile);
// The same for two versions' copies, older first.
QString compareTwoCopies(QWidget *parent, FileSystem &fs, const VersionFolder &older, const VersionFolder &newer,
                         const QString &relative);

// The restore that exists (its plan, confirmation and trash), opened on this
// version of relative; true when files were restored.
bool restoreFromVersion(QWidget *parent, FileSystem &fs, const std::vector<VersionFolder> &versions, int version,
                        const QString &projectPath, const QString &relative);
