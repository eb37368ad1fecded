// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the files of PosixFileSystem share (not part of the interface): the
// native forms of paths and names, an owned descriptor, the kinds of entries,
// and the probes of a target's file system (PosixMounts.cpp).
#include "foundation/FileSystem.h"
#include "foundation/FoundationTexts.h"
#include "foundation/SystemCalls.h"
#include "foundation/TextHelpers.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace posix {

// The native form of a path, or false when the text cannot name a file: an
// embedded NUL would silently cut the path short and name something else.
inline bool nativeOf(const QString &path, QByteArray *native)
{
    if (path.contains(QChar(0))) {
        errno = EINVAL;
        return false;
    }
    *native = toNativePath(path);
    return true;
}

class FdGuard {
public:
    explicit FdGuard(int fd = -1) : m_fd(fd) {}
    ~FdGuard() { reset(); }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    FdGuard(FdGuard &&other) noexcept : m_fd(other.release()) {}
    FdGuard &operator=(FdGuard &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The permission bits of a copy owned by owner and group (modeForCopyOf).
inline mode_t modeForCopy(const struct stat &original, uid_t owner, gid_t group)
{
    return mode_t(modeForCopyOf(uint(original.st_mode), original.st_uid, original.st_gid, owner, group));
}

// The stat with other permission bits, as if the file had them.
inline struct stat withBits(const struct stat &st, mode_t bits)
{
    struct stat changed = st;
    changed.st_mode = (st.st_mode & ~mode_t(07777)) | (bits & 07777);
    return changed;
}

inline qint64 nanosecondsOf(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_nsec);
}

// Removes a temporary file this run made. A share client may pass the close
// of the file to the server after the unlink, which the server then refuses
// as a file still open: the unlink is tried again for a moment, so no
// temporary file stays in a version.
inline void removeTemporary(int dirFd, const char *name)
{
    using namespace std::chrono_literals;
    const auto giveUpAt = std::chrono::steady_clock::now() + 2s;
    while (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
        const bool busy = errno == EBUSY || errno == EACCES || errno == EPERM || errno == EIO || errno == ETXTBSY;
        if (!busy || std::chrono::steady_clock::now() >= giveUpAt)
            return;
        std::this_thread::sleep_for(20ms);
    }
}

inline EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Special;
}

inline bool isSpecialDirType(unsigned char type)
{
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

inline bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a folder for reading without following a link at its last component.
inline int openFolderNoFollow(int dirFd, const char *path)
{
    return ::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A single name inside a folder: no separator, no NUL, not "." or "..".
inline bool nativeName(const QString &name, QByteArray *native)
{
    if (name.isEmpty() || name.contains(QChar(0)) || name.contains(u'/') || name == u"." || name == u"..")
        return false;
    *native = toNativePath(name);
    return true;
}

// A file system that keeps no Unix permission bits refuses them with one of these.
inline bool keepsNoModes(int err)
{
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// A rename that never replaces is missing on this file system (some shares).
inline bool noReplaceUnsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// The failure of a system call that set err: its text and its kind.
inline ResultError errnoFailure(int err)
{
    return failure(errnoText(err), err);
}

inline const QString kInvalidName = FoundationTexts::invalidName();
inline const QString kNotRegular = FoundationTexts::notARegularFile();

// --- folders by their descriptors

// A stream of the entries of the open folder fd, which it takes over.
Result<DIR *> streamOf(int fd);

// Opens the folder at relative ("a/b"; "" the folder itself) below folderFd,
// never through a link on the way, nor out of it ("." and ".." are no names).
// -1 and errno on failure (ELOOP or ENOTDIR where a part is a link or no folder).
int openBeneath(int folderFd, const QByteArray &relative);

// The entries of an open folder (PosixListing.cpp): a stream of its own for
// folderFd; what listFolder and listNames give, from a stream they close.
Result<DIR *> openStreamAt(int folderFd);
Result<FolderListing> listingOf(DIR *dir);
Result<QStringList> namesOf(DIR *dir);

// Small files by descriptor (PosixFiles.cpp): a descriptor just opened for
// reading (O_NONBLOCK, so that a FIFO never blocks the open), taken over and
// given back when it is a regular file, blocking again; the whole content of an open
// regular file; all of content written to fd (false and errno when not).
Result<int> regularOpened(int fd);
// A reader of the open file fd, which it takes over.
std::unique_ptr<FileReader> readerOf(int fd);
Result<QByteArray> readAllOf(int fd);
bool writeAllTo(int fd, const QByteArray &content);
// What FileSystem::replaceFile does, for the file name in the open folder folderFd.
Result<void> replaceIn(int folderFd, const QByteArray &name, const QByteArray &content);
// FileSystem::renameWithoutReplacing within and between open folders.
int renameNoReplace(int fromFd, const char *from, int toFd, const char *to);

// A folder made in folderFd with exactly mode (with fixMode the umask's bits
// put back; the setgid bit the folder passes on kept) and checked to be a
// folder of this user where the file system is local (PosixHeldFolder.cpp).
// 0, the errno of mkdir (EEXIST: the name is there) or of a mode refused, or
// -1 when what the name leads to right after is not the folder made.
int makeFolderIn(SystemCalls &calls, int folderFd, const char *name, mode_t mode, bool local, bool fixMode,
                 FolderMade *made);

// The trash of the folder folderFd, whose path is folderPath, takes its entry
// name (PosixTrash.cpp).
Result<void> trashFrom(int folderFd, const QByteArray &folderPath, const QByteArray &name);

// fsync of everything below an open folder, or one syncfs of its file system (PosixSync.cpp).
Result<void> flushFolder(SystemCalls &calls, int folderFd);

// --- the target's file system (PosixMounts.cpp)

// Where a rename may reset the time: SMB, CIFS, SMB2 and FUSE (smbnetfs, say).
bool fileSystemResetsTimes(int fd);
// True where the folder lies on a local disk file system (ext4, XFS, btrfs,
// tmpfs and kin), whose ctimes the kernel keeps itself; false for a share or
// anything not known to be local.
bool fileSystemIsLocal(int fd);
// The mount a folder lies on: its mount id where the kernel tells it (statx),
// else its device number, which two mounts of one file system may share.
quint64 mountKeyOf(int fd);
// The file system type of the mount a folder lies on, as /proc/self/mountinfo
// names it ("fuse.smbnetfs", "fuse.glusterfs").
QByteArray mountTypeOf(int fd);
// A name the smbnetfs client would drop or rewrite.
bool alteredByUrlShare(const QByteArray &name);

}  // namespace posix
