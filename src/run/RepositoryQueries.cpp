// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/RepositoryQueries.h"

#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"
#include "run/RunTexts.h"

namespace {

// Only the stored settings and the project folder are filled in; whatever else ProjectContext
// holds keeps its default.
ProjectContext contextOf(const StoredSettings &settings, const QString &projectFolder)
{
    ProjectContext c;
    static_cast<StoredSettings &>(c) = settings;
    c.pathSource = projectFolder;
    return c;
}

// A field of a line: a tab or line break inside it would break the columns.
// Other bytes stay as they are, names that are not UTF-8 too.
QString field(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString unreadableText(int versions, int folders)
{
    QStringList parts;
    // A count of zero is left out of the sentence; each query passes zero for the kind it does not
    // count.
    if (versions > 0)
        parts << RunTexts::unreadableVersions().arg(versions);
    if (folders > 0)
        parts << RunTexts::unreadableFolders().arg(folders);
    return RunTexts::answerIncomplete().arg(parts.join(QStringLiteral(", ")));
}

// Versions that could not be read, and the repository gone since the
// start: no answer (exit 2) with the reason, instead of one with holes.
bool refuseWhenGone(FileSystem &fs, const ProjectContext &context, QueryOutcome &outcome)
{
    const Result<void> still = repositoryStillReachable(fs, context);
    if (still)
        return false;
    outcome = QueryOutcome{};
    outcome.message = still.error();
    return true;
}

}  // namespace

Result<std::optional<ProjectOfFile>> projectOfFile(FileSystem &fs, const StoredSettings &settings, const QString &file)
{
    using Found = std::optional<ProjectOfFile>;
    QString folder = file;
    for (qsizetype slash = folder.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = folder.lastIndexOf(QLatin1Char('/'))) {
        folder.truncate(slash);
        const ProjectContext context = contextOf(settings, folder);
        if (!hasProjectRepository(context))
            return Found();  // above the source root now
        const Result<RepositoryFolder> reached = reachRepositoryFolder(fs, context);
        if (!reached)
            return reached.failed();
        if (*reached == RepositoryFolder::NotMadeYet)
            continue;
        const QString repository = getRepositoryPath(context);
        const Result<FolderListing> listing = fs.listFolder(repository);
        if (!listing)
            return failure(
                RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(repository), listing.error()));
        for (const QString &name : versionFolderNames(fs, repository, *listing)) {
            if (versionNumberOf(name))
                return Found(ProjectOfFile{folder, file.mid(folder.size() + 1), *listing});
        }
    }
    return Found();
}

Result<std::vector<VersionFolder>> projectVersions(FileSystem &fs, const StoredSettings &settings,
                                                   const QString &projectFolder, const FolderListing *listed)
{
    const ProjectContext context = contextOf(settings, projectFolder);
    if (!hasProjectRepository(context))
        return failure(
            RunTexts::queryOutsideSourceRoot().arg(displayName(projectFolder), displayName(settings.pathSourceRoot)));
    VersionList list;
    VersionListState state;
    const ListResult filled = fillVersionList(list, state, context, false, fs, listed);
    if (!filled)
        return filled.failed();
    return versionFoldersOf(list);
}

QStringList historyLine(const QString &version, const QString &user, const QString &comment, const QString &date,
                        qint64 size, qint64 mtime)
{
    // A negative size means there is no file: size and time stay blank, but all six columns
    // remain. An empty file has size 0 and shows both.
    return {field(version),
            field(user),
            field(comment),
            field(date),
            size < 0 ? QString() : QString::number(size),
            size < 0 ? QString() : formatDateTime(mtime)};
}

QueryOutcome historyQuery(FileSystem &fs, const StoredSettings &settings, const QString &file)
{
    QueryOutcome outcome;
    const Result<std::optional<ProjectOfFile>> found = projectOfFile(fs, settings, file);
    if (!found) {
        outcome.message = found.error();
        return outcome;
    }
    const std::optional<ProjectOfFile> &project = *found;
    if (!project) {
        outcome.message = RunTexts::noProjectForFile().arg(displayName(file), displayName(settings.pathSourceRoot));
        return outcome;
    }
    const Result<std::vector<VersionFolder>> versions =
        projectVersions(fs, settings, project->projectFolder, &project->listing);
    if (!versions) {
        outcome.message = versions.error();
        return outcome;
    }
    const Result<DirEntry> now = fs.entryAt(file);
    if (now && now->kind == EntryKind::Folder) {
        outcome.message = RunTexts::historyOfFolder().arg(displayName(file));
        return outcome;
    }
    const bool inProject = now && (now->kind == EntryKind::File || now->kind == EntryKind::Symlink);
    outcome.lines << historyLine(RunTexts::historyProjectNow(), QString(),
                                 inProject ? QString() : RunTexts::historyNotInProject(), QString(),
                                 inProject ? now->size : -1, inProject ? now->mtime : 0)
                         .join(QLatin1Char('\t'));
    const FileHistory history = readFileHistory(fs, *versions, project->relative);
    for (const HistoryCopy &copy : history.copies) {
        const VersionFolder &v = (*versions)[size_t(copy.version)];
        outcome.lines << historyLine(v.numberText, v.shownUser(), v.shownComment(), v.dateText(), copy.size, copy.mtime)
                             .join(QLatin1Char('\t'));
    }
    outcome.exitCode = 0;
    if (!history.unreadable.empty()) {
        if (refuseWhenGone(fs, contextOf(settings, project->projectFolder), outcome))
            return outcome;
        outcome.exitCode = 1;
        outcome.message = unreadableText(int(history.unreadable.size()), 0);
    }
    return outcome;
}

QueryOutcome findQuery(FileSystem &fs, const StoredSettings &settings, const QString &pattern,
                       const QString &projectFolder)
{
    QueryOutcome outcome;
    const NamePattern names(pattern);
    if (names.isEmpty()) {
        outcome.message = RunTexts::noPattern();
        return outcome;
    }
    const Result<std::vector<VersionFolder>> versions = projectVersions(fs, settings, projectFolder);
    if (!versions) {
        outcome.message = versions.error();
        return outcome;
    }
    std::vector<FoundCopy> found;
    int unreadable = 0;
    findInVersions(fs, *versions, names, {}, [&](std::vector<FoundCopy> &&copies, const SearchProgress &progress) {
        std::move(copies.begin(), copies.end(), std::back_inserter(found));
        unreadable = progress.unreadableFolders;
    });
    sortByPathAndVersion(found);
    for (const FoundCopy &c : found) {
        const VersionFolder &v = (*versions)[size_t(c.version)];
        outcome.lines << QStringList{field(c.path), field(v.numberText), field(v.shownUser()), field(v.dateText()),
                                     QString::number(c.size)}
                             .join(QLatin1Char('\t'));
    }
    outcome.exitCode = 0;
    if (unreadable > 0) {
        if (refuseWhenGone(fs, contextOf(settings, projectFolder), outcome))
            return outcome;
        outcome.exitCode = 1;
        outcome.message = unreadableText(0, unreadable);
    }
    return outcome;
}
