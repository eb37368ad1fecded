// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file system in memory that implements the whole interface: folders,
// files and links with their times, birth times and modes. A test that runs
// on it touches no disk. Its reasons are the German texts of the errors the
// machine would give. Safe to use from several threads at once (the copy's
// workers).
#include "foundation/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MemoryFs : public FileSystem {
public:
    MemoryFs();
    ~MemoryFs() override;

    // The time (seconds since the epoch) that what is made or written gets.
    void setNow(qint64 seconds);
    // Makes a file with its folders; mtime < 0: now.
    void addFile(const QString &path, const QByteArray &content, qint64 mtime = -1);
    // Makes a folder with its parents.
    void addFolder(const QString &path);
    void addLink(const QString &path, const QString &target);
    // The user id that owns everything made here, unless setOwner says otherwise.
    static constexpr uint kOwner = 1000;
    // Gives the entry at path (links not followed) another owner.
    void setOwner(const QString &path, uint owner);
    // The content of a file ("(missing)" when there is none).
    QByteArray content(const QString &path) const;
    // Everything below a folder, relative and sorted; folders end with "/".
    QStringList contents(const QString &folder) const;
    // What changed the files, in order: "mkdir PATH", "write PATH", "replace PATH", "rename
    // FROM > TO", "remove PATH", "rmdir PATH", "copy PATH", "sync PATH", "trash PATH".
    QStringList journal() const;

    Result<FolderListing> listFolder(const QString &path) override;
    Result<QStringList> listNames(const QString &path) override;
    Result<DirEntry> entryAt(const QString &path) override;
    EntryKind kindOf(const QString &path, bool followLinks = true) override;
    Result<qint64> fileSize(const QString &path) override;
    Result<qint64> modifiedTime(const QString &path, bool followLinks = true) override;
    Result<qint64> createdTime(const QString &path) override;
    Result<qint64> folderTotalSize(const QString &path) override;
    Result<QString> linkTarget(const QString &path) override;
    Result<QString> canonicalPath(const QString &path) override;
    qint64 nameMax(const QString &path) override;
    // Answers with targetFacts (a local disk unless a test says otherwise) and counts the calls.
    TargetFacts probeTarget(const QString &folder) override;
    TargetFacts targetFacts = localDiskFacts();
    int probeCalls = 0;
    static TargetFacts localDiskFacts()
    {
        TargetFacts facts;
        facts.probed = true;
        return facts;
    }
    Result<void> makeFolder(const QString &path) override;
    Result<FolderInfo> makeFolderLikeParent(const QString &path) override;
    Result<void> removeFolder(const QString &path) override;
    Result<void> setModifiedTime(const QString &path, qint64 seconds) override;
    Result<std::unique_ptr<HeldFolder>> holdFolder(const QString &path, HoldCheck check) override;
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder,
                                                       const QString &targetFolder) override;
    Result<std::unique_ptr<FileReader>> openForReading(const QString &path) override;
    Result<QByteArray> readFile(const QString &path) override;
    Result<void> writeFile(const QString &path, const QByteArray &content) override;
    Result<void> removeFile(const QString &path) override;
    Result<void> renameFile(const QString &from, const QString &to) override;
    Result<void> replaceFile(const QString &path, const QByteArray &content) override;
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override;
    Result<void> moveToTrash(const QString &path) override;
    Result<void> flushToDisk(const QString &folder) override;

    struct Node;

private:
    class Copy;
    class Held;
    struct Found;
    // The node at path: links on the way followed, the last one when followLast.
    Found find(const QString &path, bool followLast) const;
    Result<Node *> nodeAt(const QString &path, bool followLast) const;
    Result<Node *> parentFor(const QString &path, QString *name);
    Result<void> rename(const QString &from, const QString &to, bool replace);
    void note(const QString &line);
    // What the path calls and the held folders share, on a folder node
    // (path: the entry's, for the journal). The caller holds the lock.
    Result<FolderListing> listingOf(const Node &folder, const QString &path) const;
    Result<FolderMade> makeFolderIn(Node *parent, const QString &name, unsigned mode, const QString &path);
    Result<void> removeFolderIn(Node *parent, const QString &name, const QString &path);
    Result<void> writeIn(Node *parent, const QString &name, const QByteArray &content, const QString &path);
    Result<void> replaceIn(Node *parent, const QString &name, const QByteArray &content, const QString &path);
    Result<void> removeIn(Node *parent, const QString &name, const QString &path);
    Result<void> renameIn(Node *fromParent, const QString &fromName, Node *toParent, const QString &toName,
                          bool replace, const QString &from, const QString &to);
    Result<void> trashIn(Node *parent, const QString &name, const QString &path);
    // Puts node at name in parent; what was there is buried.
    void place(Node *parent, const QString &name, std::unique_ptr<Node> node);
    void bury(std::unique_ptr<Node> node);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Node> m_root;
    std::vector<std::unique_ptr<Node>> m_buried;  // removed, still held by someone perhaps
    qint64 m_now = 0;
    QStringList m_journal;
};
