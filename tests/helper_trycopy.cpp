// SPDX-License-Identifier: GPL-3.0-or-later
// helper_trycopy SOURCE TARGET: one guarded copy, for tests that need another user.
// Exit 0 when copied, 1 when the copy failed, 2 on wrong use.
#include "foundation/PosixFileSystem.h"
#include "repository/Repository.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    PosixFileSystem fs;
    const QString source = fromNativePath(argv[1], qsizetype(qstrlen(argv[1])));
    const QString target = fromNativePath(argv[2], qsizetype(qstrlen(argv[2])));
    return tryCopyFile(fs, source, target) ? 0 : 1;
}
