// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/memoryFs.h"

#include "foundation/Checksum.h"
#include "foundation/FoundationTexts.h"
#include "foundation/NameOrder.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cerrno>

struct MemoryFs::Node {
    Node() : serial(nextSerial()) {}
    // Which node it is, for a held folder's identity: never 0, never reused.
    static quint64 nextSerial()
    {
        static std::atomic<quint64> next{1};
        return next.fetch_add(1);
    }
    const quint64 serial;
    EntryKind kind = EntryKind::Folder;
    QByteArray data;  // a file's content
    QString link;     // a link's text
    qint64 mtime = 0;
    qint64 birth = 0;
    unsigned mode = 0755;
    uint owner = MemoryFs::kOwner;
    std::map<QString, std::unique_ptr<Node>> children;  // a folder's entries
    Node *parent = nullptr;

    Node *child(const QString &name) const
    {
        const auto it = children.find(name);
        return it == children.end() ? nullptr : it->second.get();
    }
};

// The outcome of a path walk. With a null node, err says why and path is empty; with a node, err
// is 0. The pointer is good only while the lock is held.
struct MemoryFs::Found {
    Node *node = nullptr;
    QString path;  // as resolved
    int err = 0;
};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

ResultError fail(int err)
{
    return failure(errnoText(err), err);
}

// Whether a name can stand for one entry in a folder. Without this check a name such as "a/b" or
// ".." would be stored as a child that find can never reach, since it splits at slashes and treats
// the dots itself.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

// Sums the file contents in a folder and its subfolders: a 3 byte file beside a folder with a 5
// byte file gives 8. Links add nothing and are not followed, so a link back to a folder above
// cannot make this recurse forever.
qint64 bytesBelow(const MemoryFs::Node &folder)
{
    qint64 total = 0;
    for (const auto &[name, child] : folder.children) {
        if (child->kind == EntryKind::File)
            total += child->data.size();
        else if (child->kind == EntryKind::Folder)
            total += bytesBelow(*child);
    }
    return total;
}

// Copies an entry without its children and leaves parent null. The caller has to set the parent
// before hanging the copy into the tree.
std::unique_ptr<MemoryFs::Node> copyOf(const MemoryFs::Node &node)
{
    auto copy = std::make_unique<MemoryFs::Node>();
    copy->kind = node.kind;
    copy->data = node.data;
    copy->link = node.link;
    copy->mtime = node.mtime;
    copy->birth = node.birth;
    copy->mode = node.mode;
    return copy;
}

