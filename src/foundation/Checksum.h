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

#include <memory>

class Checksum {
public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum &) = delete;
    Checksum &operator=(const Checksum &) = delete;

    void add(const char *data, qsizetype size);
    void add(QByteArrayView bytes) { add(bytes.data(), bytes.size()); }
    // The 32 lowercase hex digits of what was added so far, in the order
    // xxhsum -H2 prints them.
    QByteArray hex() const;
    // Starts again with nothing added.
    void reset();

    static QByteArray of(QByteArrayView bytes);
    static constexpr qsizetype kHexLength = 32;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The checksum of the whole content of a regular file, read in pieces.
Result<QByteArray> fileChecksum(FileSystem &fs, const QString &path);
