// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TemporaryNames.h"

#include "foundation/NativePath.h"

#include <QRandomGenerator>

#include <cstring>

namespace {

const char kTemporaryTag[] = ".ablagor-tmp-";
constexpr qsizetype kTemporaryTagLength = sizeof kTemporaryTag - 1;
const char kStateTag[] = ".ablagor-state-";
constexpr qsizetype kStateTagLength = sizeof kStateTag - 1;
constexpr int kTemporaryRandomLength = 6;
// The longest result is 1 + 200 + 13 + 6 = 220 bytes.
constexpr qsizetype kTemporaryNameKeep = 200;
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool isAlphabetChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// "." NAME TAG RANDOM, NAME cut to kTemporaryNameKeep bytes on a UTF-8 boundary.
static QByteArray taggedNameFor(const QByteArray &name, const char *tag, qsizetype tagLength)
{
    QByteArray base = name;
    if (base.size() > kTemporaryNameKeep) {
        qsizetype cut = kTemporaryNameKeep;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    QByteArray out;
    out.reserve(base.size() + 1 + tagLength + kTemporaryRandomLength);
    out += '.';
    out += base;
    out += tag;
    quint64 random = QRandomGenerator::global()->generate64();
    for (int i = 0; i < kTemporaryRandomLength; ++i) {
        out += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return out;
}

QByteArray temporaryNameFor(const QByteArray &name)
{
    return taggedNameFor(name, kTemporaryTag, kTemporaryTagLength);
}

QString stateFolderNameFor(const QString &target)
{
    return fromNativePath(taggedNameFor(toNativePath(target), kStateTag, kStateTagLength));
}

bool isStateFolderNameFor(const QString &name, const QString &target)
{
    const QByteArray native = toNativePath(name);
    const QByteArray prefix = taggedNameFor(toNativePath(target), kStateTag, kStateTagLength);
    const qsizetype n = native.size();
    if (n != prefix.size() || !native.startsWith(prefix.left(n - kTemporaryRandomLength)))
        return false;
    for (qsizetype i = n - kTemporaryRandomLength; i < n; ++i) {
        if (!isAlphabetChar(native[i]))
            return false;
    }
    return true;
}

bool isAblagorTemporaryName(const QString &name)
{
    const QByteArray native = toNativePath(name);
    const qsizetype n = native.size();
    // Negative for short or empty names, so the test below must come before the byte accesses. The
    // shortest match has 21 bytes, with the tag at 2.
    const qsizetype tagAt = n - kTemporaryRandomLength - kTemporaryTagLength;
    // "." and at least one byte of the name in front of the tag.
    if (tagAt < 2 || native[0] != '.'
        || std::memcmp(native.constData() + tagAt, kTemporaryTag, kTemporaryTagLength) != 0)
        return false;
    for (qsizetype i = n - kTemporaryRandomLength; i < n; ++i) {
        if (!isAlphabetChar(native[i]))
            return false;
    }
    return true;
}

QString temporaryNameFor(const QString &name)
{
    return fromNativePath(temporaryNameFor(toNativePath(name)));
}
