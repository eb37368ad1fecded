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
//   Ordnermodus                 optional: the version folder's bits to restore (octal)
//   Schreibgeschuetzt           optional: ja | nein, whether the version lost its write bits
//                               (its items' modes are the ones to restore, not the bits they bear)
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
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    std::optional<uint> folderMode;  // the version folder's bits to restore
    bool sealed = false;             // the version lost its write bits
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

// The same, with the place of each item's line in the file (its offset and
// its length, "\n" included), so that a reader can come back to it.
InventoryRead readInventoryLines(FileSystem &fs, const QString &versionPath,
                                 const std::function<bool(const InventoryItem &, qint64, qint64)> &onItem);
// One item line as the writer writes it, without its "\n"; nullopt when it is
// none (the digest of the file is not checked here).
std::optional<InventoryItem> parseInventoryItem(QByteArrayView line);

// Writes an inventory into a version in pieces (memory stays bounded however
// many items there are): begin, add in tree order, finish. The items wait in
// a temporary file of the copy's form in the version while there are many;
// finish writes the header (which may have changed since begin: the run's
// end is known only then) and the items to another one, which it renames
// into place. A writer destroyed before finish takes its temporary files
// away. Everything is written through the version folder held open.
class InventoryWriter {
public:
    explicit InventoryWriter(HeldFolder &version);
    // The version folder at versionPath, held when begin is called.
    InventoryWriter(FileSystem &fs, QString versionPath);
    ~InventoryWriter();
    InventoryWriter(const InventoryWriter &) = delete;
    InventoryWriter &operator=(const InventoryWriter &) = delete;

    Result<void> begin(const InventoryHeader &header);
    Result<void> add(const InventoryItem &item);
    // The header the inventory gets (before finish).
    void setHeader(const InventoryHeader &header) { m_header = header; }
    Result<void> finish();
    // Takes the finished inventory away again (a version that did not become whole after all).
    Result<void> withdraw();
    qint64 count() const { return m_count; }
    bool failed() const { return !m_failed.isEmpty(); }
    QString error() const { return m_failed; }

private:
    // Fails the writer for good with reason.
    ResultError fail(const QString &reason);
    Result<void> spill();
    // Writes bytes through writer, failing the writer for good where that fails.
    Result<void> put(FileWriter &writer, const QByteArray &bytes);

    FileSystem *m_fs = nullptr;
    QString m_versionPath;
    std::unique_ptr<HeldFolder> m_ownHeld;
    HeldFolder *m_held = nullptr;
    InventoryHeader m_header;
    QByteArray m_buffer;   // item lines not yet in the items' file
    QString m_items;       // the items' temporary file ("" while they all fit into the buffer)
    std::unique_ptr<FileWriter> m_itemsOut;  // open on m_items while items come
    QString m_temporary;   // the whole inventory, before it is renamed into place
    qint64 m_count = 0;
    bool m_begun = false;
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
// A version's inventory found again folder by folder, without holding its
// items: one read of the whole file (its count and digest checked) notes
// where the lines of each folder's files lie, and find reads just those
// again. It keeps one entry per folder. May be used from several threads.
class InventoryFolders {
public:
    // nullopt when the version holds no whole inventory.
    static std::optional<InventoryFolders> read(FileSystem &fs, const QString &versionPath);
    const InventoryHeader &header() const { return m_header; }
    // The records of the files and links names of folder ("" the version's
    // top), in their order; nullopt where it has none (a folder whose files
    // are not listed in one piece has none).
    std::vector<std::optional<InventoryItem>> find(FileSystem &fs, const QString &folder,
                                                   const QStringList &names) const;

private:
    struct Span {
        qint64 offset = 0;
        qint64 length = 0;  // 0: the folder's files are split, nothing is known of them
    };
    QString m_path;  // the inventory
    InventoryHeader m_header;
    QHash<QString, Span> m_folders;
};

// The XXH3-128 of an inventory item's bytes as the inventory writes it.
inline constexpr char kInventoryChecksumName[] = "XXH3-128";