// Reads from bytes of its own, so it needs neither the lock nor the tree, and a file changed or
// removed after opening still reads as it was.
class MemoryReader final : public FileReader {
public:
    explicit MemoryReader(QByteArray data) : m_data(std::move(data)) {}
    Result<qint64> read(char *buffer, qint64 maxSize) override
    {
        // Never more than what is left: 10 bytes read with a maxSize of 4 come as 4, 4 and 2, and
        // then 0 tells the end.
        const qint64 n = std::min(maxSize, m_data.size() - m_at);
        std::copy_n(m_data.constData() + m_at, n, buffer);
        m_at += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

}  // namespace

// A folder copy from a folder of the memory (by path) into a folder node,
// which it holds as the disk's descriptor would.
class MemoryFs::Copy final : public FolderCopy {
public:
    Copy(MemoryFs &fs, QString source, Node *target, QString targetPath)
        : m_fs(fs), m_source(std::move(source)), m_target(target), m_targetPath(std::move(targetPath))
    {
    }

    Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(sourceName) || !plainName(targetName))
            return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
        const Found entry = m_fs.find(m_source + QLatin1Char('/') + sourceName, false);
        if (!entry.node)
            return fail(entry.err);
        const Node *from = entry.node;
        if (from->kind == EntryKind::Symlink) {
            const Found target = m_fs.find(entry.path, true);
            if (!target.node)
                return failure(QStringLiteral("Die Verknüpfung zeigt ins Leere"));
            if (target.node->kind == EntryKind::Folder)
                return copyLinkAs(sourceName, targetName, options);
            from = target.node;
        }
        if (from->kind == EntryKind::Folder)
            return fail(EISDIR);
        if (from->kind != EntryKind::File)
            return failure(QStringLiteral("keine gewöhnliche Datei"));
        if (Node *there = m_target->child(targetName)) {
            if (!options.replaceExisting)
                return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"), EEXIST);
            if (there->kind == EntryKind::Folder)
                return fail(EISDIR);
        }
        auto copy = copyOf(*from);
        copy->birth = m_fs.m_now;
        if (options.mode)
            copy->mode = *options.mode & 07777;
        CopyInfo info;
        info.size = copy->data.size();
        info.mtime = copy->mtime;
        info.saved.size = info.size;
        info.saved.mtimeNs = copy->mtime * 1'000'000'000;
        info.saved.mode = copy->mode;
        if (options.checksum) {
            Checksum sum;
            sum.add(copy->data);
            info.saved.checksum = sum.digest();
            info.saved.hasChecksum = true;
        }
        if (options.seal)
            copy->mode &= ~0222u;
        m_fs.place(m_target, targetName, std::move(copy));
        m_fs.note(QStringLiteral("copy ") + m_targetPath + QLatin1Char('/') + targetName);
        return info;
    }

    Result<CopyInfo> copyLinkAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override
    {
        const Lock lock(m_fs.m_mutex);
        const Found entry = m_fs.find(m_source + QLatin1Char('/') + sourceName, false);
        if (!entry.node)
            return fail(entry.err);
        if (entry.node->kind != EntryKind::Symlink)
            return failure(QStringLiteral("keine Verknüpfung"));
        if (m_target->child(targetName) && !options.replaceExisting)
            return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"), EEXIST);
        auto copy = copyOf(*entry.node);
        CopyInfo info;
        info.made = EntryKind::Symlink;
        info.size = toNativePath(copy->link).size();
        info.mtime = copy->mtime;
        info.saved.size = info.size;
        info.saved.mtimeNs = copy->mtime * 1'000'000'000;
        info.saved.mode = 0777;
        Checksum sum;
        sum.add(toNativePath(copy->link));
        info.saved.checksum = sum.digest();
        info.saved.hasChecksum = true;
        m_fs.place(m_target, targetName, std::move(copy));
        m_fs.note(QStringLiteral("copy ") + m_targetPath + QLatin1Char('/') + targetName);
        return info;
    }

    Result<FolderMade> makeFolder(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(name))
            return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
        const Found source = m_fs.find(m_source + QLatin1Char('/') + name, false);
        if (!source.node || source.node->kind != EntryKind::Folder)
            return failure(QStringLiteral("Der Ordner fehlt in der Quelle."));
        if (m_target->child(name))
            return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"), EEXIST);
        // The bits it keeps, and its owner's while it is filled.
        Result<FolderMade> made =
            m_fs.makeFolderIn(m_target, name, source.node->mode | 0700, m_targetPath + QLatin1Char('/') + name);
        if (made) {
            made->mode = source.node->mode;
            made->mtimeNs = source.node->mtime * 1'000'000'000;
        }
        return made;
    }

    Result<FolderInfo> copyFolderAttributes(bool withTime) override
    {
        FolderAttributes attributes;
        attributes.withTime = withTime;
        return giveFolderAttributes(attributes);
    }

    Result<FolderInfo> giveFolderAttributes(const FolderAttributes &attributes) override
    {
        const Lock lock(m_fs.m_mutex);
        const Found source = m_fs.find(m_source, true);
        if (!source.node)
            return fail(source.err);
        m_target->mode = attributes.mode ? *attributes.mode & 07777 : source.node->mode;
        FolderInfo info;
        info.mode = m_target->mode;
        if (attributes.seal)
            m_target->mode &= ~0222u;
        if (attributes.withTime)
            m_target->mtime = attributes.mtimeNs ? *attributes.mtimeNs / 1'000'000'000 : source.node->mtime;
        return info;
    }

    Result<FolderInfo> copyFolderBitsForFilling() override
    {
        const Lock lock(m_fs.m_mutex);
        const Found source = m_fs.find(m_source, true);
        if (!source.node)
            return fail(source.err);
        m_target->mode = source.node->mode | 0700;
        FolderInfo info;
        info.mode = source.node->mode;
        return info;
    }

    Result<QStringList> listTarget() override
    {
        const Lock lock(m_fs.m_mutex);
        QStringList names;
        for (const auto &[name, child] : m_target->children)
            names << name;
        return names;
    }

    Result<FolderMade> makeStagingFolder(const QString &name, QString *staging) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(name))
            return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
        const Found source = m_fs.find(m_source + QLatin1Char('/') + name, false);
        if (!source.node || source.node->kind != EntryKind::Folder)
            return failure(QStringLiteral("Der Ordner fehlt in der Quelle."));
        QString hidden;
        do
            hidden = temporaryNameFor(name);
        while (m_target->child(hidden));
        *staging = hidden;
        return m_fs.makeFolderIn(m_target, hidden, source.node->mode | 0700, m_targetPath + QLatin1Char('/') + hidden);
    }

    Result<void> placeStagingFolder(const QString &staging, const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.renameIn(m_target, staging, m_target, name, false, m_targetPath + QLatin1Char('/') + staging,
                             m_targetPath + QLatin1Char('/') + name);
    }

