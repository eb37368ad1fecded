// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/SystemCalls.h"

#include "foundation/PosixSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

SystemCalls &SystemCalls::standard()
{
    static SystemCalls calls;
    return calls;
}

qint64 SystemCalls::copyFileRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length)
{
    // The kernel advances these local copies, not the descriptors' own positions, so the caller
    // moves its offsets on by the count returned, which may be less than length.
    off_t inPos = off_t(inOffset), outPos = off_t(outOffset);
    return qint64(::copy_file_range(in, &inPos, out, &outPos, size_t(length), 0));
}

int SystemCalls::setMode(int fd, unsigned mode)
{
    return ::fchmod(fd, mode_t(mode));
}

int SystemCalls::setModeAt(int folderFd, const char *name, unsigned mode)
{
    return ::fchmodat(folderFd, name, mode_t(mode), 0);
}

int SystemCalls::setTimes(int fd, const struct timespec times[2])
{
    return ::futimens(fd, times);
}

int SystemCalls::setTimesAt(int folderFd, const char *name, const struct timespec times[2], int flags)
{
    return ::utimensat(folderFd, name, times, flags);
}

int SystemCalls::renameAt(int folderFd, const char *from, const char *to, bool noReplace)
{
    if (!noReplace)
        return ::renameat(folderFd, from, folderFd, to);
    // An existing target makes this fail with EEXIST, where the plain rename above replaces it.
    return ::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE);
}

int SystemCalls::linkAt(int folderFd, const char *from, const char *to)
{
    return ::linkat(folderFd, from, folderFd, to, 0);
}

int SystemCalls::symlinkAt(const char *text, int folderFd, const char *name)
{
    return ::symlinkat(text, folderFd, name);
}

int SystemCalls::makeFolderAt(int folderFd, const char *name, unsigned mode)
{
    return ::mkdirat(folderFd, name, mode_t(mode));
}

int SystemCalls::syncFileSystem(int fd)
{
    return ::syncfs(fd);
}

int SystemCalls::syncFile(int fd)
{
    return ::fsync(fd);
}

int SystemCalls::cloneFile(int outFd, int inFd)
{
    return ::ioctl(outFd, FICLONE, inFd);
}

int SystemCalls::openUnnamed(int folderFd, unsigned mode)
{
    // Open for reading too: a copy's checksum may be read back from it.
    return ::openat(folderFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode_t(mode));
}

int SystemCalls::linkUnnamed(int fd, int folderFd, const char *name)
{
    // By the descriptor itself where the kernel lets this caller (Linux 6.10
    // on, or CAP_DAC_READ_SEARCH); else through /proc, which any user may.
    // What worked is kept for the program's run: one call a file.
    static std::atomic<bool> throughProc{false};
    if (!throughProc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0)
            return 0;
        // ENOENT is also what the kernel answers when the caller may not link by descriptor; other
        // errors, such as EEXIST for a taken name, go straight back.
        if (errno != ENOENT)
            return -1;
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link, so it must be followed to reach the open file.
    if (::linkat(AT_FDCWD, path, folderFd, name, AT_SYMLINK_FOLLOW) == 0) {
        // Set only after success, since ENOENT can have other causes, such as a removed folder.
        throughProc.store(true, std::memory_order_relaxed);
        return 0;
    }
    return -1;
}

bool SystemCalls::placesUnnamed(int folderFd)
{
    return posix::fileSystemIsLocal(folderFd);
}
