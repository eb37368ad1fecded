// SPDX-License-Identifier: GPL-3.0-or-later
// The clone of an unchanged file from its copy in an earlier version: the
// target shares the copy's blocks (FICLONE) instead of the project being read.
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixFolderCopy.h"
#include "foundation/PosixSupport.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <vector>

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

using namespace posix;

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_nsec);
}

// The copy's time is the file's, as exactly as the target keeps times: to the
// nanosecond, or cut to 100 ns (SMB), to the second, or to two (FAT).
bool sameTimeOnTarget(const struct timespec &copy, const struct timespec &file)
{
    const qint64 behind = nanoseconds(file) - nanoseconds(copy);
    if (behind == 0)
        return true;
    if (behind < 0)
        return false;
    if (copy.tv_nsec % 100 == 0 && behind < 100)
        return true;
    if (copy.tv_nsec != 0)
        return false;
    return behind < 1'000'000'000 || (copy.tv_sec % 2 == 0 && behind < 2'000'000'000);
}

// What FICLONE answers where the target cannot clone at all (or not from there).
bool clonesRefused(int err)
{
    return err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == EINVAL || err == ENOTTY || err == ENOSYS;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
           && nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) && nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

}  // namespace

bool PosixFolderCopy::sourceIsLocal()
{
    if (m_sourceLocal < 0)
        m_sourceLocal = fileSystemIsLocal(m_sourceFd) ? 1 : 0;
    return m_sourceLocal == 1;
}

// Asked once per file system: where no clone can be made, the look at the
// earlier copy (a round trip on a share) is left out.
bool PosixFolderCopy::targetMayClone()
{
    if (m_mayClone < 0 && m_lessons)
        m_mayClone = m_lessons->mayClone.load(std::memory_order_relaxed);
    if (m_mayClone < 0) {
        m_mayClone = m_calls.mayClone(m_targetFd) ? 1 : 0;
        if (m_lessons)
            m_lessons->mayClone.store(m_mayClone, std::memory_order_relaxed);
    }
    return m_mayClone == 1;
}

int PosixFolderCopy::referenceFolder(const QString &path)
{
    if (m_referenceFd >= 0 && m_referencePath == path)
        return m_referenceFd;
    if (m_referenceFd >= 0)
        ::close(m_referenceFd);
    m_referencePath = path;
    QByteArray native;
    m_referenceFd = nativeOf(path, &native) ? ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    return m_referenceFd;
}

