// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one interface through which the core touches files and folders. The
// program runs on PosixFileSystem; tests put their own in its place (a fake
// in memory, or one that makes a chosen step fail). A new back end is one
// class that implements this interface.
//
// Paths are QStrings joined with "/", whose bytes survive unchanged (see
// NativePath.h). Everything that can fail gives a Result with a German reason.
#include "foundation/FileIdentity.h"
#include "foundation/NativePath.h"
#include "foundation/Result.h"
#include "foundation/TargetFacts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <vector>

enum class EntryKind {
    Missing,  // nothing there (or not reachable)
    File,     // regular file
    Folder,   // directory
    Symlink,  // symbolic link (only when links are not followed)
    Special   // FIFO, socket, device
};

// No user has this id (it is (uid_t)-1): the owner was not looked at, or
// the file system cannot tell.
inline constexpr uint kUnknownOwner = 0xffffffffU;

struct DirEntry {
    QString name;
    EntryKind kind = EntryKind::Missing;  // File, Folder, Symlink or Special; never followed
    qint64 size = 0;                      // bytes: the file's size, a link's own size
    qint64 mtime = 0;                     // whole seconds; files and links only (folders: 0)
    // For a link (kind Symlink): what it points to, followed. Missing when it
    // leads nowhere (or in a loop); the tree sizes and dates a file link by these.
    EntryKind targetKind = EntryKind::Missing;
    // The owner's user id, where the adapter looked at the entry (files and
    // links of a listing, every entryAt); kUnknownOwner otherwise.
    uint owner = kUnknownOwner;
    qint64 targetSize = 0;   // bytes of the file it points to
    qint64 targetMtime = 0;  // whole seconds, of what it points to
    // The file a copy of the entry reads: a file's own, for a link to a file
    // the file it points to; none for anything else.
    FileIdentity identity = {};
};

// What is at a path in one look, links not followed: what a reader needs to
// tell later, without looking inside, whether the entry is still the one it
// read (see FileSystem::statusAt).
struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    uint owner = kUnknownOwner;
    uint mode = 0;  // the permission bits with set-user-ID, set-group-ID and sticky (07777)
    quint64 device = 0;
    quint64 inode = 0;  // 0: not known
    quint64 links = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // ns since the epoch
    qint64 changedNs = 0;   // the status change (ctime), ns; 0: not known
    // The birth time in ns, where the file system keeps one.
    std::optional<qint64> createdNs;
    // Whole seconds of the birth time, else of the modification time: as FileSystem::createdTime.
    qint64 createdSeconds() const;
    bool operator==(const EntryStatus &) const = default;
};

// One folder's direct contents, each list sorted by name (see NameOrder.h).
// Symbolic links are never followed: a link, whatever it points to, is listed
// under files with kind Symlink (and its target's kind, size and time in
// targetKind, targetSize, targetMtime). FIFOs, sockets and devices are listed
// apart under specials (kind Special) and also counted.
struct FolderListing {
    std::vector<DirEntry> folders;
    std::vector<DirEntry> files;
    std::vector<DirEntry> specials;
    int specialCount = 0;  // specials.size()
};

// One folder's names by kind, unsorted: enough to walk a large tree quickly
// (a search over many versions) without looking at every entry.
struct FolderNames {
    std::vector<QString> folders;  // subfolders; a link is never one
    std::vector<QString> files;    // files and links (whatever they point to)
};

// What a version's inventory keeps of a saved file or link, as the copy
// left it (CopyInfo::saved).
struct SavedFacts {
    qint64 size = 0;            // bytes in the copy; a link: its text's length
    qint64 mtimeNs = 0;         // the copy's modification time
    qint64 ctimeNs = 0;         // the copy's change time once it bears its name (0: not looked at)
    qint64 projectCtimeNs = 0;  // the project file's change time when its bytes were read (0: not known)
    uint mode = 0;              // the permission bits to restore: the copy's before it was sealed
    bool hasChecksum = false;
    std::array<quint8, 16> checksum{};  // XXH3-128 of the bytes in the copy (a link: of its text)
};

