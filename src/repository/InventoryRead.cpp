// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an inventory back: its header, its items in order, and where a
// folder's files lie in it.
#include "repository/Inventory.h"

#include "foundation/Checksum.h"
#include "foundation/TextHelpers.h"
#include "repository/InventoryFormat.h"
#include "repository/RepositoryTexts.h"

#include <QByteArrayView>

#include <algorithm>
#include <limits>

using namespace inventory;

namespace {

// The reader asks for this much at a time; for the header alone, which the
// version list reads of every version, a little.
constexpr qint64 kReadBytes = 256 * 1024;
constexpr qint64 kHeaderReadBytes = 8 * 1024;
// No line of an inventory is longer: a path escaped byte by byte, a long
// comment. A longer one is no line this program wrote.
constexpr qsizetype kMaxLineBytes = 1 << 20;

class Reader {
public:
    using ItemCall = std::function<bool(const InventoryItem &, qint64, qint64)>;
    Reader(FileSystem &fs, const QString &versionPath, bool headerOnly, const ItemCall *onItem)
        : m_fs(fs), m_path(joinPath(versionPath, QString::fromUtf16(kInventoryName))), m_headerOnly(headerOnly),
          m_onItem(onItem)
    {
    }

    InventoryRead run()
    {
        const Result<DirEntry> entry = m_fs.entryAt(m_path);
        if (!entry)
            return unreadable(entry.error());
        if (entry->kind == EntryKind::Missing)
            return m_read;
        m_read.owner = entry->owner;
        if (entry->kind != EntryKind::File)
            return damaged(RepositoryTexts::inventoryNotAFile());
        Result<std::unique_ptr<FileReader>> opened = m_fs.openForReading(m_path);
        if (!opened)
            return unreadable(opened.error());
        m_file = std::move(*opened);
        m_read.state = InventoryState::Whole;
        QByteArray buffer;
        qsizetype used = 0;  // bytes of buffer already taken as lines
        for (;;) {
            // Every whole line in the buffer, then more bytes.
            for (qsizetype end; (end = buffer.indexOf('\n', used)) >= 0;) {
                const QByteArrayView line(buffer.constData() + used, end - used);
                m_lineAt = m_bufferAt + used;
                used = end + 1;
                ++m_lineNumber;
                if (!takeLine(line))
                    return m_read;
                if (m_done)
                    return finishRead(buffer.size() > used);
            }
            if (used > 0) {
                buffer.remove(0, used);
                m_bufferAt += used;
                used = 0;
            }
            if (buffer.size() > kMaxLineBytes)
                return damaged(RepositoryTexts::inventoryLineWrong().arg(m_lineNumber + 1));
            const qsizetype had = buffer.size();
            const qint64 want = m_headerOnly ? kHeaderReadBytes : kReadBytes;
            buffer.resize(had + want);
            const Result<qint64> n = m_file->read(buffer.data() + had, want);
            if (!n)
                return unreadable(n.error());
            buffer.resize(had + *n);
            if (*n == 0)
                return damaged(RepositoryTexts::inventoryCutShort());
        }
    }

private:
    enum class Part { Title, Header, Items };
    // The header's keys after the title, in their order; "Ausgelassen" may
    // come any number of times, the folder's mode, the seal and
    // "Vervollstaendigt" once or not at all.
    static constexpr std::array<const char *, 13> kKeys{
        kLoginKey, kUserKey,    kHostKey,       kCommentKey, kPartialKey, kUnderscoreKey, kLeftOutKey,
        kStartKey, kEndKey,     kProgramKey,    kFolderModeKey, kSealedKey, kCompletedKey};
    static constexpr size_t kLeftOutIndex = 6;
    static constexpr size_t kFolderModeIndex = 10;
    static constexpr size_t kSealedIndex = 11;
    static constexpr size_t kCompletedIndex = 12;
    static constexpr bool mayBeLeftOut(size_t index)
    {
        return index == kLeftOutIndex || index == kFolderModeIndex || index == kSealedIndex;
    }

    InventoryRead unreadable(const QString &reason)
    {
        m_read.state = InventoryState::Unreadable;
        m_read.reason = RepositoryTexts::inventoryUnreadable().arg(displayText(m_path), reason);
        return m_read;
    }
    InventoryRead damaged(const QString &reason)
    {
        m_read.state = InventoryState::Damaged;
        m_read.reason = RepositoryTexts::inventoryDamagedBecause().arg(displayText(m_path), reason);
        return m_read;
    }
    bool fail(const QString &reason)
    {
        damaged(reason);
        return false;
    }
    bool lineWrong() { return fail(RepositoryTexts::inventoryLineWrong().arg(m_lineNumber)); }

    // After the header (header only) or the end line: more bytes after the
    // end line make it no inventory as written.
    InventoryRead finishRead(bool bytesLeft)
    {
        if (m_headerOnly || m_read.stopped)
            return m_read;
        if (bytesLeft)
            return damaged(RepositoryTexts::inventoryTextAfterEnd());
        char probe;
        const Result<qint64> n = m_file->read(&probe, 1);
        if (!n)
            return unreadable(n.error());
        if (*n > 0)
            return damaged(RepositoryTexts::inventoryTextAfterEnd());
        return m_read;
    }

