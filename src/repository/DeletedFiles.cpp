// SPDX-License-Identifier: GPL-3.0-or-later
// The files the project no longer has: the newest copy of each, version by version.
#include "repository/RepositoryScan.h"

#include "foundation/InFlight.h"
#include "foundation/TextHelpers.h"
#include "repository/ScanParts.h"

using namespace scan;

namespace {

// The project looked at in batches of this many paths while an inventory streams.
constexpr size_t kProjectLooksAtOnce = 4096;

// Which of the paths (relative to the project) the project lacks. A path
// that cannot be looked at is not known to be gone.
std::vector<char> goneFromProject(FileSystem &fs, const QString &projectPath, const std::vector<QString> &relatives,
                                  const ScanControl &control)
{
    std::vector<QString> paths;
    paths.reserve(relatives.size());
    for (const QString &relative : relatives)
        paths.push_back(joinPath(projectPath, relative));
    const std::vector<std::optional<DirEntry>> there = lookAtAll(fs, paths, control);
    std::vector<char> gone(relatives.size(), 0);
    for (size_t i = 0; i < relatives.size(); ++i)
        gone[i] = there[i] && there[i]->kind == EntryKind::Missing;
    return gone;
}

// The deleted files of one version at a time, newest first: the paths no
// newer version holds (this one is the newest that has them) that the
// project lacks.
class DeletedFiles {
public:
    DeletedFiles(FileSystem &fs, const QString &projectPath, const ScanControl &control)
        : m_fs(fs), m_project(projectPath), m_control(control)
    {
    }

    // Of a version listed (its paths, by the index or just now): the gone
    // ones looked at for size and time.
    template <typename Paths> std::vector<FoundCopy> ofListed(const VersionFolder &version, int v, Paths &&paths)
    {
        std::vector<QString> fresh;
        for (const QString &path : paths) {
            if (markSeen(path))
                fresh.push_back(path);
        }
        const std::vector<char> gone = goneFromProject(m_fs, m_project, fresh, m_control);
        std::vector<QString> goneOnes;
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (gone[i])
                goneOnes.push_back(std::move(fresh[i]));
        }
        return lookAtCopies(m_fs, version, v, goneOnes, m_control);
    }

    // Of a version read from its inventory, streamed: besides the paths seen,
    // only a batch of fresh ones and the gone ones are kept, with their size
    // and time from the inventory. nullopt when the inventory is not whole
    // (the paths it marked as seen are unmarked again).
    std::optional<std::vector<FoundCopy>> ofInventory(const VersionFolder &version, int v)
    {
        std::vector<QString> marked;
        std::vector<FoundCopy> batch;
        std::vector<FoundCopy> gone;
        const auto lookAtBatch = [&] {
            std::vector<QString> relatives;
            relatives.reserve(batch.size());
            for (const FoundCopy &c : batch)
                relatives.push_back(c.path);
            const std::vector<char> missing = goneFromProject(m_fs, m_project, relatives, m_control);
            for (size_t i = 0; i < batch.size(); ++i) {
                if (missing[i])
                    gone.push_back(std::move(batch[i]));
            }
            batch.clear();
        };
        const InventoryRead read = readInventory(m_fs, version.path, [&](const InventoryItem &item) {
            if (m_control.stopped())
                return false;
            if (item.type == InventoryItemType::Folder || isBookkeepingPath(item.path) || !markSeen(item.path))
                return true;
            marked.push_back(item.path);
            batch.push_back({item.path, v, item.size, inventorySeconds(item.mtimeNs)});
            if (batch.size() >= kProjectLooksAtOnce)
                lookAtBatch();
            return true;
        });
        if (read.state == InventoryState::Whole && !read.stopped && markCounts(read.owner, version.owner)) {
            lookAtBatch();
            return gone;
        }
        for (const QString &path : marked)
            m_seen.remove(path);
        return std::nullopt;
    }

private:
    // False when a newer version holds the path.
    bool markSeen(const QString &path)
    {
        const qsizetype before = m_seen.size();
        m_seen.insert(path);
        return m_seen.size() != before;
    }

    FileSystem &m_fs;
    const QString m_project;
    const ScanControl &m_control;
    QSet<QString> m_seen;
};

}  // namespace

bool findDeletedFiles(FileSystem &fs, VersionIndex &index, const QString &projectPath, const ScanControl &control,
                      const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found)
{
    DeletedFiles deleted(fs, projectPath, control);
    SearchProgress progress;
    progress.versionsTotal = index.versionCount();
    const auto pathsOf = [](const ListedVersion &listed) {
        std::vector<QString> paths;
        paths.reserve(listed.files.size());
        for (const ListedFile &file : listed.files)
            paths.push_back(file.path);
        return paths;
    };
    return visitVersionsInOrder(fs, index, control, InventoryReader::Visitor, {}, [&](int v, ListedVersion *read) {
        const VersionFolder &version = index.versions()[size_t(v)];
        std::vector<FoundCopy> copies;
        if (read) {
            copies = deleted.ofListed(version, v, pathsOf(*read));
            progress.unreadableFolders += read->unreadableFolders;
        } else if (index.isRead(v)) {
            std::vector<QString> paths;
            paths.reserve(index.filesOf(v).size());
            for (const int id : index.filesOf(v))
                paths.push_back(index.path(id));
            copies = deleted.ofListed(version, v, paths);
            progress.unreadableFolders += index.unreadableFolders(v);
        } else if (std::optional<std::vector<FoundCopy>> streamed = deleted.ofInventory(version, v)) {
            copies = std::move(*streamed);
        } else if (!control.stopped()) {
            // The inventory is not whole after all: the version's folders tell.
            (void)walkVersions(fs, index.versions(), {v}, {}, control, [&](ListedVersion &&listed) {
                progress.unreadableFolders += listed.unreadableFolders;
                if (index.add(listed)) {
                    std::vector<QString> paths;
                    for (const int id : index.filesOf(v))
                        paths.push_back(index.path(id));
                    copies = deleted.ofListed(version, v, paths);
                } else {
                    copies = deleted.ofListed(version, v, pathsOf(listed));
                }
            });
        }
        ++progress.versionsRead;
        found(std::move(copies), progress);
    });
}
