// SPDX-License-Identifier: GPL-3.0-or-later
// Folders, the program's own small files, renames and the reader.
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <algorithm>

using namespace posix;

namespace {

class PosixFileReader final : public FileReader {
public:
    explicit PosixFileReader(int fd) : m_fd(fd) {}
    ~PosixFileReader() override { ::close(m_fd); }
    Result<qint64> read(char *buffer, qint64 maxSize) override
    {
        if (maxSize <= 0)
            return qint64(0);
        const size_t want = size_t(std::min<qint64>(maxSize, qint64(1) << 30));
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, want);
            if (n >= 0)
                return qint64(n);
            if (errno != EINTR)
                return errnoFailure(errno);
        }
    }
    Result<void> skip(qint64 bytes) override
    {
        if (bytes > 0 && ::lseek(m_fd, off_t(bytes), SEEK_CUR) < 0)
            return errnoFailure(errno);
        return {};
    }

private:
    int m_fd;
};

// Opens a regular file for reading. stat comes first so that a FIFO or a
// device is never opened at all; fstat afterwards closes the race.
Result<int> openRegularForReading(const QString &name)
{
    QByteArray path;
    if (!nativeOf(name, &path))
        return errnoFailure(errno);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errnoFailure(errno);
    if (!S_ISREG(st.st_mode))
        return failure(kNotRegular);
    return regularOpened(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace

std::unique_ptr<FileReader> posix::readerOf(int fd)
{
    return std::make_unique<PosixFileReader>(fd);
}

Result<int> posix::regularOpened(int opened)
{
    FdGuard fd(opened);
    if (fd.get() < 0)
        return errnoFailure(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errnoFailure(errno);
    if (!S_ISREG(st.st_mode))
        return failure(kNotRegular);
    // Opened without blocking only to be safe; reads should block as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

Result<void> PosixFileSystem::makeFolder(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native) || ::mkdir(native.constData(), 0777) != 0)
        return errnoFailure(errno);
    return {};
}

Result<void> PosixFileSystem::makePrivateFolder(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native) || ::mkdir(native.constData(), 0700) != 0)
        return errnoFailure(errno);
    return {};
}

Result<void> PosixFileSystem::removeFolder(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native) || ::rmdir(native.constData()) != 0)
        return errnoFailure(errno);
    return {};
}

Result<FolderInfo> PosixFileSystem::makeFolderLikeParent(const QString &path)
{
    QString folder, name;
    splitPath(path, &folder, &name);
    QByteArray nativeFolder, nativeLeaf;
    if (!nativeOf(folder, &nativeFolder) || !nativeName(name, &nativeLeaf))
        return failure(kInvalidName, ErrorKind::Invalid);
    FdGuard parent(::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return errnoFailure(errno);
    struct stat st;
    if (::fstat(parent.get(), &st) != 0)
        return errnoFailure(errno);
    // Where others may write into it, only an entry's owner (and root) may
    // remove or rename that entry: a member of the repository's group cannot
    // take away or move someone else's version.
    mode_t mode = st.st_mode & 07777;
    if (mode & (S_IWGRP | S_IWOTH))
        mode |= S_ISVTX;
    if (m_calls.makeFolderAt(parent.get(), nativeLeaf.constData(), mode & 0777) != 0)
        return errnoFailure(errno);
    // mkdir leaves out what the umask takes away; the explicit mode restores it.
    FolderInfo info;
    if (m_calls.setModeAt(parent.get(), nativeLeaf.constData(), mode) != 0) {
        const int err = errno;
        if (!keepsNoModes(err)) {
            ::unlinkat(parent.get(), nativeLeaf.constData(), AT_REMOVEDIR);
            return errnoFailure(err);
        }
        info.noPermissionBits = true;
    } else if (::fstatat(parent.get(), nativeLeaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && (st.st_mode & 07777) != mode) {
        info.noPermissionBits = true;  // accepted and dropped, as some shares do
    }
    return info;
}

namespace {

ResultError timeNotSetFailure(const QString &path, int err)
{
    return failure(FoundationTexts::timeNotSetOf().arg(displayName(path), errnoText(err)), err);
}

}  // namespace

Result<void> PosixFileSystem::setModifiedTime(const QString &path, qint64 seconds)
{
    // The access time too: smbnetfs takes a time without it for none, and sets now.
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    if (::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return timeNotSetFailure(path, errno);
    return {};
}

Result<void> PosixFileSystem::setModifiedTimeToNow(const QString &path)
{
    // UTIME_NOW: the file system stamps the time, as it does for a write.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return timeNotSetFailure(path, errno);
    return {};
}

Result<std::unique_ptr<FileReader>> PosixFileSystem::openForReading(const QString &path)
{
    const Result<int> opened = openRegularForReading(path);
    if (!opened)
        return opened.failed();
    const int fd = *opened;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<FileReader>(std::make_unique<PosixFileReader>(fd));
}

Result<void> PosixFileSystem::setPermissionBits(const QString &path, uint mode)
{
    QByteArray native;
    if (!nativeOf(path, &native)
        || ::fchmodat(AT_FDCWD, native.constData(), mode_t(mode & 07777), AT_SYMLINK_NOFOLLOW) != 0)
        return errnoFailure(errno);
    return {};
}

Result<OpenedEntry> PosixFileSystem::openEntry(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    const auto statusOf = [](const struct stat &st) {
        EntryStatus status;
        status.kind = kindOfMode(st.st_mode);
        status.size = qint64(st.st_size);
        status.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec);
        status.mode = uint(st.st_mode & 07777);
        status.owner = st.st_uid;
        return status;
    };
    OpenedEntry opened;
    struct stat st;
    // Opened first and looked at through the descriptor: one look, and the
    // file read is the one looked at. O_NOFOLLOW keeps a link unopened,
    // O_NONBLOCK a FIFO from waiting for a writer; only root can make the
    // devices an open could wake.
    FdGuard fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() >= 0) {
        if (::fstat(fd.get(), &st) != 0)
            return errnoFailure(errno);
        opened.status = statusOf(st);
        opened.modeKnown = true;
        if (S_ISREG(st.st_mode)) {
            // Only a large file is worth telling the kernel to read ahead.
            if (st.st_size > (qint64(1) << 20))
                ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            opened.reader = std::make_unique<PosixFileReader>(fd.release());
        }
        return opened;
    }
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return opened;  // kind Missing
    // A link (ELOOP), a socket (ENXIO), or what may not be opened: looked at alone.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return opened;
        return errnoFailure(errno);
    }
    if (S_ISREG(st.st_mode))
        return errnoFailure(err);  // there, but it cannot be read (no right to, say)
    opened.status = statusOf(st);
    opened.modeKnown = true;
    return opened;
}

