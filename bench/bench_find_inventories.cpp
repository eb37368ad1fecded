// SPDX-License-Identifier: GPL-3.0-or-later
// `ablagor --find` over versions that have inventories against the same
// versions without, side by side in one run, taking turns at going first:
// two projects whose versions are the same files (hard links), the one's
// with an inventory each. Medians; the ratio is with / without (the goal on a
// share is 0.2 at most). The answers are held against each other, and the
// peak RSS of each side is printed.
//
// Beside it, in this process: what the window's index keeps after one
// search, with inventories and without; and a file's history by one look
// per version (as it is read) against reading every version's inventory,
// to its end or until the path is met, which tells whether the history
// would gain from the inventories.
//
// Usage: bench_find_inventories ABLAGOR WORK REPO_BUILD REPO_READ [VERSIONS] [FILES] [RUNS]
//   ABLAGOR: the program; WORK: where the projects and the settings go;
//   REPO_BUILD: the revision root as this process writes it (a share's
//   server-side folder, say); REPO_READ: the same folder as the program reads
//   it (the share's mount; the same as REPO_BUILD on a local disk).
//   VERSIONS (200) copies of a project of FILES (5,000) files; RUNS (5) each.
// The last line: "find with inventories A s, without B s, ratio R".
//
//        bench_find_inventories --memory ABLAGOR WORK [ITEMS]
//   The peak RSS of --find over one version whose inventory lists ITEMS
//   (1,000,000) files, against one of a thousand: the inventory is streamed,
//   and only what matches (a file in ten thousand) is kept. The files
//   themselves are not made: --find reads the inventory alone.
#include "../tests/testsupport/inventorySupport.h"
#include "benchutil.h"
#include "foundation/Checksum.h"
#include "foundation/InFlight.h"
#include "foundation/PosixFileSystem.h"
#include "run/RepositoryQueries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFilesPerFolder = 100;

struct Child {
    double seconds = -1;
    long peakKiB = 0;
    QStringList lines;  // stdout
};

// Runs the program with its stdout caught in a file; the wall time and its peak RSS.
Child runChild(const QStringList &command, const QString &outFile)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : command)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    Child c;
    const double start = nowSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return c;
    c.seconds = nowSeconds() - start;
    c.peakKiB = usage.ru_maxrss;
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly))
        c.lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return c;
}

// A --find line without its date (each project's folders were made at their own moment).
QStringList withoutDates(QStringList lines)
{
    for (QString &line : lines) {
        QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 3)
            fields.removeAt(3);
        line = fields.join(QLatin1Char('\t'));
    }
    return lines;
}

double timed(const std::function<void()> &work)
{
    const double start = nowSeconds();
    work();
    return nowSeconds() - start;
}

// A project whose one version has an inventory of items files (not made).
bool makeListedOnly(const QString &sourceRoot, const QString &repository, const QString &name, int items)
{
    PosixFileSystem fs;
    const QString version = repository + QLatin1Char('/') + name + QStringLiteral("/001_bench");
    if (!QDir().mkpath(sourceRoot + QLatin1Char('/') + name) || !QDir().mkpath(version))
        return false;
    InventoryWriter writer(fs, version);
    if (!writer.begin(inventorySupport::headerOf(QStringLiteral("bench"), {}, false)))
        return false;
    const QByteArray checksum = Checksum::of("bench");
    for (int i = 0; i < items; ++i) {
        InventoryItem item;
        item.path =
            QStringLiteral("d%1/f%2.txt").arg(i / 1000, 4, 10, QLatin1Char('0')).arg(i, 7, 10, QLatin1Char('0'));
        item.size = 100 + i % 1000;
        item.mtimeNs = 1'700'000'000'000'000'000 + qint64(i) * 1000;
        item.mode = 0644;
        item.copyCtimeNs = item.mtimeNs;
        item.projectCtimeNs = item.mtimeNs;
        item.checksum = checksum;
        if (!writer.add(item))
            return false;
    }
    return writer.finish().ok();
}

