#pragma once
// The one adapter through which the program touches files and folders.
//
// Paths are QStrings joined with "/". File names on Linux are bytes; a name
// that is not valid UTF-8 is carried losslessly: every byte that cannot be
// decoded becomes the lone surrogate U+DC00+byte (U+DC80..U+DCFF), and
// toNativePath() turns it back into the exact byte. displayText() shows such
// characters as U+FFFD for the user.
//
// Every method is virtual so that tests can inject failures.
#include "foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

QByteArray toNativePath(const QString &path);
QString fromNativePath(const char *bytes, qsizetype length);
inline QString fromNativePath(const QByteArray &bytes)
{
    return fromNativePath(bytes.constData(), bytes.size());
}
// The text with escaped bytes replaced by U+FFFD, for display only.
QString displayText(const QString &text);

enum class EntryKind {
    Missing,  // nothing there (or not reachable)
    File,     // regular file
    Folder,   // directory
    Symlink,  // symbolic link (only when links are not followed)
    Special   // FIFO, socket, device
};

struct DirEntry {
    QString name;
    EntryKind kind = EntryKind::Missing;  // File, Folder, Symlink or Special; never followed
    qint64 size = 0;                      // bytes: the file's size, a link's own size
    qint64 mtime = 0;                     // whole seconds; files and links only (folders: 0)
    // For a link (kind Symlink): what it points to, followed. Missing when it
    // leads nowhere (or in a loop); the tree sizes and dates a file link by these.
    EntryKind targetKind = EntryKind::Missing;
    qint64 targetSize = 0;   // bytes of the file it points to
    qint64 targetMtime = 0;  // whole seconds, of what it points to
};

// One folder's direct contents, each list sorted by name case-insensitively
// (ties case-sensitively). Symbolic links are never followed: a link, whatever
// it points to, is listed under files with kind Symlink (and its target's kind,
// size and time in targetKind, targetSize, targetMtime). FIFOs, sockets and
// devices are listed apart under specials (kind Special) and also counted.
struct FolderListing {
    std::vector<DirEntry> folders;
    std::vector<DirEntry> files;
    std::vector<DirEntry> specials;
    int specialCount = 0;  // specials.size()
};

// Temporary files of a copy are named ".NAME.ablagor-tmp-XXXXXX" beside their
// target (NAME shortened to 200 bytes, XXXXXX six letters or digits). True for
// a name of that form: a leftover of a run that was killed.
bool isAblagorTemporaryName(const QString &name);
// A fresh temporary name of that form for a file that will be called name.
QString temporaryNameFor(const QString &name);

struct CopyOptions {
    // False inside a version folder this run has made: an existing name there
    // is never replaced, and on a target that ignores case a name that differs
    // only in case counts as existing. The copy then fails with the reason
    // "Der Name kollidiert auf dem Ziel mit „NAME“ (Groß-/Kleinschreibung)",
    // NAME as the target lists it ("Der Name ist auf dem Ziel schon vorhanden"
    // for the same name).
    bool replaceExisting = true;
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
};

// What a folder creation or a folder attribute copy did.
struct FolderInfo {
    bool noPermissionBits = false;  // as in CopyInfo
};

// Copies entries from one source folder into one target folder, both held
// open, by name. One object serves one folder task: its calls work relative
// to the two folder descriptors (few system calls per file). Different
// objects may be used on different threads at the same time; one object is
// used by one thread at a time.
//
// Every operation and every system call it makes is virtual, so that tests
// can inject the failures a real disk does not show.
class FolderCopy {
public:
    // Takes ownership of two open folder descriptors; closes them when destroyed.
    FolderCopy(int sourceFolderFd, int targetFolderFd);
    virtual ~FolderCopy();
    FolderCopy(const FolderCopy &) = delete;
    FolderCopy &operator=(const FolderCopy &) = delete;

