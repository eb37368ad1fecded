// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The checksum of a file's bytes: XXH3-128 (libxxhash). It runs at memory
// speed and tells bit rot and an accidental change apart from the bytes that
// were saved; it is no seal against someone who changes a file on purpose
// (the folder's rights are).
#include "foundation/FileSystem.h"
#include "foundation/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

class Checksum {
public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum &) = delete;
    Checksum &operator=(const Checksum &) = delete;

    void add(const char *data, qsizetype size);
    void add(QByteArrayView bytes) { add(bytes.data(), bytes.size()); }
    // count zero bytes (a hole of a sparse file).
    void addZeros(qint64 count);
    // The 32 lowercase hex digits of what was added so far, in the order
    // xxhsum -H2 prints them.
    QByteArray hex() const;
    // The same as its 16 bytes, in that order.
    std::array<quint8, 16> digest() const;
    // Starts again with nothing added.
    void reset();

    static QByteArray of(QByteArrayView bytes);
    static constexpr qsizetype kHexLength = 32;
    // The 32 hex digits of a digest, and back (nullopt: not 32 lowercase hex digits).
    static QByteArray hexOf(const std::array<quint8, 16> &digest);
    static std::optional<std::array<quint8, 16>> digestOf(QByteArrayView hex);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The checksum of the whole content of a regular file, read in pieces.
Result<QByteArray> fileChecksum(FileSystem &fs, const QString &path);
// The checksum of what is left to read, and how many bytes that was.
Result<std::array<quint8, 16>> readerChecksum(FileReader &reader, qint64 *bytes = nullptr);
