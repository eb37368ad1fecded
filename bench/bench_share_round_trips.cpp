// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a copy onto a share, by the system calls each file needs:
// what cp -r --preserve=timestamps does per file (create the final name,
// write, set the time on the open file, close) against what a copy that
// keeps its guarantees must do (create a temporary name, write, close,
// rename without replacing, set the time on the final name, where the share
// client would otherwise drop it), each with several files in flight, side
// by side, alternating which goes first, medians. No Ablagor code runs: the
// result is what the client and the server allow, the bound that the
// program's own run on the same mount can be compared with.
//
// Usage: bench_share_round_trips FOLDER [--files N] [--per-folder N] [--reps N] [--flight A,B,...]
//   FOLDER      an empty folder on the mounted share (emptied again at the end)
//   --files     files of 1 KiB per side (default 1000), in folders of --per-folder (100)
//   --flight    files in flight to try for the temporary-name side (default 1,2,4,8,16)
#include "benchutil.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const struct timespec kTimes[2] = {{1600000000, 0}, {1600000000, 0}};

// cp's sequence; false on any failure.
bool copyLikeCp(int folder, int i, const char *data)
{
    const std::string name = "f" + std::to_string(i);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data, 1024) == 1024 && ::futimens(fd, kTimes) == 0;
    return ::close(fd) == 0 && ok;
}

// A temporary name renamed into place; the time goes on the final name.
bool copyByTemporary(int folder, int i, const char *data, bool noReplace)
{
    const std::string name = "f" + std::to_string(i), temp = ".f" + std::to_string(i) + ".tmp";
    const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data, 1024) == 1024;
    if (::close(fd) != 0 || !written)
        return false;
    const int renamed = noReplace ? ::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE)
                                  : ::renameat(folder, temp.c_str(), folder, name.c_str());
    return renamed == 0 && ::utimensat(folder, name.c_str(), kTimes, AT_SYMLINK_NOFOLLOW) == 0;
}

// One side: files in folders of perFolder, a folder to a worker at a time; the seconds, or -1.
double runSide(const QString &root, int files, int perFolder, int inFlight, bool temporary, bool noReplace)
{
    const int folders = (files + perFolder - 1) / perFolder;
    std::vector<int> fds;
    for (int f = 0; f < folders; ++f) {
        const QByteArray path = (root + QStringLiteral("/d%1").arg(f)).toLocal8Bit();
        if (::mkdir(path.constData(), 0755) != 0)
            return -1;
        fds.push_back(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const std::vector<char> data(1024, 'x');
    std::atomic<int> next{0}, failed{0};
    const double start = nowSeconds();
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < inFlight; ++w)
            workers.emplace_back([&] {
                for (int f; (f = next++) < folders;) {
                    const int count = std::min(perFolder, files - f * perFolder);
                    for (int i = 0; i < count; ++i) {
                        const bool ok = temporary ? copyByTemporary(fds[size_t(f)], i, data.data(), noReplace)
                                                  : copyLikeCp(fds[size_t(f)], i, data.data());
                        failed += ok ? 0 : 1;
                    }
                }
            });
    }
    const double took = nowSeconds() - start;
    for (const int fd : fds)
        ::close(fd);
    return failed ? -1 : took;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const auto option = [&args](const QString &name, const QString &fallback) {
        const qsizetype at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return fallback;
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    const int files = option(QStringLiteral("--files"), QStringLiteral("1000")).toInt();
    const int perFolder = std::max(1, option(QStringLiteral("--per-folder"), QStringLiteral("100")).toInt());
    const int reps = std::max(1, option(QStringLiteral("--reps"), QStringLiteral("3")).toInt());
    std::vector<int> flights;
    for (const QString &n : option(QStringLiteral("--flight"), QStringLiteral("1,2,4,8,16")).split(QLatin1Char(',')))
        flights.push_back(std::max(1, n.toInt()));
    if (args.size() != 1 || files < 1) {
        std::fprintf(stderr, "usage: bench_share_round_trips FOLDER [--files N] [--per-folder N] [--reps N] "
                             "[--flight A,B,...]\n");
        return 2;
    }
    const QString folder = args.first();
    // Side 0: cp's sequence, one file at a time as cp does; then 8 at once;
    // then the temporary name at each count in flight.
    struct Side {
        bool temporary;
        int inFlight;
    };
    std::vector<Side> sides{{false, 1}, {false, 8}};
    for (const int n : flights)
        sides.push_back({true, n});
    std::vector<std::vector<double>> times(sides.size());
    // smbnetfs has no RENAME_NOREPLACE: a copy that looks first renames
    // plainly there. After the refusal it fails every call for about a second.
    bool noReplace = true;
    {
        const QByteArray probe = (folder + QStringLiteral("/.probe")).toLocal8Bit();
        const QByteArray probed = (folder + QStringLiteral("/.probed")).toLocal8Bit();
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        noReplace = ::renameat2(AT_FDCWD, probe.constData(), AT_FDCWD, probed.constData(), RENAME_NOREPLACE) == 0;
        if (!noReplace)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        ::unlink(noReplace ? probed.constData() : probe.constData());
    }
    int run = 0;
    for (int r = 0; r < reps; ++r) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t s = (size_t(r) + k) % sides.size();
            const QString root = folder + QStringLiteral("/run%1").arg(run++);
            QDir().mkpath(root);
            const double t = runSide(root, files, perFolder, sides[s].inFlight, sides[s].temporary, noReplace);
            removeTree(root);
            if (t < 0) {
                std::fprintf(stderr, "a side failed: %s\n", std::strerror(errno));
                return 1;
            }
            times[s].push_back(t);
        }
    }
    const double cp = median(times[0]);
    std::printf("per-file sequences on %s: %d files of 1 KiB, %d repetitions (median)\n", qPrintable(folder), files,
                reps);
    for (size_t s = 0; s < sides.size(); ++s) {
        const double t = median(times[s]);
        std::printf("  %5.2fx  %8.1f ms  %-52s %2d in flight\n", t / cp, t * 1000,
                    sides[s].temporary ? (noReplace ? "temporary, renameat2 NOREPLACE, utimensat on the name"
                                                    : "temporary, renameat, utimensat on the name")
                                       : "cp: final name, futimens on the open file",
                    sides[s].inFlight);
    }
    return 0;
}