    // Copies the entry sourceName into the target as targetName:
    // - a regular file: its content (holes kept), permission bits and
    //   modification time, through a temporary file renamed into place when
    //   complete. A source that changes while it is copied is copied again, up
    //   to 3 times in all; then it fails with "wurde während des Kopierens geändert".
    // - a link to a regular file: as that file (content, mode, time).
    // - a link to a folder: recreated as a link (see copyLinkAs).
    // - a dangling link fails ("Die Verknüpfung zeigt ins Leere"); a folder,
    //   FIFO, socket or device fails without being opened.
    // A permission or time the target cannot keep is no failure: see CopyInfo.
    virtual Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options = {});
    Result<CopyInfo> copyFile(const QString &name, const CopyOptions &options = {})
    {
        return copyFileAs(name, name, options);
    }
    // Recreates the link sourceName as a link (same text, its own time kept
    // where the target allows; a time not kept is a warning). Fails with "Das
    // Ziel kann keine Verknüpfungen speichern" where the target has no links.
    virtual Result<CopyInfo> copyLinkAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options = {});
    Result<CopyInfo> copyLink(const QString &name, const CopyOptions &options = {})
    {
        return copyLinkAs(name, name, options);
    }
    // Makes the subfolder name in the target, private to its owner while it is
    // filled (copyFolderAttributes of its own folder copy gives it its bits).
    // A name that is there already fails with the same reasons as copyFileAs
    // without replaceExisting (a twin that differs only in case named).
    virtual Result<void> makeFolder(const QString &name);
    // Gives the target folder the permission bits (and, with withTime, the
    // modification time) of the source folder. Bits the target cannot keep set
    // noPermissionBits; a time it drops is ignored (a folder's time is shown,
    // never compared).
    virtual Result<FolderInfo> copyFolderAttributes(bool withTime);

protected:
    int sourceFd() const { return m_sourceFd; }
    int targetFd() const { return m_targetFd; }

    // The system calls, each returning what the call returns (-1 and errno on
    // failure). Names are relative to the target folder unless said otherwise.
    virtual qint64 copyRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length);  // copy_file_range
    virtual int setMode(int fd, unsigned mode);                                                   // fchmod
    virtual int setTimes(int fd, const struct timespec times[2]);                                 // futimens
    virtual int setTimesByName(const char *name, const struct timespec times[2], int flags);      // utimensat
    virtual int renameFile(const char *from, const char *to, bool noReplace);  // renameat2 / renameat
    virtual int linkFile(const char *from, const char *to);                    // linkat
    virtual int makeLink(const char *text, const char *name);                  // symlinkat
    virtual int makeFolderAt(const char *name, unsigned mode);                 // mkdirat
    // True where a rename may reset the modification time (SMB/CIFS, FUSE):
    // the time is then checked, and set again, on the final name.
    virtual bool renameMayResetTimes();
    // True where the target is a share reached through a client that silently
    // changes names a Windows server cannot store (smbnetfs cuts "a?b" to "a"):
    // such names are refused instead of being saved under another name.
    virtual bool targetAltersOddNames();

private:
    class Engine;
    int m_sourceFd;
    int m_targetFd;
    // Learnt about the target as the object copies; per object, so no lock is needed.
    int m_resetsTimes = -1;     // -1 not asked yet
    int m_noReplaceMethod = 0;  // 0 renameat2, 1 link and unlink, 2 look first
    bool m_keepsNoModes = false;
    int m_altersNames = -1;  // -1 not asked yet
};

