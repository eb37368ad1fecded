// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run of the command line (`ablagor --make-version`: the tree read,
// the copy and the closing sync) against cp of the same folder, side by side
// in one run, the sides taking turns at going first. Several builds of the
// program may be given (a baseline and the current one): each is one side.
//
// Usage: bench_cli_run PROJECT REVISION_ROOT SCRATCH PROGRAM... [--reps N] [--cold]
//                      [--cp ARGS] [--no-cp-sync] [--memory] [--record FILE] [--first-round N]
//   PROJECT        the folder copied (its parent is the source root)
//   REVISION_ROOT  where the versions go (a share's mount, say); emptied after each run
//   SCRATCH        where cp copies to (beside the versions, on the same file system)
//   --cold         drops the page cache (as root) before each side
//   --first-round N  numbers the rounds from N, so that runs of one round each still take turns
//                  at going first (the side that goes first in round R is R modulo the sides)
//   --cp ARGS      cp's options, comma-separated (default -a)
//   --no-cp-sync   cp is not followed by `sync -f` (the share's comparison)
//   --memory       one run per program, its peak RSS only
//   --record FILE  also appends one tab-separated line per program to FILE, for bench/run.sh's summary:
//                  PROGRAM, its median seconds, cp's median seconds, its peak RSS in MB, its failed runs,
//                  cp's failed runs, each round's ratio to cp (with --memory: PROGRAM, -, -, its peak RSS
//                  in MB, 1 when it failed, 0, -)
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Timed {
    double seconds = -1;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs a program with its output discarded; the wall time and the child's peak RSS.
Timed runChild(const QStringList &command, const QByteArray &configHome)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : command)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Timed t;
    const double start = nowSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return t;
    t.seconds = nowSeconds() - start;
    t.peakKiB = usage.ru_maxrss;
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

