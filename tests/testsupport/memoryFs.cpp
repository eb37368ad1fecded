#include "testsupport/memoryFs.h"

#include "foundation/NameOrder.h"
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <cerrno>

struct MemoryFs::Node {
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

struct MemoryFs::Found {
    Node *node = nullptr;
    QString path;  // as resolved
    int err = 0;
};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

ResultError fail(int err)
{
    return failure(errnoText(err));
}

bool plainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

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

class MemoryReader final : public FileReader {
public:
    explicit MemoryReader(QByteArray data) : m_data(std::move(data)) {}
    Result<qint64> read(char *buffer, qint64 maxSize) override
    {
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

// A folder copy between two folders of the memory, by name.
class MemoryFs::Copy final : public FolderCopy {
public:
    Copy(MemoryFs &fs, QString source, QString target)
        : m_fs(fs), m_source(std::move(source)), m_target(std::move(target))
    {
    }

    Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(sourceName) || !plainName(targetName))
            return failure(QStringLiteral("ungültiger Name"));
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
        Result<Node *> folder = targetFolder();
        if (!folder)
            return failure(folder.error());
        if (Node *there = (*folder)->child(targetName)) {
            if (!options.replaceExisting)
                return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
            if (there->kind == EntryKind::Folder)
                return fail(EISDIR);
        }
        auto copy = copyOf(*from);
        copy->parent = *folder;
        copy->birth = m_fs.m_now;
        CopyInfo info;
        info.size = copy->data.size();
        info.mtime = copy->mtime;
        (*folder)->children[targetName] = std::move(copy);
        m_fs.note(QStringLiteral("copy ") + m_target + QLatin1Char('/') + targetName);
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
        Result<Node *> folder = targetFolder();
        if (!folder)
            return failure(folder.error());
        if ((*folder)->child(targetName) && !options.replaceExisting)
            return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
        auto copy = copyOf(*entry.node);
        copy->parent = *folder;
        CopyInfo info;
        info.made = EntryKind::Symlink;
        info.size = toNativePath(copy->link).size();
        info.mtime = copy->mtime;
        (*folder)->children[targetName] = std::move(copy);
        m_fs.note(QStringLiteral("copy ") + m_target + QLatin1Char('/') + targetName);
        return info;
    }

    Result<void> makeFolder(const QString &name) override
    {
        const Lock lock(m_fs.m_mutex);
        if (!plainName(name))
            return failure(QStringLiteral("ungültiger Name"));
        Result<Node *> folder = targetFolder();
        if (!folder)
            return failure(folder.error());
        if ((*folder)->child(name))
            return failure(QStringLiteral("Der Name ist auf dem Ziel schon vorhanden"));
        auto made = std::make_unique<Node>();
        made->parent = *folder;
        made->mode = 0700;  // private while it is filled
        made->mtime = made->birth = m_fs.m_now;
        (*folder)->children[name] = std::move(made);
        m_fs.note(QStringLiteral("mkdir ") + m_target + QLatin1Char('/') + name);
        return {};
    }

    Result<FolderInfo> copyFolderAttributes(bool withTime) override
    {
        const Lock lock(m_fs.m_mutex);
        const Found source = m_fs.find(m_source, true);
        Result<Node *> target = targetFolder();
        if (!source.node)
            return fail(source.err);
        if (!target)
            return failure(target.error());
        (*target)->mode = source.node->mode;
        if (withTime)
            (*target)->mtime = source.node->mtime;
        return FolderInfo{};
    }

private:
    Result<Node *> targetFolder()
    {
        const Found found = m_fs.find(m_target, true);
        if (!found.node)
            return fail(found.err);
        if (found.node->kind != EntryKind::Folder)
            return fail(ENOTDIR);
        return found.node;
    }

