// SPDX-License-Identifier: GPL-3.0-or-later
// Mount probing and the share's rules: what the file system behind a folder
// does to times and names, and the longest name it keeps.
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixFolderCopy.h"
#include "foundation/PosixSupport.h"

#include <QList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

// Files in flight on a share whose client is serial (see filesInFlight).
constexpr int kSerialShareFiles = 2;
// Files in flight on a share whose client carries several requests at once.
constexpr int kSharedFiles = 8;
// Files in flight on a distributed file system (GlusterFS, CephFS through
// FUSE): each file waits on round trips to several servers; on a replicated
// GlusterFS volume 5,000 small files took 0.50 of cp -a at 8, 0.39 at 32,
// 0.37 at 64.
constexpr int kDistributedFiles = 32;
constexpr quint32 kFuseMagic = 0x65735546u;

// A share, or what may be one: SMB, CIFS, SMB2 and FUSE (smbnetfs, say).
bool isShareType(const struct statfs &sf)
{
    switch (quint32(sf.f_type)) {
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
        return true;
    default: return false;
    }
}

// On a local disk, where the file system is known for it: btrfs keeps a
// folder's names and small files in one tree, whose locks the copies queue
// for (two files in flight measured faster there than one or the cores'
// eight). 0 leaves it to the cores.
int localFilesInFlight(const struct statfs &sf)
{
    constexpr int kBtrfsFiles = 2;
    return quint32(sf.f_type) == 0x9123683Eu ? kBtrfsFiles : 0;
}

// A share may pass on a limit of the client (smbnetfs says 4096) while the
// server behind it keeps names of 255 at most.
bool isShareFileSystem(const QByteArray &native)
{
    struct statfs sf;
    return ::statfs(native.constData(), &sf) == 0 && isShareType(sf);
}

}  // namespace

namespace posix {

// Where a rename may reset the time: SMB, CIFS, SMB2 and FUSE (smbnetfs, say).
bool fileSystemResetsTimes(int fd)
{
    struct statfs sf;
    return ::fstatfs(fd, &sf) == 0 && isShareType(sf);
}

bool fileSystemIsLocal(int fd)
{
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0)
        return false;
    switch (quint32(sf.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // XFS
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0xF2F52010u:  // F2FS
    case 0x2FC12FC1u:  // ZFS
    case 0xCA451A4Eu:  // bcachefs
        return true;
    default: return false;
    }
}

namespace {

// A mount id (statx) is told from a device number by this bit.
constexpr quint64 kByMountId = quint64(1) << 63;

}  // namespace

quint64 mountKeyOf(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID) != 0)
        return kByMountId | sx.stx_mnt_id;
    struct stat st;
    return ::fstat(fd, &st) == 0 ? quint64(st.st_dev) : 0;
}

QByteArray mountTypeOf(int fd)
{
    const quint64 key = mountKeyOf(fd);
    static std::mutex mutex;
    static std::map<quint64, QByteArray> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = known.find(key);
    if (it != known.end())
        return it->second;
    QByteArray type;
    if (FILE *f = std::fopen("/proc/self/mountinfo", "re")) {
        // The first field is the mount id, the third the device.
        const bool byId = (key & kByMountId) != 0;
        const dev_t device = dev_t(key);
        const QByteArray id = byId ? QByteArray::number(key & ~kByMountId)
                                   : QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
        char *line = nullptr;
        size_t capacity = 0;
        while (::getline(&line, &capacity, f) > 0) {
            const QList<QByteArray> fields = QByteArray(line).trimmed().split(' ');
            if (fields.size() < 3 || fields.at(byId ? 0 : 2) != id)
                continue;
            const qsizetype dash = fields.indexOf(QByteArray("-"));
            if (dash >= 0 && dash + 1 < fields.size())
                type = fields.at(dash + 1);
            break;
        }
        std::free(line);
        std::fclose(f);
    }
    known.emplace(key, type);
    return type;
}

// A character the smbnetfs client drops or rewrites: it builds smb:// URLs,
// so "?" ends the name, "%41" turns into "A", and what Windows forbids is refused.
bool alteredByUrlShare(const QByteArray &name)
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr)
            return true;
        if (c == '%' && i + 2 < n && std::isxdigit(static_cast<unsigned char>(name[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(name[i + 2])))
            return true;
    }
    return n > 0 && (name.endsWith('.') || name.endsWith(' '));
}

}  // namespace posix