private:
    MemoryFs &m_fs;
    QString m_source;
    Node *m_target;  // never freed while the memory lives (see bury)
    QString m_targetPath;
};

// A folder node held as a descriptor holds a folder: what is done through it
// happens in that node, wherever it went since.
class MemoryFs::Held final : public HeldFolder {
public:
    Held(MemoryFs &fs, Node *node, QString path) : m_fs(fs), m_node(node), m_path(std::move(path)) {}

    QString path() const override { return m_path; }
    FolderIdentity identity() const override { return m_node->serial; }
    bool stillAtPath() override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.find(m_path, false).node == m_node;
    }
    bool ownedByCurrentUser() override { return true; }
    quint64 fileSystem() const override { return 1; }

    Result<FolderMade> makeFolder(const QString &name, unsigned mode) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(name))
            return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
        if (m_node->child(name))
            return fail(EEXIST);
        return m_fs.makeFolderIn(m_node, name, mode, below(name));
    }

    Result<std::unique_ptr<HeldFolder>> openFolder(const QString &relative, FolderIdentity expected) override
    {
        const Lock lock(m_fs.m_mutex);
        const Result<Node *> folder = walk(relative, expected);
        if (!folder)
            return folder.failed();
        return std::unique_ptr<HeldFolder>(std::make_unique<Held>(m_fs, *folder, below(relative)));
    }

    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder, const QString &relative,
                                                       FolderIdentity expected) override
    {
        const Lock lock(m_fs.m_mutex);
        const Found source = m_fs.find(sourceFolder, true);
        if (!source.node)
            return fail(source.err);
        if (source.node->kind != EntryKind::Folder)
            return fail(ENOTDIR);
        const Result<Node *> folder = walk(relative, expected);
        if (!folder)
            return folder.failed();
        return std::unique_ptr<FolderCopy>(std::make_unique<Copy>(m_fs, source.path, *folder, below(relative)));
    }

    Result<void> removeFolder(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.removeFolderIn(m_node, name, below(name));
    }
    Result<FolderListing> listFolder() override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.listingOf(*m_node, m_path);
    }
    Result<QStringList> listNames() override
    {
        const Lock lock(m_fs.m_mutex);
        QStringList names;
        for (const auto &[name, child] : m_node->children)
            names << name;
        return names;
    }
    EntryKind kindOf(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        const Node *child = m_node->child(name);
        return child ? child->kind : EntryKind::Missing;
    }
    Result<QByteArray> readFile(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        const Node *child = m_node->child(name);
        if (!child)
            return fail(ENOENT);
        if (child->kind == EntryKind::Symlink)
            return fail(ELOOP);
        if (child->kind != EntryKind::File)
            return failure(QStringLiteral("keine gewöhnliche Datei"));
        return child->data;
    }
    Result<void> writeFile(const QString &name, const QByteArray &content) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.writeIn(m_node, name, content, below(name));
    }
    Result<void> replaceFile(const QString &name, const QByteArray &content) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.replaceIn(m_node, name, content, below(name));
    }
    Result<void> removeFile(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.removeIn(m_node, name, below(name));
    }
    Result<void> renameFile(const QString &from, const QString &to) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.renameIn(m_node, from, m_node, to, true, below(from), below(to));
    }
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.renameIn(m_node, from, m_node, to, false, below(from), below(to));
    }
    Result<void> moveToTrash(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        return m_fs.trashIn(m_node, name, below(name));
    }
    Result<std::unique_ptr<FileWriter>> createFile(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        if (m_node->child(name))
            return fail(EEXIST);
        if (Result<void> made = m_fs.writeIn(m_node, name, QByteArray(), below(name)); !made)
            return made.failed();
        return std::unique_ptr<FileWriter>(std::make_unique<Writer>(*this, name));
    }
    // Adds to the file of that name (whichever is there by then, as a
    // descriptor would not: enough for the program's own files).
    Result<void> appendTo(const QString &name, const QByteArray &content)
    {
        const Lock lock(m_fs.m_mutex);
        Node *file = m_node->child(name);
        if (!file)
            return fail(ENOENT);
        if (file->kind != EntryKind::File)
            return fail(file->kind == EntryKind::Folder ? EISDIR : ELOOP);
        file->data += content;
        file->mtime = m_fs.m_now;
        m_fs.note(QStringLiteral("write ") + below(name));
        return {};
    }
    class Writer final : public FileWriter {
    public:
        Writer(Held &folder, QString name) : m_folder(folder), m_name(std::move(name)) {}
        Result<void> write(const QByteArray &bytes) override { return m_folder.appendTo(m_name, bytes); }
        Result<void> close() override { return {}; }

    private:
        Held &m_folder;
        QString m_name;
    };
    Result<ItemStat> statOf(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        const Node *node = name.isEmpty() ? m_node : m_node->child(name);
        ItemStat stat;
        if (!node)
            return stat;
        stat.kind = node->kind;
        stat.size = node->kind == EntryKind::File ? node->data.size()
                    : node->kind == EntryKind::Symlink ? toNativePath(node->link).size()
                                                       : 0;
        stat.mtimeNs = node->mtime * 1'000'000'000;
        stat.mode = node->mode;
        stat.owner = node->owner;
        stat.group = 0;
        return stat;
    }
    Result<void> setMode(const QString &name, unsigned mode) override
    {
        const Lock lock(m_fs.m_mutex);
        Node *node = name.isEmpty() ? m_node : m_node->child(name);
        if (!node)
            return fail(ENOENT);
        if (node->kind == EntryKind::Symlink)
            return fail(ELOOP);
        node->mode = mode & 07777;
        return {};
    }
    Result<std::unique_ptr<FileReader>> openForReading(const QString &name) override
    {
        const Result<QByteArray> data = readFile(name);
        if (!data)
            return data.failed();
        return std::unique_ptr<FileReader>(std::make_unique<MemoryReader>(*data));
    }
    Result<QString> linkTarget(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        const Node *node = m_node->child(name);
        if (!node)
            return fail(ENOENT);
        if (node->kind != EntryKind::Symlink)
            return fail(EINVAL);
        return node->link;
    }
    Result<void> setModifiedTime(const QString &name, qint64 seconds) override
    {
        const Lock lock(m_fs.m_mutex);
        Node *node = name.isEmpty() ? m_node : m_node->child(name);
        if (!node)
            return fail(ENOENT);
        node->mtime = seconds;
        return {};
    }
    Result<void> setModifiedTimeToNow(const QString &name) override
    {
        return setModifiedTime(name, QDateTime::currentSecsSinceEpoch());
    }
    Result<void> flushToDisk() override
    {
        const Lock lock(m_fs.m_mutex);
        m_fs.note(QStringLiteral("sync ") + m_path);
        return {};
    }

