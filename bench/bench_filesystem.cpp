// SPDX-License-Identifier: GPL-3.0-or-later
// Listing and copying through the FileSystem adapter, side by side with find and cp -a.
// Copies go once through the folder copy (by name, relative to open folders, as a
// run copies) and once through the path-based copyFile.
//
// Usage: bench_filesystem DIR [RUNS]
//   DIR holds the trees of bench/make_fixture.sh (tree, small, big); RUNS defaults to 3.
//   Times are medians of warm-cache runs; the ratio is ours / the tool's.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Adds up over a walk and is not reset by it, so each timed listing starts from a fresh, zeroed
// one.
struct Counts {
    qint64 folders = 0;
    qint64 files = 0;
    qint64 bytes = 0;
};

// Walks the tree as the file tree build does: one listing per folder, full paths joined.
bool walk(FileSystem &fs, const QString &path, Counts *counts)
{
    const auto listing = fs.listFolder(path);
    if (!listing)
        return false;
    for (const DirEntry &file : listing->files) {
        // Nothing reads the path; it is built so that the cost of joining it is part of the
        // measured time.
        const QString full = joinPath(path, file.name);
        Q_UNUSED(full);
        ++counts->files;
        counts->bytes += file.size;
    }
    for (const DirEntry &folder : listing->folders) {
        // Counted by the parent, so the starting folder itself is not in the total: a root with
        // two empty subfolders gives 2.
        ++counts->folders;
        if (!walk(fs, joinPath(path, folder.name), counts))
            return false;
    }
    return true;
}

bool copyTree(FileSystem &fs, const QString &source, const QString &target)
{
    // The folder must exist before its entries are copied into it. The first failure ends the
    // whole copy and leaves what was copied so far, which the caller clears away.
    if (!fs.makeFolder(target))
        return false;
    const auto listing = fs.listFolder(source);
    if (!listing)
        return false;
    for (const DirEntry &file : listing->files) {
        const QString from = joinPath(source, file.name);
        const QString to = joinPath(target, file.name);
        const Result<CopyInfo> copied = file.kind == EntryKind::Symlink ? fs.copyLink(from, to) : fs.copyFile(from, to);
        if (!copied) {
            std::fprintf(stderr, "copy %s: %s\n", qPrintable(from), qPrintable(copied.error()));
            return false;
        }
    }
    for (const DirEntry &folder : listing->folders) {
        if (!copyTree(fs, joinPath(source, folder.name), joinPath(target, folder.name)))
            return false;
    }
    return true;
}

// As a run copies: one folder copy per folder, entries by name, nothing replaced.
bool copyTreeByFolder(FileSystem &fs, const QString &source, const QString &target)
{
    // The target already exists here: main makes the top one, and each parent makes those of its
    // subfolders before descending.
    const auto listing = fs.listFolder(source);
    if (!listing)
        return false;
    {
        // The inner block destroys this folder copy before the recursion, so only one is held at a
        // time, however deep the tree is.
        Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(source, target);
        if (!copy) {
            std::fprintf(stderr, "open %s: %s\n", qPrintable(source), qPrintable(copy.error()));
            return false;
        }
        for (const DirEntry &file : listing->files) {
            const Result<CopyInfo> copied = (*copy)->copyFile(file.name, CopyOptions{false});
            if (!copied) {
                std::fprintf(stderr, "copy %s: %s\n", qPrintable(file.name), qPrintable(copied.error()));
                return false;
            }
        }
        for (const DirEntry &folder : listing->folders) {
            if (!(*copy)->makeFolder(folder.name))
                return false;
        }
    }
    for (const DirEntry &folder : listing->folders) {
        const QString from = joinPath(source, folder.name);
        const QString to = joinPath(target, folder.name);
        if (!copyTreeByFolder(fs, from, to))
            return false;
        // Comes after the contents, because adding entries to a folder changes its modification
        // time and would undo times copied earlier.
        if (!fs.copyFolderAttributes(from, to, true))
            return false;
    }
    return true;
}