// Where an earlier version holds a copy of a file, and the times that tell
// whether that copy still holds the project file's bytes (see copyFileAs).
struct CloneSource {
    QString folder;                 // the folder of the reference copy (same name as the target)
    qint64 projectUnchangedBefore;  // whole seconds: the project file's ctime must be older
    qint64 copyUnchangedAfter;      // whole seconds: the copy's ctime must not be later
    // What the reference version's inventory recorded of the copy, where it
    // has one: then the copy is cloned only while its size, time, mode and
    // change time are exactly those, the times above do not count, and a
    // project file whose size, time and change time are still the recorded
    // ones needs no margin. Its checksum goes on to the new copy.
    std::optional<SavedFacts> recorded = std::nullopt;
    bool recordedSealed = false;  // the recorded version lost its write bits (the copy's mode is the sealed one)
};

struct CopyOptions {
    // False inside a version folder this run has made: an existing name there
    // is never replaced, and on a target that ignores case a name that differs
    // only in case counts as existing. The copy then fails with the reason
    // "Der Name kollidiert auf dem Ziel mit „NAME“ (Groß-/Kleinschreibung)",
    // NAME as the target lists it ("Der Name ist auf dem Ziel schon vorhanden"
    // for the same name).
    bool replaceExisting = true;
    // Not null: clone the file from its copy there (FICLONE) instead of
    // reading the project, where the target clones, the copy's size, time and
    // mode equal the file's, the file lies on a local file system and both
    // ctimes keep to the rule. Otherwise, or when the clone fails, the file is
    // copied. Never a hard link.
    const CloneSource *cloneFrom = nullptr;
    // Not null: the file the source name stood for when its folder was read
    // (DirEntry::identity), a link to that file where readThroughLink. Only
    // that file is copied: a name that is now another file (another inode),
    // or a link where a file was read, or anything else, fails with "wurde
    // während des Kopierens geändert", and a file read as a file is never
    // opened through a link.
    const FileIdentity *readAs = nullptr;
    bool readThroughLink = false;
    // The target folder is a staging folder nobody sees yet (makeStagingFolder):
    // the file is written under its own name at once, without a temporary
    // name, and its time and bits are left for finishStagedFile, once the
    // folder has its own name. (A share's server may date a file by its last
    // write when the client closes it late; the folder's rename waits for every close.)
    bool staged = false;
    // The copy lacks every write bit from the start (a sealed version); the
    // bits it would have had are the ones to restore (CopyInfo::saved.mode).
    bool seal = false;
    // Tell the checksum of the bytes that are in the copy (CopyInfo::saved),
    // as they pass or read back from it.
    bool checksum = false;
    // Give the copy these bits instead of the source's (a state or a restore
    // from a sealed version takes the bits its inventory recorded).
    std::optional<uint> mode = std::nullopt;
};

// What a successful copy did. A copy that fails leaves nothing under the
// target name (and no temporary file); a replaced target stays as it was.
struct CopyInfo {
    EntryKind made = EntryKind::File;  // File (also for a link to a file), or Symlink (a link recreated)
    qint64 size = 0;                   // bytes copied
    qint64 mtime = 0;                  // whole seconds: the source's time when its copied bytes were read
    int attempts = 1;                  // 2 or 3 when the source changed while it was copied
    // The target keeps no Unix permission bits (FAT, many shares): the data is
    // there, its mode is the target's own. Say it once per run, not per file.
    bool noPermissionBits = false;
    // Not empty: copied, with this shortcoming to show as a warning. Today:
    // "Das Änderungsdatum konnte nicht gesetzt werden" (the target keeps no time).
    QString warning;
    bool cloned = false;  // its blocks are shared with the copy of cloneFrom
    // The target refused a clone as such (not supported, another file
    // system): cloning is not worth trying again this run.
    bool clonesRefused = false;
    // What an inventory keeps of the copy.
    SavedFacts saved;
};

// What a folder creation or a folder attribute copy did.
struct FolderInfo {
    bool noPermissionBits = false;  // as in CopyInfo
    uint mode = 0;                  // an attribute copy's: the bits to restore (none added, none sealed)
};

