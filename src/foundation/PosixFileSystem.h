// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system of the machine, by POSIX calls (Linux) on the exact bytes
// of every path. The program's one FileSystem; see FileSystem.h for what each
// call does. Its parts, one job to a file: PosixListing (listing and stat),
// PosixFiles (folders, small files, renames, the reader), PosixFolderCopy
// with PosixFileContents and PosixTargetNames (the copy engine), PosixMounts
// (mount probing and the share's name rules), PosixSync, PosixTrash, and
// SystemCalls (the calls a test replaces).
#include "foundation/FileSystem.h"
#include "foundation/SystemCalls.h"

#include <map>
#include <memory>
#include <mutex>

struct TargetLessons;
struct stat;

class PosixFileSystem final : public FileSystem {
public:
    // calls: the system calls a test replaces (the real ones by default); it
    // must outlive this object and every folder copy it opens.
    explicit PosixFileSystem(SystemCalls &calls = SystemCalls::standard());
    ~PosixFileSystem() override;

    Result<FolderListing> listFolder(const QString &path) override;
    Result<QStringList> listNames(const QString &path) override;
    Result<FolderNames> listFolderNames(const QString &path) override;
    Result<DirEntry> entryAt(const QString &path) override;
    Result<EntryStatus> statusAt(const QString &path) override;
    bool changeTimesTellChanges(const QString &folder) override;
    EntryKind kindOf(const QString &path, bool followLinks = true) override;
    Result<qint64> fileSize(const QString &path) override;
    Result<qint64> modifiedTime(const QString &path, bool followLinks = true) override;
    Result<qint64> createdTime(const QString &path) override;
    Result<qint64> changedTime(const QString &path, bool followLinks = true) override;
    Result<bool> sharesBlocksWith(const QString &path, const QString &other) override;
    Result<qint64> allocatedBytes(const QString &path) override;
    Result<qint64> folderTotalSize(const QString &path) override;
    Result<QString> linkTarget(const QString &path) override;
    Result<QString> canonicalPath(const QString &path) override;
    qint64 nameMax(const QString &path) override;
    int filesInFlight(const QString &folder) override;
    TargetFacts probeTarget(const QString &folder) override;

    Result<void> makeFolder(const QString &path) override;
    Result<void> makePrivateFolder(const QString &path) override;
    Result<FolderInfo> makeFolderLikeParent(const QString &path) override;
    Result<void> removeFolder(const QString &path) override;
    Result<void> setModifiedTime(const QString &path, qint64 seconds) override;
    Result<void> setModifiedTimeToNow(const QString &path) override;

    Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) override;
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override;

    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override;
    Result<OpenedEntry> openEntry(const QString &path) override;
    Result<void> setPermissionBits(const QString &path, uint mode) override;
    Result<QByteArray> readFile(const QString &path) override;
    Result<void> writeFile(const QString &path, const QByteArray &content) override;
    Result<void> removeFile(const QString &path) override;
    Result<void> renameFile(const QString &from, const QString &to) override;
    Result<void> replaceFile(const QString &path, const QByteArray &content) override;
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override;
    Result<void> moveToTrash(const QString &path) override;

    // One syncfs on the folder's file system, or an fsync of every file and
    // folder below it where syncfs is missing.
    Result<void> flushToDisk(const QString &folder) override;

private:
    friend class PosixHeldFolder;

    // A folder copy of two open folders, which it takes over; targetLocal as
    // PosixFolderCopy takes it.
    std::unique_ptr<FolderCopy> folderCopyOf(int sourceFd, int targetFd, int targetLocal);

    // What a probe found, by the mount of the folder it probed (mountKeyOf);
    // a folder copy onto that mount goes by it. -1: not probed.
    int altersNamesOn(quint64 mount) const;

    // What folder copies learnt about the file system of a mount (stays as
    // long as this object, so a reference can be kept).
    TargetLessons *lessonsOn(quint64 mount);

    SystemCalls &m_calls;
    mutable std::mutex m_probedMutex;
    std::map<quint64, TargetFacts> m_probed;
    std::map<quint64, std::unique_ptr<TargetLessons>> m_lessons;  // under m_probedMutex
};
