// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Merges Ablagor's Thunar custom action into a user's uca.xml, and takes it
// out again, without losing the other actions there. QtCore only.
#include "foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace thunar {

// The unique-id of our action, as in the packaged file; --remove needs no packaged file.
inline constexpr char kAblagorActionId[] = "ablagor-version-1";

// The action in our packaged file, ready to be merged.
struct Action {
    QString uniqueId;
    QByteArray xml;  // the original bytes of our file, copied token by token on merge
};

// Reads our packaged file: an <actions> root with exactly one <action> that has a <unique-id>.
Result<Action> readOwnAction(const QByteArray &packagedFile);

// The unique-ids of the actions in a uca.xml; a file of only blanks has none.
// Fails (German message with line and column) when the file is not well-formed
// or its root is not <actions>.
Result<QStringList> actionIds(const QByteArray &ucaXml);

// The uca.xml with our action added before the closing </actions>; the input
// unchanged when an action with our unique-id is already there.
Result<QByteArray> mergeAction(const QByteArray &ucaXml, const Action &ours);

// The uca.xml without the actions of that unique-id, every other token as it
// was; the input unchanged when there is none.
Result<QByteArray> removeAction(const QByteArray &ucaXml, const QString &uniqueId);

enum class Outcome { AlreadyThere, Added, Created, Removed, NotThere };

struct MergeReport {
    Outcome outcome;
    QString writtenFile;  // the file written (a symlink's target), or the file looked at
    QString startedFrom;  // the system default the new file started from, if any
};

// Adds our action to userFile. When the user has no file yet, starts from the
// first Thunar/uca.xml found in systemConfigDirs (so the system's actions stay
// visible), else from an empty <actions>. A symlinked file stays a symlink:
// its target is written. Nothing is written when the action is already there
// or when a file cannot be read.
Result<MergeReport> mergeIntoFile(const QString &userFile, const QStringList &systemConfigDirs, const Action &ours);

// Takes the action of that unique-id out of userFile (through a symlink, as
// above). Outcome Removed, or NotThere when the file or the action is missing
// (nothing is written then).
Result<MergeReport> removeFromFile(const QString &userFile, const QString &uniqueId);

}  // namespace thunar
