// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a finished version out to the disk.
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TextHelpers.h"

#include <functional>

using namespace posix;

namespace {

// fsync of every file and folder below an open folder; takes ownership of fd.
bool syncTree(int fd, const std::function<int(int)> &syncOne, int *err)
{
    // On success the stream owns fd and closedir closes it; on failure fd is still ours, so it is
    // closed by hand, after errno is saved.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        *err = errno;
        ::close(fd);
        return false;
    }
    bool ok = true;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name) || e->d_type == DT_LNK || isSpecialDirType(e->d_type))
            continue;
        // O_NONBLOCK matters where the listing gives no type (DT_UNKNOWN): opening a FIFO for
        // reading would otherwise wait for a writer.
        const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child < 0) {
            if (errno == ELOOP || errno == ENXIO)
                continue;  // a link or a socket: nothing of ours to write
            *err = errno;
            ok = false;
            break;
        }
        struct stat st;
        if (::fstat(child, &st) != 0) {
            *err = errno;
            ::close(child);
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // The recursive call closes child on every path, so this branch must not.
            ok = syncTree(child, syncOne, err);
        } else {
            if (S_ISREG(st.st_mode) && syncOne(child) != 0) {
                *err = errno;
                ok = false;
            }
            ::close(child);
        }
        if (!ok)
            break;
        errno = 0;
    }
    if (ok && errno != 0) {
        *err = errno;
        ok = false;
    }
    // A folder is synced after its entries, and not at all once one of them failed.
    if (ok && syncOne(::dirfd(dir)) != 0) {
        *err = errno;
        ok = false;
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

Result<void> posix::flushFolder(SystemCalls &calls, int folderFd)
{
    const auto failed = [](int err) { return failure(FoundationTexts::notWrittenToDisk().arg(errnoText(err)), err); };
    if (calls.syncFileSystem(folderFd) == 0)
        return {};
    if (errno != ENOSYS)
        return failed(errno);
    FdGuard own(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (own.get() < 0)
        return failed(errno);
    int err = 0;
    if (!syncTree(
            own.release(), [&calls](int one) { return calls.syncFile(one); }, &err))
        return failed(err);
    return {};
}

Result<void> PosixFileSystem::flushToDisk(const QString &folder)
{
    QByteArray native;
    if (!nativeOf(folder, &native))
        return failure(FoundationTexts::notWrittenToDisk().arg(errnoText(EINVAL)), EINVAL);
    FdGuard fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        return failure(FoundationTexts::notWrittenToDisk().arg(errnoText(err)), err);
    }
    return flushFolder(m_calls, fd.get());
}
