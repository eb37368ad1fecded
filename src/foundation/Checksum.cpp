// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Checksum.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <xxhash.h>

struct Checksum::State {
    XXH3_state_t *xxh = nullptr;
};

Checksum::Checksum() : m_state(std::make_unique<State>())
{
    m_state->xxh = XXH3_createState();
    if (!m_state->xxh)
        throw std::bad_alloc();
    reset();
}

Checksum::~Checksum()
{
    XXH3_freeState(m_state->xxh);
}

void Checksum::reset()
{
    XXH3_128bits_reset(m_state->xxh);
}

void Checksum::add(const char *data, qsizetype size)
{
    if (size > 0)
        XXH3_128bits_update(m_state->xxh, data, size_t(size));
}

void Checksum::addZeros(qint64 count)
{
    static const char zeros[64 * 1024] = {};
    while (count > 0) {
        const qsizetype n = qsizetype(std::min<qint64>(count, qint64(sizeof zeros)));
        add(zeros, n);
        count -= n;
    }
}

QByteArray Checksum::hex() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state->xxh));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest).toHex();
}

std::array<quint8, 16> Checksum::digest() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state->xxh));
    std::array<quint8, 16> bytes;
    static_assert(sizeof canonical.digest == 16);
    std::memcpy(bytes.data(), canonical.digest, bytes.size());
    return bytes;
}

QByteArray Checksum::hexOf(const std::array<quint8, 16> &digest)
{
    return QByteArray(reinterpret_cast<const char *>(digest.data()), qsizetype(digest.size())).toHex();
}

std::optional<std::array<quint8, 16>> Checksum::digestOf(QByteArrayView hex)
{
    if (hex.size() != kHexLength)
        return std::nullopt;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    std::array<quint8, 16> digest;
    std::memcpy(digest.data(), bytes.constData(), digest.size());
    return digest;
}

QByteArray Checksum::of(QByteArrayView bytes)
{
    Checksum sum;
    sum.add(bytes);
    return sum.hex();
}

Result<std::array<quint8, 16>> readerChecksum(FileReader &reader, qint64 *bytes)
{
    constexpr qint64 kPiece = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kPiece));
    Checksum sum;
    qint64 total = 0;
    for (;;) {
        const Result<qint64> n = reader.read(buffer.get(), kPiece);
        if (!n)
            return n.failed();
        if (*n == 0)
            break;
        sum.add(buffer.get(), *n);
        total += *n;
    }
    if (bytes)
        *bytes = total;
    return sum.digest();
}

Result<QByteArray> fileChecksum(FileSystem &fs, const QString &path)
{
    Result<std::unique_ptr<FileReader>> reader = fs.openForReading(path);
    if (!reader)
        return reader.failed();
    const Result<std::array<quint8, 16>> digest = readerChecksum(**reader);
    if (!digest)
        return digest.failed();
    return Checksum::hexOf(*digest);
}