Result<QByteArray> PosixFileSystem::readFile(const QString &path)
{
    const Result<int> opened = openRegularForReading(path);
    if (!opened)
        return opened.failed();
    FdGuard fd(*opened);
    return readAllOf(fd.get());
}

Result<QByteArray> posix::readAllOf(int fd)
{
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errnoFailure(errno);
        if (n == 0)
            return content;
        content.append(buffer, qsizetype(n));
    }
}

bool posix::writeAllTo(int fd, const QByteArray &content)
{
    for (qint64 written = 0; written < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        written += n;
    }
    return true;
}

Result<void> PosixFileSystem::writeFile(const QString &path, const QByteArray &content)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    FdGuard fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0 || !writeAllTo(fd.get(), content))
        return errnoFailure(errno);
    if (::close(fd.release()) != 0)
        return errnoFailure(errno);
    return {};
}

Result<void> PosixFileSystem::replaceFile(const QString &path, const QByteArray &content)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    FdGuard parent(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return errnoFailure(errno);
    return replaceIn(parent.get(), native.mid(slash + 1), content);
}

Result<void> posix::replaceIn(int folderFd, const QByteArray &name, const QByteArray &content)
{
    struct stat replaced;
    const bool replaces = ::fstatat(folderFd, name.constData(), &replaced, 0) == 0;
    QByteArray temporary;
    FdGuard fd;
    for (int attempt = 0; fd.get() < 0; ++attempt) {
        temporary = temporaryNameFor(name);
        // Private until it takes the bits of the file it replaces.
        fd.reset(::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          replaces ? 0600 : 0666));
        if (fd.get() < 0 && (errno != EEXIST || attempt == 9))
            return errnoFailure(errno);
    }
    const auto giveUp = [&](int err) {
        fd.reset();
        ::unlinkat(folderFd, temporary.constData(), 0);
        return errnoFailure(err);
    };
    if (!writeAllTo(fd.get(), content))
        return giveUp(errno);
    // A share may keep no permission bits; the content still counts.
    if (replaces)
        (void)::fchmod(fd.get(), replaced.st_mode & 07777);
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return giveUp(errno);
    if (::close(fd.release()) != 0)
        return giveUp(errno);
    if (::renameat(folderFd, temporary.constData(), folderFd, name.constData()) != 0)
        return giveUp(errno);
    return {};
}

Result<void> PosixFileSystem::removeFile(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return errnoFailure(errno);
    return {};
}

Result<void> PosixFileSystem::renameFile(const QString &from, const QString &to)
{
    QByteArray nativeFrom, nativeTo;
    if (!nativeOf(from, &nativeFrom) || !nativeOf(to, &nativeTo))
        return errnoFailure(errno);
    if (::rename(nativeFrom.constData(), nativeTo.constData()) != 0)
        return errnoFailure(errno);
    return {};
}

Result<void> PosixFileSystem::renameWithoutReplacing(const QString &from, const QString &to)
{
    QByteArray source, target;
    if (!nativeOf(from, &source) || !nativeOf(to, &target))
        return failure(kInvalidName, ErrorKind::Invalid);
    if (renameNoReplace(AT_FDCWD, source.constData(), AT_FDCWD, target.constData()) != 0)
        return errnoFailure(errno);
    return {};
}

int posix::renameNoReplace(int fromFd, const char *from, int toFd, const char *to)
{
    if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!noReplaceUnsupported(errno))
        return -1;
    // Where the file system has no such rename (some shares): look first.
    struct stat st;
    if (::fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(fromFd, from, toFd, to);
}
