// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CloneSources.h"

#include "foundation/Checksum.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionList.h"

void findCloneSources(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &skip,
                      CloneSources *sources)
{
    for (const VersionFolder &folder : versions) {
        if (folder.path == skip)
            continue;
        const Result<qint64> began = fs.createdTime(folder.path);
        const Result<qint64> ended = fs.changedTime(folder.path);
        const std::optional<int> number = versionNumberOf(getLastPathPart(folder.path));
        if (!began || !ended || !number)
            continue;
        sources->folders.push_back(folder);
        sources->versions.push_back(
            {*number, *began - kCloneMarginSeconds, std::max(*began, *ended) + kCopyMarginSeconds});
    }
}

bool CloneSources::hasInventory(size_t version) const
{
    const VersionFolder &folder = folders[version];
    return folder.inventory != InventoryState::Missing && folder.foreignInventory.isEmpty();
}

const InventoryFolders *CloneSources::inventoryOf(FileSystem &fs, size_t version)
{
    if (!targetClones || !hasInventory(version))
        return nullptr;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_read.size() < folders.size()) {
        m_read.resize(folders.size(), 0);
        m_inventories.resize(folders.size());
    }
    if (!m_read[version]) {
        m_read[version] = 1;
        if (folders[version].inventory == InventoryState::Whole)
            m_inventories[version] = InventoryFolders::read(fs, folders[version].path);
    }
    return m_inventories[version] ? &*m_inventories[version] : nullptr;
}

SavedFacts savedFactsOf(const InventoryItem &record)
{
    SavedFacts facts;
    facts.size = record.size;
    facts.mtimeNs = record.mtimeNs;
    facts.ctimeNs = record.copyCtimeNs;
    facts.projectCtimeNs = record.projectCtimeNs;
    facts.mode = record.mode;
    if (const std::optional<std::array<quint8, 16>> digest = Checksum::digestOf(record.checksum)) {
        facts.checksum = *digest;
        facts.hasChecksum = true;
    }
    return facts;
}
