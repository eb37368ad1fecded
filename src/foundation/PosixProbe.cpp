// SPDX-License-Identifier: GPL-3.0-or-later
// What a target can store, found by doing it once in a hidden folder there:
// a name twin by case, permission bits, a link, a hard link, a clone, a time
// with nanoseconds, the longest name, and a name Windows forbids. Every step
// that a test plays differently goes through SystemCalls.
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/ProcessInfo.h"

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
// for a moment (attempts of 100 ms).
void removeProbeFolder(int parentFd, const QByteArray &name, int attempts = 20)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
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
        if (attempt + 1 < attempts)
            QThread::msleep(100);
    }
}

// A probe folder's name says which process on which computer made it:
// ".ablagor-probe-" HOST "-" PID "-" START "-" RANDOM, START the process's
// start (processStartTime), HOST the host name where it is a plain one
// (letters, digits, "." and "-"), else "_" and its bytes in hex.
const QByteArray kProbePrefix = QByteArrayLiteral(".ablagor-probe-");

QByteArray hostField()
{
    const QByteArray host = hostName().toUtf8();
    bool plain = !host.isEmpty() && host.size() <= 64;
    for (const char c : host)
        plain = plain
                && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
    return plain ? host : '_' + host.toHex();
}

QByteArray newProbeName()
{
    return kProbePrefix + hostField() + '-' + QByteArray::number(currentProcessId()) + '-'
           + QByteArray::number(programStartTime()) + '-'
           + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Whether name is the probe folder of a process of this computer that has
// provably ended (a run killed while it probed).
bool isLeftByEndedProbe(const QByteArray &name)
{
    if (!name.startsWith(kProbePrefix))
        return false;
    // From the end: RANDOM, START, PID; the host is the rest (it may hold "-").
    const qsizetype random = name.lastIndexOf('-');
    const qsizetype start = random > 0 ? name.lastIndexOf('-', random - 1) : -1;
    const qsizetype pid = start > 0 ? name.lastIndexOf('-', start - 1) : -1;
    if (pid < kProbePrefix.size())
        return false;  // an older form, which names no computer
    bool pidOk = false;
    bool startOk = false;
    const qint64 id = name.mid(pid + 1, start - pid - 1).toLongLong(&pidOk);
    const qint64 started = name.mid(start + 1, random - start - 1).toLongLong(&startOk);
    const QByteArray host = name.mid(kProbePrefix.size(), pid - kProbePrefix.size());
    if (!pidOk || !startOk || host.compare(hostField(), Qt::CaseInsensitive) != 0)
        return false;
    return id != currentProcessId() && processHasEnded(id, started);
}

// Removes the probe folders in the folder that killed runs of this computer
// left, where this process may: its own user's (0700 lets only the owner and
// root into them). Another user's stays; every reader ignores it.
void removeEndedProbeFolders(int parentFd)
{
    for (const QByteArray &name : namesIn(parentFd)) {
        if (!isLeftByEndedProbe(name))
            continue;
        struct stat st;
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || (st.st_uid != ::geteuid() && ::geteuid() != 0))
            continue;
        removeProbeFolder(parentFd, name, 1);
    }
}

// The probe folder goes on every way out of the probe, an exception too.
class ProbeFolderGuard {
public:
    ProbeFolderGuard(int parentFd, QByteArray name) : m_parentFd(parentFd), m_name(std::move(name)) {}
    ~ProbeFolderGuard() { removeProbeFolder(m_parentFd, m_name); }
    ProbeFolderGuard(const ProbeFolderGuard &) = delete;
    ProbeFolderGuard &operator=(const ProbeFolderGuard &) = delete;

private:
    int m_parentFd;
    QByteArray m_name;
};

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
    const MountKind kind = mountKindOf(m_calls.mountType(parent.get()));
    facts.distributed = kind.distributed;
    facts.network = kind.network;
    facts.ignoresCase = facts.share;  // until the probe tells
    removeEndedProbeFolders(parent.get());
    // Hidden, and unlike any name a version, a marker or another probe has.
    // Private (0700) while it is probed: a name in it swapped for a link by
    // someone else would turn the probe's mode and time calls onto the target.
    const QByteArray probeName = newProbeName();
    if (m_calls.makeFolderAt(parent.get(), probeName.constData(), 0700) != 0)
        return facts;
    const ProbeFolderGuard removeAtTheEnd(parent.get(), probeName);
    FdGuard probe(openFolderNoFollow(parent.get(), probeName.constData()));
    if (probe.get() < 0)
        return facts;
    const quint64 mount = mountKeyOf(probe.get());
    const int p = probe.get();
    facts.probed = true;

    // A file with some data, for the links, the clone, the modes and the time.
    FdGuard file(::openat(p, "Ab", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0 || !writeAll(file.get(), QByteArray(4096, 'x'))) {
        facts.probed = false;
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
    {
        const std::lock_guard<std::mutex> lock(m_probedMutex);
        m_probed[mount] = facts;
    }
    return facts;
}

int PosixFileSystem::altersNamesOn(quint64 mount) const
{
    const std::lock_guard<std::mutex> lock(m_probedMutex);
    const auto it = m_probed.find(mount);
    return it == m_probed.end() ? -1 : (it->second.altersNames ? 1 : 0);
}
