// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared fakes of the tests: file systems that make a chosen step fail
// (or watch, slow or count it) the way a real disk, a share or a dying
// process would, on top of the machine's file system.
//
// - ForwardingFs: every call goes on to another file system; override what changes.
// - InjectingFs: one hook sees every operation by its kind and path and may
//   fail it; lockedFolders and nameLimit for the common cases.
// - InjectingCalls: the system calls of PosixFileSystem with the failures of
//   shares and FAT-like targets (no modes, reset times, no links, a folder
//   that ignores case).
// - CaseFoldingFs: a target that ignores case, as an SMB share does.
#include "foundation/FileSystem.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/SystemCalls.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>

class ForwardingFs : public FileSystem {
public:
    // On the machine's file system (through calls, when given).
    ForwardingFs() : m_inner(&m_own) {}
    explicit ForwardingFs(SystemCalls &calls) : m_own(calls), m_inner(&m_own) {}
    // On another file system, which must outlive this one.
    explicit ForwardingFs(FileSystem &inner) : m_inner(&inner) {}
    FileSystem &inner() { return *m_inner; }

    Result<FolderListing> listFolder(const QString &path) override { return m_inner->listFolder(path); }
    Result<QStringList> listNames(const QString &path) override { return m_inner->listNames(path); }
    Result<DirEntry> entryAt(const QString &path) override { return m_inner->entryAt(path); }
    Result<EntryStatus> statusAt(const QString &path) override { return m_inner->statusAt(path); }
    bool changeTimesTellChanges(const QString &folder) override { return m_inner->changeTimesTellChanges(folder); }
    Result<qint64> changedTime(const QString &path, bool followLinks = true) override
    {
        return m_inner->changedTime(path, followLinks);
    }
    EntryKind kindOf(const QString &path, bool followLinks = true) override
    {
        return m_inner->kindOf(path, followLinks);
    }
    Result<qint64> fileSize(const QString &path) override { return m_inner->fileSize(path); }
    Result<qint64> modifiedTime(const QString &path, bool followLinks = true) override
    {
        return m_inner->modifiedTime(path, followLinks);
    }
    Result<qint64> createdTime(const QString &path) override { return m_inner->createdTime(path); }
    Result<qint64> folderTotalSize(const QString &path) override { return m_inner->folderTotalSize(path); }
    Result<QString> linkTarget(const QString &path) override { return m_inner->linkTarget(path); }
    Result<QString> canonicalPath(const QString &path) override { return m_inner->canonicalPath(path); }
    qint64 nameMax(const QString &path) override { return m_inner->nameMax(path); }
    int filesInFlight(const QString &folder) override { return m_inner->filesInFlight(folder); }
    TargetFacts probeTarget(const QString &folder) override { return m_inner->probeTarget(folder); }
    Result<void> makeFolder(const QString &path) override { return m_inner->makeFolder(path); }
    Result<void> makePrivateFolder(const QString &path) override { return m_inner->makePrivateFolder(path); }
    Result<FolderInfo> makeFolderLikeParent(const QString &path) override
    {
        return m_inner->makeFolderLikeParent(path);
    }
    Result<void> removeFolder(const QString &path) override { return m_inner->removeFolder(path); }
    Result<void> setModifiedTime(const QString &path, qint64 seconds) override
    {
        return m_inner->setModifiedTime(path, seconds);
    }
    Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) override
    {
        return m_inner->holdFolder(path, check);
    }
    Result<void> setModifiedTimeToNow(const QString &path) override { return m_inner->setModifiedTimeToNow(path); }
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override
    {
        return m_inner->openFolderCopy(sourceFolder, targetFolder);
    }
    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override
    {
        return m_inner->openForReading(path);
    }
    Result<OpenedEntry> openEntry(const QString &path) override { return m_inner->openEntry(path); }
    Result<void> setPermissionBits(const QString &path, uint mode) override
    {
        return m_inner->setPermissionBits(path, mode);
    }
    Result<QByteArray> readFile(const QString &path) override { return m_inner->readFile(path); }
    Result<void> writeFile(const QString &path, const QByteArray &content) override
    {
        return m_inner->writeFile(path, content);
    }
    Result<void> removeFile(const QString &path) override { return m_inner->removeFile(path); }
    Result<void> renameFile(const QString &from, const QString &to) override { return m_inner->renameFile(from, to); }
    Result<void> replaceFile(const QString &path, const QByteArray &content) override
    {
        return m_inner->replaceFile(path, content);
    }
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override
    {
        return m_inner->renameWithoutReplacing(from, to);
    }
    Result<void> moveToTrash(const QString &path) override { return m_inner->moveToTrash(path); }
    Result<void> flushToDisk(const QString &folder) override { return m_inner->flushToDisk(folder); }