private:
    QString below(const QString &relative) const
    {
        return relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative;
    }

    // The folder at relative below the node, no link followed on the way.
    Result<Node *> walk(const QString &relative, FolderIdentity expected) const
    {
        Node *at = m_node;
        for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!plainName(part))
                return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
            at = at->child(part);
            if (!at)
                return fail(ENOENT);
            if (at->kind != EntryKind::Folder)
                return failure(FoundationTexts::folderReplaced(), ErrorKind::Replaced);
        }
        if (expected != 0 && at->serial != expected)
            return failure(FoundationTexts::folderReplaced(), ErrorKind::Replaced);
        return at;
    }

    MemoryFs &m_fs;
    Node *m_node;
    QString m_path;
};

// The clock starts at a fixed second, so times are the same in each run. The root is a plain
// default node, with both its times 0 and mode 0755.
MemoryFs::MemoryFs() : m_root(std::make_unique<Node>()), m_now(1'700'000'000) {}

MemoryFs::~MemoryFs() = default;

// Affects only what is made or written afterwards; entries already there keep their times.
void MemoryFs::setNow(qint64 seconds)
{
    const Lock lock(m_mutex);
    m_now = seconds;
}

// Takes no lock itself, so the caller must hold it. Callers add their line after the change is
// done, so a call that failed leaves no trace in the journal.
void MemoryFs::note(const QString &line)
{
    m_journal << line;
}

QStringList MemoryFs::journal() const
{
    const Lock lock(m_mutex);
    return m_journal;
}

// Walks a path from the root, one part at a time. Links on the way are followed; a link in the
// last place only with followLast, so callers can also get at the link itself. The caller must
// hold the lock.
MemoryFs::Found MemoryFs::find(const QString &path, bool followLast) const
{
    // Only absolute paths are known, as there is no current folder: "a/b" and an empty path give
    // ENOENT. "/" has no parts, skips the loop and yields the root.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {nullptr, {}, ENOENT};
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Node *at = m_root.get();
    // Holds the names from the root down to at. The two must change together, since relative links
    // and the returned path are built from it.
    QStringList resolved;
    int hops = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == u".")
            continue;
        if (part == u"..") {
            // At the root ".." stays where it is, so "/../a" is "/a". The same test keeps
            // removeLast from running on an empty list.
            if (at->parent) {
                at = at->parent;
                resolved.removeLast();
            }
            continue;
        }
        if (at->kind != EntryKind::Folder)
            return {nullptr, {}, ENOTDIR};
        Node *next = at->child(part);
        if (!next)
            return {nullptr, {}, ENOENT};
        const bool last = i == parts.size() - 1;
        if (next->kind == EntryKind::Symlink && (!last || followLast)) {
            // Ends circles of links: 40 links are followed, the 41st gives ELOOP. The count lasts
            // over restarts, so a link to itself ends here too.
            if (++hops > 40)
                return {nullptr, {}, ELOOP};
            // Start again from what the link names, with the rest after it.
            const QString base =
                next->link.startsWith(QLatin1Char('/'))
                    ? next->link
                    : QLatin1Char('/') + resolved.join(QLatin1Char('/')) + QLatin1Char('/') + next->link;
            // With "/a/l/x" and l pointing to "../b", the base is "/a/../b" and the new parts are
            // a, .., b, x, which lead to "/b/x". From the assignment to parts on, the reference
            // part is dangling and must not be used.
            QStringList rest = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            rest += parts.mid(i + 1);
            parts = rest;
            // The loop's own increment brings this to 0, the first of the new parts.
            i = -1;
            at = m_root.get();
            resolved.clear();
            continue;
        }
        at = next;
        resolved << part;
    }
    // The path has no dots, no double slashes and no links before its last part; for the root it
    // is "/".
    return {at, QLatin1Char('/') + resolved.join(QLatin1Char('/')), 0};
}

