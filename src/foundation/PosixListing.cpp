// SPDX-License-Identifier: GPL-3.0-or-later
// Listing and stat: what a folder holds and what is at a path.
#include "foundation/NameOrder.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TextHelpers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/sysmacros.h>

using namespace posix;

namespace {

// Sum of the regular files below an open folder; takes ownership of dirFd.
bool addFolderSize(int dirFd, qint64 *total)
{
    // On success the stream owns dirFd and closedir closes it; only when fdopendir fails must the
    // descriptor be closed by hand.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    std::vector<QByteArray> subFolders;
    bool ok = true;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the reading starts.
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        const unsigned char type = e->d_type;
        if (type == DT_DIR) {
            subFolders.emplace_back(e->d_name);
            continue;
        }
        // Links add nothing to the sum, so a link to a large file or to a parent folder neither
        // counts nor loops. An unknown type passes this check and is settled by the stat below.
        if (type == DT_LNK || isSpecialDirType(type))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // removed while we read the folder
            ok = false;
            break;
        }
        // This is the file's length, not the blocks it occupies, and each name counts: a 10 byte
        // file with two hard links below the folder adds 20.
        if (S_ISREG(st.st_mode))
            *total += qint64(st.st_size);
        else if (S_ISDIR(st.st_mode))
            subFolders.emplace_back(e->d_name);
        errno = 0;
    }
    if (ok && errno != 0)
        ok = false;
    // Subfolders are walked after the folder is read, one open folder per level.
    for (const QByteArray &name : subFolders) {
        if (!ok)
            break;
        // The subfolder is opened relative to the stream's descriptor, so dir must stay open until
        // the last one is walked. A tree ten levels deep therefore holds ten folders open at once.
        const int subFd = openFolderNoFollow(::dirfd(dir), name.constData());
        if (subFd < 0) {
            if (errno == ENOENT)
                continue;
            ok = false;
            break;
        }
        // The callee closes subFd on every path, so it must not be closed here again.
        ok = addFolderSize(subFd, total);
    }
    ::closedir(dir);
    return ok;
}

// Opens a folder for reading its entries. The folder the caller names may be
// reached through a link (a mounted share, say); what it holds is never followed.
Result<DIR *> openFolderStream(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoFailure(errno == ELOOP ? ENOTDIR : errno);
    return streamOf(fd);
}

}  // namespace

Result<QStringList> PosixFileSystem::listNames(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return errnoFailure(errno);
    return namesOf(dir);
}

Result<DIR *> posix::streamOf(int fd)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return errnoFailure(err);
    }
    return dir;
}

Result<DIR *> posix::openStreamAt(int folderFd)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoFailure(errno);
    return streamOf(fd);
}

Result<QStringList> posix::namesOf(DIR *dir)
{
    QStringList names;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (!isDotOrDotDot(e->d_name))
            names.append(fromNativePath(e->d_name, qsizetype(std::strlen(e->d_name))));
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return errnoFailure(err);
    return names;
}

Result<FolderListing> PosixFileSystem::listFolder(const QString &path)
{
    Result<DIR *> opened = openFolderStream(path);
    if (!opened)
        return opened.failed();
    return listingOf(*opened);
}

Result<FolderListing> posix::listingOf(DIR *dir)
{
    FolderListing listing;
    const int dfd = ::dirfd(dir);
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (isDotOrDotDot(name))
            continue;
        const unsigned char type = e->d_type;
        DirEntry entry;
        if (isSpecialDirType(type)) {
            entry.kind = EntryKind::Special;
        } else if (type == DT_DIR) {
            entry.kind = EntryKind::Folder;
        } else {
            // Files and links need their size; an unknown type needs the stat anyway.
            struct stat st;
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    errno = 0;
                    continue;  // gone since the folder was read
                }
                // A folder that can be read but not entered: its files cannot be
                // reached, so the listing must not look complete.
                const int err = errno;
                ::closedir(dir);
                return errnoFailure(err);
            }
            entry.kind = kindOfMode(st.st_mode);
            entry.owner = st.st_uid;
            if (entry.kind != EntryKind::Folder) {
                entry.size = qint64(st.st_size);
                entry.mtime = qint64(st.st_mtim.tv_sec);
            }
            if (entry.kind == EntryKind::File)
                entry.identity = {quint64(st.st_dev), quint64(st.st_ino)};
            if (entry.kind == EntryKind::Symlink) {
                // What the link points to: a link to a file counts as that file.
                struct stat target;
                if (::fstatat(dfd, name, &target, 0) == 0) {
                    entry.targetKind = kindOfMode(target.st_mode);
                    entry.targetSize = qint64(target.st_size);
                    entry.targetMtime = qint64(target.st_mtim.tv_sec);
                    if (entry.targetKind == EntryKind::File)
                        entry.identity = {quint64(target.st_dev), quint64(target.st_ino)};
                }
            }
        }
        entry.name = fromNativePath(name, qsizetype(std::strlen(name)));
        if (entry.kind == EntryKind::Folder)
            listing.folders.push_back(std::move(entry));
        else if (entry.kind == EntryKind::Special)
            listing.specials.push_back(std::move(entry));
        else
            listing.files.push_back(std::move(entry));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return errnoFailure(readError);
    sortByName(listing.folders);
    sortByName(listing.files);
    sortByName(listing.specials);
    listing.specialCount = int(listing.specials.size());
    return listing;
}