int memoryCase(const QStringList &args)
{
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_find_inventories --memory ABLAGOR WORK [ITEMS]\n");
        return 2;
    }
    const QString ablagor = args[2];
    const QString work = args[3];
    const int items = args.size() > 4 ? args[4].toInt() : 1'000'000;
    const QString sourceRoot = work + QStringLiteral("/src");
    const QString repository = work + QStringLiteral("/rev");
    const QString config = work + QStringLiteral("/config");
    if (!QDir().mkpath(config) || !makeListedOnly(sourceRoot, repository, QStringLiteral("Gross"), items)
        || !makeListedOnly(sourceRoot, repository, QStringLiteral("Klein"), 1000)) {
        std::fprintf(stderr, "cannot make the inventories in %s\n", qPrintable(work));
        return 1;
    }
    useBenchSettings(config, repository, sourceRoot);
    const qint64 bytes =
        QFileInfo(repository + QStringLiteral("/Gross/001_bench/") + QString::fromUtf16(kInventoryName)).size();
    const QString out = work + QStringLiteral("/find.out");
    for (const char *name : {"Klein", "Gross"}) {
        const Child c = runChild({ablagor, QStringLiteral("--find"), QStringLiteral("*0000.txt"),
                                  sourceRoot + QLatin1Char('/') + QString::fromUtf8(name)},
                                 out);
        if (c.seconds < 0)
            return 1;
        std::printf("--find over an inventory of %d items: %lld copies, %.3f s, peak RSS %.1f MB\n",
                    name == QLatin1String("Klein") ? 1000 : items, static_cast<long long>(c.lines.size()), c.seconds,
                    double(c.peakKiB) / 1024);
    }
    std::printf("  (the large inventory has %.1f MB)\n", double(bytes) / (1 << 20));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--memory"))
        return memoryCase(args);
    const std::optional<RepositoryBenchArgs> given = repositoryBenchArgs(args);
    if (!given)
        return 2;
    const auto &[ablagor, work, repoBuild, repoRead, versions, files, runs] = *given;

    // P: versions without inventories; Q: the same files, each version with its inventory.
    const QString sourceRoot = work + QStringLiteral("/src");
    const QString config = work + QStringLiteral("/config");
    const QString projectP = sourceRoot + QStringLiteral("/P");
    const QString projectQ = sourceRoot + QStringLiteral("/Q");
    if (!QDir().mkpath(config) || !makeNumberedProject(projectP, files, kFilesPerFolder)
        || !runQuietly(QStringLiteral("cp"), {QStringLiteral("-al"), projectP, projectQ})) {
        std::fprintf(stderr, "cannot make the projects in %s\n", qPrintable(work));
        return 1;
    }
    useBenchSettings(config, repoRead, sourceRoot);
    PosixFileSystem fs;
    const QString firstP = repoBuild + QStringLiteral("/P/001_bench");
    const QString firstQ = repoBuild + QStringLiteral("/Q/001_bench");
    if (!QDir().mkpath(repoBuild + QStringLiteral("/P")) || !QDir().mkpath(repoBuild + QStringLiteral("/Q"))
        || !runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), projectP, firstP})
        || !runQuietly(QStringLiteral("cp"), {QStringLiteral("-al"), firstP, firstQ})
        || !inventorySupport::writeInventoryOf(fs, firstQ,
                                               inventorySupport::headerOf(QStringLiteral("bench"), {}, false))) {
        std::fprintf(stderr, "cannot make the first versions in %s\n", qPrintable(repoBuild));
        return 1;
    }
    // The others: hard links of the first, its inventory too.
    for (int v = 2; v <= versions; ++v) {
        const QString name = QStringLiteral("/%1_bench").arg(v, 3, 10, QLatin1Char('0'));
        if (!runQuietly(QStringLiteral("cp"), {QStringLiteral("-al"), firstP, repoBuild + QStringLiteral("/P") + name})
            || !runQuietly(QStringLiteral("cp"),
                           {QStringLiteral("-al"), firstQ, repoBuild + QStringLiteral("/Q") + name}))
            return 1;
    }
    runQuietly(QStringLiteral("sync"), {});
    const qint64 inventoryBytes = QFileInfo(firstQ + QLatin1Char('/') + QString::fromUtf16(kInventoryName)).size();

    StoredSettings settings;
    settings.pathRevisionRoot = repoRead;
    settings.pathSourceRoot = sourceRoot;
    settings.excludeFolder = false;
    const Result<std::vector<VersionFolder>> listedP = projectVersions(fs, settings, projectP);
    const Result<std::vector<VersionFolder>> listedQ = projectVersions(fs, settings, projectQ);
    if (!listedP || !listedQ) {
        std::fprintf(stderr, "no versions: %s\n", qPrintable(listedP ? listedQ.error() : listedP.error()));
        return 1;
    }
    const auto fromInventories = [](const std::vector<VersionFolder> &list) {
        return int(
            std::count_if(list.begin(), list.end(), [](const VersionFolder &v) { return readsFromInventory(v); }));
    };
    std::printf("%d versions of %d files in %s; an inventory has %lld bytes; read from their inventories: Q %d, P %d\n",
                versions, files, qPrintable(repoRead), static_cast<long long>(inventoryBytes),
                fromInventories(*listedQ), fromInventories(*listedP));
    if (fromInventories(*listedQ) != versions || fromInventories(*listedP) != 0) {
        std::fprintf(stderr, "the inventories are not read as they should be\n");
        return 1;
    }

    // A pattern that finds a few files of each version.
    const QString pattern = QStringLiteral("*%1*").arg(files / 2 % 1000, 3, 10, QLatin1Char('0'));
    const QString out = work + QStringLiteral("/find.out");
    const auto find = [&](const QString &project) {
        return runChild({ablagor, QStringLiteral("--find"), pattern, project}, out);
    };
    const Child firstWith = find(projectQ), firstWithout = find(projectP);
    if (firstWith.seconds < 0 || firstWithout.seconds < 0) {
        std::fprintf(stderr, "--find failed\n");
        return 1;
    }
    if (withoutDates(firstWith.lines) != withoutDates(firstWithout.lines) || firstWith.lines.isEmpty()) {
        std::fprintf(stderr, "the answers differ (%lld lines with inventories, %lld without)\n",
                     static_cast<long long>(firstWith.lines.size()), static_cast<long long>(firstWithout.lines.size()));
        return 1;
    }
    std::vector<double> with, without;
    long peakWith = firstWith.peakKiB, peakWithout = firstWithout.peakKiB;
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool inventories = (r + k) % 2 == 0;
            const Child c = find(inventories ? projectQ : projectP);
            if (c.seconds < 0)
                return 1;
            (inventories ? with : without).push_back(c.seconds);
            long &peak = inventories ? peakWith : peakWithout;
            peak = std::max(peak, c.peakKiB);
        }
    }
    std::printf("  %lld copies found; the first runs (the client's caches cold for the inventories): with %.3f s,"
                " without %.3f s; peak RSS with inventories %.1f MB, without %.1f MB\n",
                static_cast<long long>(firstWith.lines.size()), firstWith.seconds, firstWithout.seconds,
                double(peakWith) / 1024, double(peakWithout) / 1024);

    // What the window's index keeps after a search.
    for (const bool inventories : {false, true}) {
        VersionIndex index(inventories ? *listedQ : *listedP);
        int found = 0;
        const double took = timed([&] {
            searchVersions(
                fs, index, NamePattern(pattern), {},
                [&](std::vector<FoundCopy> &&copies, const SearchProgress &) { found += int(copies.size()); });
        });
        std::printf("  the window's index after a search %s: %.1f MB kept (%d paths), %d copies, %.3f s\n",
                    inventories ? "with inventories" : "without        ", double(index.bytes()) / (1 << 20),
                    index.pathCount(), found, took);
    }

    // The history: one look per version, against the inventories read.
    const QString relative = numberedFile(files / 2, kFilesPerFolder);
    std::vector<double> looks, wholeReads, untilFound;
    for (int r = 0; r <= runs; ++r) {
        looks.push_back(timed([&] { (void)readFileHistory(fs, *listedQ, relative); }));
        for (const bool toTheEnd : {true, false}) {
            (toTheEnd ? wholeReads : untilFound).push_back(timed([&] {
                forEachInFlight(listedQ->size(), kScanRequestsInFlight, nullptr, [&](size_t v) {
                    (void)readInventory(fs, (*listedQ)[v].path,
                                        [&](const InventoryItem &item) { return toTheEnd || item.path != relative; });
                });
            }));
        }
    }
    std::printf("  a file's history by one look per version %.4f s (the first %.4f s); by reading every inventory"
                " %.3f s (ratio %.1f), up to the path %.3f s (ratio %.1f)\n",
                median(looks), looks.front(), median(wholeReads), median(wholeReads) / median(looks),
                median(untilFound), median(untilFound) / median(looks));

    const double a = median(with), b = median(without);
    std::printf("find with inventories %.3f s, without %.3f s, ratio %.3f (median of %d, warm)\n", a, b, a / b, runs);
    return 0;
}
