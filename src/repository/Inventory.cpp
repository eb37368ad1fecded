// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a version's inventory.
#include "repository/Inventory.h"

#include "foundation/Checksum.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/InventoryFormat.h"
#include "repository/RepositoryTexts.h"

#include <algorithm>

using namespace inventory;

namespace {

// The writer hands the file system pieces of about this size.
constexpr qsizetype kPieceBytes = 256 * 1024;

}  // namespace

// --- writing

InventoryWriter::InventoryWriter(HeldFolder &version) : m_held(&version) {}

InventoryWriter::InventoryWriter(FileSystem &fs, QString versionPath) : m_fs(&fs), m_versionPath(std::move(versionPath))
{
}

InventoryWriter::~InventoryWriter()
{
    if (!m_held)
        return;
    m_itemsOut.reset();
    if (!m_items.isEmpty())
        (void)m_held->removeFile(m_items);
    if (!m_temporary.isEmpty() && !m_finished)
        (void)m_held->removeFile(m_temporary);
}

ResultError InventoryWriter::fail(const QString &reason)
{
    if (m_failed.isEmpty())
        m_failed = reason;
    return failure(m_failed);
}

// The one place the inventory's bytes reach the file system: each file is
// written through the one descriptor it was made with.
Result<void> InventoryWriter::put(FileWriter &writer, const QByteArray &bytes)
{
    if (Result<void> written = writer.write(bytes); !written)
        return fail(written.error());
    return {};
}

Result<void> InventoryWriter::begin(const InventoryHeader &header)
{
    if (m_begun)
        return fail(m_failed);
    m_begun = true;
    m_header = header;
    if (!m_held) {
        Result<std::unique_ptr<HeldFolder>> held = m_fs->holdFolder(m_versionPath, HoldCheck::Existing);
        if (!held)
            return fail(held.error());
        m_ownHeld = std::move(*held);
        m_held = m_ownHeld.get();
    }
    return {};
}

// The lines so far go to the items' file.
Result<void> InventoryWriter::spill()
{
    if (!m_itemsOut) {
        m_items = temporaryNameFor(QString::fromUtf16(kInventoryName));
        Result<std::unique_ptr<FileWriter>> made = m_held->createFile(m_items);
        if (!made) {
            m_items.clear();
            return fail(made.error());
        }
        m_itemsOut = std::move(*made);
    }
    const Result<void> written = put(*m_itemsOut, m_buffer);
    m_buffer.clear();
    return written;
}

Result<void> InventoryWriter::add(const InventoryItem &item)
{
    if (!m_begun || !m_failed.isEmpty())
        return fail(m_failed);
    m_buffer += char(item.type);
    m_buffer += '\t';
    m_buffer += number(item.type == InventoryItemType::Folder ? 0 : item.size);
    m_buffer += '\t';
    m_buffer += number(item.mtimeNs);
    m_buffer += '\t';
    m_buffer += modeText(item.mode & kMaxMode);
    m_buffer += '\t';
    m_buffer += number(item.copyCtimeNs);
    m_buffer += '\t';
    m_buffer += number(item.projectCtimeNs);
    m_buffer += '\t';
    m_buffer += item.type == InventoryItemType::Folder ? QByteArray("-") : item.checksum;
    m_buffer += '\t';
    escapeInto(item.path, m_buffer);
    m_buffer += '\n';
    ++m_count;
    if (m_buffer.size() >= kPieceBytes)
        return spill();
    return {};
}

Result<void> InventoryWriter::finish()
{
    if (!m_begun || !m_failed.isEmpty() || m_finished)
        return fail(m_failed);
    const InventoryHeader &header = m_header;
    QByteArray out;
    const auto keyed = [&](const char *key, const QByteArray &value) {
        out += key;
        out += '\t';
        out += value;
        out += '\n';
    };
    const auto text = [](const QString &value) {
        QByteArray escaped;
        escapeInto(value, escaped);
        return escaped;
    };
    const auto yesNo = [](bool value) { return QByteArray(value ? kYes : kNo); };
    keyed(kTitleKey, number(kInventoryFormat));
    keyed(kLoginKey, text(header.login));
    keyed(kUserKey, text(header.user));
    keyed(kHostKey, text(header.host));
    keyed(kCommentKey, text(header.comment));
    keyed(kPartialKey, yesNo(header.partial));
    keyed(kUnderscoreKey, yesNo(header.excludeUnderscore));
    for (const QString &path : header.leftOut)
        keyed(kLeftOutKey, text(path));
    keyed(kStartKey, number(header.startedNs));
    keyed(kEndKey, number(header.endedNs));
    keyed(kProgramKey, text(header.program));
    if (header.folderMode)
        keyed(kFolderModeKey, modeText(*header.folderMode & kMaxMode));
    keyed(kSealedKey, yesNo(header.sealed));
    if (header.completed)
        keyed(kCompletedKey,
              number(header.completed->atNs) + '\t' + text(header.completed->user) + '\t' + text(header.completed->host));
    keyed(kChecksumKey, kInventoryChecksumName);
    out += kItemsLine;
    out += '\n';

    Checksum digest;
    m_temporary = temporaryNameFor(QString::fromUtf16(kInventoryName));
    Result<std::unique_ptr<FileWriter>> made = m_held->createFile(m_temporary);
    if (!made) {
        m_temporary.clear();
        return fail(made.error());
    }
    FileWriter &whole = **made;
    // Out in pieces of about kPieceBytes, the digest over every byte.
    const auto emit = [&](bool last) -> Result<void> {
        if (!last && out.size() < kPieceBytes)
            return {};
        digest.add(out);
        if (last) {
            out += "Ende\t" + number(m_count) + '\t' + digest.hex() + '\n';
        }
        const Result<void> written = put(whole, out);
        out.clear();
        return written;
    };
    if (m_itemsOut) {
        // The items that waited in their file, then the rest.
        const Result<void> closed = m_itemsOut->close();
        m_itemsOut.reset();
        if (!closed)
            return fail(closed.error());
        Result<std::unique_ptr<FileReader>> reader = m_held->openForReading(m_items);
        if (!reader)
            return fail(reader.error());
        for (;;) {
            const qsizetype had = out.size();
            out.resize(had + kPieceBytes);
            const Result<qint64> n = (*reader)->read(out.data() + had, kPieceBytes);
            if (!n)
                return fail(n.error());
            out.resize(had + qsizetype(*n));
            if (*n == 0)
                break;
            if (Result<void> written = emit(false); !written)
                return written;
        }
    }
    out += m_buffer;
    m_buffer.clear();
    if (Result<void> written = emit(true); !written)
        return written;
    if (Result<void> closed = whole.close(); !closed)
        return fail(closed.error());
    if (Result<void> renamed = m_held->renameFile(m_temporary, QString::fromUtf16(kInventoryName)); !renamed)
        return fail(renamed.error());
    m_finished = true;
    if (!m_items.isEmpty() && m_held->removeFile(m_items))
        m_items.clear();
    return {};
}

Result<void> InventoryWriter::withdraw()
{
    if (!m_finished)
        return fail(m_failed);
    return m_held->removeFile(QString::fromUtf16(kInventoryName));
}
