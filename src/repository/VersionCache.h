// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// This user's memory of the whole versions the version list has read: what
// their folders' looks gave (owner, date, the inventory's header, that no
// marker was there), so that the next list of the same repository takes a
// version as it was without looking inside it again. On a file system whose
// client keeps no negative entries (GlusterFS) each look at a name that is
// not there goes to the servers, and a list of 500 versions made 1,000 such
// looks.
//
// A version is taken from it only while its folder is exactly as it was
// when it was read: the same inode, change time (ns), modification time,
// mode, owner, link count and size, looked at once (EntryStatus). A marker,
// an inventory or any other name made, removed or renamed at the version's
// top changes the folder's change time; a folder put in its place is
// another inode. Kept are only whole versions (no marker, no pending mark
// beside it, no mark or inventory of another user, an inventory that is
// whole or none) whose folder had not changed for a moment before it was
// read, and only where the file system's change times tell every change
// (FileSystem::changeTimesTellChanges); a version that is being made, or
// whose liveness is judged by its refreshes, is read afresh every time.
//
// The cache is this user's own: one file per repository folder in
// $XDG_CACHE_HOME/ablagor (~/.cache/ablagor), in a folder only its owner may
// enter, written whole under a temporary name and renamed into place. A file
// of another user, one that others may write, one of another computer or
// repository, one of another format and one whose checksum does not match
// (cut short, a changed byte) is not believed, and the versions are read
// afresh. At most kMaxCacheFiles files are kept, each holding the versions of
// the last listing only.
#include "foundation/FileSystem.h"
#include "repository/VersionRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <mutex>

class VersionCache {
public:
    // $XDG_CACHE_HOME/ablagor, or ~/.cache/ablagor where that is not set or no full path.
    static QString defaultFolder();

    static constexpr int kMaxCacheFiles = 64;
    static constexpr qint64 kMaxFileBytes = 64 << 20;
    // A folder changed less than this before it was read may still be
    // changing within the step of its file system's times: it is not kept.
    static constexpr qint64 kSettledNs = 2'000'000'000;

    // The cache of repository's versions in folder ("": none at all). now: the
    // time in ns since the epoch by this computer's clock (a test's own).
    VersionCache(FileSystem &fs, QString repository, QString folder = defaultFolder(),
                 std::function<qint64()> now = {});
    VersionCache(const VersionCache &) = delete;
    VersionCache &operator=(const VersionCache &) = delete;

    // Reads this user's file of the repository, where the file system's
    // change times can be relied on; nothing is believed otherwise.
    void load();
    // Whether load found a file it believed.
    bool loaded() const { return m_loaded; }
    // Whether versions are kept at all: a folder was given, and the file
    // system's change times tell every change there (after load).
    bool usable() const { return m_usable; }
    // A version as versionFolderByName made it, filled with what was read
    // of it before, when its folder's status is exactly the one it had then.
    // Safe from several threads.
    bool fill(VersionFolder &version, const EntryStatus &status) const;
    // Keeps what was just read of a version whose folder had this status
    // before it was looked at, where the version may be kept (see above).
    // pendingMarks: a pending mark of its name lies beside it. Safe from
    // several threads.
    void keep(const VersionFolder &version, const EntryStatus &status, bool pendingMarks);
    // Writes the file again when this listing found other versions than it
    // held; the versions not listed this time are dropped.
    void save();

    // The file of this repository (for tests).
    QString filePath() const;

    struct Entry;

private:
    bool folderIsPrivate();

    FileSystem &m_fs;
    const QString m_repository;
    const QString m_folder;
    const std::function<qint64()> m_now;
    bool m_usable = false;
    bool m_loaded = false;
    bool m_fileFound = false;
    QHash<QString, std::shared_ptr<const Entry>> m_entries;  // by the version folder's name
    mutable std::mutex m_mutex;
    mutable QSet<QString> m_used;                             // names filled from it
    QHash<QString, std::shared_ptr<const Entry>> m_kept;      // names read afresh and kept
    bool m_changed = false;
};