Result<MemoryFs::Node *> MemoryFs::nodeAt(const QString &path, bool followLast) const
{
    const Found found = find(path, followLast);
    if (!found.node)
        return fail(found.err);
    return found.node;
}

Result<MemoryFs::Node *> MemoryFs::parentFor(const QString &path, QString *name)
{
    QString folder;
    splitPath(path, &folder, name);
    if (!plainName(*name))
        return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
    const Found parent = find(folder, true);
    if (!parent.node)
        return fail(parent.err);
    if (parent.node->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    return parent.node;
}

// Makes the missing folders along the path and keeps those already there. Parts are taken
// literally, without following links or resolving dots, so the path must be spelled with real
// folder names. Nothing goes into the journal, which keeps a test's preparation apart from what it
// checks.
void MemoryFs::addFolder(const QString &path)
{
    const Lock lock(m_mutex);
    Node *at = m_root.get();
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        Node *next = at->child(part);
        if (!next) {
            auto made = std::make_unique<Node>();
            made->parent = at;
            made->mtime = made->birth = m_now;
            next = made.get();
            at->children[part] = std::move(made);
        }
        at = next;
    }
}

void MemoryFs::addFile(const QString &path, const QByteArray &content, qint64 mtime)
{
    const Lock lock(m_mutex);
    QString folder, name;
    splitPath(path, &folder, &name);
    addFolder(folder);
    Node *parent = find(folder, true).node;
    auto file = std::make_unique<Node>();
    file->kind = EntryKind::File;
    file->data = content;
    file->mode = 0644;
    file->parent = parent;
    file->birth = m_now;
    file->mtime = mtime < 0 ? m_now : mtime;
    place(parent, name, std::move(file));
}

void MemoryFs::addLink(const QString &path, const QString &target)
{
    const Lock lock(m_mutex);
    QString folder, name;
    splitPath(path, &folder, &name);
    addFolder(folder);
    Node *parent = find(folder, true).node;
    auto link = std::make_unique<Node>();
    link->kind = EntryKind::Symlink;
    link->link = target;
    link->mode = 0777;
    link->parent = parent;
    link->mtime = link->birth = m_now;
    place(parent, name, std::move(link));
}

// Follows links. A missing path and anything that is no file give the text "(missing)", so an
// empty result means a file that is there and empty.
QByteArray MemoryFs::content(const QString &path) const
{
    const Lock lock(m_mutex);
    const Found found = find(path, true);
    return found.node && found.node->kind == EntryKind::File ? found.node->data : QByteArray("(missing)");
}

