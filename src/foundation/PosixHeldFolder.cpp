// SPDX-License-Identifier: GPL-3.0-or-later
// A folder held by its descriptor, into which a version, a completion, a
// project state or a restore writes: every entry is made relative to it, and
// every folder below it is reached from it with no link followed, so a link
// or another folder put in place of its path is never written through.
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixFolderCopy.h"
#include "foundation/PosixSupport.h"
#include "foundation/TextHelpers.h"

#include <atomic>

#include <linux/openat2.h>
#include <sys/syscall.h>

using namespace posix;

namespace {

// openat2 is missing before Linux 5.6, and a sandbox may refuse it: the walk
// by single names then does the same, one call per name.
std::atomic<bool> g_noOpenat2{false};

int walkBeneath(int folderFd, const QByteArray &relative)
{
    FdGuard at(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &part : relative.split('/')) {
        if (at.get() < 0)
            break;
        if (part.isEmpty() || part == "." || part == "..") {
            errno = EINVAL;
            return -1;
        }
        at.reset(openFolderNoFollow(at.get(), part.constData()));
    }
    return at.release();
}

QString replacedText()
{
    return FoundationTexts::folderReplaced();
}

// The reason of a folder that could not be reached: a link or a file in its
// place is a replacement.
ResultError unreachableFailure(int err)
{
    if (err == ELOOP || err == ENOTDIR || err == EXDEV)
        return failure(replacedText(), ErrorKind::Replaced, err);
    return errnoFailure(err);
}

}  // namespace

int posix::openBeneath(int folderFd, const QByteArray &relative)
{
    if (relative.isEmpty())
        return ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (relative.startsWith('/')) {
        errno = EINVAL;
        return -1;
    }
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, folderFd, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
            return -1;
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    return walkBeneath(folderFd, relative);
}

int posix::makeFolderIn(SystemCalls &calls, int folderFd, const char *name, mode_t mode, bool local, bool fixMode,
                        FolderMade *made)
{
    if (calls.makeFolderAt(folderFd, name, mode & 0777) != 0)
        return errno;
    // What the name leads to now must be the folder just made: a folder, and
    // where the disk is local (a share shows its own owner) this user's.
    // The program never changes its user: asked once, not once a folder.
    static const uid_t user = ::geteuid();
    struct stat st;
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
        || (local && st.st_uid != user))
        return -1;
    made->identity = local ? FolderIdentity(st.st_ino) : 0;
    const mode_t wanted = (mode & 07777) | (st.st_mode & S_ISGID);
    if (!fixMode || (st.st_mode & 07777) == wanted)
        return 0;
    // The umask took bits: they are put back through the folder itself.
    FdGuard fd(openFolderNoFollow(folderFd, name));
    struct stat now;
    if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
        return -1;
    if (calls.setMode(fd.get(), wanted) != 0) {
        if (!keepsNoModes(errno))
            return errno;
        made->noPermissionBits = true;
    } else if (::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != wanted) {
        made->noPermissionBits = true;  // accepted and dropped
    }
    return 0;
}

// One file made here, written piece after piece through the descriptor it was made with.
class PosixFileWriter final : public FileWriter {
public:
    explicit PosixFileWriter(int fd) : m_fd(fd) {}

    Result<void> write(const QByteArray &bytes) override
    {
        if (m_fd.get() < 0)
            return errnoFailure(EBADF);
        if (!writeAllTo(m_fd.get(), bytes))
            return errnoFailure(errno);
        return {};
    }

    Result<void> close() override
    {
        if (m_fd.get() < 0)
            return errnoFailure(EBADF);
        if (::close(m_fd.release()) != 0)
            return errnoFailure(errno);
        return {};
    }

private:
    FdGuard m_fd;
};

class PosixHeldFolder final : public HeldFolder {
public:
    // Takes over fd, the folder at path whose stat is st.
    PosixHeldFolder(PosixFileSystem &fs, int fd, QString path, const struct stat &st, bool local)
        : m_fs(fs), m_fd(fd), m_path(std::move(path)), m_device(st.st_dev), m_inode(st.st_ino), m_local(local)
    {
    }

    QString path() const override { return m_path; }
    FolderIdentity identity() const override { return m_local ? FolderIdentity(m_inode) : 0; }

    bool stillAtPath() override
    {
        QByteArray native;
        struct stat st;
        return nativeOf(m_path, &native) && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
               && st.st_dev == m_device && st.st_ino == m_inode;
    }

    bool ownedByCurrentUser() override
    {
        struct stat st;
        return ::fstat(m_fd.get(), &st) == 0 && st.st_uid == ::geteuid();
    }
    quint64 fileSystem() const override { return quint64(m_device); }