// Which folder a held folder is (see HeldFolder::identity): the same for
// every open of that very folder while it exists. 0: not known, or a file
// system whose numbers are not to be relied on (a share's client numbers
// folders itself); such an identity is never compared.
using FolderIdentity = quint64;

// A folder made below a held folder or through a folder copy.
struct FolderMade {
    FolderIdentity identity = 0;    // of the folder made, to open it by later
    bool noPermissionBits = false;  // as in CopyInfo
    // Through a folder copy: what the folder is to keep of its source (the
    // bits to restore, the modification time), as read when it was made.
    uint mode = 0;
    qint64 mtimeNs = 0;
};

// What FolderCopy::giveFolderAttributes gives the target folder.
struct FolderAttributes {
    bool withTime = false;
    std::optional<uint> mode = std::nullopt;       // these bits instead of the source folder's
    std::optional<qint64> mtimeNs = std::nullopt;  // this time instead of the source folder's (withTime)
    bool seal = false;              // without any write bit
};

// What a held folder tells of an entry, to the nanosecond.
struct ItemStat {
    EntryKind kind = EntryKind::Missing;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    uint mode = 0;  // the permission bits (07777)
    uint owner = kUnknownOwner;
    uint group = kUnknownOwner;
};

// The bits a copy owned by copyOwner in copyGroup gets of an original with
// bits mode, owned by owner in group: open to no more people than the
// original. Another owner never keeps the set-user-ID bit; another group
// loses the set-group-ID bit and gets no more than everybody else had (to
// the original, its members were others).
inline uint modeForCopyOf(uint mode, uint owner, uint group, uint copyOwner, uint copyGroup)
{
    mode &= 07777;
    if (copyOwner != owner)
        mode &= ~04000u;
    if (copyGroup != group) {
        const uint asOthers = (mode & 07u) << 3;
        mode = (mode & ~02070u) | (mode & 070u & asOthers);
    }
    return mode;
}

class FileReader;
class FileWriter;

// Copies entries from one source folder into one target folder, both held
// open, by name. One object serves one folder task. Different objects may be
// used on different threads at the same time; one object is used by one
// thread at a time.
class FolderCopy {
public:
    virtual ~FolderCopy() = default;

    // Copies the entry sourceName into the target as targetName:
    // - a regular file: its content (holes kept), permission bits and
    //   modification time, through a temporary file renamed into place when
    //   complete. A source that changes while it is copied is copied again, up
    //   to 3 times in all; then it fails with "wurde während des Kopierens geändert".
    // - a link to a regular file: as that file (content, mode, time).
    // - a link to a folder: recreated as a link (see copyLinkAs).
    // - a dangling link fails ("Die Verknüpfung zeigt ins Leere"); a folder,
    //   FIFO, socket or device fails without being opened.
    // - with options.readAs, only the file read then (see CopyOptions).
    // A permission or time the target cannot keep is no failure: see CopyInfo.
    virtual Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options = {}) = 0;
    Result<CopyInfo> copyFile(const QString &name, const CopyOptions &options = {})
    {
        return copyFileAs(name, name, options);
    }
    // Recreates the link sourceName as a link (same text, its own time kept
    // where the target allows; a time not kept is a warning). Fails with "Das
    // Ziel kann keine Verknüpfungen speichern" where the target has no links.
    virtual Result<CopyInfo> copyLinkAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options = {}) = 0;
    // Makes the subfolder name in the target with the permission bits of the
    // source's folder of that name, which it keeps (the setgid bit that the
    // target folder passes on included), the owner's rwx added while it is
    // filled (copyFolderAttributes of its own folder copy takes them away where
    // the source lacks them). Fails with FoundationTexts::sourceFolderMissing()
    // when the source holds no folder of that name (a link is none). A name
    // that is there already fails with the same reasons as copyFileAs without
    // replaceExisting (a twin that differs only in case named).
    virtual Result<FolderMade> makeFolder(const QString &name) = 0;
    // Gives the target folder the permission bits (and, with withTime, the
    // modification time) of the source folder; a setgid bit the target folder
    // has stays (the repository's group passes on). Bits the target cannot
    // keep set noPermissionBits; a time it drops is ignored (a folder's time
    // is shown, never compared).
    virtual Result<FolderInfo> copyFolderAttributes(bool withTime) = 0;
    // The bits copyFolderAttributes gives, with the owner's rwx kept (and the
    // time left), for a target folder that is still to be filled.
    virtual Result<FolderInfo> copyFolderBitsForFilling() = 0;
    // As copyFolderAttributes, with the bits and the time given instead of
    // the source's where attributes say so, and sealed (no write bit at
    // all, the setgid bit kept) with seal.
    virtual Result<FolderInfo> giveFolderAttributes(const FolderAttributes &attributes) = 0;
    // The names the target folder holds, unsorted: one look at what the target
    // really stored.
    virtual Result<QStringList> listTarget() = 0;

    // --- a folder filled out of sight and renamed into place once (a share)
    // Makes the hidden staging folder of the subfolder name (a name of the form
    // of TemporaryNames, ".NAME.ablagor-tmp-XXXXXX", which every reader of a
    // version leaves out) with the bits and checks of makeFolder, and gives
    // its name in *staging.
    virtual Result<FolderMade> makeStagingFolder(const QString &name, QString *staging) = 0;
    // Renames the staging folder to name, never over what is there (a twin
    // that differs in case counts, with the reasons of makeFolder). A server
    // that refuses the rename while the files just written in it are still
    // being closed is asked again for a moment.
    virtual Result<void> placeStagingFolder(const QString &staging, const QString &name) = 0;
    // Once the staging folder has its name: sets the time of the file name
    // that copyFileAs wrote there (CopyOptions::staged) on its final path and
    // checks its bits, as a copy does. A time not kept is a warning; bits the
    // target refuses fail, and the file goes. A file not written staged
    // through this object has nothing left to do.
    virtual Result<CopyInfo> finishStagedFile(const QString &name)
    {
        (void)name;
        return CopyInfo{};
    }
};

