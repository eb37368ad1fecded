// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "In Versionen suchen" against `ablagor --find` on the same
// repository, side by side in one run, taking turns at going first; medians,
// the ratio is the window's / the command line's (the goal is 1.5 at most).
//
// The window's side is the dialog as the main window opens it (offscreen):
// made with the project's versions and nothing listed yet, the pattern
// typed; timed from Suchen until its answer is complete and shown (the
// command line's side includes its start, a few milliseconds). The core's
// search alone (a fresh index, no widgets) is printed beside it, so a slow
// step shows on which side of the dialog it lies.
//
// Usage: bench_gui_search [--inventories] ABLAGOR WORK [VERSIONS] [FILES] [HITS] [RUNS]
//   --inventories: every version has its inventory, which both sides read
//   instead of listing the version's folders.
//   ABLAGOR: the program; WORK: an empty scratch folder (project, settings,
//   repository). VERSIONS (300) versions of a documentation tree of FILES
//   (7,000) files, of which the pattern finds about HITS (1,200) copies in
//   all; RUNS (5) each. The oldest version holds the whole tree, each newer
//   one a part of it and the newest again the whole, as a project saved
//   now and then in part looks.
#include "../tests/testsupport/inventorySupport.h"
#include "benchutil.h"
#include "dialogs/VersionSearchDialog.h"
#include "foundation/PosixFileSystem.h"
#include "run/RepositoryQueries.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Where file i lies: chapters of sections of pages, as a manual's HTML.
QString pagePath(int i, bool hit)
{
    return QStringLiteral("kapitel_%1/abschnitt_%2/%3_%4.%5")
        .arg(i / 400, 2, 10, QLatin1Char('0'))
        .arg(i / 40 % 10, 2, 10, QLatin1Char('0'))
        .arg(hit ? QStringLiteral("Abbildung") : QStringLiteral("seite"))
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(hit ? QStringLiteral("png") : QStringLiteral("html"));
}

struct Repository {
    QString project;
    int copies = 0;  // the hits a search must find
};

// The project and its versions: 001 whole, then parts, the newest whole.
// Every version's files are hard links of the project's (the same entries
// to list and to look at, without the data many times over).
bool makeRepository(const QString &work, int versions, int files, int hits, Repository *out)
{
    const QString project = work + QStringLiteral("/src/Handbuch");
    const QString repository = work + QStringLiteral("/rev/Handbuch");
    // Of VERSIONS versions two are whole, the others hold a tenth: hits
    // copies in all when every hitEvery-th file is a hit.
    const double wholeCopies = 2.0 * files + double(versions - 2) * files / 10.0;
    const int hitEvery = std::max(1, int(wholeCopies / std::max(1, hits)));
    std::vector<QString> paths;
    for (int i = 0; i < files; ++i) {
        paths.push_back(pagePath(i, i % hitEvery == 0));
        const QString full = project + QLatin1Char('/') + paths.back();
        if (!QDir().mkpath(QFileInfo(full).path()) || !writeFile(full, QByteArray::number(i)))
            return false;
    }
    int copies = 0;
    for (int v = 1; v <= versions; ++v) {
        const bool whole = v == 1 || v == versions;
        const QString folder = repository + QStringLiteral("/%1_bench").arg(v, 3, 10, QLatin1Char('0'));
        for (int i = 0; i < files; ++i) {
            // A part: a tenth of the files, another tenth each time.
            if (!whole && (i + v) % 10 != 0)
                continue;
            const QString target = folder + QLatin1Char('/') + paths[size_t(i)];
            if (!QDir().mkpath(QFileInfo(target).path()))
                return false;
            if (::link(QFile::encodeName(project + QLatin1Char('/') + paths[size_t(i)]).constData(),
                       QFile::encodeName(target).constData())
                != 0)
                return false;
            if (i % hitEvery == 0)
                ++copies;
        }
    }
    out->project = project;
    out->copies = copies;
    return true;
}