// Sequential reader of one open file; closes it when destroyed.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Bytes read (0 at the end), or -1 on a read error.
    virtual qint64 read(char *buffer, qint64 maxSize) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Sorted contents of a folder; nullopt (and *error set) when it cannot be
    // opened or read. The path itself may lead through a link; the entries
    // are never followed.
    virtual std::optional<FolderListing> listFolder(const QString &path, QString *error = nullptr);
    // Only the names in a folder, unsorted, nothing looked at: one cheap read
    // to see what a target really stored.
    virtual std::optional<QStringList> listNames(const QString &path);

    // What is at the path; followLinks decides whether a link is resolved.
    virtual EntryKind kindOf(const QString &path, bool followLinks = true);
    bool fileExists(const QString &path) { return kindOf(path) == EntryKind::File; }
    bool folderExists(const QString &path) { return kindOf(path) == EntryKind::Folder; }

    // Size in bytes of a regular file (links followed).
    virtual std::optional<qint64> fileSize(const QString &path);
    // Last modification, whole seconds since the epoch (sub-second part dropped).
    virtual std::optional<qint64> modifiedTime(const QString &path, bool followLinks = true);
    // Creation (birth) time where the file system keeps one, else the modification time.
    virtual std::optional<qint64> createdTime(const QString &path);
    // Total bytes of all regular files below a folder, links not followed.
    virtual std::optional<qint64> folderTotalSize(const QString &path);

    // Makes one folder level; false when it exists already or cannot be made.
    virtual bool makeFolder(const QString &path, QString *error = nullptr);
    // Makes one folder level that takes the permission bits of the folder it is
    // made in, setgid included (the rights of a shared repository are passed
    // on). A target that keeps no permission bits is no failure: see FolderInfo.
    virtual Result<FolderInfo> makeFolderLikeParent(const QString &path);
    // Removes an empty folder.
    virtual bool removeFolder(const QString &path);
    // Makes a folder private to its owner while it is being filled.
    virtual bool restrictFolder(const QString &path);
    // Gives target the permission bits (and, with withTime, the modification
    // time) of the folder source. Where the target's file system keeps no
    // Unix permissions, the mode is left as it is.
    virtual bool copyFolderAttributes(const QString &source, const QString &target, bool withTime,
                                      QString *error = nullptr);
    // The same through a folder copy of the two folders, telling whether the
    // target keeps no permission bits.
    virtual Result<FolderInfo> copyFolderAttributesInfo(const QString &source, const QString &target, bool withTime);

    // Opens a source and a target folder for copying entries between them by
    // name (both paths may lead through links). See FolderCopy.
    virtual Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                               const QString &targetFolder);
    // One copy by full paths, through a folder copy of the two parent folders.
    Result<CopyInfo> copyFileWithInfo(const QString &source, const QString &target, const CopyOptions &options = {});

    // Writes everything below the folder (a finished version) to the disk
    // before the run claims success: one syncfs on the folder's file system,
    // or an fsync of every file where syncfs is missing.
    virtual Result<void> flushToDisk(const QString &folder);
    // Sets the modification time (whole seconds) of a file or folder, links not followed.
    virtual Result<void> setModifiedTime(const QString &path, qint64 seconds);

    // Copies a file safely, replacing an existing target file: the short form
    // of copyFileWithInfo (FolderCopy::copyFileAs tells what it does). A time
    // or mode the target cannot keep is no failure here.
    virtual bool copyFile(const QString &source, const QString &target, QString *error = nullptr);
    // Recreates a symbolic link (same target text, its own modification time
    // kept where the target allows), replacing an existing target.
    virtual bool copySymlink(const QString &source, const QString &target, QString *error = nullptr);
    // The text a symbolic link points to.
    virtual std::optional<QString> linkTarget(const QString &path);
    // The path with every link, "." and ".." resolved, by the exact bytes of
    // the names (not UTF-8 either); nullopt when it does not lead to anything.
    virtual std::optional<QString> canonicalPath(const QString &path);

    // Renames a file or link; never replaces what is at to (fails with
    // "existiert bereits" then).
    virtual Result<void> renameWithoutReplacing(const QString &from, const QString &to);
    // Moves a file or link to the desktop's trash; the reason is German.
    virtual Result<void> moveToTrash(const QString &path);

    // Opens a regular file for reading (never a FIFO, socket or device).
    virtual std::unique_ptr<FileReader> openForReading(const QString &path, QString *error = nullptr);

    // The longest name, in bytes, that the file system holding path allows
    // (asked of the nearest existing ancestor when path does not exist yet);
    // 255 where it does not tell.
    virtual qint64 nameMax(const QString &path);

    // Small files of the program's own (a version's marker): writes content
    // to path, made or emptied first. A failure may leave part of it, so a
    // file that must never be torn is written to another name and renamed.
    virtual Result<void> writeFile(const QString &path, const QByteArray &content);
    // Removes a file; one that is not there is no failure.
    virtual Result<void> removeFile(const QString &path);
    // Renames a file, replacing one of the new name in one step.
    virtual Result<void> renameFile(const QString &from, const QString &to);
    // Replaces a small file whole in one step, as QSaveFile does: the content
    // goes to a temporary name beside it, reaches the disk, takes the
    // permission bits of the file it replaces, and is renamed over path. On
    // failure the file is as it was and no temporary name is left. A link at
    // path is replaced itself: resolve it first to write where it leads.
    virtual Result<void> replaceFile(const QString &path, const QByteArray &content);

protected:
    // System calls of the methods above that tests replace; -1 and errno on failure.
    virtual int setModeAt(int folderFd, const char *name, unsigned mode);  // fchmodat
    virtual int syncFileSystem(int fd);                                    // syncfs
    virtual int syncFile(int fd);                                          // fsync
};