private:
    PosixFileSystem m_own;
    FileSystem *m_inner;
};

// What an InjectingFs tells its hook it is about to do.
enum class FsOp {
    List,          // listFolder (path: the folder)
    ListNames,     // listNames
    Kind,          // kindOf (a failure: Missing), entryAt and statusAt (a failure: the path cannot be looked at)
    Size,          // fileSize, folderTotalSize
    Time,          // modifiedTime, createdTime, changedTime
    Link,          // linkTarget
    Resolve,       // canonicalPath
    MakeFolder,    // makeFolder, makePrivateFolder, makeFolderLikeParent, a folder copy's and a held folder's
                   // makeFolder, a folder copy's makeStagingFolder (path: target folder/name, the folder's own name)
    RemoveFolder,  // removeFolder
    SetTime,       // setModifiedTime, setModifiedTimeToNow, a folder copy's finishStagedFile (path: target folder/name)
    OpenCopy,      // openFolderCopy, and a held folder's (path: the target folder)
    Hold,          // holdFolder, and a held folder's openFolder (path: the folder)
    Copy,          // a folder copy's copyFileAs and copyLinkAs (path: target folder/target name)
    Attributes,    // a folder copy's copyFolderAttributes and giveFolderAttributes (path: its target folder),
                   // a held folder's setMode (path: the folder)
    // A held folder's calls count as the path calls of the same names, by the
    // path of what they touch (a folder copy's listTarget as ListNames, statOf as Kind).
    Open,    // openForReading, openEntry
    Read,    // readFile
    Write,   // writeFile, replaceFile
    Remove,  // removeFile
    Rename,  // renameFile, renameWithoutReplacing, a folder copy's placeStagingFolder (path: the new name)
    Trash,   // moveToTrash
    Sync,    // flushToDisk
    Probe,   // probeTarget (a failure: nothing could be made there, probed stays false)
};

class InjectingFs : public ForwardingFs {
public:
    using ForwardingFs::ForwardingFs;

    // Called before every operation with its kind and path; a non-empty text
    // fails the operation with it as the reason (and it is not done). May be
    // called from several threads at once (the copy's workers).
    using Fault = std::function<QString(FsOp op, const QString &path)>;
    Fault fault;
    // The same with an errno (asked where fault gave no text): a non-zero
    // one fails the operation with the errno's text and kind, as the system
    // would.
    using ErrnoFault = std::function<int(FsOp op, const QString &path)>;
    ErrnoFault errnoFault;
    // Folders whose listing fails with "Zugriff verweigert": an entry with a
    // "/" is a full path, one without is the folder's name (a trailing "*"
    // matches any rest).
    QStringList lockedFolders;
    // Above 0: the name limit every folder reports (a share that says more
    // than it keeps, or a file system of short names).
    qint64 nameLimit = 0;

