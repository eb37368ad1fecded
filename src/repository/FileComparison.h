// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte comparison of a project file with its copy in the reference version,
// and the German sentences that describe how the two differ.
#include "foundation/FileSystem.h"

#include <QString>

#include <functional>

enum class CompareResult {
    Equal,      // same length and same bytes
    Different,  // length or bytes differ
    Error       // a file could not be sized, opened or read
};

// Compares the bytes of two files. Lengths are compared first; files of
// different length are not opened. No file stays open after the call.
CompareResult compareFiles(FileSystem &fs, const QString &firstPath, const QString &secondPath);

// "Fehler beim Dateivergleich von <a> und <b>."
QString compareErrorText(const QString &firstPath, const QString &secondPath);

// The size sentence: the project file's size and how it stands to the repository file's.
QString describeSizeDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile);
// The date sentence, or the empty text when both modification times are equal.
QString describeDateDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile);

// The whole comparison text. A comparison error goes to reportError (with
// compareErrorText) and the files then count as different. A path that names
// a folder counts as a missing file.
QString describeDifference(FileSystem &fs, const QString &repositoryFile, const QString &projectFile,
                           const std::function<void(const QString &)> &reportError);
