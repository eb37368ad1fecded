// What a target can store, found by doing it once in a hidden folder there:
// a name twin by case, permission bits, a link, a hard link, a clone, a time
// with nanoseconds, the longest name, and a name Windows forbids. Every step
// that a test plays differently goes through SystemCalls.
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"

#include <QRandomGenerator>
#include <QThread>

#include <cstring>
#include <vector>

using namespace posix;

namespace {

// An odd second, so that a target keeping even seconds only (FAT) shows, and
// nanoseconds that tell a step of 100 ns (SMB, NTFS) from 1 µs or 1 ns.
constexpr qint64 kProbeSecond = 1700000001;
constexpr long kProbeNanoseconds = 123456789;
constexpr qint64 kBillion = 1000000000;

// The step in which the target kept the time set (it may cut or round), or 0
// when what it kept is no such form of it.
qint64 timeStepOf(const struct timespec &got)
{
    const qint64 wanted = kProbeSecond * kBillion + kProbeNanoseconds;
    const qint64 kept = qint64(got.tv_sec) * kBillion + got.tv_nsec;
    for (qint64 step = 1; step <= 2 * kBillion; step *= (step == kBillion ? 2 : 10)) {
        const qint64 down = wanted / step * step;
        if (kept == down || kept == down + step)
            return step;
    }
    return 0;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::vector<QByteArray> namesIn(int folderFd)
{
    std::vector<QByteArray> names;
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (struct dirent *e = ::readdir(dir)) {
        if (!isDotOrDotDot(e->d_name))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

// Everything in the probe folder goes, then the folder. A share client may
// fail a few operations right after a name it refused, so it tries again
// for a moment.
void removeProbeFolder(int parentFd, const QByteArray &name)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = openFolderNoFollow(parentFd, name.constData());
        if (fd >= 0) {
            for (const QByteArray &entry : namesIn(fd)) {
                if (::unlinkat(fd, entry.constData(), 0) != 0)
                    ::unlinkat(fd, entry.constData(), AT_REMOVEDIR);
            }
            ::close(fd);
        }
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return;
        QThread::msleep(100);
    }
}

bool isRegularAt(int folderFd, const char *name)
{
    struct stat st;
    return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TargetFacts PosixFileSystem::probeTarget(const QString &folder)
{
    TargetFacts facts;
    facts.nameMax = nameMax(folder);
    QByteArray native;
    if (!nativeOf(folder, &native))
        return facts;
    FdGuard parent(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return facts;
    facts.share = m_calls.isShare(parent.get());
    facts.ignoresCase = facts.share;  // until the probe tells
    // Hidden, and unlike any name a version, a marker or another probe has.
    const QByteArray probeName = ".ablagor-probe-" + QByteArray::number(qint64(::getpid())) + '-'
                                 + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    if (m_calls.makeFolderAt(parent.get(), probeName.constData(), 0700) != 0)
        return facts;
    struct stat probeStat;
    FdGuard probe(openFolderNoFollow(parent.get(), probeName.constData()));
    if (probe.get() < 0 || ::fstat(probe.get(), &probeStat) != 0) {
        probe.reset();
        removeProbeFolder(parent.get(), probeName);
        return facts;
    }
    const int p = probe.get();
    facts.probed = true;

    // A file with some data, for the links, the clone, the modes and the time.
    FdGuard file(::openat(p, "Ab", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0 || !writeAll(file.get(), QByteArray(4096, 'x'))) {
        facts.probed = false;
        file.reset();
        probe.reset();
        removeProbeFolder(parent.get(), probeName);
        return facts;
    }

    // Case: a folder "aB" beside the file "Ab" is the same name where case does not count.
    if (m_calls.makeFolderAt(p, "aB", 0700) == 0)
        facts.ignoresCase = false;
    else if (errno == EEXIST)
        facts.ignoresCase = true;

    // Permission bits: two uncommon modes, each read back.
    facts.keepsModes = true;
    for (const unsigned mode : {0640u, 0604u}) {
        struct stat st;
        if (m_calls.setModeAt(p, "Ab", mode) != 0 || ::fstatat(p, "Ab", &st, 0) != 0 || (st.st_mode & 07777) != mode)
            facts.keepsModes = false;
    }
    (void)m_calls.setModeAt(p, "Ab", 0600);

    {
        struct stat st;
        facts.storesLinks = m_calls.symlinkAt("Ab", p, "link") == 0
                            && ::fstatat(p, "link", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    facts.hardLinks = m_calls.linkAt(p, "Ab", "hard") == 0 && isRegularAt(p, "hard");
    {
        FdGuard clone(::openat(p, "clone", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        facts.clones = clone.get() >= 0 && m_calls.cloneFile(clone.get(), file.get()) == 0;
    }
    file.reset();

    {
        const struct timespec times[2] = {{time_t(kProbeSecond), kProbeNanoseconds},
                                          {time_t(kProbeSecond), kProbeNanoseconds}};
        struct stat st;
        const bool set = m_calls.setTimesAt(p, "Ab", times, 0) == 0 && ::fstatat(p, "Ab", &st, 0) == 0;
        const qint64 step = set ? timeStepOf(st.st_mtim) : 0;
        facts.keepsTimes = step > 0;
        facts.timeStepNs = step > 0 ? step : kBillion;
    }

    // The longest name: what the file system says, tried once; where that
    // fails (a share passing on its client's limit), the longest that works.
    {
        const auto fits = [&](qint64 length) {
            const QByteArray name(length, 'n');
            if (m_calls.makeFolderAt(p, name.constData(), 0700) != 0)
                return false;
            ::unlinkat(p, name.constData(), AT_REMOVEDIR);
            return true;
        };
        qint64 limit = std::min<qint64>(facts.nameMax, 1024);
        if (!fits(limit)) {
            qint64 low = 0, high = limit;  // low fits (or is 0), high does not
            while (high - low > 1) {
                const qint64 mid = (low + high) / 2;
                (fits(mid) ? low : high) = mid;
            }
            limit = low;
        }
        facts.nameMax = std::max<qint64>(limit, 1);
    }

    // Last, since a share client may stumble for a moment after it: a name
    // that Windows forbids, stored as it is, under another name, or refused.
    {
        const char *odd = "a?b";
        if (m_calls.makeFolderAt(p, odd, 0700) == 0) {
            bool kept = false;
            for (const QByteArray &name : namesIn(p))
                kept = kept || name == odd;
            facts.altersNames = !kept;
        } else {
            facts.refusesOddNames = true;
        }
    }

    probe.reset();
    removeProbeFolder(parent.get(), probeName);
    {
        const std::lock_guard<std::mutex> lock(m_probedMutex);
        m_probed[quint64(probeStat.st_dev)] = facts;
    }
    return facts;
}

int PosixFileSystem::altersNamesOn(quint64 device) const
{
    const std::lock_guard<std::mutex> lock(m_probedMutex);
    const auto it = m_probed.find(device);
    return it == m_probed.end() ? -1 : (it->second.altersNames ? 1 : 0);
}
