// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Checksum.h"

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

QByteArray Checksum::hex() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state->xxh));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest).toHex();
}

QByteArray Checksum::of(QByteArrayView bytes)
{
    Checksum sum;
    sum.add(bytes);
    return sum.hex();
}

Result<QByteArray> fileChecksum(FileSystem &fs, const QString &path)
{
    Result<std::unique_ptr<FileReader>> reader = fs.openForReading(path);
    if (!reader)
        return failure(reader.error());
    constexpr qint64 kPiece = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kPiece));
    Checksum sum;
    for (;;) {
        const Result<qint64> n = (*reader)->read(buffer.get(), kPiece);
        if (!n)
            return failure(n.error());
        if (*n == 0)
            break;
        sum.add(buffer.get(), *n);
    }
    return sum.hex();
}
