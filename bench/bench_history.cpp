// SPDX-License-Identifier: GPL-3.0-or-later
// The repository's questions from the command line, side by side with the
// standard tools in one run: `ablagor --history FILE` against one
// `stat -c '%s %Y'` of the same path in every version (one process, the
// paths given to it), and `ablagor --find PATTERN PROJECT` against
// `find REPOSITORY -iname PATTERN`. The two sides alternate which goes first;
// medians; the ratio is ours / the tool's (below 1.0: ours is faster).
//
// Usage: bench_history ABLAGOR WORK REPO_BUILD REPO_READ [VERSIONS] [FILES] [RUNS]
//   ABLAGOR: the program; WORK: where the project and the settings go;
//   REPO_BUILD: the revision root as this process writes it (a share's
//   server-side folder, say); REPO_READ: the same folder as the program reads
//   it (the share's mount; the same as REPO_BUILD on a local disk).
//   VERSIONS (200) copies of a project of FILES (5,000) files; RUNS (5) each.
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

constexpr int kFilesPerFolder = 100;

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::optional<RepositoryBenchArgs> given = repositoryBenchArgs(args);
    if (!given)
        return 2;
    const auto &[ablagor, work, repoBuild, repoRead, versions, files, runs] = *given;

    const QString sourceRoot = work + QStringLiteral("/src");
    const QString project = sourceRoot + QStringLiteral("/P");
    const QString config = work + QStringLiteral("/config");
    if (!QDir().mkpath(config) || !makeNumberedProject(project, files, kFilesPerFolder)) {
        std::fprintf(stderr, "cannot make the project in %s\n", qPrintable(work));
        return 1;
    }
    useBenchSettings(config, repoRead, sourceRoot);

    // The versions: the first a copy, the others hard links of it (the same
    // entries to list and to look at, without 200 times the data).
    const QString repository = repoBuild + QStringLiteral("/P");
    QDir().mkpath(repository);
    const QString first = repository + QStringLiteral("/001_bench");
    if (!runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), project, first}))
        return 1;
    for (int v = 2; v <= versions; ++v) {
        const QString name = QStringLiteral("%1_bench").arg(v, 3, 10, QLatin1Char('0'));
        if (!runQuietly(QStringLiteral("cp"), {QStringLiteral("-al"), first, repository + QLatin1Char('/') + name}))
            return 1;
    }
    runQuietly(QStringLiteral("sync"), {});

    // One file in the middle of the project, and a pattern that finds it and a few others.
    const QString relative = numberedFile(files / 2, kFilesPerFolder);
    const QString pattern = QStringLiteral("*%1*").arg(files / 2 % 1000, 3, 10, QLatin1Char('0'));
    QStringList statArgs{QStringLiteral("-c"), QStringLiteral("%s %Y")};
    const QDir readRepository(repoRead + QStringLiteral("/P"));
    for (const QString &name : readRepository.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        statArgs << readRepository.filePath(name) + QLatin1Char('/') + relative;

    struct Pair {
        const char *name;
        QString program;
        QStringList ours;
        QString tool;
        QStringList toolArgs;
    };
    const Pair pairs[] = {
        {"--history",
         ablagor,
         {QStringLiteral("--history"), project + QLatin1Char('/') + relative},
         QStringLiteral("stat"),
         statArgs},
        {"--find",
         ablagor,
         {QStringLiteral("--find"), pattern, project},
         QStringLiteral("find"),
         {readRepository.path(), QStringLiteral("-iname"), pattern}},
    };
    std::printf("%d versions of %d files in %s\n", versions, files, qPrintable(repoRead));
    // What starting the program costs alone, beside the answers below.
    std::vector<double> start;
    for (int r = 0; r < runs; ++r)
        start.push_back(timeTool(ablagor, {QStringLiteral("--version")}));
    std::printf("ablagor --version    %8.3f s   (the program's start, in every answer below)\n", median(start));
    for (const Pair &pair : pairs) {
        // One run of each first: what follows is warm.
        timeTool(pair.program, pair.ours);
        timeTool(pair.tool, pair.toolArgs);
        std::vector<double> ours, tool;
        for (int r = 0; r < runs; ++r) {
            if (r % 2 == 0) {
                ours.push_back(timeTool(pair.program, pair.ours));
                tool.push_back(timeTool(pair.tool, pair.toolArgs));
            } else {
                tool.push_back(timeTool(pair.tool, pair.toolArgs));
                ours.push_back(timeTool(pair.program, pair.ours));
            }
        }
        const double a = median(ours), b = median(tool);
        std::printf("ablagor %-10s %8.3f s   %-6s %8.3f s   ratio %.2f (median of %d, warm)\n", pair.name, a,
                    qPrintable(pair.tool), b, a / b, runs);
    }
    return 0;
}
