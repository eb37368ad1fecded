// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the benchmark programs: timing, medians and
// running a standard tool side by side.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <sys/resource.h>

inline double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Runs a program (no shell) with its output discarded; returns the seconds it took, or -1.
inline double timeTool(const QString &program, const QStringList &arguments, bool quietExitCode = false)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const double start = nowSeconds();
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    const double took = nowSeconds() - start;
    if (!quietExitCode && p.exitCode() != 0) {
        std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), p.exitCode());
        return -1;
    }
    return took;
}

// Removes a folder with everything in it; true when it is gone.
inline bool removeTree(const QString &path)
{
    return !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

inline bool runQuietly(const QString &program, const QStringList &arguments)
{
    return timeTool(program, arguments) >= 0;
}

// Drops the clean page cache (root only); call after sync.
inline bool dropCaches()
{
    FILE *f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("3\n", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Peak resident set size of this process so far, in KiB.
inline long peakRssKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The arguments of the repository benchmarks:
// ABLAGOR WORK REPO_BUILD REPO_READ [VERSIONS] [FILES] [RUNS], from args[first];
// nullopt, the usage said on stderr, when some are missing.
struct RepositoryBenchArgs {
    QString ablagor;
    QString work;
    QString repoBuild;  // the revision root as this process writes it
    QString repoRead;   // the same as the program reads it
    int versions = 200;
    int files = 5000;
    int runs = 5;
};
inline std::optional<RepositoryBenchArgs> repositoryBenchArgs(const QStringList &args, qsizetype first = 1)
{
    if (args.size() < first + 4) {
        std::fprintf(stderr, "usage: %s ABLAGOR WORK REPO_BUILD REPO_READ [VERSIONS] [FILES] [RUNS]\n",
                     qPrintable(args.value(0)));
        return std::nullopt;
    }
    RepositoryBenchArgs a;
    a.ablagor = args[first];
    a.work = args[first + 1];
    a.repoBuild = args[first + 2];
    a.repoRead = args[first + 3];
    for (auto [at, value] : {std::pair{first + 4, &a.versions}, {first + 5, &a.files}, {first + 6, &a.runs}}) {
        if (args.size() > at)
            *value = args[at].toInt();
    }
    return a;
}

// backup.ini in configFolder with the two roots and no folder left out, and
// XDG_CONFIG_HOME there for every program this process starts.
inline bool useBenchSettings(const QString &configFolder, const QString &revisionRoot, const QString &sourceRoot)
{
    QFile f(configFolder + QStringLiteral("/backup.ini"));
    const QByteArray text = QStringLiteral("[settings]\npathRevisionRoot=%1\npathSourceRoot=%2\nexcludeFolder=0\n")
                                .arg(revisionRoot, sourceRoot)
                                .toUtf8();
    if (!QDir().mkpath(configFolder) || !f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
    return true;
}

// A project of files of a few bytes (their numbers), perFolder to a folder:
// d000/f00000.txt, d000/f00001.txt, ...
inline bool makeNumberedProject(const QString &project, int files, int perFolder)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = project + QStringLiteral("/d%1").arg(i / perFolder, 3, 10, QLatin1Char('0'));
        if (i % perFolder == 0 && !QDir().mkpath(folder))
            return false;
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray content = QByteArray::number(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
    }
    return true;
}

// The relative path of file i of a numbered project.
inline QString numberedFile(int i, int perFolder)
{
    return QStringLiteral("d%1/f%2.txt").arg(i / perFolder, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
}

// Many small files below root: folders of 200, each file 200 to 3,199 bytes.
inline void makeSmallFiles(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 200, 3, 10, QLatin1Char('0'));
        if (i % 200 == 0)
            QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(200 + i % 3000, char('a' + i % 26)));
    }
}

#include <QFileInfo>

inline bool removeFolderTree(const QString &path)
{
    return !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

// Takes "--files N" and "--reps N" out of args.
inline void takeCountFlags(QStringList &args, int &files, int &reps)
{
    for (const char *flag : {"--files", "--reps"}) {
        const qsizetype at = args.indexOf(QLatin1String(flag));
        if (at >= 0 && at + 1 < args.size()) {
            (QLatin1String(flag) == QLatin1String("--files") ? files : reps) = std::max(1, args.at(at + 1).toInt());
            args.remove(at, 2);
        }
    }
}