// Names everything below a folder relative to it, folders with a slash at the end: "a/", "a/b".
// Links are named but not entered. A folder that is not found gives an empty list.
QStringList MemoryFs::contents(const QString &folder) const
{
    const Lock lock(m_mutex);
    QStringList out;
    // A lambda cannot name itself, so it gets itself as its first argument in order to recurse.
    const auto walk = [&](const auto &self, const Node &node, const QString &prefix) -> void {
        for (const auto &[name, child] : node.children) {
            const bool isFolder = child->kind == EntryKind::Folder;
            out << prefix + name + (isFolder ? QStringLiteral("/") : QString());
            if (isFolder)
                self(self, *child, prefix + name + QLatin1Char('/'));
        }
    };
    if (const Found found = find(folder, true); found.node)
        walk(walk, *found.node, QString());
    // The walk's order is not the sorted one: with folders "a" and "a-b" it gives "a/", "a/b",
    // "a-b/", while sorted "a-b/" comes first, as "-" is before "/".
    out.sort();
    return out;
}

Result<FolderListing> MemoryFs::listFolder(const QString &path)
{
    const Lock lock(m_mutex);
    const Found found = find(path, true);
    if (!found.node)
        return fail(found.err);
    if (found.node->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    return listingOf(*found.node, found.path);
}

Result<FolderListing> MemoryFs::listingOf(const Node &folder, const QString &path) const
{
    FolderListing listing;
    for (const auto &[name, child] : folder.children) {
        DirEntry entry;
        entry.name = name;
        entry.kind = child->kind;
        entry.owner = child->owner;
        if (child->kind == EntryKind::Folder) {
            listing.folders.push_back(entry);
            continue;
        }
        entry.size = child->kind == EntryKind::Symlink ? toNativePath(child->link).size() : child->data.size();
        entry.mtime = child->mtime;
        if (child->kind == EntryKind::Symlink) {
            if (const Found target = find(path + QLatin1Char('/') + name, true); target.node) {
                entry.targetKind = target.node->kind;
                entry.targetSize = target.node->data.size();
                entry.targetMtime = target.node->mtime;
            }
        }
        (child->kind == EntryKind::Special ? listing.specials : listing.files).push_back(entry);
    }
    sortByName(listing.folders);
    sortByName(listing.files);
    listing.specialCount = int(listing.specials.size());
    return listing;
}

Result<QStringList> MemoryFs::listNames(const QString &path)
{
    const Result<FolderListing> listing = listFolder(path);
    if (!listing)
        return listing.failed();
    QStringList names;
    for (const auto *part : {&listing->folders, &listing->files, &listing->specials}) {
        for (const DirEntry &entry : *part)
            names << entry.name;
    }
    return names;
}

Result<DirEntry> MemoryFs::entryAt(const QString &path)
{
    const Lock lock(m_mutex);
    const Found found = find(path, false);
    DirEntry entry;
    if (!found.node)
        return entry;  // kind Missing
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.kind = found.node->kind;
    entry.owner = found.node->owner;
    if (entry.kind != EntryKind::Folder) {
        entry.size = entry.kind == EntryKind::Symlink ? toNativePath(found.node->link).size() : found.node->data.size();
        entry.mtime = found.node->mtime;
    }
    return entry;
}

void MemoryFs::setOwner(const QString &path, uint owner)
{
    const Lock lock(m_mutex);
    if (const Found found = find(path, false); found.node)
        found.node->owner = owner;
}

// For a link that points nowhere the answer depends on followLinks: Missing when followed, Symlink
// when not. Other lookup errors also come out as Missing.
EntryKind MemoryFs::kindOf(const QString &path, bool followLinks)
{
    const Lock lock(m_mutex);
    const Found found = find(path, followLinks);
    return found.node ? found.node->kind : EntryKind::Missing;
}

Result<qint64> MemoryFs::fileSize(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return found.failed();
    if ((*found)->kind != EntryKind::File)
        return failure(QStringLiteral("keine gewöhnliche Datei"));
    return qint64((*found)->data.size());
}

Result<qint64> MemoryFs::modifiedTime(const QString &path, bool followLinks)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, followLinks);
    if (!found)
        return found.failed();
    return (*found)->mtime;
}

Result<qint64> MemoryFs::createdTime(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return found.failed();
    return (*found)->birth;
}

Result<qint64> MemoryFs::folderTotalSize(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return found.failed();
    if ((*found)->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    return bytesBelow(**found);
}

Result<QString> MemoryFs::linkTarget(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, false);
    if (!found)
        return found.failed();
    if ((*found)->kind != EntryKind::Symlink)
        return fail(EINVAL);
    return (*found)->link;
}

