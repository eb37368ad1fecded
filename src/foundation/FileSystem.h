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
#include <QByteArray>
#include <QString>
#include <QtGlobal>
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
    EntryKind kind = EntryKind::Missing;  // File, Folder or Symlink; never followed
    qint64 size = 0;                      // bytes: the file's size, a link's own size
};

// One folder's direct contents, each list sorted by name case-insensitively
// (ties case-sensitively). Symbolic links are never followed: a link, whatever
// it points to, is listed under files with kind Symlink. FIFOs, sockets and
// devices are left out and only counted.
struct FolderListing {
    std::vector<DirEntry> folders;
    std::vector<DirEntry> files;
    int specialCount = 0;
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
    // Removes an empty folder.
    virtual bool removeFolder(const QString &path);
    // Makes a folder private to its owner while it is being filled.
    virtual bool restrictFolder(const QString &path);
    // Gives target the permission bits (and, with withTime, the modification
    // time) of the folder source. Where the target's file system keeps no
    // Unix permissions, the mode is left as it is.
    virtual bool copyFolderAttributes(const QString &source, const QString &target, bool withTime,
                                      QString *error = nullptr);

    // Copies a regular file safely: never opens a FIFO, socket or device;
    // writes to a temporary name beside the target and renames it into place
    // only when all data was written and closed; keeps the modification time
    // and the permission bits (checked after setting); replaces an existing
    // target file. On any failure nothing is left behind and false is returned.
    virtual bool copyFile(const QString &source, const QString &target, QString *error = nullptr);
    // Recreates a symbolic link (same target text, its own modification time kept).
    virtual bool copySymlink(const QString &source, const QString &target, QString *error = nullptr);
    // The text a symbolic link points to.
    virtual std::optional<QString> linkTarget(const QString &path);

    // Opens a regular file for reading (never a FIFO, socket or device).
    virtual std::unique_ptr<FileReader> openForReading(const QString &path, QString *error = nullptr);

    // The longest name, in bytes, that the file system holding path allows
    // (asked of the nearest existing ancestor when path does not exist yet);
    // 255 where it does not tell.
    virtual qint64 nameMax(const QString &path);
};