// A folder held open, into which a run writes: whatever becomes of its path
// (a link put in its place, another folder), what is made through it lands
// in this very folder, and every folder below it is reached from it without
// following a link. Made by FileSystem::holdFolder. Names are single names
// ("a.txt"); relative paths are "/"-joined names below it ("" itself). May be
// used from several threads at once.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;

    // The path it was held by (for messages, and for reading by path).
    virtual QString path() const = 0;
    virtual FolderIdentity identity() const = 0;
    // Whether its path still leads to this very folder (not to a link, to
    // another folder or to nothing). A folder that cannot be looked at counts
    // as replaced.
    virtual bool stillAtPath() = 0;
    // Whether this process's user owns it.
    virtual bool ownedByCurrentUser() = 0;
    // Which file system it lies on: equal for two held folders on the same one.
    virtual quint64 fileSystem() const = 0;

    // --- folders below
    // Makes the subfolder name with the permission bits mode (the bits the
    // umask takes are put back; the setgid bit this folder passes on stays),
    // and tells which folder was made. Fails when the name is there already.
    virtual Result<FolderMade> makeFolder(const QString &name, unsigned mode) = 0;
    // Holds the folder at relative below it, reached without following a link
    // on the way; with expected not 0 only that very folder (else it fails with
    // FoundationTexts::folderReplaced()).
    virtual Result<std::unique_ptr<HeldFolder>> openFolder(const QString &relative, FolderIdentity expected = 0) = 0;
    // Opens a folder copy from sourceFolder (a path) into the folder at
    // relative below it, reached as openFolder reaches it.
    virtual Result<std::unique_ptr<FolderCopy>>
    openFolderCopy(const QString &sourceFolder, const QString &relative = QString(), FolderIdentity expected = 0) = 0;
    // Removes the empty subfolder name.
    virtual Result<void> removeFolder(const QString &name) = 0;

    // --- what it holds
    virtual Result<FolderListing> listFolder() = 0;
    virtual Result<QStringList> listNames() = 0;
    // What name is, links not followed (Missing: nothing there).
    virtual EntryKind kindOf(const QString &name) = 0;

    // --- the program's own small files, and what is written back
    // As FileSystem's calls of the same names, by name in this folder; a link
    // is never followed.
    virtual Result<QByteArray> readFile(const QString &name) = 0;
    virtual Result<void> writeFile(const QString &name, const QByteArray &content) = 0;
    virtual Result<void> replaceFile(const QString &name, const QByteArray &content) = 0;
    virtual Result<void> removeFile(const QString &name) = 0;
    // Renames within this folder, replacing a file of the new name (or an
    // empty folder, when from is a folder) in one step.
    virtual Result<void> renameFile(const QString &from, const QString &to) = 0;
    // Renames within this folder; never replaces what is at to.
    virtual Result<void> renameWithoutReplacing(const QString &from, const QString &to) = 0;
    virtual Result<void> moveToTrash(const QString &name) = 0;
    // Makes the file name (fails where anything of that name is there) and
    // keeps it open to be written piece after piece: a file too large to be
    // held whole goes out through one open file, as some share clients
    // (smbnetfs) fail to append to a file opened again.
    virtual Result<std::unique_ptr<FileWriter>> createFile(const QString &name) = 0;
    // What name is ("" this folder itself), links not followed.
    virtual Result<ItemStat> statOf(const QString &name) = 0;
    // Gives the subfolder or regular file name ("" this folder itself) the
    // permission bits mode; a link is never followed.
    virtual Result<void> setMode(const QString &name, unsigned mode) = 0;
    // Opens the regular file name for reading (never through a link).
    virtual Result<std::unique_ptr<FileReader>> openForReading(const QString &name) = 0;
    // The text of the link name.
    virtual Result<QString> linkTarget(const QString &name) = 0;
    // Sets the modification time (and the access time, to the same) of name
    // ("" this folder itself), links not followed.
    virtual Result<void> setModifiedTime(const QString &name, qint64 seconds) = 0;
    // As FileSystem::setModifiedTimeToNow: the file system's clock stamps it.
    virtual Result<void> setModifiedTimeToNow(const QString &name) = 0;
    // As FileSystem::flushToDisk for everything below this folder.
    virtual Result<void> flushToDisk() = 0;
};