    Result<FolderListing> listFolder(const QString &path) override;
    Result<QStringList> listNames(const QString &path) override;
    // A Kind fault fails it (the path cannot be looked at); a file or link then meets the Time and Size faults.
    Result<DirEntry> entryAt(const QString &path) override;
    // A Kind fault fails it.
    Result<EntryStatus> statusAt(const QString &path) override;
    EntryKind kindOf(const QString &path, bool followLinks = true) override;
    Result<qint64> fileSize(const QString &path) override;
    Result<qint64> modifiedTime(const QString &path, bool followLinks = true) override;
    Result<qint64> changedTime(const QString &path, bool followLinks = true) override;
    Result<qint64> createdTime(const QString &path) override;
    Result<qint64> folderTotalSize(const QString &path) override;
    Result<QString> linkTarget(const QString &path) override;
    Result<QString> canonicalPath(const QString &path) override;
    qint64 nameMax(const QString &path) override;
    TargetFacts probeTarget(const QString &folder) override;
    Result<void> makeFolder(const QString &path) override;
    Result<void> makePrivateFolder(const QString &path) override;
    Result<FolderInfo> makeFolderLikeParent(const QString &path) override;
    Result<void> removeFolder(const QString &path) override;
    Result<void> setModifiedTime(const QString &path, qint64 seconds) override;
    Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) override;
    Result<void> setModifiedTimeToNow(const QString &path) override;
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override;
    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override;
    // An Open fault fails it (the entry cannot be looked at or opened).
    Result<OpenedEntry> openEntry(const QString &path) override;
    Result<QByteArray> readFile(const QString &path) override;
    Result<void> writeFile(const QString &path, const QByteArray &content) override;
    Result<void> removeFile(const QString &path) override;
    Result<void> renameFile(const QString &from, const QString &to) override;
    Result<void> replaceFile(const QString &path, const QByteArray &content) override;
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override;
    Result<void> moveToTrash(const QString &path) override;
    Result<void> flushToDisk(const QString &folder) override;

    // What a listing of names gives back (listNames, and a folder copy's or a
    // held folder's): a subclass may change it, as a share that stores names
    // other than those asked for.
    virtual Result<QStringList> listedNames(const QString &folder, Result<QStringList> names) const
    {
        (void)folder;
        return names;
    }
    // A held folder's writeFile of name (path: the file's): a subclass may
    // write otherwise (a full disk).
    virtual Result<void> writeThrough(HeldFolder &folder, const QString &name, const QString &path,
                                      const QByteArray &content)
    {
        (void)path;
        return folder.writeFile(name, content);
    }
    // The hook's answer for an operation ("" to go on); also for subclasses.
    // A failure with an empty message: go on.
    ResultError faultOf(FsOp op, const QString &path) const;
    // Whether listing the folder fails by lockedFolders.
    bool isLocked(const QString &path) const;
};

// What InjectingCalls changes about the target or the source.
struct CallFaults {
    int setModeErrno = 0;                                 // fchmod and fchmodat fail with this
    bool modeIgnored = false;                             // fchmod and fchmodat succeed and change nothing
    bool timesIgnored = false;                            // futimens and utimensat succeed and change nothing
    int setTimesErrno = 0;                                // futimens fails with this
    bool timesInTwoSeconds = false;                       // FAT: times rounded down to an even second
    bool renameResetsTimes = false;                       // the rename sets the time to now
    int resetDetected = -1;                               // -1: as the real file system says
    bool noRenameNoReplace = false;                       // renameat2 with RENAME_NOREPLACE answers EINVAL
    bool noHardLinks = false;                             // link answers EPERM
    bool ignoresCase = false;                             // names that differ only in case are one name
    int copyRangeErrno = 0;                               // copy_file_range fails with this (EXDEV, ...)
    int makeLinkErrno = 0;                                // symlink fails with this
    int altersOddNames = -1;                              // -1: as the real file system says; 1 also
                                                          // makes mkdir cut a name at "?" (smbnetfs)
    bool refusesOddNames = false;                         // mkdir of a name Windows forbids: EINVAL (vfat)
    int share = -1;                                       // -1: as the real file system says
    QByteArray mountType;                                 // not empty: the mount's type ("fuse.glusterfs")
    qint64 nameLimit = 0;                                 // above 0: mkdir of a longer name: ENAMETOOLONG
    int cloneErrno = 0;                                   // FICLONE fails with this
    int mayClone = -1;                                    // -1: as the real file system says
    int syncFileSystemErrno = 0;                          // syncfs fails with this
    int syncFileErrno = 0;                                // fsync fails with this
    bool unnamedFiles = false;                            // new files made unnamed, then linked, where the
                                                          // real calls would (a local disk); off: temporary names
    int linkUnnamedErrno = 0;                             // linking an unnamed file fails with this (no /proc)
    std::function<void(int call)> duringCopy;             // runs before every copy_file_range
    std::function<void(int call, int target)> afterCopy;  // runs after it, with the target's descriptor
};

