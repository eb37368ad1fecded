#include "run/RepositoryQueries.h"

#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/VersionScan.h"
#include "run/RunTexts.h"

namespace {

ProjectContext contextOf(const StoredSettings &settings, const QString &projectFolder)
{
    ProjectContext c;
    static_cast<StoredSettings &>(c) = settings;
    c.pathSource = projectFolder;
    return c;
}

// A field of a line: a tab or line break inside it would break the columns.
QString field(const QString &text)
{
    return displayText(text).replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString unreadableText(int versions, int folders)
{
    QStringList parts;
    if (versions > 0)
        parts << RunTexts::unreadableVersions().arg(versions);
    if (folders > 0)
        parts << RunTexts::unreadableFolders().arg(folders);
    return RunTexts::answerIncomplete().arg(parts.join(QStringLiteral(", ")));
}

}  // namespace

std::optional<ProjectOfFile> projectOfFile(FileSystem &fs, const StoredSettings &settings, const QString &file)
{
    QString folder = file;
    for (qsizetype slash = folder.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = folder.lastIndexOf(QLatin1Char('/'))) {
        folder.truncate(slash);
        const ProjectContext context = contextOf(settings, folder);
        if (!hasProjectRepository(context))
            return std::nullopt;  // above the source root now
        const QString repository = getRepositoryPath(context);
        const Result<FolderListing> listing = fs.listFolder(repository);
        if (!listing)
            continue;
        for (const QString &name : versionFolderNames(fs, repository, *listing)) {
            if (versionNumberOf(name))
                return ProjectOfFile{folder, file.mid(folder.size() + 1)};
        }
    }
    return std::nullopt;
}

Result<std::vector<VersionFolder>> projectVersions(FileSystem &fs, const StoredSettings &settings,
                                                   const QString &projectFolder)
{
    const ProjectContext context = contextOf(settings, projectFolder);
    if (!hasProjectRepository(context))
        return failure(
            RunTexts::queryOutsideSourceRoot().arg(displayText(projectFolder), displayText(settings.pathSourceRoot)));
    VersionList list;
    VersionListState state;
    const ListResult listed = fillVersionList(list, state, context, false, fs);
    if (!listed)
        return failure(listed.error());
    return versionFoldersOf(list);
}

QStringList historyLine(const QString &version, const QString &user, const QString &comment, const QString &date,
                        qint64 size, qint64 mtime)
{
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
    const std::optional<ProjectOfFile> project = projectOfFile(fs, settings, file);
    if (!project) {
        outcome.message = RunTexts::noProjectForFile().arg(displayText(file), displayText(settings.pathSourceRoot));
        return outcome;
    }
    const Result<std::vector<VersionFolder>> versions = projectVersions(fs, settings, project->projectFolder);
    if (!versions) {
        outcome.message = versions.error();
        return outcome;
    }
    const Result<DirEntry> now = fs.entryAt(file);
    if (now && now->kind == EntryKind::Folder) {
        outcome.message = RunTexts::historyOfFolder().arg(displayText(file));
        return outcome;
    }
    const bool inProject = now && (now->kind == EntryKind::File || now->kind == EntryKind::Symlink);
    outcome.lines << historyLine(QString::fromUtf16(kProjectNowText), QString(),
                                 inProject ? QString() : QString::fromUtf16(kNotInProjectText), QString(),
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
        outcome.exitCode = 1;
        outcome.message = unreadableText(0, unreadable);
    }
    return outcome;
}