// What FileSystem::holdFolder checks of the folder it holds.
enum class HoldCheck {
    Existing,  // any folder (not a link)
    MadeHere,  // one this run has just made: this user's, and empty
};

// Sequential writer of one file made by HeldFolder::createFile; closes it
// when destroyed (without telling whether that worked: call close).
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Adds bytes at its end.
    virtual Result<void> write(const QByteArray &bytes) = 0;
    // Closes it; a failure means not everything written may have arrived.
    virtual Result<void> close() = 0;
};

// Sequential reader of one open file; closes it when destroyed.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Bytes read (0 at the end), or why reading failed.
    virtual Result<qint64> read(char *buffer, qint64 maxSize) = 0;
    // Goes on bytes further without handing them out (past the end is no
    // failure: the next read gives 0). The default reads them.
    virtual Result<void> skip(qint64 bytes);
};

// What a check of a saved copy compares of an entry, links not followed.
// An entry opened to be read as it lies (see FileSystem::openEntry).
struct OpenedEntry {
    EntryStatus status;      // kind, size, modifiedNs, mode and owner at least
    bool modeKnown = false;  // false where the back end does not tell the mode
    std::unique_ptr<FileReader> reader;  // a regular file's bytes; null for anything else
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // --- listing and stat

    // Sorted contents of a folder, or why it cannot be opened or read. The
    // path itself may lead through a link; the entries are never followed.
    virtual Result<FolderListing> listFolder(const QString &path) = 0;
    // Only the names in a folder, unsorted, nothing looked at: one cheap read
    // to see what a target really stored.
    virtual Result<QStringList> listNames(const QString &path) = 0;
    // The names of a folder's folders and files (FIFOs, sockets and devices
    // left out), unsorted; an entry is looked at only where the listing does
    // not tell its kind. As listFolder, the path may lead through a link.
    virtual Result<FolderNames> listFolderNames(const QString &path);
    // What is at the path, links not followed, in one look: kind, size,
    // modification time (a link's own) and, where the file system tells, owner. Nothing there (or a part of the path
    // that is no folder) is an entry of kind Missing; a failure means the
    // path could not be looked at (no right to, an I/O error).
    virtual Result<DirEntry> entryAt(const QString &path);
    // What is at the path in one look, links not followed (EntryStatus);
    // nothing there is kind Missing, a failure means it could not be looked
    // at. The default puts it together from entryAt, modifiedTime and
    // createdTime, without inode and change time.
    virtual Result<EntryStatus> statusAt(const QString &path);
    // Whether the change times (ctime) of the file system holding folder
    // move with every change of an entry, a folder's with every name made,
    // removed or renamed in it, and its inodes stay with their files, so
    // that an unchanged change time and inode say an entry is as it was:
    // true on a local disk and on GlusterFS (whose servers keep the times);
    // false where a client makes them up (a share through smbnetfs or gvfs),
    // where it is not known, and by default.
    virtual bool changeTimesTellChanges(const QString &folder)
    {
        (void)folder;
        return false;
    }
    // What is at the path; followLinks decides whether a link is resolved.
    // Missing also stands for what cannot be reached.
    virtual EntryKind kindOf(const QString &path, bool followLinks = true) = 0;
    bool fileExists(const QString &path) { return kindOf(path) == EntryKind::File; }
    bool folderExists(const QString &path) { return kindOf(path) == EntryKind::Folder; }
    // Size in bytes of a regular file (links followed).
    virtual Result<qint64> fileSize(const QString &path) = 0;
    // Last modification, whole seconds since the epoch (sub-second part dropped).
    virtual Result<qint64> modifiedTime(const QString &path, bool followLinks = true) = 0;
    // Creation (birth) time where the file system keeps one, else the modification time.
    virtual Result<qint64> createdTime(const QString &path) = 0;
    // Last status change (ctime, which no user can set), whole seconds;
    // followLinks decides whether a link is resolved. A file system that
    // cannot tell fails.
    virtual Result<qint64> changedTime(const QString &path, bool followLinks = true);
    // Whether the file's blocks are the very blocks of other (a clone of it,
    // or it of the other); false for a file that cannot be read; fails where
    // the file system cannot tell which blocks a file has.
    virtual Result<bool> sharesBlocksWith(const QString &path, const QString &other);
    // Bytes the file's blocks take on the disk (shared ones included); fails
    // where the file system cannot tell.
    virtual Result<qint64> allocatedBytes(const QString &path);
    // Total bytes of all regular files below a folder, links not followed.
    virtual Result<qint64> folderTotalSize(const QString &path) = 0;
    // The text a symbolic link points to.
    virtual Result<QString> linkTarget(const QString &path) = 0;
    // The path with every link, "." and ".." resolved, by the exact bytes of
    // the names (not UTF-8 either); an error when it does not lead to anything.
    virtual Result<QString> canonicalPath(const QString &path) = 0;
    // The longest name, in bytes, that the file system holding path allows
    // (asked of the nearest existing ancestor when path does not exist yet);
    // 255 where it does not tell.
    virtual qint64 nameMax(const QString &path) = 0;
    // How many files are best in flight at once on the file system holding
    // folder, where its client is known for it: fewer for one that carries a
    // single request at a time, more for one that carries many; 0 where
    // nothing is known (a local disk: the cores decide).
    virtual int filesInFlight(const QString &folder)
    {
        (void)folder;
        return 0;
    }

