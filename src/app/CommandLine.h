// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line: the options for scripts and scheduled jobs,
// and the old rule that all arguments together name the project folder.
#include <QString>

#include <optional>

// Runs the command named by options (without any window or display) and
// returns its exit code; nullopt when there are no options and the window
// should start.
std::optional<int> runCommandLine(int argc, char *argv[]);
// The same for main(): nothing there should throw, but if something does (out
// of memory), the script is told why in German and gets exit code 1, not the
// library's English abort.
std::optional<int> runCommandLineExplained(int argc, char *argv[]);

// All arguments joined by single blanks, from the raw bytes, made absolute
// against the current folder. Empty without arguments.
QString projectFolderFromArguments(int argc, char *argv[]);
// A relative path resolved against the current folder (byte-exact), cleaned.
QString absoluteFolder(const QString &path);