    // False when the read ends here (damaged, unsupported, stopped).
    bool takeLine(QByteArrayView line)
    {
        if (m_part == Part::Items && line.startsWith("Ende\t"))
            return takeEnd(line);
        if (!m_headerOnly) {
            m_digest.add(line);
            m_digest.add("\n");
        }
        switch (m_part) {
        case Part::Title: return takeTitle(line);
        case Part::Header: return takeHeaderLine(line);
        case Part::Items: return takeItem(line);
        }
        return false;
    }

    bool takeTitle(QByteArrayView line)
    {
        size_t n = 0;
        const auto fields = splitFields<2>(line, &n);
        if (!fields || n != 2 || (*fields)[0] != QByteArrayView(kTitleKey))
            return fail(RepositoryTexts::inventoryNoTitle());
        const std::optional<qint64> format = parseNumber((*fields)[1], false);
        if (!format)
            return lineWrong();
        if (*format != kInventoryFormat) {
            m_read.state = InventoryState::Unsupported;
            m_read.reason = RepositoryTexts::inventoryLaterFormat().arg(*format);
            return false;
        }
        m_part = Part::Header;
        return true;
    }

    bool takeHeaderLine(QByteArrayView line)
    {
        InventoryHeader &h = m_read.header;
        if (line == QByteArrayView(kItemsLine)) {
            if (!m_haveChecksum)
                return lineWrong();
            m_part = Part::Items;
            m_done = m_headerOnly;
            return true;
        }
        if (m_haveChecksum)
            return lineWrong();
        size_t n = 0;
        const auto fields = splitFields<4>(line, &n);
        if (!fields || n < 2)
            return lineWrong();
        const QByteArrayView key = (*fields)[0];
        const QByteArrayView value = (*fields)[1];
        if (key == QByteArrayView(kChecksumKey)) {
            // Every key before it that may not be left out is there.
            if (n != 2 || m_nextKey < kFolderModeIndex)
                return lineWrong();
            if (value != QByteArrayView(kInventoryChecksumName)) {
                m_read.state = InventoryState::Unsupported;
                m_read.reason = RepositoryTexts::inventoryOtherChecksum().arg(QString::fromUtf8(value));
                return false;
            }
            m_haveChecksum = true;
            return true;
        }
        // The keys come in their order; only the list may be skipped, or come once more.
        const auto known =
            std::find_if(kKeys.begin(), kKeys.end(), [&](const char *k) { return key == QByteArrayView(k); });
        if (known == kKeys.end())
            return lineWrong();
        const size_t at = size_t(known - kKeys.begin());
        const bool listAgain = at == kLeftOutIndex && m_nextKey == kLeftOutIndex + 1;
        if (!listAgain) {
            if (at < m_nextKey)
                return lineWrong();
            for (size_t skipped = m_nextKey; skipped < at; ++skipped) {
                if (!mayBeLeftOut(skipped))
                    return lineWrong();
            }
        }
        const bool completed = at == kCompletedIndex;
        if ((completed && n != 4) || (!completed && n != 2))
            return lineWrong();
        const auto text = [&](QByteArrayView field, QString *into) {
            const std::optional<QString> read = unescape(field);
            if (read)
                *into = *read;
            return read.has_value();
        };
        const auto yesNo = [&](bool *into) {
            if (value != QByteArrayView(kYes) && value != QByteArrayView(kNo))
                return false;
            *into = value == QByteArrayView(kYes);
            return true;
        };
        const auto time = [&](qint64 *into) {
            const std::optional<qint64> read = parseNumber(value, true);
            if (read)
                *into = *read;
            return read.has_value();
        };
        bool ok = false;
        switch (at) {
        case 0: ok = text(value, &h.login); break;
        case 1: ok = text(value, &h.user); break;
        case 2: ok = text(value, &h.host); break;
        case 3: ok = text(value, &h.comment); break;
        case 4: ok = yesNo(&h.partial); break;
        case 5: ok = yesNo(&h.excludeUnderscore); break;
        case 6: {
            QString path;
            ok = text(value, &path) && isRelativePath(path);
            h.leftOut << path;
            break;
        }
        case 7: ok = time(&h.startedNs); break;
        case 8: ok = time(&h.endedNs); break;
        case 9: ok = text(value, &h.program); break;
        case 10: {
            const std::optional<uint> mode = parseMode(value);
            ok = mode.has_value();
            h.folderMode = mode;
            break;
        }
        case 11: ok = yesNo(&h.sealed); break;
        case 12: {
            InventoryCompletion c;
            ok = time(&c.atNs) && text((*fields)[2], &c.user) && text((*fields)[3], &c.host);
            h.completed = std::move(c);
            break;
        }
        }
        if (!ok)
            return lineWrong();
        m_nextKey = at + 1;
        return true;
    }

