// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/RunInventory.h"

#include "foundation/Checksum.h"
#include "repository/VersionRecord.h"
#include "run/RunTexts.h"

InventoryItem inventoryItemOf(const QString &path, EntryKind made, const SavedFacts &facts)
{
    InventoryItem item;
    item.type = made == EntryKind::Symlink ? InventoryItemType::Link : InventoryItemType::File;
    item.size = facts.size;
    item.mtimeNs = facts.mtimeNs;
    item.mode = facts.mode & 07777;
    item.copyCtimeNs = facts.ctimeNs;
    item.projectCtimeNs = facts.projectCtimeNs;
    item.checksum = Checksum::hexOf(facts.checksum);
    item.path = path;
    return item;
}

InventoryItem inventoryFolderOf(const QString &path, uint mode, qint64 mtimeNs)
{
    InventoryItem item;
    item.type = InventoryItemType::Folder;
    item.mtimeNs = mtimeNs;
    item.mode = mode & 07777;
    item.path = path;
    return item;
}

QString inventoryProgramText()
{
    return RunTexts::inventoryProgram();
}

void sealBookkeeping(HeldFolder &version)
{
    for (const char16_t *name : {kInventoryName, kCompletionNoteName}) {
        const QString file = QString::fromUtf16(name);
        if (const Result<ItemStat> stat = version.statOf(file); stat && stat->kind == EntryKind::File)
            (void)version.setMode(file, stat->mode & ~0222u);
    }
}

RunInventory::RunInventory(HeldFolder &version) : m_writer(version) {}

void RunInventory::begin(const InventoryHeader &header)
{
    m_begun = true;
    if (!m_writer.begin(header))
        m_spoiled = true;
}

void RunInventory::add(const InventoryItem &item)
{
    // Once the version cannot be whole, nothing more is written.
    if (m_spoiled || !m_begun)
        return;
    if (!m_writer.add(item))
        m_spoiled = true;
}

Result<void> RunInventory::finish(const InventoryHeader &header)
{
    const QString name = QString::fromUtf16(kInventoryName);
    if (!m_begun || m_spoiled)
        return failure(RunTexts::inventoryNotWritten().arg(name, m_writer.error()));
    m_writer.setHeader(header);
    if (const Result<void> done = m_writer.finish(); !done)
        return failure(RunTexts::inventoryNotWritten().arg(name, done.error()));
    m_finished = true;
    return {};
}

void RunInventory::withdraw()
{
    if (m_finished)
        (void)m_writer.withdraw();
    m_finished = false;
}
