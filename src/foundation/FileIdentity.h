// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which file a name stood for when a folder was read: its device and inode.
// A copy made later compares it with what it opens, so that a name swapped
// for a link or for another file since then is never copied in its place.
#include <QtGlobal>

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // A back end that cannot tell gives none, and nothing is compared.
    bool known() const { return inode != 0; }
    bool operator==(const FileIdentity &) const = default;
};
