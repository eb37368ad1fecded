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
constexpr char kCompletedKey[] = "Vervollstaendigt";
constexpr char kChecksumKey[] = "Pruefsumme";
constexpr char kItemsLine[] = "Eintraege";
constexpr char kYes[] = "ja";
constexpr char kNo[] = "nein";

// The writer hands the file system pieces of about this size.
constexpr qsizetype kPieceBytes = 1 << 20;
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

class Reader {
public:
    Reader(FileSystem &fs, const QString &versionPath, bool headerOnly,
           const std::function<bool(const InventoryItem &)> *onItem)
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
                used = end + 1;
                ++m_lineNumber;
                if (!takeLine(line))
                    return m_read;
                if (m_done)
                    return finishRead(buffer.size() > used);
            }
            if (used > 0) {
                buffer.remove(0, used);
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
    // come any number of times, "Vervollstaendigt" once or not at all.
    static constexpr std::array<const char *, 11> kKeys{kLoginKey,   kUserKey,       kHostKey,     kCommentKey,
                                                        kPartialKey, kUnderscoreKey, kLeftOutKey,  kStartKey,
                                                        kEndKey,     kProgramKey,    kCompletedKey};
    static constexpr size_t kLeftOutIndex = 6;
    static constexpr size_t kCompletedIndex = 10;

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
            if (n != 2 || m_nextKey < kCompletedIndex)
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
                if (skipped != kLeftOutIndex)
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
        size_t n = 0;
        const auto fields = splitFields<8>(line, &n);
        if (!fields || n != 8)
            return lineWrong();
        const std::array<QByteArrayView, 8> &f = *fields;
        InventoryItem item;
        if (f[0].size() != 1)
            return lineWrong();
        switch (f[0][0]) {
        case 'D': item.type = InventoryItemType::Folder; break;
        case 'F': item.type = InventoryItemType::File; break;
        case 'L': item.type = InventoryItemType::Link; break;
        default: return lineWrong();
        }
        const std::optional<qint64> size = parseNumber(f[1], false);
        const std::optional<qint64> mtime = parseNumber(f[2], true);
        const std::optional<uint> mode = parseMode(f[3]);
        const std::optional<qint64> copyCtime = parseNumber(f[4], true);
        const std::optional<qint64> projectCtime = parseNumber(f[5], true);
        if (!size || !mtime || !mode || !copyCtime || !projectCtime)
            return lineWrong();
        const bool folder = item.type == InventoryItemType::Folder;
        if (folder ? f[6] != QByteArrayView("-") : !isChecksum(f[6]))
            return lineWrong();
        std::optional<QString> path = unescape(f[7]);
        if (!path || !isRelativePath(*path))
            return lineWrong();
        item.size = *size;
        item.mtimeNs = *mtime;
        item.mode = *mode;
        item.copyCtimeNs = *copyCtime;
        item.projectCtimeNs = *projectCtime;
        if (!folder)
            item.checksum = f[6].toByteArray();
        item.path = std::move(*path);
        ++m_read.items;
        if (m_onItem && *m_onItem && !(*m_onItem)(item)) {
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
    const std::function<bool(const InventoryItem &)> *m_onItem;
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
    return Reader(fs, versionPath, false, &onItem).run();
}

// --- writing

struct InventoryWriter::Digest {
    Checksum sum;
};

InventoryWriter::InventoryWriter(FileSystem &fs, QString versionPath)
    : m_fs(fs), m_version(std::move(versionPath)), m_digest(std::make_unique<Digest>())
{
}

InventoryWriter::~InventoryWriter()
{
    if (m_madeFile && !m_finished)
        (void)m_fs.removeFile(m_temporary);
}

void InventoryWriter::put(const QByteArray &line)
{
    m_digest->sum.add(line);
    m_digest->sum.add("\n");
    m_buffer += line;
    m_buffer += '\n';
}

Result<void> InventoryWriter::flush()
{
    if (m_buffer.isEmpty() && m_madeFile)
        return {};
    // The one place the inventory reaches the file system.
    Result<void> written = m_madeFile ? m_fs.appendFile(m_temporary, m_buffer) : m_fs.writeFile(m_temporary, m_buffer);
    if (!m_madeFile && !written)
        (void)m_fs.removeFile(m_temporary);
    m_madeFile = m_madeFile || written.ok();
    if (!written)
        m_failed = written.error();
    m_buffer.clear();
    return written;
}

Result<void> InventoryWriter::begin(const InventoryHeader &header)
{
    if (m_begun)
        return failure(m_failed);
    m_begun = true;
    m_temporary = joinPath(m_version, temporaryNameFor(QString::fromUtf16(kInventoryName)));
    const auto keyed = [](const char *key, const QByteArray &value) { return QByteArray(key) + '\t' + value; };
    const auto text = [](const QString &value) {
        QByteArray out;
        escapeInto(value, out);
        return out;
    };
    const auto yesNo = [](bool value) { return QByteArray(value ? kYes : kNo); };
    put(keyed(kTitleKey, number(kInventoryFormat)));
    put(keyed(kLoginKey, text(header.login)));
    put(keyed(kUserKey, text(header.user)));
    put(keyed(kHostKey, text(header.host)));
    put(keyed(kCommentKey, text(header.comment)));
    put(keyed(kPartialKey, yesNo(header.partial)));
    put(keyed(kUnderscoreKey, yesNo(header.excludeUnderscore)));
    for (const QString &path : header.leftOut)
        put(keyed(kLeftOutKey, text(path)));
    put(keyed(kStartKey, number(header.startedNs)));
    put(keyed(kEndKey, number(header.endedNs)));
    put(keyed(kProgramKey, text(header.program)));
    if (header.completed)
        put(keyed(kCompletedKey, number(header.completed->atNs) + '\t' + text(header.completed->user) + '\t'
                                     + text(header.completed->host)));
    put(keyed(kChecksumKey, kInventoryChecksumName));
    put(kItemsLine);
    return flush();
}

Result<void> InventoryWriter::add(const InventoryItem &item)
{
    if (!m_begun || !m_failed.isEmpty())
        return failure(m_failed);
    QByteArray line;
    line.reserve(96 + item.path.size());
    line += char(item.type);
    line += '\t';
    line += number(item.type == InventoryItemType::Folder ? 0 : item.size);
    line += '\t';
    line += number(item.mtimeNs);
    line += '\t';
    line += modeText(item.mode & kMaxMode);
    line += '\t';
    line += number(item.copyCtimeNs);
    line += '\t';
    line += number(item.projectCtimeNs);
    line += '\t';
    line += item.type == InventoryItemType::Folder ? QByteArray("-") : item.checksum;
    line += '\t';
    escapeInto(item.path, line);
    put(line);
    ++m_count;
    if (m_buffer.size() >= kPieceBytes)
        return flush();
    return {};
}

Result<void> InventoryWriter::finish()
{
    if (!m_begun || !m_failed.isEmpty() || m_finished)
        return failure(m_failed);
    m_buffer += "Ende\t" + number(m_count) + '\t' + m_digest->sum.hex() + '\n';
    if (Result<void> flushed = flush(); !flushed)
        return flushed;
    const QString target = joinPath(m_version, QString::fromUtf16(kInventoryName));
    if (Result<void> renamed = m_fs.renameFile(m_temporary, target); !renamed) {
        m_failed = renamed.error();
        return renamed;
    }
    m_finished = true;
    return {};
}
