// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window is a program of its own (ablagor-window), started by ablagor in
// its own place when no option asks for the command line: a script's run then
// never loads the widget, X11, font and D-Bus libraries it does not use.

// Replaces this process with the window program, with the same arguments
// (argv[0] included) and environment, so the process id stays. Returns only
// when that fails, after saying why in German on stderr: the exit code to end with.
int startWindowProgram(char *argv[]);
