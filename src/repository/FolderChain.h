// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "foundation/FileSystem.h"

#include <QString>
#include <QStringList>

// Creates every folder of the chain from the top down, ignoring failures.
// Returns the number of creation calls made. Folders strictly below
// likeParentBelow (the revision root) take the permission bits of the folder
// they are made in, so a shared repository stays writable for its group.
// made, when given, gets the folders this call really made, top down.
int createNestedFolders(FileSystem &fs, const QString &path, const QString &likeParentBelow = QString(),
                        QStringList *made = nullptr);
// Cuts the leading part up to and including the first separator off text and returns it.
QString cutUpToSeparator(QString &text, QChar separator);