using namespace posix;

PosixFileSystem::PosixFileSystem(SystemCalls &calls) : m_calls(calls) {}

PosixFileSystem::~PosixFileSystem() = default;

TargetLessons *PosixFileSystem::lessonsOn(quint64 mount)
{
    const std::lock_guard<std::mutex> lock(m_probedMutex);
    std::unique_ptr<TargetLessons> &lessons = m_lessons[mount];
    if (!lessons)
        lessons = std::make_unique<TargetLessons>();
    return lessons.get();
}

qint64 PosixFileSystem::nameMax(const QString &path)
{
    constexpr qint64 kUsualNameMax = 255;
    QByteArray native;
    if (!nativeOf(path, &native))
        return kUsualNameMax;
    // A folder not made yet lies on the file system of its nearest existing ancestor.
    for (;;) {
        errno = 0;
        const long limit = ::pathconf(native.constData(), _PC_NAME_MAX);
        if (limit > 0)
            return isShareFileSystem(native) ? std::min<qint64>(limit, kUsualNameMax) : limit;
        // errno 0: the file system sets no limit.
        if (errno != ENOENT && errno != ENOTDIR)
            return kUsualNameMax;
        const qsizetype slash = native.lastIndexOf('/');
        if (slash < 0 || native == "/")
            return kUsualNameMax;
        native.truncate(slash > 0 ? slash : 1);
    }
}

bool SystemCalls::renameMayResetTimes(int folderFd)
{
    return fileSystemResetsTimes(folderFd);
}

bool SystemCalls::isShare(int folderFd)
{
    struct statfs sf;
    if (::fstatfs(folderFd, &sf) != 0 || !isShareType(sf))
        return false;
    if (quint32(sf.f_type) != 0x65735546u)
        return true;
    // FUSE: a share only where the client is one of a share (not sshfs, say).
    return mountKindOf(mountTypeOf(folderFd)).share;
}

QByteArray SystemCalls::mountType(int folderFd)
{
    return mountTypeOf(folderFd);
}

bool SystemCalls::altersOddNames(int folderFd)
{
    if (!fileSystemResetsTimes(folderFd))
        return false;
    const QByteArray type = mountTypeOf(folderFd);
    return type.startsWith("fuse") && type.contains("smb");
}

bool SystemCalls::mayClone(int folderFd)
{
    struct statfs sf;
    return ::fstatfs(folderFd, &sf) != 0 || quint32(sf.f_type) != kFuseMagic;
}

// By the share's client: smbnetfs carries one request at a time, so more
// files in flight only queue up behind it (two keep the local side busy
// while one waits; two, three and four measured the same, eight slower).
// gvfs and the kernel's client carry several: a share waits on its server,
// not on the cores, so they get kSharedFiles whatever the cores (gvfs
// measured the same at four, eight and sixteen, its backend serving one
// request at a time past four). Other FUSE file systems are left to the cores.
bool PosixFileSystem::changeTimesTellChanges(const QString &folder)
{
    QByteArray native;
    if (!nativeOf(folder, &native))
        return false;
    FdGuard fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    if (fileSystemIsLocal(fd.get()))
        return true;
    // GlusterFS keeps every entry's times on its servers (features.ctime) and
    // its inode numbers stand for the entry's GFID; other FUSE clients, the
    // shares' among them, make them up.
    struct statfs sf;
    return ::fstatfs(fd.get(), &sf) == 0 && quint32(sf.f_type) == kFuseMagic
           && mountTypeOf(fd.get()) == "fuse.glusterfs";
}

int PosixFileSystem::filesInFlight(const QString &folder)
{
    QByteArray native;
    struct statfs sf;
    if (!nativeOf(folder, &native) || ::statfs(native.constData(), &sf) != 0)
        return 0;
    if (!isShareType(sf))
        return localFilesInFlight(sf);
    if (quint32(sf.f_type) != kFuseMagic)
        return kSharedFiles;  // SMB, CIFS, SMB2: the kernel's client
    FdGuard fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return 0;
    const QByteArray type = mountTypeOf(fd.get());
    if (type.startsWith("fuse") && type.contains("smbnetfs"))
        return kSerialShareFiles;
    if (type.contains("gvfs"))
        return kSharedFiles;
    // A distributed file system's client waits on its servers' round trips.
    if (!mountKindOf(type).distributed.isEmpty())
        return kDistributedFiles;
    return 0;
}
