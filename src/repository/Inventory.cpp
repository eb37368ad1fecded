// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/Inventory.h"

#include "foundation/Checksum.h"
#include "foundation/NativePath.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

constexpr char kTitleKey[] = "Ablagor-Inhaltsverzeichnis";
constexpr char kLoginKey[] = "Anmeldename";
constexpr char kUserKey[] = "Benutzer";
constexpr char kHostKey[] = "Rechner";
constexpr char kCommentKey[] = "Kommentar";
constexpr char kPartialKey[] = "Teilbackup";
constexpr char kUnderscoreKey[] = "Ohne-Unterstrich-Ordner";
constexpr char kLeftOutKey[] = "Ausgelassen";
constexpr char kStartKey[] = "Beginn";
constexpr char kEndKey[] = "Ende";
constexpr char kProgramKey[] = "Programm";
constexpr char kFolderModeKey[] = "Ordnermodus";
constexpr char kSealedKey[] = "Schreibgeschuetzt";
constexpr char kCompletedKey[] = "Vervollstaendigt";
constexpr char kChecksumKey[] = "Pruefsumme";
constexpr char kItemsLine[] = "Eintraege";
constexpr char kYes[] = "ja";
constexpr char kNo[] = "nein";

// The writer hands the file system pieces of about this size.
constexpr qsizetype kPieceBytes = 256 * 1024;
// The reader asks for this much at a time; for the header alone, which the
// version list reads of every version, a little.
constexpr qint64 kReadBytes = 256 * 1024;
constexpr qint64 kHeaderReadBytes = 8 * 1024;
// No line of an inventory is longer: a path escaped byte by byte, a long
// comment. A longer one is no line this program wrote.
constexpr qsizetype kMaxLineBytes = 1 << 20;
constexpr uint kMaxMode = 07777;

const char kHexDigits[] = "0123456789ABCDEF";

// --- escaping

void escapeInto(const QString &text, QByteArray &out)
{
    const QByteArray bytes = toNativePath(text);
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const int length = utf8SequenceLength(p + i, n - i); length > 0) {
                out.append(p + i, length);
                i += length;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xf];
        }
        ++i;
    }
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The text of an escaped field; nullopt when the field is not one the writer
// could have written (a raw control byte, bytes that are not UTF-8, an
// unknown escape).
std::optional<QString> unescape(QByteArrayView field)
{
    const char *p = field.data();
    const qsizetype n = field.size();
    bool plain = true;
    for (qsizetype i = 0; i < n && plain; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        plain = c >= 0x20 && c < 0x7f && c != '\\';
    }
    if (plain)
        return QString::fromLatin1(p, n);
    QByteArray bytes;
    bytes.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80) {
            const int length = utf8SequenceLength(p + i, n - i);
            if (length == 0)
                return std::nullopt;
            bytes.append(p + i, length);
            i += length;
            continue;
        }
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
        if (c != '\\') {
            bytes += char(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return std::nullopt;
        switch (p[i + 1]) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 'x': {
            if (i + 3 >= n || !isHexDigit(p[i + 2]) || !isHexDigit(p[i + 3]))
                return std::nullopt;
            bytes += QByteArray::fromHex(QByteArray(p + i + 2, 2));
            i += 4;
            continue;
        }
        default: return std::nullopt;
        }
        i += 2;
    }
    return fromNativePath(bytes);
}

// --- numbers

std::optional<qint64> parseNumber(QByteArrayView text, bool mayBeNegative)
{
    qsizetype i = 0;
    const bool negative = mayBeNegative && !text.isEmpty() && text.front() == '-';
    if (negative)
        ++i;
    if (i >= text.size() || text.size() - i > 19)
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<uint> parseMode(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    uint value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        value = value * 8 + uint(c - '0');
    }
    if (value > kMaxMode)
        return std::nullopt;
    return value;
}

// The lowercase hex digits, by byte: a checksum is looked at on every item
// line, and a table without branches is what keeps that cheap.
constexpr std::array<bool, 256> kLowerHex = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    for (int c = 'a'; c <= 'f'; ++c)
        table[size_t(c)] = true;
    return table;
}();

bool isChecksum(QByteArrayView text)
{
    if (text.size() != Checksum::kHexLength)
        return false;
    bool hex = true;
    for (const char c : text)
        hex &= kLowerHex[static_cast<unsigned char>(c)];
    return hex;
}

// A path below the version: no empty, "." or ".." part, not absolute.
bool isRelativePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Part by part, without a list of them: every item's path goes through here.
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView part = QStringView(path).sliced(start, end - start);
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray modeText(uint mode)
{
    return QByteArray::number(mode, 8).rightJustified(4, '0');
}

// --- the fields of a line

// Splits a line into at most max fields at the TABs; a field beyond max
// makes the line wrong (nullopt).
template <size_t max> std::optional<std::array<QByteArrayView, max>> splitFields(QByteArrayView line, size_t *count)
{
    std::array<QByteArrayView, max> fields;
    size_t n = 0;
    const char *start = line.data();
    const char *const end = start + line.size();
    for (;;) {
        const void *tab = std::memchr(start, '\t', size_t(end - start));
        const char *stop = tab ? static_cast<const char *>(tab) : end;
        if (n == max)
            return std::nullopt;
        fields[n++] = QByteArrayView(start, stop - start);
        if (!tab)
            break;
        start = stop + 1;
    }
    *count = n;
    return fields;
}

// --- reading

std::optional<InventoryItem> parseItemLine(QByteArrayView line)
{
    size_t n = 0;
    const auto fields = splitFields<8>(line, &n);
    if (!fields || n != 8)
        return std::nullopt;
    const std::array<QByteArrayView, 8> &f = *fields;
    InventoryItem item;
    if (f[0].size() != 1)
        return std::nullopt;
    switch (f[0][0]) {
    case 'D': item.type = InventoryItemType::Folder; break;
    case 'F': item.type = InventoryItemType::File; break;
    case 'L': item.type = InventoryItemType::Link; break;
    default: return std::nullopt;
    }
    const std::optional<qint64> size = parseNumber(f[1], false);
    const std::optional<qint64> mtime = parseNumber(f[2], true);
    const std::optional<uint> mode = parseMode(f[3]);
    const std::optional<qint64> copyCtime = parseNumber(f[4], true);
    const std::optional<qint64> projectCtime = parseNumber(f[5], true);
    if (!size || !mtime || !mode || !copyCtime || !projectCtime)
        return std::nullopt;
    const bool folder = item.type == InventoryItemType::Folder;
    if (folder ? f[6] != QByteArrayView("-") : !isChecksum(f[6]))
        return std::nullopt;
    std::optional<QString> path = unescape(f[7]);
    if (!path || !isRelativePath(*path))
        return std::nullopt;
    item.size = *size;
    item.mtimeNs = *mtime;
    item.mode = *mode;
    item.copyCtimeNs = *copyCtime;
    item.projectCtimeNs = *projectCtime;
    if (!folder)
        item.checksum = f[6].toByteArray();
    item.path = std::move(*path);
    return item;
}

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
