// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory's fields: escaping, numbers, modes, and an item line read back.
#include "repository/InventoryFormat.h"

#include "foundation/Checksum.h"
#include "foundation/NativePath.h"

#include <cctype>
#include <limits>

namespace inventory {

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

}  // namespace inventory