// The dialog as the window opens it, the pattern typed and Suchen pressed;
// seconds until the whole answer is shown, and the copies it lists.
double timeDialog(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &project,
                  const QString &pattern, int *copies)
{
    VersionSearchDialog dialog(VersionSearchDialog::Mode::Search, fs, versions, project);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.findChild<QLineEdit *>(QStringLiteral("txtPattern"))->setText(pattern);
    const double start = nowSeconds();
    dialog.findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click();
    while (dialog.running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const double took = nowSeconds() - start;
    const QTreeWidget *list = dialog.findChild<QTreeWidget *>(QStringLiteral("lstResults"));
    *copies = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        *copies += list->topLevelItem(i)->childCount();
    return took;
}

// The core's search alone: a fresh index, the finds collected.
double timeCore(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &pattern, int *copies)
{
    const double start = nowSeconds();
    VersionIndex index(versions);
    *copies = 0;
    searchVersions(fs, index, NamePattern(pattern), {},
                   [&](std::vector<FoundCopy> &&found, const SearchProgress &) { *copies += int(found.size()); });
    return nowSeconds() - start;
}

int countLines(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    p.waitForFinished(-1);
    return int(p.readAllStandardOutput().count('\n'));
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool inventories = args.removeAll(QStringLiteral("--inventories")) > 0;
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s [--inventories] ABLAGOR WORK [VERSIONS] [FILES] [HITS] [RUNS]\n", argv[0]);
        return 2;
    }
    const QString ablagor = args[1];
    const QString work = args[2];
    const int versions = args.size() > 3 ? args[3].toInt() : 300;
    const int files = args.size() > 4 ? args[4].toInt() : 7000;
    const int hits = args.size() > 5 ? args[5].toInt() : 1200;
    const int runs = args.size() > 6 ? args[6].toInt() : 5;

    Repository repo;
    const QString config = work + QStringLiteral("/config");
    if (!QDir().mkpath(config) || !makeRepository(work, versions, files, hits, &repo)) {
        std::fprintf(stderr, "cannot make the repository in %s\n", qPrintable(work));
        return 1;
    }
    StoredSettings settings;
    settings.pathRevisionRoot = work + QStringLiteral("/rev");
    settings.pathSourceRoot = work + QStringLiteral("/src");
    settings.excludeFolder = false;
    useBenchSettings(config, settings.pathRevisionRoot, settings.pathSourceRoot);
    runQuietly(QStringLiteral("sync"), {});

    PosixFileSystem fs;
    if (inventories) {
        const QDir repository(work + QStringLiteral("/rev/Handbuch"));
        for (const QString &name : repository.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!inventorySupport::writeInventoryOf(fs, repository.filePath(name),
                                                    inventorySupport::headerOf(QStringLiteral("bench"), {}, false))) {
                std::fprintf(stderr, "cannot write the inventory of %s\n", qPrintable(name));
                return 1;
            }
        }
    }
    const Result<std::vector<VersionFolder>> listed = projectVersions(fs, settings, repo.project);
    if (!listed) {
        std::fprintf(stderr, "no versions: %s\n", qPrintable(listed.error()));
        return 1;
    }
    const QString pattern = QStringLiteral("abbildung");
    const QStringList findArgs{QStringLiteral("--find"), pattern, repo.project};

    // Each side once first, and the answers held against each other.
    int dialogCopies = 0, coreCopies = 0;
    timeDialog(fs, *listed, repo.project, pattern, &dialogCopies);
    timeCore(fs, *listed, pattern, &coreCopies);
    const int findCopies = countLines(ablagor, findArgs);
    std::printf("%d versions of %d files%s, %d copies found (dialog %d, core %d, --find %d)\n", versions, files,
                inventories ? " with inventories" : "", repo.copies, dialogCopies, coreCopies, findCopies);
    if (dialogCopies != repo.copies || coreCopies != repo.copies || findCopies != repo.copies) {
        std::fprintf(stderr, "the answers differ\n");
        return 1;
    }
    std::vector<double> window, core, find;
    int copies = 0;
    for (int r = 0; r < runs; ++r) {
        if (r % 2 == 0) {
            window.push_back(timeDialog(fs, *listed, repo.project, pattern, &copies));
            find.push_back(timeTool(ablagor, findArgs));
        } else {
            find.push_back(timeTool(ablagor, findArgs));
            window.push_back(timeDialog(fs, *listed, repo.project, pattern, &copies));
        }
        core.push_back(timeCore(fs, *listed, pattern, &copies));
    }
    const double w = median(window), c = median(core), f = median(find);
    std::printf("In Versionen suchen %8.3f s   ablagor --find %8.3f s   ratio %.2f (goal 1.5, %s)\n", w, f, w / f,
                w / f <= 1.5 ? "met" : "NOT met");
    std::printf("  the core's search alone %8.3f s   ratio %.2f to --find (median of %d, warm)\n", c, c / f, runs);
    return 0;
}
