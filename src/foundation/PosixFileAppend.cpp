// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own files that are written in pieces (a version's inventory).
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TextHelpers.h"

using namespace posix;

Result<void> PosixFileSystem::appendFile(const QString &path, const QByteArray &content)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    // Never made here: a piece goes only to the file its first one made.
    // Opened for reading too: smbnetfs refuses O_APPEND on a file opened
    // for writing alone (and fails its seeks with an I/O error).
    FdGuard fd(::open(native.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return errnoFailure(errno);
    for (qint64 written = 0; written < content.size();) {
        const ssize_t n = ::write(fd.get(), content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errnoFailure(n < 0 ? errno : EIO);
        written += n;
    }
    if (::close(fd.release()) != 0)
        return errnoFailure(errno);
    return {};
}
