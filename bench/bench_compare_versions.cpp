// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison of two versions of 100,000 files, side by side with diff -rq.
//
// Usage: bench_compare_versions [DIR] [RUNS]
//   DIR: where the two version folders are made (default the temporary folder),
//   RUNS: timed runs each (default 3). The second version equals the first
//   except for a few changed, added and removed files, and has the same
//   times, so both sides read every file. Warm cache; medians; the order of
//   the two sides alternates; the ratio is ours / diff's.
#include "benchutil.h"
#include "foundation/PosixFileSystem.h"
#include "repository/VersionComparison.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <utime.h>

namespace {

constexpr qint64 kTime = 1700000000;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    struct utimbuf times {
        kTime, kTime
    };
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// 100 folders x 100 subfolders x 10 files in each of the two versions.
bool makeVersions(const QString &older, const QString &newer)
{
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            const QString rel = QStringLiteral("/Folder_%1/sub_%2").arg(a).arg(b);
            if (!QDir().mkpath(older + rel) || !QDir().mkpath(newer + rel))
                return false;
            for (int f = 0; f < 10; ++f) {
                const QByteArray content = QStringLiteral("%1 line %2 of some project file\n").arg(rel).arg(f).toUtf8();
                const QString name = QStringLiteral("/file_%1.txt").arg(f);
                if (!writeFile(older + rel + name, content))
                    return false;
                QByteArray changed = content;
                if (a % 10 == 0 && b == 0 && f == 0)
                    changed[0] = '#';  // same size, other bytes
                if (!(a % 25 == 0 && b == 1 && f == 1) && !writeFile(newer + rel + name, changed))
                    return false;
            }
            if (a % 20 == 0 && b == 2 && !writeFile(newer + rel + QStringLiteral("/added.txt"), "new"))
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString base = args.size() > 1 ? args[1] : QDir::tempPath();
    const int runs = args.size() > 2 ? args[2].toInt() : 3;
    QTemporaryDir dir(base + QStringLiteral("/ablagor-bench-versions.XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString older = dir.filePath(QStringLiteral("001_bench"));
    const QString newer = dir.filePath(QStringLiteral("002_bench"));
    std::printf("making two versions of 100,000 files in %s\n", qPrintable(dir.path()));
    if (!makeVersions(older, newer)) {
        std::fprintf(stderr, "cannot write the fixture\n");
        return 1;
    }

    PosixFileSystem fs;
    int changes = 0;
    const auto timeOurs = [&]() -> double {
        const double start = nowSeconds();
        const VersionComparison c = compareVersionFolders(fs, older, newer, [] { return true; });
        const double took = nowSeconds() - start;
        changes = int(c.changes.size());
        return c.finished ? took : -1;
    };
    // diff exits with 1 when the folders differ, which they do.
    const auto timeDiff = [&] { return timeTool(QStringLiteral("diff"), {QStringLiteral("-rq"), older, newer}, true); };

    if (timeOurs() < 0 || timeDiff() < 0) {
        std::fprintf(stderr, "warm-up failed\n");
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> diff;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ours.push_back(timeOurs());
            diff.push_back(timeDiff());
        } else {
            diff.push_back(timeDiff());
            ours.push_back(timeOurs());
        }
    }
    const double ourMedian = median(ours);
    const double diffMedian = median(diff);
    std::printf("compareVersionFolders: %.3f s (%d changes found)\n", ourMedian, changes);
    std::printf("diff -rq:              %.3f s\n", diffMedian);
    std::printf("ratio compareVersionFolders / diff -rq: %.2f (median of %d, warm cache)\n", ourMedian / diffMedian,
                runs);
    return 0;
}
