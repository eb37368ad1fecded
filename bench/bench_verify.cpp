// SPDX-License-Identifier: GPL-3.0-or-later
// `ablagor --verify N PROJECT` side by side with `xxhsum -H2` over the same
// files, in one run, the sides taking turns at going first: a version of many
// small files and one of a few large ones, each with its inventory and
// sealed as a run leaves it. xxhsum gets the list of the version's files
// ready made (xargs -0 -a LIST), so it neither walks nor looks at folders;
// the check reads the inventory, looks at every item, lists every folder
// and reads every file. Medians; the ratio is ours / xxhsum's.
//
// Usage: bench_verify WORK CASE [--reps N] [--cold] [--record FILE] PROGRAM...
//   WORK     a scratch folder (made, and left for bench/run.sh to remove)
//   CASE     small:N (N files of 200 to 3,199 bytes, 200 to a folder) or
//            large:N:MIB (N files of MIB MiB each)
//   --cold   drops the page cache before every run (root)
//   --record appends a line per program for bench/run.sh's table
#include "benchutil.h"
#include "foundation/Checksum.h"
#include "foundation/NativePath.h"
#include "foundation/PosixFileSystem.h"
#include "repository/Inventory.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The items below relative in tree order, with what a run records of each.
bool collect(FileSystem &fs, const QString &version, const QString &relative, std::vector<InventoryItem> &items,
             QByteArray &fileList)
{
    const QString folder = relative.isEmpty() ? version : version + QLatin1Char('/') + relative;
    const Result<FolderListing> listing = fs.listFolder(folder);
    if (!listing)
        return false;
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    for (const DirEntry &e : listing->files) {
        InventoryItem item;
        item.path = prefix + e.name;
        const QString full = version + QLatin1Char('/') + item.path;
        struct stat st;
        if (::lstat(toNativePath(full).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        item.size = qint64(st.st_size);
        item.mtimeNs = nanoseconds(st.st_mtim);
        item.mode = uint(st.st_mode & 07777);
        const Result<QByteArray> sum = fileChecksum(fs, full);
        if (!sum)
            return false;
        item.checksum = *sum;
        items.push_back(item);
        fileList += toNativePath(full);
        fileList += '\0';
    }
    for (const DirEntry &e : listing->folders) {
        InventoryItem item;
        item.type = InventoryItemType::Folder;
        item.path = prefix + e.name;
        struct stat st;
        if (::lstat(toNativePath(version + QLatin1Char('/') + item.path).constData(), &st) != 0)
            return false;
        item.mode = uint(st.st_mode & 07777);
        items.push_back(item);
        if (!collect(fs, version, item.path, items, fileList))
            return false;
    }
    return true;
}

// The inventory of the version as it lies, then every write bit taken away.
bool writeInventoryAndSeal(const QString &version, const QString &listPath)
{
    PosixFileSystem fs;
    std::vector<InventoryItem> items;
    QByteArray fileList;
    if (!collect(fs, version, QString(), items, fileList))
        return false;
    InventoryWriter writer(fs, version);
    InventoryHeader header;
    header.login = header.user = QStringLiteral("bench");
    header.host = QStringLiteral("bench");
    header.program = QStringLiteral("Ablagor 1.01");
    if (!writer.begin(header))
        return false;
    for (const InventoryItem &item : items) {
        if (!writer.add(item))
            return false;
    }
    if (!writer.finish())
        return false;
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly) || list.write(fileList) != fileList.size())
        return false;
    list.close();
    return runQuietly(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), version});
}

