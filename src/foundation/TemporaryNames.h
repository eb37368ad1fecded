// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the program's own hidden entries. A copy's temporary files:
// ".NAME.ablagor-tmp-XXXXXX" beside their target (NAME shortened to 200 bytes
// on a UTF-8 boundary, XXXXXX six letters or digits), so that the whole name
// stays within NAME_MAX.
#include <QByteArray>
#include <QString>

// True for a name of that form: a leftover of a run that was killed.
bool isAblagorTemporaryName(const QString &name);
// A fresh temporary name of that form for a file that will be called name.
QString temporaryNameFor(const QString &name);
// The same on the bytes of a name.
QByteArray temporaryNameFor(const QByteArray &name);

// The hidden folder a project state is written into before it takes the
// name target beside it: ".TARGET.ablagor-state-XXXXXX" (TARGET shortened as
// above), a fresh one each time.
QString stateFolderNameFor(const QString &target);
// True for a name of that form for target: what a killed state left.
bool isStateFolderNameFor(const QString &name, const QString &target);
