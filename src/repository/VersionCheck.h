// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check of a version against its inventory: every item the inventory
// lists is read as it lies in the version and compared with what was saved
// (a file's bytes by their checksum, its size, time and mode, a link's text,
// each item's type), and whatever else the version holds is named as added.
// Several files are read at a time. Nothing in the version is written; the
// check's record (when, by whom, how it stood) goes beside the version.
#include "foundation/FileSystem.h"
#include "foundation/TargetFacts.h"
#include "repository/VersionRecord.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

enum class CheckFindingKind {
    ContentChanged,  // the bytes differ from the saved ones (by checksum, or by size)
    Missing,         // listed, and not there
    Added,           // there, and not listed (the program's own names never are)
    TypeChanged,     // another kind of item: a folder where a file was, say
    ModeChanged,     // other permission bits than the saved ones, sealed
    Unsealed,        // the saved bits with write bits back: no longer sealed
    LinkChanged,     // a link that points elsewhere
    TimeChanged,     // the same bytes with another modification time
    Unreadable,      // could not be looked at or read: not checked
};
inline constexpr size_t kCheckFindingKinds = 9;

struct CheckFinding {
    CheckFindingKind kind = CheckFindingKind::ContentChanged;
    QString path;    // relative to the version, "/"-joined; "" the version folder itself
    QString detail;  // German, may be empty: "0644 statt 0444", say
};

// "Inhalt geändert", "Fehlt", …: the word a list shows for the kind.
QString checkFindingWord(CheckFindingKind kind);
// One line for people: "Inhalt geändert: docs/a.txt (Größe und Datum wie gesichert)".
QString checkFindingLine(const CheckFinding &finding);

struct CheckProgress {
    bool readingInventory = false;  // still reading the inventory: the totals are not known yet
    qint64 itemsDone = 0;
    qint64 itemsTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

// How the copies' permission bits are held against the saved ones.
enum class CheckModes {
    // A whole version is sealed where the target keeps permission bits: each
    // copy has the bits to restore without its write bits (a folder's setgid
    // bit, which the repository passes on, aside), and the version folder
    // has no write bit.
    Sealed,
    // The target keeps no permission bits (a share's client shows its own):
    // modes say nothing about the copies and are not compared.
    NotCompared,
};

struct CheckOptions {
    CheckModes modes = CheckModes::Sealed;
    // Files' modification times are compared to the target's step (1 ns, 1 s,
    // 2 s); not at all where it keeps none.
    bool compareTimes = true;
    qint64 timeStepNs = 1;
    int inFlight = 0;  // files read at a time; 0: as the file system and the cores suit
    const std::atomic<bool> *stop = nullptr;
    // Called on the calling thread, about ten times a second and once at the end.
    std::function<void(const CheckProgress &)> progress;
};

// The options that go with what the target keeps (see TargetProbe): a
// target that could not be probed and is a share is taken to keep no modes.
CheckOptions checkOptionsFor(const TargetFacts &facts);

enum class CheckState {
    Sound,             // everything as the inventory says
    Deviations,        // something differs (findings other than Unreadable)
    InventoryDamaged,  // the inventory is damaged, or not the owner's: nothing to compare with
    Incomplete,        // nothing found that differs, but not everything was checked (stopped, unreadable)
    NotPossible,       // no inventory yet, one of a later format, or none that can be read
};

struct VersionCheck {
    CheckState state = CheckState::NotPossible;
    QString reason;                      // German: why not possible, why the inventory does not count, why incomplete
    std::vector<CheckFinding> findings;  // in path order
    std::array<int, kCheckFindingKinds> counts{};
    qint64 itemsChecked = 0;  // inventory items compared
    qint64 itemsTotal = 0;
    qint64 bytesRead = 0;
    bool stopped = false;

    int count(CheckFindingKind kind) const { return counts[size_t(kind)]; }
    // Every finding that is a change of the version (all but Unreadable).
    int deviations() const;
};

// Checks the version against its inventory. A version whose run goes on,
// one without an inventory and one whose inventory cannot be read are not
// checked (NotPossible, with the reason); the inventory must be whole and
// the version owner's before anything is compared.
VersionCheck checkVersion(FileSystem &fs, const VersionFolder &version, const CheckOptions &options);

// "in Ordnung", "3 Abweichungen", "Inhaltsverzeichnis beschädigt", …: how a check stood, in a few words.
QString checkStateWords(CheckState state, int deviations, int unreadable);

// --- the record of the last check, beside the version

struct CheckRecord {
    QString versionName;            // the folder checked
    qint64 inventoryStartedNs = 0;  // the run start of its inventory (0: its header could not be read)
    qint64 at = 0;                  // when, seconds since the epoch
    QString login;
    QString host;
    CheckState state = CheckState::Sound;  // Sound, Deviations, InventoryDamaged or Incomplete
    std::array<int, kCheckFindingKinds> counts{};
    qint64 items = 0;
    qint64 bytes = 0;
    uint owner = kUnknownOwner;  // the record's owner, who wrote it (as read)

    int count(CheckFindingKind kind) const { return counts[size_t(kind)]; }
    int deviations() const;
    // The version was found changed, or its inventory damaged.
    bool failed() const { return state == CheckState::Deviations || state == CheckState::InventoryDamaged; }
    // Who checked: the record's owner where the file system tells, else the login it names.
    QString checkedBy() const;
};

// The record a check makes; nullopt for one that proves nothing either way
// (stopped before it found a change, or not possible).
std::optional<CheckRecord> checkRecordOf(const VersionFolder &version, const VersionCheck &check, const QString &login,
                                         const QString &host, qint64 now);
// ".ablagor-geprueft-KEY-WHO" beside the version: the record login's own.
QString checkRecordPath(const VersionFolder &version, const QString &login);
// ".ablagor-geprueft-KEY-", how every record of the version's name begins.
QString checkRecordStem(const VersionFolder &version);
QByteArray checkRecordText(const CheckRecord &record);
std::optional<CheckRecord> parseCheckRecord(const QByteArray &text);
// Replaces the record's writer's earlier one whole in one step; only its
// writer may change it (0644). Each checker has one record of their own:
// in a sticky repository folder no one may replace another's.
Result<void> writeCheckRecord(FileSystem &fs, const VersionFolder &version, const CheckRecord &record);
// The last check of this very version, the newest of its checkers'
// records: nullopt when there was none. A record of another version of the
// same name (one made after it was deleted), one that others than its owner
// may change and one that cannot be read do not count.
std::optional<CheckRecord> readCheckRecord(FileSystem &fs, const VersionFolder &version);
// The same for many versions, each repository folder listed once so that
// only the records there are read (a round trip each on a share).
std::vector<std::optional<CheckRecord>> readCheckRecords(FileSystem &fs, const std::vector<VersionFolder> &versions);
// "zuletzt geprüft am 12.03.2025 02:00:00 von anna: in Ordnung", or ": 3 Abweichungen".
QString lastCheckText(const CheckRecord &record);
