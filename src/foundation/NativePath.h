// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The path codec: the program's paths are QStrings, the system's are bytes.
//
// File names on Linux are bytes; a name that is not valid UTF-8 is carried
// losslessly: every byte that cannot be decoded becomes the lone surrogate
// U+DC00+byte (U+DC80..U+DCFF), and toNativePath() turns it back into the
// exact byte. displayText() shows such characters as U+FFFD for the user.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

QByteArray toNativePath(const QString &path);
QString fromNativePath(const char *bytes, qsizetype length);
inline QString fromNativePath(const QByteArray &bytes)
{
    return fromNativePath(bytes.constData(), bytes.size());
}
// The text with escaped bytes replaced by U+FFFD, for display only.
QString displayText(const QString &text);
// A name or path as a message shows it: as displayText, and a line break in
// it as the two characters "\n" ("\r"), so that it stays on the message's
// line. For messages only; a path a script reads is printed as its bytes.
QString displayName(const QString &path);

// A path that starts at the root ("/").
bool isAbsolutePath(const QString &path);
// The path written plainly: no empty or "." parts, ".." taken back against
// the part before it (never above the root), no trailing "/". Only "/"
// separates parts; the names keep every character.
QString cleanPath(const QString &path);
// The folder part and the last component of a path: "a/b" gives "a" and
// "b", "/b" gives "/" and "b", a path without "/" gives "." and itself.
void splitPath(const QString &path, QString *folder, QString *name);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts bytes
// (available of them), 0 when the bytes there are none: the rule by which
// fromNativePath carries a byte as itself or escaped.
int utf8SequenceLength(const char *bytes, qsizetype available);