bool PosixFolderCopy::cloneOnce(const QByteArray &, const QByteArray &to, const struct stat &before,
                                const CopyOptions &options, CopyInfo *info)
{
    const CloneSource &source = *options.cloneFrom;
    const SavedFacts *recorded = source.recorded ? &*source.recorded : nullptr;
    // The ctime moves with every write and no user can set it. A project
    // file whose size, time and ctime are still those its copy recorded is
    // the file that copy holds; else, older than the start of the run that
    // made the copy, it is what that run read. Only a local file system's
    // ctime is the file's own. An empty file has no blocks to share.
    const bool asRecorded = recorded && recorded->projectCtimeNs != 0
                            && recorded->projectCtimeNs == nanoseconds(before.st_ctim)
                            && recorded->size == qint64(before.st_size)
                            && recorded->mtimeNs == nanoseconds(before.st_mtim);
    if (before.st_size == 0 || m_noClones || !sourceIsLocal()
        || (!asRecorded && qint64(before.st_ctim.tv_sec) >= source.projectUnchangedBefore) || !targetMayClone())
        return false;
    const int folder = referenceFolder(source.folder);
    if (folder < 0)
        return false;
    struct stat copy;
    if (::fstatat(folder, to.constData(), &copy, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(copy.st_mode)
        || copy.st_size != before.st_size || !sameTimeOnTarget(copy.st_mtim, before.st_mtim))
        return false;
    // The bits the project file gives a copy, before it is sealed.
    const mode_t wanted = modeForCopy(withBits(before, m_file.restoreBits), copy.st_uid, copy.st_gid);
    const mode_t held = copy.st_mode & 07777;
    if (recorded) {
        // Exactly as its version's inventory recorded it: a copy changed
        // after its run (even with its size and time put back, even at once)
        // has another change time.
        const mode_t recordedBits = mode_t(recorded->mode & 07777);
        const mode_t sealedBits = source.recordedSealed ? recordedBits & ~mode_t(0222) : recordedBits;
        if (recorded->ctimeNs == 0 || nanoseconds(copy.st_ctim) != recorded->ctimeNs
            || qint64(copy.st_size) != recorded->size || nanoseconds(copy.st_mtim) != recorded->mtimeNs
            || held != sealedBits || recordedBits != wanted || !recorded->hasChecksum)
            return false;
    } else if ((held != wanted && held != (wanted & ~mode_t(0222)))
               || qint64(copy.st_ctim.tv_sec) > source.copyUnchangedAfter) {  // the copy was changed after its run
        return false;
    }
    FdGuard in(::openat(folder, to.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (in.get() < 0 || ::fstat(in.get(), &opened) != 0 || !sameFile(copy, opened))
        return false;
    QByteArray temp;
    FdGuard out(createTemporary(to, expectedMode(before) & 0777, options, &temp));
    if (out.get() < 0)
        return false;
    const auto dropTemporary = [&] {
        out.reset();
        if (!temp.isEmpty())
            removeTemporary(m_targetFd, temp.constData());
    };
    if (m_calls.cloneFile(out.get(), in.get()) != 0) {
        if (clonesRefused(errno)) {
            m_noClones = true;
            info->clonesRefused = true;
        }
        dropTemporary();
        return false;
    }
    // The copy may not have changed while it was cloned. (The project file
    // was never read: the version holds it as its stat found it.)
    struct stat copyNow;
    if (::fstat(in.get(), &copyNow) != 0 || !sameFile(copy, copyNow)) {
        dropTemporary();
        return false;
    }
    in.reset();
    // The clone's checksum is its copy's, as recorded; without a record its
    // bytes are read once.
    m_file.summed = false;
    int err = 0;
    if (m_file.checksum && !recorded && !readBack(out.get(), qint64(before.st_size), &err)) {
        dropTemporary();
        return false;
    }
    QString error;
    CopyInfo cloned;
    if (finishTemporary(out.release(), temp, to, before, options, &cloned, &error, qint64(before.st_size))
        != Step::Done)
        return false;
    if (recorded && m_file.checksum) {
        cloned.saved.hasChecksum = true;
        cloned.saved.checksum = recorded->checksum;
    }
    cloned.cloned = true;
    cloned.clonesRefused = info->clonesRefused;
    *info = cloned;
    return true;
}

namespace {

// One fact of the stat of path (links followed unless followLinks is false).
template <typename Fact> Result<qint64> statFact(const QString &path, Fact fact, bool followLinks = true)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return errnoFailure(errno);
    struct stat st;
    if ((followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return errnoFailure(errno);
    return fact(st);
}

}  // namespace

Result<qint64> PosixFileSystem::changedTime(const QString &path, bool followLinks)
{
    return statFact(
        path, [](const struct stat &st) { return qint64(st.st_ctim.tv_sec); }, followLinks);
}

Result<qint64> PosixFileSystem::allocatedBytes(const QString &path)
{
    return statFact(path, [](const struct stat &st) { return qint64(st.st_blocks) * 512; });
}

namespace {

struct Extent {
    quint64 logical, physical, length;
    bool operator==(const Extent &) const = default;
};

// The file's extents as FIEMAP gives them; false where the file system
// cannot tell, or where an extent is not settled on the disk yet (delayed
// allocation) or not shared with any other file.
bool sharedExtentsOf(const QByteArray &native, std::vector<Extent> *extents)
{
    FdGuard fd(::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    constexpr unsigned kBatch = 64;
    std::vector<char> buffer(sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent));
    auto *map = reinterpret_cast<struct fiemap *>(buffer.data());
    quint64 start = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0)
            return false;
        if (map->fm_mapped_extents == 0)
            return true;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const struct fiemap_extent &e = map->fm_extents[i];
            if (!(e.fe_flags & FIEMAP_EXTENT_SHARED)
                || (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_NOT_ALIGNED)))
                return false;
            extents->push_back({e.fe_logical, e.fe_physical, e.fe_length});
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                return true;
            start = e.fe_logical + e.fe_length;
        }
    }
}

}  // namespace

Result<bool> PosixFileSystem::sharesBlocksWith(const QString &path, const QString &other)
{
    QByteArray a, b;
    if (!nativeOf(path, &a) || !nativeOf(other, &b))
        return errnoFailure(errno);
    // One that FIEMAP cannot map at all makes the answer unknown.
    // One that cannot be opened shares nothing that can be shown.
    FdGuard probe(::open(a.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (probe.get() < 0)
        return false;
    struct fiemap empty = {};
    empty.fm_length = FIEMAP_MAX_OFFSET;
    if (::ioctl(probe.get(), FS_IOC_FIEMAP, &empty) != 0)
        return errnoFailure(errno);
    std::vector<Extent> mine, theirs;
    if (!sharedExtentsOf(a, &mine) || !sharedExtentsOf(b, &theirs))
        return false;
    return !mine.empty() && mine == theirs;
}
