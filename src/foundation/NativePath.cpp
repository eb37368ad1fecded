// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/NativePath.h"

#include <QStringList>
#include <QStringView>

// UTF-8 with undecodable bytes carried as U+DC80..U+DCFF.

namespace {

// Added to a byte when decoding and subtracted when encoding: 0xE9 becomes U+DCE9 and goes out as
// 0xE9 again.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

// The range starts at 0x80 above the base because a byte below 0x80 is ASCII and never needs an
// escape.
bool isEscapedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool allAscii(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there
// are not a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF are not well-formed).
int validSequenceLength(const unsigned char *p, qsizetype available, char32_t *codePoint)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    // Checks the bound before it reads, so a sequence cut off at the end of the input is rejected
    // without reading past it.
    auto cont = [&](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < available && p[i] >= low && p[i] <= high;
    };
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1))
            return 0;
        *codePoint = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        // After 0xED the limit 0x9F keeps surrogates out. The bytes ED B2 80 would otherwise
        // decode to U+DC80 and be written back as the single byte 0x80; instead each of the three
        // is escaped.
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (!cont(1, low, high) || !cont(2))
            return 0;
        *codePoint = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        // F4 8F BF BF is U+10FFFF, the last code point.
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, low, high) || !cont(2) || !cont(3))
            return 0;
        *codePoint =
            char32_t(b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

QByteArray toNativePath(const QString &path)
{
    const qsizetype n = path.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(path.constData());
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = units[i] < 0x80;
    if (ascii)
        return path.toLatin1();

    QByteArray out;
    // Three bytes per unit is the most that can come out: a surrogate pair turns two units into
    // four bytes. The surplus is cut off at the end.
    out.resize(n * 3);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
            continue;
        }
        // Pairs must be tested before escapes, since a pair's low half can lie in the escape
        // range: U+1F480 is D83D DC80.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), units[++i]);
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (isEscapedByte(char16_t(c))) {
            *o++ = char(c - kEscapeBase);
            continue;
        }
        // Any other lone surrogate names no file; it must not turn into a
        // different real name, so it goes out as U+FFFD.
        if (QChar::isSurrogate(c))
            c = kReplacement;
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    out.truncate(o - out.constData());
    return out;
}

QString fromNativePath(const char *bytes, qsizetype length)
{
    if (allAscii(bytes, length))
        return QString::fromLatin1(bytes, length);

    // Every byte gives at most one UTF-16 unit (4 bytes give a pair).
    QString out(length, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    char16_t *const start = o;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < length) {
        char32_t c = 0;
        const int len = validSequenceLength(p + i, length - i, &c);
        // Only one byte is escaped before decoding resumes at the next, so valid text after a bad
        // byte is kept.
        if (len == 0) {
            *o++ = char16_t(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        } else {
            *o++ = char16_t(c);
        }
        i += len;
    }
    out.truncate(o - start);
    return out;
}

// Replaces unit for unit, so the length stays the same. The original byte is lost, so the result
// must not be used to open a file.
QString displayText(const QString &text)
{
    QString result = text;
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < n && result.at(i + 1).isLowSurrogate()) {
            ++i;  // a real character outside the BMP
            continue;
        }
        if (isEscapedByte(c.unicode()))
            result[i] = QChar(kReplacement);
    }
    return result;
}

QString displayName(const QString &path)
{
    QString shown = displayText(path);
    shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return shown;
}

bool isAbsolutePath(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

// Works on the text alone: "/a/./b//../c" gives "/a/c". Links are not followed, so where b is a
// link, "b/.." may name another folder than the cleaned path does.
QString cleanPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = isAbsolutePath(path);
    QStringList parts;
    for (const QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == u".")
            continue;
        // A leading ".." in a relative path has nothing to cancel and stays, so "../../a" is
        // unchanged.
        if (part == u".." && !parts.isEmpty() && parts.constLast() != u"..") {
            parts.removeLast();
            continue;
        }
        if (part == u".." && absolute)
            continue;  // nothing is above the root
        parts.append(part.toString());
    }
    const QString joined = parts.join(QLatin1Char('/'));
    if (absolute)
        return QLatin1Char('/') + joined;
    // A relative path that cancels out, such as "a/..", becomes "." and not an empty string.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

// A trailing "/" gives an empty name: "a/b/" splits into "a/b" and "". The folder must not point
// to path itself, because it is written before the name is read from path.
void splitPath(const QString &path, QString *folder, QString *name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        *folder = QStringLiteral(".");
        *name = path;
    } else {
        *folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        *name = path.mid(slash + 1);
    }
}

int utf8SequenceLength(const char *bytes, qsizetype available)
{
    if (available <= 0)
        return 0;
    char32_t codePoint = 0;
    return validSequenceLength(reinterpret_cast<const unsigned char *>(bytes), available, &codePoint);
}