Result<FolderNames> PosixFileSystem::listFolderNames(const QString &path)
{
    Result<DIR *> opened = openFolderStream(path);
    if (!opened)
        return opened.failed();
    DIR *dir = *opened;
    FolderNames names;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (isDotOrDotDot(name))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems do not tell the kind in the listing.
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    errno = 0;
                    continue;
                }
                const int err = errno;
                ::closedir(dir);
                return errnoFailure(err);
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
        }
        if (isSpecialDirType(type)) {
            errno = 0;
            continue;
        }
        QString text = fromNativePath(name, qsizetype(std::strlen(name)));
        if (type == DT_DIR)
            names.folders.push_back(std::move(text));
        else
            names.files.push_back(std::move(text));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return errnoFailure(readError);
    return names;
}

Result<DirEntry> PosixFileSystem::entryAt(const QString &path)
{
    DirEntry entry;
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return entry;  // kind Missing
        return errnoFailure(errno);
    }
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.kind = kindOfMode(st.st_mode);
    entry.owner = st.st_uid;
    if (entry.kind != EntryKind::Folder) {
        entry.size = qint64(st.st_size);
        entry.mtime = qint64(st.st_mtim.tv_sec);
    }
    return entry;
}

Result<EntryStatus> PosixFileSystem::statusAt(const QString &path)
{
    EntryStatus status;
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    struct statx sx {};
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return status;  // kind Missing
        return errnoFailure(errno);
    }
    const auto ns = [](const struct statx_timestamp &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    status.kind = kindOfMode(sx.stx_mode);
    status.owner = sx.stx_uid;
    status.mode = sx.stx_mode & 07777u;
    status.device = quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    status.inode = sx.stx_ino;
    status.links = sx.stx_nlink;
    status.size = qint64(sx.stx_size);
    status.modifiedNs = ns(sx.stx_mtime);
    if (sx.stx_mask & STATX_CTIME)
        status.changedNs = ns(sx.stx_ctime);
    // A link's own birth is not the one createdTime tells (it follows links).
    if ((sx.stx_mask & STATX_BTIME) && status.kind != EntryKind::Symlink)
        status.createdNs = ns(sx.stx_btime);
    return status;
}

// Every error counts as Missing, even a denied folder; entryAt keeps the two apart. A dangling
// link is Missing when links are followed and a Symlink when not.
EntryKind PosixFileSystem::kindOf(const QString &path, bool followLinks)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return EntryKind::Missing;
    struct stat st;
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

Result<qint64> PosixFileSystem::fileSize(const QString &path)
{
    QByteArray native;
    struct stat st;
    if (!nativeOf(path, &native) || ::stat(native.constData(), &st) != 0)
        return errnoFailure(errno);
    if (!S_ISREG(st.st_mode))
        return failure(kNotRegular);
    return qint64(st.st_size);
}

Result<qint64> PosixFileSystem::modifiedTime(const QString &path, bool followLinks)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    struct stat st;
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0)
        return errnoFailure(errno);
    // tv_sec is the whole second at or before the time; the sub-second part is dropped.
    return qint64(st.st_mtim.tv_sec);
}

Result<qint64> PosixFileSystem::createdTime(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    struct statx stx;
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        if (stx.stx_mask & STATX_BTIME)
            return qint64(stx.stx_btime.tv_sec);
        if (stx.stx_mask & STATX_MTIME)
            return qint64(stx.stx_mtime.tv_sec);
    }
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return errnoFailure(errno);
    return qint64(st.st_mtim.tv_sec);
}

Result<qint64> PosixFileSystem::folderTotalSize(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoFailure(errno);
    qint64 total = 0;
    if (!addFolderSize(fd, &total))
        return errnoFailure(errno);
    return total;
}

Result<QString> PosixFileSystem::linkTarget(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return errnoFailure(errno);
        if (n < buffer.size())
            return fromNativePath(buffer.constData(), qsizetype(n));
        if (buffer.size() >= (qsizetype(1) << 20))
            return errnoFailure(ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

Result<QString> PosixFileSystem::canonicalPath(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    char *resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return errnoFailure(errno);
    const QString result = fromNativePath(resolved, qsizetype(std::strlen(resolved)));
    std::free(resolved);
    return result;
}
