// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window needs a display server. Without one Qt ends the program with an
// English message and an abort; the window says instead, in German, how to
// run without a window, and exits with 2.

// The text on stderr.
extern const char *const kNoDisplayMessage;

// Between these two calls (around the construction of the QApplication),
// Qt's fatal "no platform plugin could be initialized" prints our message and
// exits with 2; the messages Qt writes meanwhile are held back and passed on
// by endDisplayStart(), so nothing English precedes ours.
void beginDisplayStart();
void endDisplayStart();
