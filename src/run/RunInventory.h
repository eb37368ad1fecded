// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inventory a run or a completion writes into its version: the facts of
// the run and one item for each folder made and each file and link saved, in
// tree order as the results are taken, with what the copy found of each. It
// is put in place only when the version is whole; once anything is missing,
// nothing more is written and none is left.
#include "foundation/FileSystem.h"
#include "repository/Inventory.h"

#include <QString>

// What an inventory says of a saved file or link.
InventoryItem inventoryItemOf(const QString &path, EntryKind made, const SavedFacts &facts);
// And of a folder: the bits it is to keep, and its time.
InventoryItem inventoryFolderOf(const QString &path, uint mode, qint64 mtimeNs);

// The program as an inventory names it.
QString inventoryProgramText();

// The program's own files in a whole version (the inventory, a
// completion's note) without write bits, as the rest of it.
void sealBookkeeping(HeldFolder &version);

class RunInventory {
public:
    explicit RunInventory(HeldFolder &version);

    // Begins with the facts known now; the run's end and the rest are set by finish.
    void begin(const InventoryHeader &header);
    void add(const InventoryItem &item);
    // Something of the version is not saved: it gets no inventory.
    void spoil() { m_spoiled = true; }
    bool spoiled() const { return m_spoiled; }
    // Puts it in place with these facts (the run's end known now). A failure
    // is said as the whole sentence for the report's finishError.
    Result<void> finish(const InventoryHeader &header);
    // Takes a finished one away again: the version did not become whole after all.
    void withdraw();
    bool finished() const { return m_finished; }

private:
    InventoryWriter m_writer;
    bool m_begun = false;
    bool m_spoiled = false;
    bool m_finished = false;
};
