// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stateless text, path and formatting helpers shared by the whole program.
#include <QString>
#include <QtGlobal>

#include <exception>

// The text without one trailing occurrence of suffix (exact, case-sensitive).
QString removeTrailing(const QString &text, const QString &suffix);
// What follows the last "/", else the last "\", else the whole path.
QString getLastPathPart(const QString &path);
QString getFolderName(const QString &path);
QString getFileName(const QString &path);
// First character upper-cased (Unicode-aware: über gives Über).
QString capitalizeFirst(const QString &text);
// Fill on the left to width; a text at least as long as width comes back unchanged.
QString padLeft(const QString &text, int width, QChar fill);
QString replaceUmlauts(const QString &text);
// Only 0-9, a-z and "_": lower-cased, trimmed, umlauts spelled out, anything else "_".
QString toSafeName(const QString &text);
// "N Bytes" below 1 KB, else rounded "N KB" (halves away from zero). 64-bit.
QString formatSize(qint64 bytes);
// German duration phrase, each unit rounded (ties to even) from the previous one.
QString formatDuration(qint64 seconds);
// One trailing "/" goes. Only on Windows, where "\" separates path parts
// too, one trailing "\" goes after it; on Linux "\" is an ordinary
// character of a name and is kept.
QString trimTrailingSeparators(const QString &text);
// Local date-time of a time in seconds since the epoch, as "dd.MM.yyyy hh:mm:ss".
QString formatDateTime(qint64 secondsSinceEpoch);
// a + "/" + b.
QString joinPath(const QString &a, const QString &b);
// The reason for a system error number in German, for every number: the
// one text every message of the program uses for it.
QString errnoText(int err);
// What went wrong, in German, for an exception that ended a piece of work
// (the library's own texts are English): out of memory, a system error by
// its number through errnoText, anything else as an unexpected error with
// its own text for whoever looks into it. A null pointer gives "".
QString exceptionText(const std::exception_ptr &error);
