// SPDX-License-Identifier: GPL-3.0-or-later
// The search by name through the versions, and the order its finds are shown in.
#include "repository/RepositoryScan.h"

#include "foundation/NameOrder.h"
#include "foundation/TextHelpers.h"
#include "repository/ScanParts.h"

#include <algorithm>

using namespace scan;

NamePattern::NamePattern(const QString &pattern)
    : m_pattern(pattern.toCaseFolded()),
      m_wildcard(pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')))
{
}

bool NamePattern::matches(QStringView name) const
{
    if (m_pattern.isEmpty())
        return false;
    if (!m_wildcard)
        return name.contains(m_pattern, Qt::CaseInsensitive);
    return matchWildcard(name);
}

bool NamePattern::matchWildcard(QStringView name) const
{
    const QString folded = name.toString().toCaseFolded();
    const QStringView p(m_pattern);
    const QStringView s(folded);
    // The usual greedy match with one backtrack point: the last "*".
    qsizetype pi = 0, si = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            starP = pi++;
            starS = si;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

namespace {

// The copies of a version whose files came with their size and time.
std::vector<FoundCopy> copiesOf(ListedVersion &&listed)
{
    std::vector<FoundCopy> copies;
    copies.reserve(listed.files.size());
    for (ListedFile &file : listed.files)
        copies.push_back({std::move(file.path), listed.version, file.size, file.mtime});
    return copies;
}

}  // namespace

bool searchVersions(FileSystem &fs, VersionIndex &index, const NamePattern &pattern, const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    // Each path the index holds is matched once, however many versions hold it.
    std::vector<signed char> matched;
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    const auto keep = [&pattern](QStringView name) { return pattern.matches(name); };
    return visitVersionsInOrder(fs, index, control, InventoryReader::Walk, keep, [&](int v, ListedVersion *read) {
        const VersionFolder &version = index.versions()[size_t(v)];
        std::vector<FoundCopy> copies;
        if (read && read->fromInventory) {
            copies = copiesOf(std::move(*read));
        } else if (read) {
            // Listed, but beyond what the index keeps.
            std::vector<QString> hits;
            for (ListedFile &file : read->files) {
                if (keep(nameOf(file.path)))
                    hits.push_back(std::move(file.path));
            }
            progress.unreadableFolders += read->unreadableFolders;
            copies = lookAtCopies(fs, version, v, hits, control);
        } else {
            if (matched.size() < size_t(index.pathCount()))
                matched.resize(size_t(index.pathCount()), -1);
            std::vector<QString> hits;
            for (const int id : index.filesOf(v)) {
                signed char &m = matched[size_t(id)];
                if (m < 0)
                    m = keep(nameOf(index.path(id))) ? 1 : 0;
                if (m)
                    hits.push_back(index.path(id));
            }
            progress.unreadableFolders += index.unreadableFolders(v);
            copies = lookAtCopies(fs, version, v, hits, control);
        }
        ++progress.versionsRead;
        found(std::move(copies), progress);
    });
}

bool findInVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const NamePattern &pattern,
                    const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    std::vector<int> all(versions.size());
    for (size_t v = 0; v < versions.size(); ++v)
        all[v] = int(v);
    WalkOptions options;
    options.keepFile = [&pattern](QStringView name) { return pattern.matches(name); };
    options.lookAtKept = true;
    options.readInventories = true;
    options.keepFromInventory = options.keepFile;
    SearchProgress progress;
    progress.versionsTotal = int(versions.size());
    return walkVersions(fs, versions, all, options, control, [&](ListedVersion &&listed) {
        ++progress.versionsRead;
        progress.unreadableFolders += listed.unreadableFolders;
        found(copiesOf(std::move(listed)), progress);
    });
}

void sortByPathAndVersion(std::vector<FoundCopy> &copies)
{
    std::vector<DirEntry> names;
    QHash<QString, int> rank;
    for (const FoundCopy &c : copies) {
        if (!rank.contains(c.path)) {
            rank.insert(c.path, 0);
            DirEntry e;
            e.name = c.path;
            names.push_back(std::move(e));
        }
    }
    sortByName(names);
    for (size_t i = 0; i < names.size(); ++i)
        rank[names[i].name] = int(i);
    std::stable_sort(copies.begin(), copies.end(), [&](const FoundCopy &a, const FoundCopy &b) {
        const int ra = rank.value(a.path), rb = rank.value(b.path);
        return ra != rb ? ra < rb : a.version < b.version;
    });
}
