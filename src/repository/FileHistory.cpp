// SPDX-License-Identifier: GPL-3.0-or-later
// The history of one file through the versions.
#include "repository/RepositoryScan.h"

#include "foundation/InFlight.h"
#include "foundation/TextHelpers.h"
#include "repository/ChangedDate.h"
#include "repository/FileComparison.h"
#include "repository/RepositoryTexts.h"
#include "repository/ScanParts.h"

using namespace scan;

std::vector<std::optional<DirEntry>> lookAtAll(FileSystem &fs, const std::vector<QString> &paths,
                                               const ScanControl &control)
{
    std::vector<std::optional<DirEntry>> entries(paths.size());
    forEachInFlight(paths.size(), control.inFlight, control.stop, [&](size_t i) {
        Result<DirEntry> entry = fs.entryAt(paths[i]);
        if (entry)
            entries[i] = std::move(*entry);
    });
    return entries;
}

FileHistory readFileHistory(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &relative,
                            const ScanControl &control)
{
    FileHistory history;
    // The program's own files have no history: they are no project file's copies.
    if (isBookkeepingPath(relative))
        return history;
    std::vector<QString> paths;
    paths.reserve(versions.size());
    for (const VersionFolder &v : versions)
        paths.push_back(joinPath(v.path, relative));
    const std::vector<std::optional<DirEntry>> entries = lookAtAll(fs, paths, control);
    if (control.stopped()) {
        history.finished = false;
        return history;
    }
    // The folders above the file, in the versions that hold it: a link
    // among them leads out of the version.
    const QStringList parts = relative.split(QLatin1Char('/'));
    std::vector<QString> parents;
    std::vector<size_t> parentOf;
    for (size_t v = 0; v < entries.size(); ++v) {
        if (!entries[v] || !isFileKind(entries[v]->kind))
            continue;
        QString folder = versions[v].path;
        for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
            folder += QLatin1Char('/') + parts[p];
            parents.push_back(folder);
            parentOf.push_back(v);
        }
    }
    std::vector<char> outside(entries.size(), 0);
    const std::vector<std::optional<DirEntry>> parentEntries = lookAtAll(fs, parents, control);
    for (size_t k = 0; k < parents.size(); ++k) {
        if (!parentEntries[k] || parentEntries[k]->kind != EntryKind::Folder)
            outside[parentOf[k]] = 1;
    }
    for (size_t v = 0; v < entries.size(); ++v) {
        if (!entries[v]) {
            history.unreadable.push_back(int(v));
            continue;
        }
        if (!isFileKind(entries[v]->kind) || outside[v])
            continue;
        if (versions[v].incomplete() && MissingCopies::of(fs, versions[v]).contains(relative))
            continue;
        history.copies.push_back({int(v), entries[v]->size, entries[v]->mtime, entries[v]->kind == EntryKind::Symlink});
    }
    history.finished = !control.stopped();
    return history;
}

std::vector<UnchangedRun> unchangedRuns(const std::vector<HistoryCopy> &copies)
{
    std::vector<UnchangedRun> runs;
    for (int i = 0; i < int(copies.size()); ++i) {
        if (!runs.empty()) {
            const HistoryCopy &newest = copies[size_t(runs.back().first)];
            const HistoryCopy &copy = copies[size_t(i)];
            if (copy.isLink == newest.isLink && !isCopyChanged(copy.size, copy.mtime, newest.size, newest.mtime)) {
                runs.back().last = i;
                continue;
            }
        }
        runs.push_back({i, i});
    }
    return runs;
}

QString unchangedRunText(const QString &oldestNumber, const QString &newestNumber)
{
    return RepositoryTexts::unchangedRun().arg(oldestNumber, newestNumber);
}

QString describeTwoCopies(FileSystem &fs, const QString &olderFile, const QString &olderNumber,
                          const QString &newerFile, const QString &newerNumber,
                          const std::function<void(const QString &)> &reportError)
{
    const CompareResult same = compareFiles(fs, olderFile, newerFile);
    if (same == CompareResult::Equal)
        return RepositoryTexts::copiesEqual().arg(olderNumber, newerNumber);
    if (same == CompareResult::Error && reportError)
        reportError(compareErrorText(olderFile, newerFile));
    QString text = RepositoryTexts::copiesDiffer().arg(olderNumber, newerNumber);
    const qint64 older = fs.fileSize(olderFile).value_or(0);
    const qint64 newer = fs.fileSize(newerFile).value_or(0);
    if (newer == older)
        text += RepositoryTexts::copiesSameSize().arg(formatSize(newer));
    else
        text += RepositoryTexts::copySizeDiffers().arg(
            newerNumber, formatSize(newer), formatSize(newer > older ? newer - older : older - newer),
            newer > older ? RepositoryTexts::larger() : RepositoryTexts::smaller(), olderNumber);
    const qint64 olderTime = fs.modifiedTime(olderFile).value_or(0);
    const qint64 newerTime = fs.modifiedTime(newerFile).value_or(0);
    if (newerTime != olderTime)
        text += RepositoryTexts::copyTimeDiffers().arg(
            formatDuration(newerTime > olderTime ? newerTime - olderTime : olderTime - newerTime),
            newerTime > olderTime ? RepositoryTexts::newer() : RepositoryTexts::older(), olderNumber);
    return text;
}
