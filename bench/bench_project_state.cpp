// SPDX-License-Identifier: GPL-3.0-or-later
// The project state of a version (the plan over the versions, then the
// write) against what a user would do by hand with cp: copy the whole base
// version, then each partial version over it. The repository holds the
// folder given as its whole version 001 (hard links of it, so it costs no
// disk) and a partial version 002 of every tenth subfolder of it. Both sides
// end with their data on the disk (ours syncs the folder, cp is followed by
// sync) and take turns at going first.
// Usage: bench_project_state WORKDIR FOLDER [--reps N]
#include "benchutil.h"
#include "foundation/PosixFileSystem.h"
#include "repository/ProjectState.h"
#include "run/StateCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int reps = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--reps")); at >= 0 && at + 1 < args.size()) {
        reps = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_project_state WORKDIR FOLDER [--reps N]\n");
        return 2;
    }
    const QString work = args.at(0);
    const QString source = args.at(1);
    const QString repository = work + QStringLiteral("/rev/Web");
    const QString whole = repository + QStringLiteral("/001_anna");
    const QString partial = repository + QStringLiteral("/002_bert_teilbackup");
    removeTree(work + QStringLiteral("/rev"));
    QDir().mkpath(partial);
    if (!runQuietly(QStringLiteral("cp"), {QStringLiteral("-al"), source, whole})) {
        std::fprintf(stderr, "cannot link %s into the repository\n", qPrintable(source));
        return 1;
    }
    const QStringList folders = QDir(whole).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (qsizetype i = 0; i < folders.size(); i += 10)
        runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), whole + QLatin1Char('/') + folders.at(i), partial});

    PosixFileSystem fs;
    // Named as the two versions they stand for: the names say which one is partial.
    VersionFolder partialVersion = versionFolderByName(QStringLiteral("/002_bert_teilbackup"));
    partialVersion.path = partial;
    VersionFolder wholeVersion = versionFolderByName(QStringLiteral("/001_anna"));
    wholeVersion.path = whole;
    const std::vector<VersionFolder> versions{partialVersion, wholeVersion};
    const QString oursTarget = work + QStringLiteral("/state-ours");
    const QString cpTarget = work + QStringLiteral("/state-cp");
    std::vector<double> ours, cp;
    int files = 0, failed = 0;
    for (int r = 0; r < reps; ++r) {
        removeTree(oursTarget);
        removeTree(cpTarget);
        runQuietly(QStringLiteral("sync"), {});
        const auto runOurs = [&] {
            const double start = nowSeconds();
            const Result<ProjectStatePlan> plan = planProjectState(fs, versions, 2);
            if (!plan || !makeStateTarget(fs, oursTarget, {}).ok()) {
                ++failed;
                return;
            }
            const StateCopyReport report = writeProjectState(fs, *plan, oursTarget, {});
            ours.push_back(nowSeconds() - start);
            files = int(plan->files.size());
            failed += report.failedCount;
        };
        const auto runCp = [&] {
            const double start = nowSeconds();
            QDir().mkpath(cpTarget);
            runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), whole + QStringLiteral("/."), cpTarget});
            runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), partial + QStringLiteral("/."), cpTarget});
            runQuietly(QStringLiteral("sync"), {});
            cp.push_back(nowSeconds() - start);
        };
        if (r % 2 == 0) {
            runOurs();
            runCp();
        } else {
            runCp();
            runOurs();
        }
        runQuietly(QStringLiteral("sync"), {});
    }
    removeTree(oursTarget);
    removeTree(cpTarget);
    removeTree(work + QStringLiteral("/rev"));
    const double o = median(ours), c = median(cp);
    std::printf("project state of %s (whole 001, every tenth folder again in partial 002): %d files, %d repetitions "
                "(median, each ending on the disk)\n",
                qPrintable(QFileInfo(source).fileName()), files, reps);
    std::printf("  plan + write              %8.1f ms  (%d failures)\n", o * 1000, failed);
    std::printf("  cp -a 001/. ; cp -a 002/. %8.1f ms\n", c * 1000);
    std::printf("  ratio ours/cp             %6.2fx\n", o / c);
    return failed ? 1 : 0;
}
