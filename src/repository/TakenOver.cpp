// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/TakenOver.h"

#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <map>

std::vector<VersionFolder> versionsBefore(FileSystem &fs, const QString &versionPath)
{
    std::vector<VersionFolder> older;
    const QString folder = versionPath.left(std::max<qsizetype>(versionPath.lastIndexOf(QLatin1Char('/')), 0));
    const std::optional<int> own = versionNumberOf(getLastPathPart(versionPath));
    const Result<FolderListing> listing = fs.listFolder(folder);
    if (!own || !listing)
        return older;
    std::vector<std::pair<int, QString>> numbered;
    for (const QString &name : versionFolderNames(fs, folder, *listing)) {
        if (const std::optional<int> number = versionNumberOf(name); number && *number < *own)
            numbered.emplace_back(*number, name);
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[number, name] : numbered)
        older.push_back(readVersionFolder(fs, joinPath(folder, name)));
    return older;
}

TakenOver countTakenOver(FileSystem &fs, const QString &versionPath, const std::vector<VersionFolder> &older,
                         const std::atomic<bool> *stop)
{
    TakenOver taken;
    // Without an earlier version nothing can have been taken over.
    if (older.empty())
        return taken;
    ReferenceCopies references(fs, older);
    std::vector<int> perVersion(older.size(), 0);
    std::vector<QString> pending{QString()};  // folders relative to the version
    while (!pending.empty() && !(stop && stop->load())) {
        const QString relative = pending.back();
        pending.pop_back();
        const QString folder = relative.isEmpty() ? versionPath : joinPath(versionPath, relative);
        const Result<FolderListing> listing = fs.listFolder(folder);
        if (!listing) {
            taken.newBytesKnown = false;
            continue;
        }
        for (const DirEntry &sub : listing->folders) {
            if (!isBookkeepingName(sub.name, relative.isEmpty()))
                pending.push_back(relative.isEmpty() ? sub.name : joinPath(relative, sub.name));
        }
        QStringList names;
        for (const DirEntry &file : listing->files) {
            if (file.kind == EntryKind::File && !isBookkeepingName(file.name, relative.isEmpty()))
                names << file.name;
        }
        const std::vector<std::optional<ReferenceCopy>> found = references.find(relative, names);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString path = joinPath(folder, names.at(i));
            bool shared = false;
            if (const std::optional<ReferenceCopy> &copy = found[size_t(i)]) {
                const QString twin =
                    references.pathOf(*copy, relative.isEmpty() ? names.at(i) : joinPath(relative, names.at(i)));
                const Result<bool> shares = fs.sharesBlocksWith(path, twin);
                if (!shares) {
                    // A file system that cannot tell (a share) tells no file: no
                    // round trip more for each of the others.
                    return TakenOver{0, {}, 0, false};
                }
                shared = *shares;
                if (shared)
                    ++perVersion[size_t(copy->version)];
            }
            if (shared)
                continue;
            if (const Result<qint64> bytes = fs.allocatedBytes(path))
                taken.newBytes += *bytes;
            else
                taken.newBytesKnown = false;
        }
    }
    for (size_t v = 0; v < older.size(); ++v) {
        if (perVersion[v] == 0)
            continue;
        const std::optional<int> number = versionNumberOf(getLastPathPart(older[v].path));
        taken.byVersion.push_back({number.value_or(0), perVersion[v]});
        taken.files += perVersion[v];
    }
    return taken;
}

QString germanFileCount(int files)
{
    return files == 1 ? RepositoryTexts::oneFileTakenOver()
                      : RepositoryTexts::filesTakenOver().arg(QLocale(QLocale::German).toString(files));
}

QString takenOverText(const std::vector<TakenOver::FromVersion> &byVersion)
{
    if (byVersion.empty())
        return QString();
    QStringList parts;
    for (const TakenOver::FromVersion &from : byVersion) {
        parts << RepositoryTexts::takenFromVersion().arg(germanFileCount(from.files),
                                                         padLeft(QString::number(from.version), 3, QLatin1Char('0')));
    }
    // The last part is taken off first, so that the word for "and" stands only before it: A, B, C
    // gives "A, B", that word, then C. A single part stays as it is.
    QString joined = parts.takeLast();
    if (!parts.isEmpty())
        joined = parts.join(QStringLiteral(", ")) + RepositoryTexts::andWord() + joined;
    return RepositoryTexts::ofWhichTakenOver().arg(joined);
}
