// SPDX-License-Identifier: GPL-3.0-or-later
// The byte comparison of two equal files, side by side with cmp.
//
// Usage: bench_compare [MIB] [RUNS] [DIR]
//   MIB: size of each file (default 1024), RUNS: timed runs each (default 3),
//   DIR: where the two files are made (default the temporary folder).
//   Warm cache: both files are read once before timing. Times are medians;
//   the ratio is ours / cmp's.
#include "benchutil.h"
#include "foundation/PosixFileSystem.h"
#include "repository/FileComparison.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Writes the same pseudo-random bytes into both files.
bool makePair(const QString &a, const QString &b, qint64 bytes)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::WriteOnly) || !fb.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    quint64 x = 0x9e3779b97f4a7c15ull;
    for (qint64 done = 0; done < bytes;) {
        auto *words = reinterpret_cast<quint64 *>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        const qint64 n = qMin<qint64>(chunk.size(), bytes - done);
        if (fa.write(chunk.constData(), n) != n || fb.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return fa.flush() && fb.flush();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 ? args[1].toLongLong() : 1024;
    const int runs = args.size() > 2 ? args[2].toInt() : 3;
    const QString base = args.size() > 3 ? args[3] : QDir::tempPath();

    QTemporaryDir dir(base + QStringLiteral("/ablagor-bench-compare.XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString a = dir.filePath(QStringLiteral("a.bin"));
    const QString b = dir.filePath(QStringLiteral("b.bin"));
    std::printf("making two equal files of %lld MiB in %s\n", mib, qPrintable(dir.path()));
    if (!makePair(a, b, mib << 20)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    PosixFileSystem fs;
    const auto timeOurs = [&]() -> double {
        const double start = nowSeconds();
        const CompareResult result = compareFiles(fs, a, b);
        const double took = nowSeconds() - start;
        return result == CompareResult::Equal ? took : -1;
    };
    const auto timeCmp = [&] { return timeTool(QStringLiteral("cmp"), {a, b}); };

    // Warm the cache with one run of each.
    if (timeOurs() < 0 || timeCmp() < 0) {
        std::fprintf(stderr, "warm-up failed: the files do not compare equal\n");
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> cmp;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(timeOurs());
        cmp.push_back(timeCmp());
    }
    const double ourMedian = median(ours);
    const double cmpMedian = median(cmp);
    const double gib = double(mib) / 1024.0;
    std::printf("compareFiles: %.3f s (%.2f GiB/s)\n", ourMedian, gib / ourMedian);
    std::printf("cmp:          %.3f s (%.2f GiB/s)\n", cmpMedian, gib / cmpMedian);
    std::printf("ratio compareFiles / cmp: %.2f (median of %d, warm cache)\n", ourMedian / cmpMedian, runs);
    return 0;
}