    // --- what a target can store

    // Makes a hidden folder inside folder, finds out by a few operations
    // there what the file system can store (case, permission bits, links,
    // hard links, clones, times, the name limit, odd names), and removes the
    // folder again. Where nothing can be made there, probed stays false and
    // only what the mount tells is filled in. Later folder copies to that
    // file system go by the facts found.
    virtual TargetFacts probeTarget(const QString &folder) = 0;

    // --- folders

    // Makes one folder level; fails when it exists already or cannot be made.
    virtual Result<void> makeFolder(const QString &path) = 0;
    // The same for a folder only its owner may enter (mode 0700). The default
    // makes a folder as makeFolder does, for a back end without modes.
    virtual Result<void> makePrivateFolder(const QString &path) { return makeFolder(path); }
    // Makes one folder level that takes the permission bits of the folder it is
    // made in, setgid included (the rights of a shared repository are passed
    // on), and the sticky bit where others may write into it, so that no one
    // but an entry's owner removes or renames it. A target that keeps no
    // permission bits is no failure: see FolderInfo.
    virtual Result<FolderInfo> makeFolderLikeParent(const QString &path) = 0;
    // Removes an empty folder.
    virtual Result<void> removeFolder(const QString &path) = 0;
    // Sets the modification time (whole seconds; the access time to the same) of a
    // file or folder, links not followed.
    virtual Result<void> setModifiedTime(const QString &path, qint64 seconds) = 0;
    // Sets it to now by the clock that stamps the file system's times (the
    // server's or its client's, not this program's), links not followed.
    virtual Result<void> setModifiedTimeToNow(const QString &path);