    MemoryFs &m_fs;
    QString m_source;
    QString m_target;
};

MemoryFs::MemoryFs() : m_root(std::make_unique<Node>()), m_now(1'700'000'000) {}

MemoryFs::~MemoryFs() = default;

void MemoryFs::setNow(qint64 seconds)
{
    const Lock lock(m_mutex);
    m_now = seconds;
}

void MemoryFs::note(const QString &line)
{
    m_journal << line;
}

QStringList MemoryFs::journal() const
{
    const Lock lock(m_mutex);
    return m_journal;
}

MemoryFs::Found MemoryFs::find(const QString &path, bool followLast) const
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {nullptr, {}, ENOENT};
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Node *at = m_root.get();
    QStringList resolved;
    int hops = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == u".")
            continue;
        if (part == u"..") {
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
            if (++hops > 40)
                return {nullptr, {}, ELOOP};
            // Start again from what the link names, with the rest after it.
            const QString base =
                next->link.startsWith(QLatin1Char('/'))
                    ? next->link
                    : QLatin1Char('/') + resolved.join(QLatin1Char('/')) + QLatin1Char('/') + next->link;
            QStringList rest = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            rest += parts.mid(i + 1);
            parts = rest;
            i = -1;
            at = m_root.get();
            resolved.clear();
            continue;
        }
        at = next;
        resolved << part;
    }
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
        return failure(QStringLiteral("ungültiger Name"));
    const Found parent = find(folder, true);
    if (!parent.node)
        return fail(parent.err);
    if (parent.node->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    return parent.node;
}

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
    parent->children[name] = std::move(file);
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
    parent->children[name] = std::move(link);
}

QByteArray MemoryFs::content(const QString &path) const
{
    const Lock lock(m_mutex);
    const Found found = find(path, true);
    return found.node && found.node->kind == EntryKind::File ? found.node->data : QByteArray("(missing)");
}

QStringList MemoryFs::contents(const QString &folder) const
{
    const Lock lock(m_mutex);
    QStringList out;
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
    FolderListing listing;
    for (const auto &[name, child] : found.node->children) {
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
            if (const Found target = find(found.path + QLatin1Char('/') + name, true); target.node) {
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
        return failure(listing.error());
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
        return failure(found.error());
    if ((*found)->kind != EntryKind::File)
        return failure(QStringLiteral("keine gewöhnliche Datei"));
    return qint64((*found)->data.size());
}

Result<qint64> MemoryFs::modifiedTime(const QString &path, bool followLinks)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, followLinks);
    if (!found)
        return failure(found.error());
    return (*found)->mtime;
}

Result<qint64> MemoryFs::createdTime(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return failure(found.error());
    return (*found)->birth;
}

Result<qint64> MemoryFs::folderTotalSize(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return failure(found.error());
    if ((*found)->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    return bytesBelow(**found);
}

Result<QString> MemoryFs::linkTarget(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, false);
    if (!found)
        return failure(found.error());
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
    ++probeCalls;
    return targetFacts;
}

Result<void> MemoryFs::makeFolder(const QString &path)
{
    const Result<FolderInfo> made = makeFolderLikeParent(path);
    if (!made)
        return failure(made.error());
    return {};
}

Result<FolderInfo> MemoryFs::makeFolderLikeParent(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return failure(parent.error());
    if ((*parent)->child(name))
        return fail(EEXIST);
    auto made = std::make_unique<Node>();
    made->parent = *parent;
    made->mode = (*parent)->mode;
    made->mtime = made->birth = m_now;
    (*parent)->children[name] = std::move(made);
    note(QStringLiteral("mkdir ") + path);
    return FolderInfo{};
}

Result<void> MemoryFs::removeFolder(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return failure(parent.error());
    const Node *folder = (*parent)->child(name);
    if (!folder)
        return fail(ENOENT);
    if (folder->kind != EntryKind::Folder)
        return fail(ENOTDIR);
    if (!folder->children.empty())
        return fail(ENOTEMPTY);
    (*parent)->children.erase(name);
    note(QStringLiteral("rmdir ") + path);
    return {};
}