// A FAT-like target (a USB stick): no permission bits, no links, no hard
// links, no clones, times in steps of 2 s, case ignored, Windows' odd names refused.
inline CallFaults fatLikeTarget()
{
    CallFaults fat;
    fat.modeIgnored = true;
    fat.makeLinkErrno = EPERM;
    fat.noHardLinks = true;
    fat.timesInTwoSeconds = true;
    fat.ignoresCase = true;
    fat.refusesOddNames = true;
    fat.cloneErrno = EOPNOTSUPP;
    return fat;
}

// The system calls of PosixFileSystem with the failures a test chooses. One
// object serves every folder copy of the file system that takes it.
class InjectingCalls : public SystemCalls {
public:
    InjectingCalls() = default;
    explicit InjectingCalls(CallFaults chosen) : faults(std::move(chosen)) {}
    CallFaults faults;
    int syncFileCalls = 0;  // fsync calls so far
    // Calls that cost a round trip on a share, counted so far (by every worker).
    struct Counts {
        std::atomic<int> noReplaceRenames{0};  // renameat2 with RENAME_NOREPLACE
        std::atomic<int> links{0};             // linkat
        std::atomic<int> modes{0};             // fchmod and fchmodat
        std::atomic<int> resetQuestions{0};    // renameMayResetTimes
        std::atomic<int> clones{0};            // FICLONE
    } counted;

    qint64 copyFileRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length) override;
    int setMode(int fd, unsigned mode) override;
    int setModeAt(int folderFd, const char *name, unsigned mode) override;
    int setTimes(int fd, const struct timespec times[2]) override;
    int setTimesAt(int folderFd, const char *name, const struct timespec times[2], int flags) override;
    int renameAt(int folderFd, const char *from, const char *to, bool noReplace) override;
    int linkAt(int folderFd, const char *from, const char *to) override;
    int symlinkAt(const char *text, int folderFd, const char *name) override;
    int makeFolderAt(int folderFd, const char *name, unsigned mode) override;
    int syncFileSystem(int fd) override;
    int syncFile(int fd) override;
    bool renameMayResetTimes(int folderFd) override;
    bool altersOddNames(int folderFd) override;
    int cloneFile(int outFd, int inFd) override;
    int linkUnnamed(int fd, int folderFd, const char *name) override;
    bool placesUnnamed(int folderFd) override;
    bool mayClone(int folderFd) override;
    bool isShare(int folderFd) override;
    QByteArray mountType(int folderFd) override;

    // True when the folder holds an entry that is name but for case (name itself too).
    static bool hasCaseTwin(int folderFd, const char *name);

private:
    void roundForFat(struct timespec t[2]) const;
    int m_copyCalls = 0;
};

// A target that ignores case, as an SMB share does: below targetRoot a name
// whose twin (the same but for case) is there already cannot be made, and a
// path leads into whatever folder matches each of its parts but for case.
class CaseFoldingFs : public InjectingFs {
public:
    QString targetRoot;

    CaseFoldingFs();
    // The entry of folder that is name but for case (name itself first).
    static std::optional<QString> twinIn(const QString &folder, const QString &name);
    // The path as the target finds it.
    QString resolve(const QString &path) const;

    Result<void> makeFolder(const QString &path) override;
    Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) override;
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override;
    Result<QStringList> listNames(const QString &path) override;
    // Looked at through kindOf, which finds the twin.
    Result<DirEntry> entryAt(const QString &path) override { return FileSystem::entryAt(path); }
    EntryKind kindOf(const QString &path, bool followLinks = true) override;
    Result<void> removeFolder(const QString &path) override;

private:
    InjectingCalls m_calls;
};