Result<QString> MemoryFs::canonicalPath(const QString &path)
{
    const Lock lock(m_mutex);
    const Found found = find(path, true);
    if (!found.node)
        return fail(found.err);
    return found.path;
}

qint64 MemoryFs::nameMax(const QString &)
{
    return 255;
}

TargetFacts MemoryFs::probeTarget(const QString &)
{
    const Lock lock(m_mutex);
    // Counts the calls, so a test can see how often the target was probed. The path plays no part
    // in the answer.
    ++probeCalls;
    return targetFacts;
}

Result<void> MemoryFs::makeFolder(const QString &path)
{
    const Result<FolderInfo> made = makeFolderLikeParent(path);
    if (!made)
        return made.failed();
    return {};
}

Result<FolderInfo> MemoryFs::makeFolderLikeParent(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    if ((*parent)->child(name))
        return fail(EEXIST);
    const unsigned mode = (*parent)->mode & 07777;
    (void)makeFolderIn(*parent, name, mode & 0022 ? mode | 01000 : mode, path);
    return FolderInfo{};
}

Result<FolderMade> MemoryFs::makeFolderIn(Node *parent, const QString &name, unsigned mode, const QString &path)
{
    auto made = std::make_unique<Node>();
    made->mode = mode;
    made->mtime = made->birth = m_now;
    const FolderMade info{made->serial, false};
    place(parent, name, std::move(made));
    note(QStringLiteral("mkdir ") + path);
    return info;
}

void MemoryFs::place(Node *parent, const QString &name, std::unique_ptr<Node> node)
{
    node->parent = parent;
    std::unique_ptr<Node> &slot = parent->children[name];
    if (slot)
        bury(std::move(slot));
    slot = std::move(node);
}

void MemoryFs::bury(std::unique_ptr<Node> node)
{
    // A held folder or a folder copy may still point at it, as a descriptor
    // keeps a removed folder: it is never freed while the memory lives.
    node->parent = nullptr;
    m_buried.push_back(std::move(node));
}

Result<void> MemoryFs::removeFolder(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    return removeFolderIn(*parent, name, path);
}

Result<void> MemoryFs::removeFolderIn(Node *parent, const QString &name, const QString &path)
{
    const auto it = parent->children.find(name);
    if (it == parent->children.end())
        return fail(ENOENT);
    if (it->second->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    if (!it->second->children.empty())
        return fail(ENOTEMPTY);
    bury(std::move(it->second));
    parent->children.erase(it);
    note(QStringLiteral("rmdir ") + path);
    return {};
}

Result<void> MemoryFs::setModifiedTime(const QString &path, qint64 seconds)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, false);
    if (!found)
        return found.failed();
    (*found)->mtime = seconds;
    return {};
}

Result<std::unique_ptr<FolderCopy>> MemoryFs::openFolderCopy(const QString &sourceFolder, const QString &targetFolder)
{
    const Lock lock(m_mutex);
    const Found source = find(sourceFolder, true);
    const Found target = find(targetFolder, true);
    for (const Found *folder : {&source, &target}) {
        if (!folder->node)
            return fail(folder->err);
        if (folder->node->kind != EntryKind::Folder)
            return fail(ENOTDIR);
    }
    return std::unique_ptr<FolderCopy>(std::make_unique<Copy>(*this, source.path, target.node, target.path));
}

Result<std::unique_ptr<HeldFolder>> MemoryFs::holdFolder(const QString &path, HoldCheck check)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    Node *folder = (*parent)->child(name);
    if (!folder)
        return fail(ENOENT);
    if (folder->kind != EntryKind::Folder)
        return failure(FoundationTexts::folderReplaced(), ErrorKind::Replaced);
    if (check == HoldCheck::MadeHere && !folder->children.empty())
        return failure(FoundationTexts::folderReplaced(), ErrorKind::Replaced);
    return std::unique_ptr<HeldFolder>(std::make_unique<Held>(*this, folder, path));
}

Result<std::unique_ptr<FileReader>> MemoryFs::openForReading(const QString &path)
{
    Result<QByteArray> data = readFile(path);
    if (!data)
        return data.failed();
    return std::unique_ptr<FileReader>(std::make_unique<MemoryReader>(std::move(*data)));
}

Result<QByteArray> MemoryFs::readFile(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return found.failed();
    if ((*found)->kind != EntryKind::File)
        return failure(QStringLiteral("keine gewöhnliche Datei"));
    return (*found)->data;
}

Result<void> MemoryFs::writeFile(const QString &path, const QByteArray &content)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    return writeIn(*parent, name, content, path);
}