Result<void> MemoryFs::setModifiedTime(const QString &path, qint64 seconds)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, false);
    if (!found)
        return failure(found.error());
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
    return std::unique_ptr<FolderCopy>(std::make_unique<Copy>(*this, source.path, target.path));
}

Result<std::unique_ptr<FileReader>> MemoryFs::openForReading(const QString &path)
{
    Result<QByteArray> data = readFile(path);
    if (!data)
        return failure(data.error());
    return std::unique_ptr<FileReader>(std::make_unique<MemoryReader>(std::move(*data)));
}

Result<QByteArray> MemoryFs::readFile(const QString &path)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(path, true);
    if (!found)
        return failure(found.error());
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
        return failure(parent.error());
    Node *file = (*parent)->child(name);
    if (file && file->kind != EntryKind::File)
        return fail(file->kind == EntryKind::Folder ? EISDIR : ELOOP);
    if (!file) {
        auto made = std::make_unique<Node>();
        made->kind = EntryKind::File;
        made->mode = 0644;
        made->parent = *parent;
        made->birth = m_now;
        file = made.get();
        (*parent)->children[name] = std::move(made);
    }
    file->data = content;
    file->mtime = m_now;
    note(QStringLiteral("write ") + path);
    return {};
}

Result<void> MemoryFs::replaceFile(const QString &path, const QByteArray &content)
{
    // Whole or not at all: in memory one step is both.
    const Lock lock(m_mutex);
    const Found found = find(path, false);
    if (found.node && found.node->kind == EntryKind::Folder)
        return fail(EISDIR);
    const unsigned mode = found.node ? found.node->mode : 0644;
    if (Result<void> written = writeFile(path, content); !written)
        return written;
    m_journal.last() = QStringLiteral("replace ") + path;
    find(path, false).node->mode = mode;
    return {};
}

Result<void> MemoryFs::removeFile(const QString &path)
{
    const Lock lock(m_mutex);
    QString name;
    Result<Node *> parent = parentFor(path, &name);
    if (!parent)
        return parent.error() == errnoText(ENOENT) ? Result<void>() : Result<void>(failure(parent.error()));
    const Node *file = (*parent)->child(name);
    if (!file)
        return {};
    if (file->kind == EntryKind::Folder)
        return fail(EISDIR);
    (*parent)->children.erase(name);
    note(QStringLiteral("remove ") + path);
    return {};
}

Result<void> MemoryFs::rename(const QString &from, const QString &to, bool replace)
{
    const Lock lock(m_mutex);
    QString fromName, toName;
    Result<Node *> fromParent = parentFor(from, &fromName);
    if (!fromParent)
        return failure(fromParent.error());
    Result<Node *> toParent = parentFor(to, &toName);
    if (!toParent)
        return failure(toParent.error());
    const auto it = (*fromParent)->children.find(fromName);
    if (it == (*fromParent)->children.end())
        return fail(ENOENT);
    if (const Node *there = (*toParent)->child(toName)) {
        if (!replace)
            return fail(EEXIST);
        if (there->kind == EntryKind::Folder)
            return fail(EISDIR);
    }
    std::unique_ptr<Node> moved = std::move(it->second);
    (*fromParent)->children.erase(it);
    moved->parent = *toParent;
    (*toParent)->children[toName] = std::move(moved);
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
        return failure(parent.error());
    if (!(*parent)->child(name))
        return fail(ENOENT);
    (*parent)->children.erase(name);
    note(QStringLiteral("trash ") + path);
    return {};
}

Result<void> MemoryFs::flushToDisk(const QString &folder)
{
    const Lock lock(m_mutex);
    const Result<Node *> found = nodeAt(folder, true);
    if (!found)
        return failure(found.error());
    note(QStringLiteral("sync ") + folder);
    return {};
}