    bool takeItem(QByteArrayView line)
    {
        std::optional<InventoryItem> item = parseItemLine(line);
        if (!item)
            return lineWrong();
        ++m_read.items;
        if (m_onItem && *m_onItem && !(*m_onItem)(*item, m_lineAt, line.size() + 1)) {
            m_read.stopped = true;
            return false;
        }
        return true;
    }

    bool takeEnd(QByteArrayView line)
    {
        size_t n = 0;
        const auto fields = splitFields<3>(line, &n);
        if (!fields || n != 3)
            return lineWrong();
        const std::optional<qint64> count = parseNumber((*fields)[1], false);
        if (!count || !isChecksum((*fields)[2]))
            return lineWrong();
        if (*count != m_read.items)
            return fail(RepositoryTexts::inventoryWrongCount().arg(*count).arg(m_read.items));
        if (m_digest.hex() != (*fields)[2])
            return fail(RepositoryTexts::inventoryWrongDigest());
        m_done = true;
        return true;
    }

    FileSystem &m_fs;
    const QString m_path;
    const bool m_headerOnly;
    const ItemCall *m_onItem;
    qint64 m_bufferAt = 0;  // where in the file the buffer begins
    qint64 m_lineAt = 0;    // where the line being taken begins
    std::unique_ptr<FileReader> m_file;
    InventoryRead m_read;
    Checksum m_digest;
    Part m_part = Part::Title;
    size_t m_nextKey = 0;  // index into kKeys
    bool m_haveChecksum = false;
    bool m_done = false;
    qint64 m_lineNumber = 0;
};

}  // namespace

InventoryRead readInventoryHeader(FileSystem &fs, const QString &versionPath)
{
    return Reader(fs, versionPath, true, nullptr).run();
}

InventoryRead readInventory(FileSystem &fs, const QString &versionPath,
                            const std::function<bool(const InventoryItem &)> &onItem)
{
    const Reader::ItemCall call = [&onItem](const InventoryItem &item, qint64, qint64) {
        return !onItem || onItem(item);
    };
    return Reader(fs, versionPath, false, &call).run();
}

InventoryRead readInventoryLines(FileSystem &fs, const QString &versionPath,
                                 const std::function<bool(const InventoryItem &, qint64, qint64)> &onItem)
{
    return Reader(fs, versionPath, false, &onItem).run();
}

std::optional<InventoryItem> parseInventoryItem(QByteArrayView line)
{
    return parseItemLine(line);
}

// --- finding it again

std::optional<InventoryFolders> InventoryFolders::read(FileSystem &fs, const QString &versionPath)
{
    InventoryFolders folders;
    folders.m_path = joinPath(versionPath, QString::fromUtf16(kInventoryName));
    QString current;  // the folder whose files come now
    bool inFolder = false;
    const auto close = [&] { inFolder = false; };
    const InventoryRead whole = readInventoryLines(fs, versionPath, [&](const InventoryItem &item, qint64 at,
                                                                       qint64 length) {
        if (item.type == InventoryItemType::Folder) {
            close();
            return true;
        }
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : item.path.left(slash);
        if (inFolder && folder == current) {
            folders.m_folders[current].length += length;
            return true;
        }
        current = folder;
        inFolder = true;
        const auto there = folders.m_folders.find(folder);
        if (there != folders.m_folders.end()) {
            // Its files a second time: where they lie is not one piece.
            there->length = 0;
            inFolder = false;
            return true;
        }
        folders.m_folders.insert(folder, Span{at, length});
        return true;
    });
    if (whole.state != InventoryState::Whole)
        return std::nullopt;
    folders.m_header = whole.header;
    return folders;
}

std::vector<std::optional<InventoryItem>> InventoryFolders::find(FileSystem &fs, const QString &folder,
                                                                 const QStringList &names) const
{
    std::vector<std::optional<InventoryItem>> found(size_t(names.size()));
    const auto span = m_folders.constFind(folder);
    if (span == m_folders.cend() || span->length <= 0 || span->length > (qint64(1) << 30))
        return found;
    Result<std::unique_ptr<FileReader>> reader = fs.openForReading(m_path);
    if (!reader || !(*reader)->skip(span->offset))
        return found;
    QByteArray bytes(qsizetype(span->length), Qt::Uninitialized);
    qint64 have = 0;
    while (have < span->length) {
        const Result<qint64> n = (*reader)->read(bytes.data() + have, span->length - have);
        if (!n || *n == 0)
            return found;
        have += *n;
    }
    QHash<QString, qsizetype> wanted;
    for (qsizetype i = 0; i < names.size(); ++i)
        wanted.insert(names[i], i);
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break;
        std::optional<InventoryItem> item = parseItemLine(QByteArrayView(bytes.constData() + start, end - start));
        start = end + 1;
        // A line that is not what the first read found: the file changed since.
        if (!item || item->type == InventoryItemType::Folder || !item->path.startsWith(prefix)
            || item->path.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
            return std::vector<std::optional<InventoryItem>>(size_t(names.size()));
        const auto at = wanted.constFind(item->path.mid(prefix.size()));
        if (at != wanted.cend())
            found[size_t(*at)] = std::move(*item);
    }
    return found;
}