Result<void> MemoryFs::writeIn(Node *parent, const QString &name, const QByteArray &content, const QString &path)
{
    if (!plainName(name))
        return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
    Node *file = parent->child(name);
    if (file && file->kind != EntryKind::File)
        return fail(file->kind == EntryKind::Folder ? EISDIR : ELOOP);
    if (!file) {
        auto made = std::make_unique<Node>();
        made->kind = EntryKind::File;
        made->mode = 0644;
        made->birth = m_now;
        file = made.get();
        place(parent, name, std::move(made));
    }
    file->data = content;
    file->mtime = m_now;
    note(QStringLiteral("write ") + path);
    return {};
}

Result<void> MemoryFs::replaceFile(const QString &path, const QByteArray &content)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    return replaceIn(*parent, name, content, path);
}

Result<void> MemoryFs::replaceIn(Node *parent, const QString &name, const QByteArray &content, const QString &path)
{
    // Whole or not at all: in memory one step is both.
    const Node *there = parent->child(name);
    if (there && there->kind == EntryKind::Folder)
        return fail(EISDIR);
    const unsigned mode = there ? there->mode : 0644;
    if (there && there->kind != EntryKind::File)
        (void)removeIn(parent, name, path);
    if (Result<void> written = writeIn(parent, name, content, path); !written)
        return written;
    m_journal.last() = QStringLiteral("replace ") + path;
    parent->child(name)->mode = mode;
    return {};
}

Result<void> MemoryFs::removeFile(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.errorKind() == ErrorKind::NotFound ? Result<void>() : Result<void>(parent.failed());
    return removeIn(*parent, name, path);
}

Result<void> MemoryFs::removeIn(Node *parent, const QString &name, const QString &path)
{
    const auto it = parent->children.find(name);
    if (it == parent->children.end())
        return {};
    if (it->second->kind == EntryKind::Folder)
        return fail(EISDIR);
    bury(std::move(it->second));
    parent->children.erase(it);
    note(QStringLiteral("remove ") + path);
    return {};
}

Result<void> MemoryFs::rename(const QString &from, const QString &to, bool replace)
{
    const Lock lock(m_mutex);
    QString fromName, toName;
    Result<Node *> fromParent = parentFor(from, &fromName);
    if (!fromParent)
        return fromParent.failed();
    Result<Node *> toParent = parentFor(to, &toName);
    if (!toParent)
        return toParent.failed();
    return renameIn(*fromParent, fromName, *toParent, toName, replace, from, to);
}

Result<void> MemoryFs::renameIn(Node *fromParent, const QString &fromName, Node *toParent, const QString &toName,
                                bool replace, const QString &from, const QString &to)
{
    if (!plainName(fromName) || !plainName(toName))
        return failure(QStringLiteral("ungültiger Name"), ErrorKind::Invalid);
    const auto it = fromParent->children.find(fromName);
    if (it == fromParent->children.end())
        return fail(ENOENT);
    const bool movesFolder = it->second->kind == EntryKind::Folder;
    if (const Node *there = toParent->child(toName); there && there != it->second.get()) {
        if (!replace)
            return fail(EEXIST);
        // As rename(2): a folder only over an empty folder, a file never over one.
        if (there->kind == EntryKind::Folder && !movesFolder)
            return fail(EISDIR);
        if (there->kind != EntryKind::Folder && movesFolder)
            return fail(ENOTDIR);
        if (there->kind == EntryKind::Folder && !there->children.empty())
            return fail(ENOTEMPTY);
    }
    std::unique_ptr<Node> moved = std::move(it->second);
    fromParent->children.erase(it);
    place(toParent, toName, std::move(moved));
    note(QStringLiteral("rename ") + from + QStringLiteral(" > ") + to);
    return {};
}

Result<void> MemoryFs::renameFile(const QString &from, const QString &to)
{
    return rename(from, to, true);
}

Result<void> MemoryFs::renameWithoutReplacing(const QString &from, const QString &to)
{
    return rename(from, to, false);
}

Result<void> MemoryFs::moveToTrash(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.failed();
    return trashIn(*parent, name, path);
}

Result<void> MemoryFs::trashIn(Node *parent, const QString &name, const QString &path)
{
    const auto it = parent->children.find(name);
    if (it == parent->children.end())
        return fail(ENOENT);
    bury(std::move(it->second));
    parent->children.erase(it);
    note(QStringLiteral("trash ") + path);
    return {};
}

Result<void> MemoryFs::flushToDisk(const QString &folder)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(folder, true);
    if (!found)
        return found.failed();
    note(QStringLiteral("sync ") + folder);
    return {};
}
