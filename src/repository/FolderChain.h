#pragma once
#include "foundation/FileSystem.h"
#include <QString>

// Creates every folder of the chain from the top down, ignoring failures.
// Returns the number of creation calls made.
int createNestedFolders(FileSystem &fs, const QString &path);
// Cuts the leading part up to and including the first separator off text and returns it.
QString cutUpToSeparator(QString &text, QChar separator);
