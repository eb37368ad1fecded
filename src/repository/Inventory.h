// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A version's inventory: the file ".ablagor-inhalt" at its top. It keeps the
// facts of the run exactly as they were (a folder name loses them: case,
// umlauts, punctuation, and a "_" in the login shifts every field) and, for
// each saved item, what the copy was: type, size, times, mode, checksum, and
// the exact bytes of its path.
//
// Format 1: UTF-8 text, one record a line ending in "\n", fields separated by
// one TAB. A field that holds a path or free text is escaped, so the file
// stays valid UTF-8 and every record one line: "\\" for a backslash, "\t",
// "\n", "\r", and "\xHH" for each byte that is a control character or not
// part of valid UTF-8 (a path's native bytes come back exactly). First the
// header, each line KEY TAB VALUE in this order:
//   Ablagor-Inhaltsverzeichnis  1 (the format)
//   Anmeldename                 the login of the process that ran
//   Benutzer                    the user field of the folder name
//   Rechner                     the host
//   Kommentar                   the comment as typed
//   Teilbackup                  ja | nein
//   Ohne-Unterstrich-Ordner     ja | nein (the choice's excludeUnderscore)
//   Ausgelassen                 zero or more: a topmost item left out
//   Beginn, Ende                the run's start and end, ns since the epoch
//   Programm                    "Ablagor 1.01"
//   Vervollstaendigt            optional: NS TAB USER TAB HOST of a completion
//   Pruefsumme                  XXH3-128
// then the line "Eintraege", one line per item in tree order (a folder before
// what it holds):
//   TYPE SIZE MTIME_NS MODE COPY_CTIME_NS PROJECT_CTIME_NS CHECKSUM PATH
// and last "Ende" TAB COUNT TAB DIGEST: the number of item lines and the
// XXH3-128 of every byte before that line. A file without that last line, or
// with a wrong count or digest, is damaged.
#include "foundation/FileSystem.h"
#include "foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

inline constexpr char16_t kInventoryName[] = u".ablagor-inhalt";
inline constexpr int kInventoryFormat = 1;

struct InventoryCompletion {
    qint64 atNs = 0;  // when the completion wrote the inventory
    QString user;
    QString host;
};

struct InventoryHeader {
    QString login;    // Anmeldename
    QString user;     // Benutzer: the folder name's user field
    QString host;     // Rechner
    QString comment;  // Kommentar, as typed
    bool partial = false;
    bool excludeUnderscore = false;
    QStringList leftOut;  // the topmost items left out, relative to the project
    qint64 startedNs = 0;
    qint64 endedNs = 0;
    QString program;  // "Ablagor 1.01"
    std::optional<InventoryCompletion> completed;
};

enum class InventoryItemType : char { Folder = 'D', File = 'F', Link = 'L' };

struct InventoryItem {
    InventoryItemType type = InventoryItemType::File;
    qint64 size = 0;            // bytes; a link: its text's length; a folder: 0
    qint64 mtimeNs = 0;         // the copy's modification time
    uint mode = 0;              // the permission bits to restore (07777 at most)
    qint64 copyCtimeNs = 0;     // the copy's change time after sealing (0: not known)
    qint64 projectCtimeNs = 0;  // the project file's change time when it was read (0: not known)
    QByteArray checksum;        // 32 lowercase hex digits (a link: of its text); empty for a folder
    QString path;               // relative to the version, "/"-joined
};

enum class InventoryState {
    Missing,      // the version holds none (made before inventories, or not whole)
    Whole,        // read; after a full read the count and the digest agree too
    Damaged,      // not an inventory as written: cut short, a wrong count or digest, a changed byte
    Unsupported,  // of a later format (or another checksum) than this program reads
    Unreadable,   // it could not be read
};

struct InventoryRead {
    InventoryState state = InventoryState::Missing;
    InventoryHeader header;      // as far as it was read
    qint64 items = 0;            // the item lines read
    QString reason;              // German: why it is damaged, unsupported or unreadable
    uint owner = kUnknownOwner;  // the file's owner (its writer), where it is there
    bool stopped = false;        // onItem asked to stop (state then tells the header only)
};

// The header alone, read up to "Eintraege" and no further: what the version
// list needs. The digest is not checked, so Whole says only that the header
// is sound.
InventoryRead readInventoryHeader(FileSystem &fs, const QString &versionPath);

// The whole inventory, streamed: each item goes to onItem as soon as its line
// is read (in the file's order), before the digest at the end is known, so
// only the state returned tells whether the file was whole. onItem returning
// false stops the read.
InventoryRead readInventory(FileSystem &fs, const QString &versionPath,
                            const std::function<bool(const InventoryItem &)> &onItem);

// Writes an inventory into a version in pieces (memory stays bounded however
// many items there are): begin, add in tree order, finish. It goes to a
// temporary name of the copy's form in the version, and finish renames it
// into place; a writer destroyed before finish takes the temporary file away.
class InventoryWriter {
public:
    InventoryWriter(FileSystem &fs, QString versionPath);
    ~InventoryWriter();
    InventoryWriter(const InventoryWriter &) = delete;
    InventoryWriter &operator=(const InventoryWriter &) = delete;

    Result<void> begin(const InventoryHeader &header);
    Result<void> add(const InventoryItem &item);
    Result<void> finish();
    qint64 count() const { return m_count; }

private:
    void put(const QByteArray &line);
    Result<void> flush();

    FileSystem &m_fs;
    QString m_version;
    QString m_temporary;
    QByteArray m_buffer;
    struct Digest;
    std::unique_ptr<Digest> m_digest;
    qint64 m_count = 0;
    bool m_begun = false;
    bool m_madeFile = false;
    bool m_finished = false;
    QString m_failed;  // the first failure: every later call fails with it
};

// A time of the inventory (nanoseconds) in whole seconds, as a listing gives
// it: the second it falls in, before 1970 too.
inline qint64 inventorySeconds(qint64 ns)
{
    constexpr qint64 kBillion = 1'000'000'000;
    return ns / kBillion - (ns % kBillion < 0 ? 1 : 0);
}

// The XXH3-128 of an inventory item's bytes as the inventory writes it.
inline constexpr char kInventoryChecksumName[] = "XXH3-128";