// Output goes to the null device, so no terminal slows the tool. The wait has no time limit. A
// program that cannot start, crashes or exits with a code other than 0 counts as failed.
bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. With an even count
// it takes the upper middle value: of four times, the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs ours and the tool alternately, after one untimed warm-up of each.
void compare(const char *label, int runs, const std::function<bool()> &ours, const std::function<bool()> &tool,
             const std::function<void()> &between)
{
    std::vector<double> a, b;
    // The preparation runs before the clock starts, so clearing old copies is not part of the
    // measured time.
    const auto timed = [](const std::function<void()> &before, const std::function<bool()> &work, double *ms) {
        before();
        QElapsedTimer t;
        t.start();
        const bool ok = work();
        *ms = double(t.nsecsElapsed()) / 1e6;
        return ok;
    };
    // Round 0 is the warm-up, so three runs make four rounds.
    for (int i = 0; i <= runs; ++i) {
        // Which side goes first alternates, so that neither always finds the cache as the other left it.
        double ta = 0, tb = 0;
        const bool oursFirst = i % 2 == 0;
        // If the side that goes first fails, the other is not started, and the comparison ends
        // without a result line.
        bool ok = oursFirst ? timed(between, ours, &ta) && timed(between, tool, &tb)
                            : timed(between, tool, &tb) && timed(between, ours, &ta);
        if (!ok) {
            std::fprintf(stderr, "%s: a side failed\n", label);
            return;
        }
        if (i > 0) {
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    const double ma = median(a), mb = median(b);
    // A ratio below 1 means ours was faster: 50 ms against 100 ms prints 0.50.
    std::printf("%-34s ours %9.1f ms   tool %9.1f ms   ratio %.2f\n", label, ma, mb, ma / mb);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_filesystem DIR [RUNS]   (DIR made by bench/make_fixture.sh)\n");
        return 2;
    }
    const QString dir = QDir(args.at(1)).absolutePath();
    // At least one run, since the median needs a value; text that is not a number reads as 0 and
    // becomes 1.
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
    PosixFileSystem fs;
    const auto nothing = [] {};

    const QString tree = dir + QStringLiteral("/tree");
    if (fs.folderExists(tree)) {
        Counts c;
        walk(fs, tree, &c);
        std::printf("tree: %lld folders, %lld files\n", c.folders, c.files);
        compare(
            "list tree vs find", runs,
            [&] {
                Counts n;
                return walk(fs, tree, &n);
            },
            [&] { return runTool(QStringLiteral("find"), {tree}); }, nothing);
        // Printing sizes makes find look up each file's size, which the walk adds up as well.
        compare(
            "list tree vs find -printf %s", runs,
            [&] {
                Counts n;
                return walk(fs, tree, &n);
            },
            [&] {
                return runTool(QStringLiteral("find"), {tree, QStringLiteral("-printf"), QStringLiteral("%s\\n")});
            },
            nothing);
    }

    const QString outOurs = dir + QStringLiteral("/.bench-out-ours");
    const QString outTool = dir + QStringLiteral("/.bench-out-cp");
    // Runs before each side, not just each round. If its target were still there, cp would copy
    // into it as a subfolder instead of creating it.
    const auto clear = [&] {
        QDir(outOurs).removeRecursively();
        QDir(outTool).removeRecursively();
    };
    for (const char *name : {"small", "big"}) {
        const QString source = dir + QLatin1Char('/') + QLatin1String(name);
        if (!fs.folderExists(source))
            continue;
        const QString label = QStringLiteral("copy %1 by folder vs cp -a").arg(QLatin1String(name));
        // Making the top folder is inside the timed work, as cp also creates its own target.
        compare(
            qPrintable(label), runs, [&] { return fs.makeFolder(outOurs) && copyTreeByFolder(fs, source, outOurs); },
            [&] {
                return runTool(QStringLiteral("cp"), {QStringLiteral("-a"), source, outTool});
            },
            clear);
        const QString byPath = QStringLiteral("copy %1 by path vs cp -a").arg(QLatin1String(name));
        compare(
            qPrintable(byPath), runs, [&] { return copyTree(fs, source, outOurs); },
            [&] {
                return runTool(QStringLiteral("cp"), {QStringLiteral("-a"), source, outTool});
            },
            clear);
    }
    // Removes the copy left by the side that ran last.
    clear();
    return 0;
}
