// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/ProcessInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// A small file of /proc, whole (these are never larger than a page or two).
QByteArray readProcFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || content.size() > (1 << 20))
            break;
        content.append(buffer, got);
    }
    ::close(fd);
    return content;
}

// The boot time, seconds since the epoch ("btime" of /proc/stat).
std::optional<qint64> bootTime()
{
    const QByteArray stat = readProcFile("/proc/stat");
    for (const QByteArray &line : stat.split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return value;
        }
    }
    return std::nullopt;
}

}  // namespace

QString hostName()
{
    return QSysInfo::machineHostName();
}

qint64 currentProcessId()
{
    return qint64(::getpid());
}

std::optional<qint64> processStartTime(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return std::nullopt;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const QByteArray stat = readProcFile(path.constData());
    // The command name in parentheses may hold blanks and ")": the fields
    // are counted from the last ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 of the whole line (starttime, clock ticks after boot) is the 20th after the name.
    constexpr int kStartTimeField = 19;
    // A process that ended but was not yet reaped (Z, X) runs no more.
    if (fields.size() <= kStartTimeField || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields.at(kStartTimeField).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<qint64> boot = bootTime();
    if (!ok || perSecond <= 0 || !boot)
        return std::nullopt;
    return *boot + ticks / perSecond;
}

bool processExists(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    // One that ended but was not reaped yet runs no more.
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const QByteArray stat = readProcFile(path.constData());
    if (const qsizetype close = stat.lastIndexOf(')'); close >= 0 && stat.size() > close + 2)
        return stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
    // Signal 0 sends nothing; EPERM means it is there but not ours.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

qint64 programStartTime()
{
    static const qint64 started = processStartTime(currentProcessId()).value_or(QDateTime::currentSecsSinceEpoch());
    return started;
}

bool processHasEnded(qint64 pid, qint64 startedAt)
{
    // Two readings of one process agree; a second apart is the rounding of another clock tick.
    if (const std::optional<qint64> started = processStartTime(pid))
        return std::llabs(*started - startedAt) > 1;
    return !processExists(pid);
}