    // Holds the folder at path (the path may lead through links up to its
    // last part, which must be the folder itself) for writing into it; see
    // HeldFolder. A folder that fails check fails with
    // FoundationTexts::folderReplaced().
    virtual Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) = 0;

    // --- copies

    // Opens a source and a target folder for copying entries between them by
    // name (both paths may lead through links). See FolderCopy.
    virtual Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                               const QString &targetFolder) = 0;
    // One copy by full paths, through a folder copy of the two parent folders.
    Result<CopyInfo> copyFile(const QString &source, const QString &target, const CopyOptions &options = {});
    // Recreates a link by full paths, as FolderCopy::copyLinkAs.
    Result<CopyInfo> copyLink(const QString &source, const QString &target, const CopyOptions &options = {});
    // Gives target the permission bits (and, with withTime, the modification
    // time) of the folder source, as FolderCopy::copyFolderAttributes.
    Result<FolderInfo> copyFolderAttributes(const QString &source, const QString &target, bool withTime);

    // --- reading and the program's own small files

    // Opens a regular file for reading (never a FIFO, socket or device).
    virtual Result<std::unique_ptr<FileReader>> openForReading(const QString &path) = 0;
    // What is at path as it lies, links not followed, in one look, and for a
    // regular file a reader of its bytes (what the look saw is what is read).
    // A link, folder, FIFO, socket or device is only looked at, never read.
    // Nothing there (a part of the path that is no folder too) is kind
    // Missing; a failure means it could not be looked at or opened.
    virtual Result<OpenedEntry> openEntry(const QString &path);
    // The whole content of a small regular file (a marker, the settings).
    virtual Result<QByteArray> readFile(const QString &path) = 0;
    // Writes content to path, made or emptied first. A failure may leave part
    // of it, so a file that must never be torn is written to another name and
    // renamed (renameFile).
    virtual Result<void> writeFile(const QString &path, const QByteArray &content) = 0;
    // Sets the permission bits (07777 at most) of the file at path, a link
    // never followed. The default fails: a back end of files without modes.
    virtual Result<void> setPermissionBits(const QString &path, uint mode);
    // Removes a file; one that is not there is no failure.
    virtual Result<void> removeFile(const QString &path) = 0;
    // Renames a file, replacing one of the new name in one step.
    virtual Result<void> renameFile(const QString &from, const QString &to) = 0;
    // Replaces a small file whole in one step, as QSaveFile does: the content
    // goes to a temporary name beside it, reaches the disk, takes the
    // permission bits of the file it replaces, and is renamed over path. On
    // failure the file is as it was and no temporary name is left. A link at
    // path is replaced itself: resolve it first to write where it leads.
    virtual Result<void> replaceFile(const QString &path, const QByteArray &content) = 0;
    // Renames a file or link; never replaces what is at to (fails with
    // "existiert bereits" then).
    virtual Result<void> renameWithoutReplacing(const QString &from, const QString &to) = 0;
    // Moves a file or link to the user's trash (the freedesktop.org trash of
    // its file system); the reason is German.
    virtual Result<void> moveToTrash(const QString &path) = 0;

    // --- durability

    // Writes everything below the folder (a finished version) to the disk
    // before the run claims success.
    virtual Result<void> flushToDisk(const QString &folder) = 0;
};