    Result<FolderMade> makeFolder(const QString &name, unsigned mode) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        FolderMade made;
        switch (const int err =
                    makeFolderIn(m_fs.m_calls, m_fd.get(), native.constData(), mode_t(mode), m_local, true, &made)) {
        case 0: return made;
        case -1: return failure(replacedText(), ErrorKind::Replaced);
        default: return errnoFailure(err);
        }
    }

    Result<std::unique_ptr<HeldFolder>> openFolder(const QString &relative, FolderIdentity expected) override
    {
        struct stat st;
        const Result<int> fd = openChecked(relative, expected, &st);
        if (!fd)
            return fd.failed();
        return std::unique_ptr<HeldFolder>(std::make_unique<PosixHeldFolder>(m_fs, *fd, below(relative), st, m_local));
    }

    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder, const QString &relative,
                                                       FolderIdentity expected) override
    {
        QByteArray from;
        if (!nativeOf(sourceFolder, &from))
            return failure(kInvalidName, ErrorKind::Invalid);
        FdGuard source(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (source.get() < 0)
            return errnoFailure(errno);
        struct stat st;
        const Result<int> target = openChecked(relative, expected, &st);
        if (!target)
            return target.failed();
        const int s = source.release();
        return m_fs.folderCopyOf(s, *target, m_local ? 1 : 0);
    }

    Result<void> removeFolder(const QString &name) override
    {
        return done(name, [&](const char *n) { return ::unlinkat(m_fd.get(), n, AT_REMOVEDIR); });
    }

    Result<FolderListing> listFolder() override
    {
        Result<DIR *> dir = openStreamAt(m_fd.get());
        if (!dir)
            return dir.failed();
        return listingOf(*dir);
    }

    Result<QStringList> listNames() override
    {
        Result<DIR *> dir = openStreamAt(m_fd.get());
        if (!dir)
            return dir.failed();
        return namesOf(*dir);
    }

    EntryKind kindOf(const QString &name) override
    {
        QByteArray native;
        struct stat st;
        if (!nativeName(name, &native) || ::fstatat(m_fd.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Missing;
        return kindOfMode(st.st_mode);
    }

    Result<QByteArray> readFile(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        const Result<int> opened = regularOpened(
            ::openat(m_fd.get(), native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!opened)
            return opened.failed();
        const FdGuard fd(*opened);
        return readAllOf(fd.get());
    }

    Result<void> writeFile(const QString &name, const QByteArray &content) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        FdGuard fd(
            ::openat(m_fd.get(), native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0 || !writeAllTo(fd.get(), content))
            return errnoFailure(errno);
        if (::close(fd.release()) != 0)
            return errnoFailure(errno);
        return {};
    }

    Result<void> replaceFile(const QString &name, const QByteArray &content) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        return replaceIn(m_fd.get(), native, content);
    }

    Result<void> removeFile(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        if (::unlinkat(m_fd.get(), native.constData(), 0) != 0 && errno != ENOENT)
            return errnoFailure(errno);
        return {};
    }

    Result<void> renameFile(const QString &from, const QString &to) override
    {
        return renamed(from, to,
                       [&](const char *a, const char *b) { return ::renameat(m_fd.get(), a, m_fd.get(), b); });
    }

    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override
    {
        return renamed(from, to,
                       [&](const char *a, const char *b) { return renameNoReplace(m_fd.get(), a, m_fd.get(), b); });
    }

    Result<void> moveToTrash(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        // The info file names the folder by its real path: where it is now.
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd.get());
        char *resolved = ::realpath(link, nullptr);
        if (!resolved)
            return errnoFailure(errno);
        const QByteArray folder(resolved);
        std::free(resolved);
        return trashFrom(m_fd.get(), folder, native);
    }

    Result<std::unique_ptr<FileWriter>> createFile(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        FdGuard fd(
            ::openat(m_fd.get(), native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0)
            return errnoFailure(errno);
        return std::unique_ptr<FileWriter>(std::make_unique<PosixFileWriter>(fd.release()));
    }

    Result<ItemStat> statOf(const QString &name) override
    {
        QByteArray native;
        if (!name.isEmpty() && !nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        struct stat st;
        const int looked = name.isEmpty() ? ::fstat(m_fd.get(), &st)
                                          : ::fstatat(m_fd.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW);
        ItemStat stat;
        if (looked != 0) {
            if (errno == ENOENT)
                return stat;
            return errnoFailure(errno);
        }
        stat.kind = kindOfMode(st.st_mode);
        stat.size = qint64(st.st_size);
        stat.mtimeNs = nanosecondsOf(st.st_mtim);
        stat.ctimeNs = nanosecondsOf(st.st_ctim);
        stat.mode = uint(st.st_mode & 07777);
        stat.owner = st.st_uid;
        stat.group = st.st_gid;
        return stat;
    }

    Result<void> setMode(const QString &name, unsigned mode) override
    {
        QByteArray native;
        if (!name.isEmpty() && !nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        // A subfolder or a file through itself, reached without following a link.
        FdGuard below(name.isEmpty() ? -1 : openFolderNoFollow(m_fd.get(), native.constData()));
        if (!name.isEmpty() && below.get() < 0 && errno == ENOTDIR) {
            const Result<int> file = regularOpened(
                ::openat(m_fd.get(), native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!file)
                return file.failed();
            below.reset(*file);
        }
        if (!name.isEmpty() && below.get() < 0)
            return unreachableFailure(errno);
        if (m_fs.m_calls.setMode(name.isEmpty() ? m_fd.get() : below.get(), mode & 07777) != 0)
            return errnoFailure(errno);
        return {};
    }

    Result<std::unique_ptr<FileReader>> openForReading(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        const Result<int> opened = regularOpened(
            ::openat(m_fd.get(), native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!opened)
            return opened.failed();
        return readerOf(*opened);
    }

    Result<QString> linkTarget(const QString &name) override
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        QByteArray text(4096, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::readlinkat(m_fd.get(), native.constData(), text.data(), size_t(text.size()));
            if (n < 0)
                return errnoFailure(errno);
            if (n < text.size()) {
                text.truncate(n);
                return fromNativePath(text);
            }
            if (text.size() >= (qsizetype(1) << 20))
                return errnoFailure(ENAMETOOLONG);
            text.resize(text.size() * 2);
        }
    }

    Result<void> setModifiedTime(const QString &name, qint64 seconds) override
    {
        // The access time too: smbnetfs takes a time without it for none, and sets now.
        const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        return setTimes(name, times);
    }

    Result<void> setModifiedTimeToNow(const QString &name) override
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        return setTimes(name, times);
    }

    Result<void> setTimes(const QString &name, const struct timespec times[2])
    {
        QByteArray native;
        if (!name.isEmpty() && !nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        const int set = name.isEmpty() ? ::futimens(m_fd.get(), times)
                                       : ::utimensat(m_fd.get(), native.constData(), times, AT_SYMLINK_NOFOLLOW);
        if (set != 0) {
            const int err = errno;
            return failure(
                FoundationTexts::timeNotSetOf().arg(displayText(name.isEmpty() ? m_path : below(name)), errnoText(err)),
                err);
        }
        return {};
    }

    Result<void> flushToDisk() override { return flushFolder(m_fs.m_calls, m_fd.get()); }

private:
    QString below(const QString &relative) const
    {
        return relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative;
    }

    // The folder at relative, open, and its stat; checked against expected.
    Result<int> openChecked(const QString &relative, FolderIdentity expected, struct stat *st)
    {
        if (relative.contains(QChar(0)))
            return failure(kInvalidName, ErrorKind::Invalid);
        FdGuard fd(openBeneath(m_fd.get(), toNativePath(relative)));
        if (fd.get() < 0)
            return unreachableFailure(errno);
        if (::fstat(fd.get(), st) != 0)
            return errnoFailure(errno);
        if (m_local && expected != 0 && (st->st_dev != m_device || FolderIdentity(st->st_ino) != expected))
            return failure(replacedText(), ErrorKind::Replaced);
        return fd.release();
    }

    template <typename Call> Result<void> done(const QString &name, Call call)
    {
        QByteArray native;
        if (!nativeName(name, &native))
            return failure(kInvalidName, ErrorKind::Invalid);
        if (call(native.constData()) != 0)
            return errnoFailure(errno);
        return {};
    }

    template <typename Call> Result<void> renamed(const QString &from, const QString &to, Call call)
    {
        QByteArray a, b;
        if (!nativeName(from, &a) || !nativeName(to, &b))
            return failure(kInvalidName, ErrorKind::Invalid);
        if (call(a.constData(), b.constData()) != 0)
            return errnoFailure(errno);
        return {};
    }

    PosixFileSystem &m_fs;
    FdGuard m_fd;
    const QString m_path;
    const dev_t m_device;
    const ino_t m_inode;
    const bool m_local;  // the inode numbers are the disk's own: they tell a folder from its replacement
};

Result<std::unique_ptr<HeldFolder>> PosixFileSystem::holdFolder(const QString &path, HoldCheck check)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return failure(kInvalidName, ErrorKind::Invalid);
    // Links on the way to it may be the site's own (a mounted share); the
    // folder itself must be no link.
    FdGuard fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return unreachableFailure(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errnoFailure(errno);
    const bool local = fileSystemIsLocal(fd.get());
    if (check == HoldCheck::MadeHere) {
        // Just made by this run: empty, and this user's where the disk tells.
        if (local && st.st_uid != ::geteuid())
            return failure(replacedText(), ErrorKind::Replaced);
        Result<DIR *> dir = openStreamAt(fd.get());
        if (!dir)
            return dir.failed();
        const Result<QStringList> names = namesOf(*dir);
        if (!names)
            return names.failed();
        if (!names->isEmpty())
            return failure(replacedText(), ErrorKind::Replaced);
    }
    return std::unique_ptr<HeldFolder>(std::make_unique<PosixHeldFolder>(*this, fd.release(), path, st, local));
}