// Removes folders with everything in them by eight rm processes at once, each
// given a share of the subfolders a few levels down, then what is left. One rm
// takes minutes at a million files on a disk mounted with discard; eight take
// a quarter of that.
void removeTrees(const QStringList &roots)
{
    QStringList frontier;
    for (const QString &root : roots)
        if (QFileInfo(root).isDir() && !QFileInfo(root).isSymLink())
            frontier << root;
    for (int depth = 0; depth < 4 && !frontier.isEmpty() && frontier.size() < 64; ++depth) {
        QStringList next;
        for (const QString &folder : frontier) {
            const QDir dir(folder);
            for (const QString &name :
                 dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
                next << dir.filePath(name);
        }
        if (next.isEmpty())
            break;
        frontier = next;
    }
    constexpr int processes = 8;
    std::vector<std::unique_ptr<QProcess>> running;
    for (int k = 0; k < processes && frontier.size() > 1; ++k) {
        QStringList share{QStringLiteral("-rf"), QStringLiteral("--")};
        for (qsizetype i = k; i < frontier.size(); i += processes)
            share << frontier.at(i);
        if (share.size() == 2)
            continue;
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(QStringLiteral("rm"), share);
    }
    for (const auto &p : running)
        p->waitForFinished(-1);
    if (!roots.isEmpty())
        runQuietly(QStringLiteral("rm"), QStringList{QStringLiteral("-rf"), QStringLiteral("--")} + roots);
}

// Removes what is in a folder.
void emptyFolder(const QString &path)
{
    QDir dir(path);
    QStringList entries;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        entries << dir.filePath(name);
    removeTrees(entries);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int reps = 3;
    const bool cold = args.removeAll(QStringLiteral("--cold"));
    const bool cpSync = !args.removeAll(QStringLiteral("--no-cp-sync"));
    const bool memory = args.removeAll(QStringLiteral("--memory"));
    QStringList cpArgs{QStringLiteral("-a")};
    if (const qsizetype at = args.indexOf(QStringLiteral("--cp")); at >= 0 && at + 1 < args.size()) {
        cpArgs = args.at(at + 1).split(QLatin1Char(','));
        args.remove(at, 2);
    }
    QString recordPath;
    if (const qsizetype at = args.indexOf(QStringLiteral("--record")); at >= 0 && at + 1 < args.size()) {
        recordPath = args.at(at + 1);
        args.remove(at, 2);
    }
    int firstRound = 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--first-round")); at >= 0 && at + 1 < args.size()) {
        firstRound = std::max(0, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--reps")); at >= 0 && at + 1 < args.size()) {
        reps = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_cli_run PROJECT REVISION_ROOT SCRATCH PROGRAM... [--reps N] [--cold] "
                             "[--cp ARGS] [--no-cp-sync] [--memory] [--record FILE] [--first-round N]\n");
        return 2;
    }
    const QString project = QFileInfo(args.takeFirst()).absoluteFilePath();
    const QString revisionRoot = QFileInfo(args.takeFirst()).absoluteFilePath();
    const QString scratch = QFileInfo(args.takeFirst()).absoluteFilePath();
    const QStringList programs = args;

    QTemporaryDir config;
    {
        QSettings s(config.path() + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathSourceRoot", QFileInfo(project).path());
        s.setValue("settings/pathRevisionRoot", revisionRoot);
        s.setValue("settings/excludeFolder", "0");
    }
    QDir().mkpath(revisionRoot);
    QDir().mkpath(scratch);
    const QByteArray configHome = config.path().toLocal8Bit();
    const QString cpTarget = scratch + QStringLiteral("/cp");

    FILE *record = nullptr;
    if (!recordPath.isEmpty() && !(record = std::fopen(recordPath.toLocal8Bit().constData(), "a"))) {
        std::perror(qPrintable(recordPath));
        return 2;
    }

    if (memory) {
        int failed = 0;
        for (const QString &program : programs) {
            const Timed t = runChild({program, QStringLiteral("--make-version"), project}, configHome);
            emptyFolder(revisionRoot);
            std::printf("  peak RSS of --make-version on %s: %7.1f MB  (exit %d)  %s\n",
                        qPrintable(QFileInfo(project).fileName()), t.peakKiB / 1024.0, t.exitCode, qPrintable(program));
            failed += t.exitCode != 0;
            if (record)
                std::fprintf(record, "%s\t-\t-\t%.1f\t%d\t0\t-\n", qPrintable(program), t.peakKiB / 1024.0,
                             t.exitCode != 0 ? 1 : 0);
        }
        if (record)
            std::fclose(record);
        return failed ? 1 : 0;
    }

    const auto settle = [cold] {
        runQuietly(QStringLiteral("sync"), {});
        if (cold && !dropCaches())
            std::fprintf(stderr, "cannot drop the page cache (needs root)\n");
    };
    // Side 0 is cp, then each program.
    const int sides = int(programs.size()) + 1;
    std::vector<std::vector<double>> times(static_cast<size_t>(sides));
    std::vector<long> peaks(size_t(sides), 0);
    std::vector<int> failures(size_t(sides), 0);
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < sides; ++k) {
            const int side = (firstRound + r + k) % sides;  // a different side goes first each round
            emptyFolder(revisionRoot);
            removeTrees({cpTarget});
            settle();
            if (side == 0) {
                const double start = nowSeconds();
                bool ok = runQuietly(QStringLiteral("cp"), QStringList(cpArgs) << project << cpTarget);
                if (cpSync)
                    ok = runQuietly(QStringLiteral("sync"), {QStringLiteral("-f"), cpTarget}) && ok;
                failures[0] += ok ? 0 : 1;
                times[0].push_back(nowSeconds() - start);
            } else {
                const Timed t =
                    runChild({programs.at(side - 1), QStringLiteral("--make-version"), project}, configHome);
                if (t.exitCode != 0)
                    ++failures[size_t(side)];
                times[size_t(side)].push_back(t.seconds);
                peaks[size_t(side)] = std::max(peaks[size_t(side)], t.peakKiB);
            }
        }
    }
    emptyFolder(revisionRoot);
    removeTrees({cpTarget});
    const double c = median(times[0]);
    std::printf("command-line run of %s into %s: %d repetitions (median, %s cache)\n",
                qPrintable(QFileInfo(project).fileName()), qPrintable(revisionRoot), reps, cold ? "cold" : "warm");
    std::printf("  cp %s%s %8.1f ms\n", qPrintable(cpArgs.join(QLatin1Char(' '))), cpSync ? " + sync -f" : "",
                c * 1000);
    if (failures[0])
        std::printf("  %d of cp's runs failed\n", failures[0]);
    for (int side = 1; side < sides; ++side) {
        const double o = median(times[size_t(side)]);
        std::printf("  %6.2fx cp  %8.1f ms  peak %6.1f MB  %s\n", o / c, o * 1000, peaks[size_t(side)] / 1024.0,
                    qPrintable(programs.at(side - 1)));
        // Each round's ratio to that round's cp: how far the rounds agree.
        QStringList rounds;
        for (int r = 0; r < reps; ++r)
            rounds << QString::number(times[size_t(side)][size_t(r)] / times[0][size_t(r)], 'f', 2);
        std::printf("          each round: %s\n", qPrintable(rounds.join(QLatin1Char(' '))));
        if (failures[size_t(side)])
            std::printf("  %d of its runs did not end with exit code 0\n", failures[size_t(side)]);
        if (record)
            std::fprintf(record, "%s\t%.4f\t%.4f\t%.1f\t%d\t%d\t%s\n", qPrintable(programs.at(side - 1)), o, c,
                         peaks[size_t(side)] / 1024.0, failures[size_t(side)], failures[0],
                         qPrintable(rounds.join(QLatin1Char(' '))));
    }
    if (record)
        std::fclose(record);
    return std::any_of(failures.begin(), failures.end(), [](int f) { return f > 0; }) ? 1 : 0;
}