bool makeLargeFiles(const QString &root, int files, int mib)
{
    QDir().mkpath(root);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < files; ++i) {
        QFile f(root + QStringLiteral("/gross%1.bin").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int m = 0; m < mib; ++m) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            if (f.write(block) != block.size())
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int reps = 5;
    bool cold = false;
    QString recordPath;
    if (const qsizetype at = args.indexOf(QStringLiteral("--reps")); at >= 0 && at + 1 < args.size()) {
        reps = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--record")); at >= 0 && at + 1 < args.size()) {
        recordPath = args.at(at + 1);
        args.remove(at, 2);
    }
    cold = args.removeAll(QStringLiteral("--cold")) > 0;
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_verify WORK small:N|large:N:MIB [--reps N] [--cold] [--record FILE] "
                             "PROGRAM...\n");
        return 2;
    }
    const QString work = args.at(0);
    const QStringList caseParts = args.at(1).split(QLatin1Char(':'));
    const QStringList programs = args.mid(2);

    const QString sourceRoot = work + QStringLiteral("/src");
    const QString project = sourceRoot + QStringLiteral("/P");
    const QString revisionRoot = work + QStringLiteral("/rev");
    const QString version = revisionRoot + QStringLiteral("/P/001_bench");
    const QString config = work + QStringLiteral("/config");
    const QString list = work + QStringLiteral("/files.lst");
    QDir().mkpath(project);
    QDir().mkpath(config);
    bool made = false;
    if (caseParts.value(0) == QLatin1String("small") && caseParts.size() == 2) {
        makeSmallFiles(version, caseParts.at(1).toInt());
        made = true;
    } else if (caseParts.value(0) == QLatin1String("large") && caseParts.size() == 3) {
        made = makeLargeFiles(version, caseParts.at(1).toInt(), caseParts.at(2).toInt());
    }
    if (!made || !writeInventoryAndSeal(version, list)) {
        std::fprintf(stderr, "cannot make the version in %s\n", qPrintable(work));
        return 1;
    }
    QFile ini(config + QStringLiteral("/backup.ini"));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write(QStringLiteral("[settings]\npathRevisionRoot=%1\npathSourceRoot=%2\nexcludeFolder=0\n")
                         .arg(revisionRoot, sourceRoot)
                         .toUtf8())
               < 0)
        return 1;
    ini.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    if (cold && !dropCaches()) {
        std::fprintf(stderr, "cannot drop the page cache (root only)\n");
        return 2;
    }

    // Side 0 is xxhsum, then each program.
    const auto runSide = [&](int side) {
        if (cold) {
            ::sync();
            dropCaches();
        }
        if (side == 0)
            return timeTool(QStringLiteral("xargs"), {QStringLiteral("-0"), QStringLiteral("-a"), list,
                                                     QStringLiteral("xxhsum"), QStringLiteral("-H2")});
        return timeTool(programs.at(side - 1), {QStringLiteral("--verify"), QStringLiteral("1"), project});
    };
    const int sides = int(programs.size()) + 1;
    // One unmeasured round warms the cache and checks that every side works.
    for (int side = 0; side < sides; ++side) {
        if (runSide(side) < 0) {
            std::fprintf(stderr, "side %d failed\n", side);
            return 1;
        }
    }
    std::vector<std::vector<double>> times(static_cast<size_t>(sides));
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < sides; ++k) {
            const int side = (k + r) % sides;  // each side goes first in turn
            times[size_t(side)].push_back(runSide(side));
        }
    }
    std::printf("--verify against xxhsum -H2, %s%s, %d rounds:\n", qPrintable(args.at(1)), cold ? ", cold" : "",
                reps);
    const double peer = median(times[0]);
    std::printf("  xxhsum -H2      %8.3f s\n", peer);
    FILE *record = recordPath.isEmpty() ? nullptr : std::fopen(recordPath.toLocal8Bit().constData(), "a");
    for (int side = 1; side < sides; ++side) {
        const double ours = median(times[size_t(side)]);
        QStringList rounds;
        int failed = 0;
        for (int r = 0; r < reps; ++r) {
            failed += times[size_t(side)][size_t(r)] < 0 ? 1 : 0;
            rounds << QString::number(times[size_t(side)][size_t(r)] / times[0][size_t(r)], 'f', 2);
        }
        std::printf("  %-15s %8.3f s  ratio %.2f  (rounds %s)\n", qPrintable(programs.at(side - 1)), ours,
                    ours / peer, qPrintable(rounds.join(QLatin1Char(' '))));
        if (record)
            std::fprintf(record, "%s\t%.4f\t%.4f\t0\t%d\t0\t%s\n", qPrintable(programs.at(side - 1)), ours, peer,
                         failed, qPrintable(rounds.join(QLatin1Char(' '))));
    }
    if (record)
        std::fclose(record);
    // Unsealed again, so that whoever removes WORK can.
    runQuietly(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), version});
    return 0;
}
