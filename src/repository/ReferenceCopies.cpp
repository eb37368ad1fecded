// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/ReferenceCopies.h"

#include "foundation/TextHelpers.h"

#include <QHash>

std::vector<VersionFolder> referenceVersionsOf(const VersionList &list)
{
    return versionsDownToBase(versionFoldersOf(list));
}

// Both per-version tables take their size from m_versions, not from the moved-from parameter; this
// relies on m_versions being declared before them.
ReferenceCopies::ReferenceCopies(FileSystem &fs, std::vector<VersionFolder> newestFirst, bool namesOnly)
    : m_fs(fs), m_versions(std::move(newestFirst)), m_namesOnly(namesOnly), m_lackedFolders(m_versions.size()),
      m_missing(m_versions.size())
{
}

// For "a/b/c" this tests "a", "a/b" and then the whole path. Cutting only at slashes keeps a
// lacking "a" from ruling out "ab".
bool ReferenceCopies::lacksFolder(size_t version, const QString &folder) const
{
    const QSet<QString> &lacked = m_lackedFolders[version];
    if (lacked.isEmpty() || folder.isEmpty())
        return false;
    // The folder itself or one above it.
    for (qsizetype slash = folder.indexOf(QLatin1Char('/')); slash >= 0;
         slash = folder.indexOf(QLatin1Char('/'), slash + 1)) {
        if (lacked.contains(folder.left(slash)))
            return true;
    }
    return lacked.contains(folder);
}

const MissingCopies &ReferenceCopies::missingFrom(size_t version)
{
    std::optional<MissingCopies> &missing = m_missing[version];
    if (!missing)
        missing = MissingCopies::of(m_fs, m_versions[version]);
    return *missing;
}

std::vector<std::optional<ReferenceCopy>> ReferenceCopies::find(const QString &folder, const QStringList &names)
{
    std::vector<std::optional<ReferenceCopy>> found(size_t(names.size()));
    // Nothing of the program's own folders is a copy of a project file.
    qsizetype left = isBookkeepingPath(folder) ? 0 : names.size();
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    QHash<QString, ReferenceCopy> copies;
    for (size_t v = 0; v < m_versions.size() && left > 0; ++v) {
        if (lacksFolder(v, folder))
            continue;
        const QString path = folder.isEmpty() ? m_versions[v].path : joinPath(m_versions[v].path, folder);
        if (!listInto(path, folder.isEmpty(), &copies)) {
            // Missing or unreadable: no copy there, nor in any folder below.
            if (!folder.isEmpty())
                m_lackedFolders[v].insert(folder);
            continue;
        }
        const MissingCopies &missing = missingFrom(v);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (found[size_t(i)])
                continue;
            const auto copy = copies.constFind(names.at(i));
            if (copy == copies.cend())
                continue;
            if (missing.contains(prefix + names.at(i)))
                continue;
            found[size_t(i)] = *copy;
            found[size_t(i)]->version = int(v);
            --left;
        }
    }
    return found;
}

bool ReferenceCopies::listInto(const QString &path, bool top, QHash<QString, ReferenceCopy> *copies)
{
    copies->clear();
    if (m_namesOnly) {
        const Result<QStringList> names = m_fs.listNames(path);
        if (!names)
            return false;
        for (const QString &name : *names) {
            if (!isBookkeepingName(name, top))
                copies->insert(name, ReferenceCopy{});
        }
        return true;
    }
    const Result<FolderListing> listing = m_fs.listFolder(path);
    if (!listing)
        return false;
    // What a version holds of a file: a file, or a link (a folder link is
    // saved as one), sized and dated by itself; the program's own files are none.
    for (const DirEntry &e : listing->files) {
        if (!isBookkeepingName(e.name, top))
            copies->insert(e.name, ReferenceCopy{-1, e.mtime, e.size, e.kind == EntryKind::Symlink});
    }
    return true;
}

std::optional<ReferenceCopy> ReferenceCopies::find(const QString &relativeFile)
{
    // "src/ui/a.cpp" splits into "src/ui" and "a.cpp"; without a slash the index is -1, so mid(0)
    // keeps the whole name.
    const qsizetype slash = relativeFile.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relativeFile.left(slash);
    return find(folder, QStringList{relativeFile.mid(slash + 1)}).front();
}

QString ReferenceCopies::pathOf(const ReferenceCopy &copy, const QString &relativeFile) const
{
    // The copy must come from this object's find; a default one has version -1, which is no valid
    // index.
    return joinPath(m_versions[size_t(copy.version)].path, relativeFile);
}

std::optional<QString> referenceVersionFor(FileSystem &fs, const VersionList &list, const QString &relativeFile)
{
    if (list.count() == 0)
        return std::nullopt;
    ReferenceCopies copies(fs, referenceVersionsOf(list));
    const std::optional<ReferenceCopy> copy = copies.find(relativeFile);
    return copies.versions()[copy ? size_t(copy->version) : 0].path;
}
