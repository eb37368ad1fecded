// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/FileSelection.h"

#include "foundation/TextHelpers.h"
#include "repository/ChangedDate.h"
#include "repository/Repository.h"
#include "tree/TreeTexts.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A name from a listing is used as one path component; anything that would
// step elsewhere ("", ".", "..", a "/") is never turned into a node.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/'));
}

struct TreeBuilder {
    FileTree &tree;
    FileSystem &fs;
    const std::function<bool(int)> &yield;
    QString leftOutPath;  // the revision root when it lies inside the project
    QString projectRoot;  // the project folder as the system resolves it
    BuildListener *listener = nullptr;
    int unreadableFolders = 0;
    int specialEntries = 0;
    bool aborted = false;

    // Hands the nodes added so far to the view, then lets the window breathe.
    bool pause(int fillingFolder)
    {
        tree.notifyNodesAdded();
        if (yield && !yield(fillingFolder)) {
            aborted = true;
            return false;
        }
        return true;
    }

    int addFile(int parent, const QString &folderPath, const DirEntry &entry)
    {
        const int id = tree.addNode(parent, entry.name);
        tree.setChecked(id, true, false);
        if (entry.kind != EntryKind::Symlink) {
            tree.setSizeTag(id, entry.size);
            tree.setModifiedTime(id, entry.mtime);
            return id;
        }
        // What the copy will save: the file a link points to, or else the
        // link itself (to a folder, or to nothing a version can hold).
        const LinkKind link = linkKindOf(entry);
        tree.setLinkKind(id, link);
        if (link == LinkKind::ToFile) {
            tree.setSizeTag(id, entry.targetSize);
            tree.setModifiedTime(id, entry.targetMtime);
            markIfOutside(id, folderPath + QLatin1Char('/') + entry.name);
        } else {
            tree.setSizeTag(id, entry.size);
            tree.setModifiedTime(id, entry.mtime);
        }
        return id;
    }

    // A version holds what a file link points to: from outside the project
    // that may be something nobody meant to save (a system file), so it is named.
    void markIfOutside(int id, const QString &linkPath)
    {
        const Result<QString> target = fs.canonicalPath(linkPath);
        if (!target || projectRoot.isEmpty())
            return;
        const QString prefix = projectRoot.endsWith(QLatin1Char('/')) ? projectRoot : projectRoot + QLatin1Char('/');
        if (!target->startsWith(prefix))
            tree.setOutsideTarget(id, *target);
    }

    // Adds one folder node with everything below it. False when the build was aborted.
    bool addFolder(int parent, const QString &path, const QString &name)
    {
        const int id = tree.addNode(parent, name);
        tree.setChecked(id, true, false);
        if (path == leftOutPath) {
            tree.setFolderTag(id);
            tree.setLeftOut(id);
            return pause(parent);
        }
        if (listener && !listener->readSubfolder(id)) {
            tree.setFolderTag(id);
            return pause(parent);
        }

        Result<FolderListing> listing = fs.listFolder(path);
        if (listing) {
            if (!addContents(id, path, *listing))
                return false;
        } else {
            // Its contents are unknown: keep it ticked and tagged so the copy run
            // reports it instead of silently making an empty folder.
            tree.setReadError(id, true);
            ++unreadableFolders;
            if (listener)
                listener->subfolderUnreadable(id);
        }
        tree.setFolderTag(id);
        return pause(parent);
    }

    // The subfolders that become nodes, in their order.
    std::vector<QString> subfolderNames(const FolderListing &listing, bool excludeUnderscore) const
    {
        std::vector<QString> names;
        names.reserve(size_t(listing.folders.size()));
        for (const DirEntry &sub : listing.folders) {
            // Only top-level folders are left out; deeper ones and files never are.
            if (isPlainName(sub.name) && !(excludeUnderscore && sub.name.startsWith(QLatin1Char('_'))))
                names.push_back(sub.name);
        }
        return names;
    }

    // parent -1: the top level, where excludeUnderscore leaves folders out.
    bool addContents(int parent, const QString &path, const FolderListing &listing, bool excludeUnderscore = false)
    {
        const std::vector<QString> subfolders = subfolderNames(listing, excludeUnderscore);
        if (listener) {
            listener->subfoldersRead(parent, subfolders);
            std::vector<const DirEntry *> files;
            files.reserve(listing.files.size());
            for (const DirEntry &file : listing.files) {
                if (isPlainName(file.name))
                    files.push_back(&file);
            }
            listener->filesListed(parent, files);
        }
        for (const QString &sub : subfolders) {
            if (!addFolder(parent, path + QLatin1Char('/') + sub, sub))
                return false;
        }
        // The file the copy of each file node is to read, to be compared with
        // what it opens: kept in the tree, or handed to a listener that
        // copies while the tree is read, so that its tree holds nothing more
        // per node.
        std::vector<FileIdentity> identities;
        if (listener)
            identities.reserve(listing.files.size());
        for (const DirEntry &file : listing.files) {
            if (!isPlainName(file.name))
                continue;
            const int id = addFile(parent, path, file);
            if (listener)
                identities.push_back(file.identity);
            else if (file.identity.known())
                tree.setIdentity(id, file.identity);
        }
        addSpecials(parent, listing);
        if (listener)
            listener->folderFilled(parent, identities);
        return true;
    }

    // A FIFO, socket or device holds no data a version could keep: it is
    // shown, so nobody wonders where it went, but can never be ticked.
    void addSpecials(int parent, const FolderListing &listing)
    {
        for (const DirEntry &entry : listing.specials) {
            if (!isPlainName(entry.name))
                continue;
            const int id = tree.addNode(parent, entry.name);
            tree.setSizeTag(id, 0);
            tree.setSpecial(id);
            ++specialEntries;
        }
    }
};

// Ticks the ancestors quietly; stops early at a ticked one when the caller
// knows that ticked nodes always have ticked ancestors.
void tickAncestorsQuietly(FileTree &tree, int id, bool stopAtTicked)
{
    for (int cur = tree.node(id).parent; cur >= 0; cur = tree.node(cur).parent) {
        if (stopAtTicked && tree.node(cur).checked)
            return;
        tree.setChecked(cur, true, false);
    }
}

void untickAllQuietly(FileTree &tree)
{
    for (int i = 0, n = tree.count(); i < n; ++i)
        tree.setChecked(i, false, false);
}

}  // namespace

// --- build ---

LinkKind linkKindOf(const DirEntry &entry)
{
    if (entry.kind != EntryKind::Symlink)
        return LinkKind::None;
    switch (entry.targetKind) {
    case EntryKind::File: return LinkKind::ToFile;
    case EntryKind::Folder: return LinkKind::ToFolder;
    default: return LinkKind::Dangling;
    }
}

BuildOutcome buildFileTree(FileTree &tree, FileSystem &fs, const QString &sourcePath, bool excludeUnderscore,
                           const std::function<bool(int)> &yield, const QString &revisionRoot, BuildListener *listener)
{
    BuildOutcome outcome;
    if (sourcePath.isEmpty())
        return outcome;

    // The project folder itself may be reached through a link; inside the
    // tree links stay leaves.
    Result<FolderListing> listing = fs.listFolder(sourcePath);
    if (!listing) {
        outcome.result = BuildResult::Failed;
        outcome.error = listing.error().isEmpty() ? TreeTexts::folderUnreadable() : listing.error();
        return outcome;
    }

    TreeBuilder builder{tree, fs, yield, {}, fs.canonicalPath(sourcePath).value_or(QString()), listener};
    if (const std::optional<QString> inside = pathBelow(fs, sourcePath, revisionRoot);
        inside && !inside->isEmpty() && !listener)
        builder.leftOutPath = sourcePath + QLatin1Char('/') + *inside;
    if (listener && !listener->topLevelRead())
        builder.aborted = true;
    else
        (void)builder.addContents(-1, sourcePath, *listing, excludeUnderscore);
    outcome.unreadableFolders = builder.unreadableFolders;
    outcome.specialEntries = builder.specialEntries;
    if (builder.aborted) {
        outcome.result = BuildResult::Aborted;
        return outcome;
    }
    tree.notifyNodesAdded();
    return outcome;
}

// --- inclusion and size ---

std::vector<char> includedFlags(const FileTree &tree)
{
    const int n = tree.count();
    std::vector<char> included(size_t(n), 0);
    // Parents always come before their children.
    for (int i = 0; i < n; ++i) {
        const FileNode &node = tree.node(i);
        included[size_t(i)] = node.checked && (node.parent < 0 || included[size_t(node.parent)]);
    }
    return included;
}

bool isNodeIncluded(const FileTree &tree, int id)
{
    for (int cur = id; cur >= 0; cur = tree.node(cur).parent) {
        if (!tree.node(cur).checked)
            return false;
    }
    return true;
}

qint64 computeSizeAll(const FileTree &tree)
{
    const int n = tree.count();
    std::vector<char> included(size_t(n), 0);
    qint64 total = 0;
    for (int i = 0; i < n; ++i) {
        const FileNode &node = tree.node(i);
        const bool in = node.checked && (node.parent < 0 || included[size_t(node.parent)]);
        included[size_t(i)] = in;
        if (in && node.tag == NodeTag::Size)
            total += node.size;
    }
    return total;
}

void IncludedSize::recompute(const FileTree &tree)
{
    const int n = tree.count();
    m_adds.assign(size_t(n), 0);
    m_total = 0;
    // Children come after their folder, so going backwards every node is
    // complete before it is added to its folder.
    for (int i = n - 1; i >= 0; --i) {
        const FileNode &node = tree.node(i);
        if (node.tag == NodeTag::Size)
            m_adds[size_t(i)] += node.size;
        if (node.checked)
            (node.parent < 0 ? m_total : m_adds[size_t(node.parent)]) += m_adds[size_t(i)];
    }
    m_tickChanges = tree.tickChanges();
}

void IncludedSize::nodeToggled(const FileTree &tree, int id)
{
    if (id < 0 || id >= tree.count() || size_t(tree.count()) != m_adds.size()
        || tree.tickChanges() != m_tickChanges + 1) {
        recompute(tree);
        return;
    }
    m_tickChanges = tree.tickChanges();
    const qint64 delta = tree.node(id).checked ? m_adds[size_t(id)] : -m_adds[size_t(id)];
    // Up the chain until a folder that is not ticked: above it nothing changes.
    for (int cur = tree.node(id).parent;; cur = tree.node(cur).parent) {
        if (cur < 0) {
            m_total += delta;
            return;
        }
        m_adds[size_t(cur)] += delta;
        if (!tree.node(cur).checked)
            return;
    }
}

QString sizeAllCaption(qint64 total)
{
    return TreeTexts::sizeCaption() + formatSize(total);
}

// --- selection rules ---

bool hasSelectedAncestor(const FileTree &tree, int id, int selected)
{
    if (selected < 0)
        return false;
    for (int cur = tree.node(id).parent; cur >= 0; cur = tree.node(cur).parent) {
        if (cur == selected)
            return true;
    }
    return false;
}

void checkAllParents(FileTree &tree, int id)
{
    for (int cur = tree.node(id).parent; cur >= 0; cur = tree.node(cur).parent)
        tree.setChecked(cur, true);
}

void setAllChecked(FileTree &tree, bool value)
{
    for (int i = 0, n = tree.count(); i < n; ++i)
        tree.setChecked(i, value, false);
    tree.notifyAllChanged();
}

void checkChildrenOfSelected(FileTree &tree, int selected, bool value)
{
    if (selected < 0)
        return;
    // below[i]: the selected node is a proper ancestor of i. One pass, since
    // every parent comes before its children.
    const int n = tree.count();
    std::vector<char> below(size_t(n), 0);
    for (int i = selected + 1; i < n; ++i) {
        const int parent = tree.node(i).parent;
        if (parent >= 0 && (parent == selected || below[size_t(parent)])) {
            below[size_t(i)] = 1;
            tree.setChecked(i, value, false);
        }
    }
    tree.notifyAllChanged();
}

void checkParentsOfSelected(FileTree &tree, int selected)
{
    if (selected < 0)
        return;
    tickAncestorsQuietly(tree, selected, false);
    tree.notifyAllChanged();
}

void checkOnlySelected(FileTree &tree, int selected)
{
    untickAllQuietly(tree);
    if (selected >= 0) {
        tree.setChecked(selected, true, false);
        tickAncestorsQuietly(tree, selected, false);
    }
    tree.notifyAllChanged();
}

bool isFullSelection(const FileTree &tree)
{
    // The marker tells every other user of the repository that the version is
    // not the whole project, so nothing may be missing, however small: not a
    // 6-byte file that a rounded caption hides, nor an empty file or empty
    // folder that adds no byte. So the selection is full only when no node
    // is left out, and every node is included exactly when every box is
    // ticked. The tree holds only what the build took in (folders left out
    // by the "_" option are not in it), so a fresh tree is full. Counted as
    // the ticks change, so a tick costs no walk over the tree.
    return tree.uncheckedCount() == 0;
}

QString applyPartialBackupMarker(const QString &comment, bool partial)
{
    QString text = comment;
    // Removing one occurrence can join the pieces around it into a new one.
    while (text.contains(kPartialBackupMarker))
        text.remove(kPartialBackupMarker);
    if (partial)
        text.prepend(kPartialBackupMarker);
    return text;
}

// --- the project as it is now ---

namespace {

// The top level (-1), then every folder in tree order, until stop is set.
template <typename Visit> void forEachFolder(const FileTree &tree, const std::atomic<bool> *stop, const Visit &visit)
{
    visit(-1);
    for (int i = 0, n = tree.count(); i < n; ++i) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        if (tree.isFolderNode(i))
            visit(i);
    }
}

// Whether a folder's children hold any file node to look at.
bool holdsFiles(const FileTree &tree, int folder)
{
    for (int i : tree.children(folder)) {
        if (!tree.isFolderNode(i) && !tree.node(i).leftOut)
            return true;
    }
    return false;
}

// The size and time of what the copy would save of the entry, when the entry
// is still what the node says; nullopt when its kind changed.
std::optional<std::pair<qint64, qint64>> savedSizeAndTime(const FileNode &node, const DirEntry &e)
{
    if (e.kind == EntryKind::File && node.link == LinkKind::None)
        return std::pair{e.size, e.mtime};
    if (e.kind != EntryKind::Symlink)
        return std::nullopt;
    switch (node.link) {
    case LinkKind::ToFile:
        if (e.targetKind == EntryKind::File)
            return std::pair{e.targetSize, e.targetMtime};
        break;
    case LinkKind::ToFolder:
        if (e.targetKind == EntryKind::Folder)
            return std::pair{e.size, e.mtime};
        break;
    case LinkKind::Dangling:
        // Saved as the link it is, by its own size and time.
        if (e.targetKind != EntryKind::File && e.targetKind != EntryKind::Folder)
            return std::pair{e.size, e.mtime};
        break;
    case LinkKind::None: break;
    }
    return std::nullopt;
}

}  // namespace

std::vector<FileReading> readFileTimes(const FileTree &tree, FileSystem &fs, const QString &source,
                                       const std::atomic<bool> *stop)
{
    std::vector<FileReading> readings;
    QHash<QString, const DirEntry *> byName;
    const auto readIn = [&](int folder) {
        if (!holdsFiles(tree, folder))
            return;
        const Result<FolderListing> listing =
            fs.listFolder(folder < 0 ? source : joinPath(source, tree.fullPath(folder)));
        if (!listing)
            return;
        byName.clear();
        for (const DirEntry &e : listing->files)
            byName.insert(e.name, &e);
        const auto otherKind = [&](const QString &name) {
            const auto named = [&](const DirEntry &e) { return e.name == name; };
            return std::any_of(listing->folders.begin(), listing->folders.end(), named)
                   || std::any_of(listing->specials.begin(), listing->specials.end(), named);
        };
        for (int i : tree.children(folder)) {
            if (tree.isFolderNode(i))
                continue;
            const FileNode node = tree.node(i);
            if (node.leftOut)
                continue;
            const QString name = tree.name(i);
            const DirEntry *entry = byName.value(name);
            if (!entry) {
                // Gone: the copy will say so. A folder or a special now is changed.
                if (otherKind(name))
                    readings.push_back({i, node.size, node.mtime, true});
                continue;
            }
            const std::optional<std::pair<qint64, qint64>> now = savedSizeAndTime(node, *entry);
            if (!now)
                readings.push_back({i, node.size, node.mtime, true});
            else if (now->first != node.size || now->second != node.mtime)
                readings.push_back({i, now->first, now->second, false});
        }
    };
    forEachFolder(tree, stop, readIn);
    return readings;
}

void applyFileReadings(FileTree &tree, const std::vector<FileReading> &readings)
{
    for (const FileReading &r : readings) {
        if (r.kindChanged)
            continue;
        tree.setSizeTag(r.node, r.size);
        tree.setModifiedTime(r.node, r.mtime);
    }
}

// --- changed-date selection ---

std::vector<int> findChangedFiles(const FileTree &tree, FileSystem &fs, const std::vector<VersionFolder> &versions,
                                  const std::atomic<bool> *stop)
{
    std::vector<int> changed;
    ReferenceCopies copies(fs, versions);
    // One lookup per folder instead of a few calls per file: the project side
    // by the sizes and times the tree holds (a file link by its target's, any
    // other link by its own), the versions' side by what they hold (files,
    // and links by their own size and time). Missing on the versions' side
    // is changed.
    std::vector<int> files;
    QStringList names;
    const auto findIn = [&](int folder) {
        files.clear();
        names.clear();
        for (int i : tree.children(folder)) {
            if (tree.isFolderNode(i) || tree.node(i).leftOut)
                continue;
            files.push_back(i);
            names << tree.name(i);
        }
        if (files.empty())
            return;
        const std::vector<std::optional<ReferenceCopy>> found =
            copies.find(folder < 0 ? QString() : tree.fullPath(folder), names);
        for (size_t k = 0; k < files.size(); ++k) {
            const FileNode node = tree.node(files[k]);
            const std::optional<ReferenceCopy> &copy = found[k];
            // Only a folder link is saved as a link: a file where the version
            // holds a link (or the other way round) is another thing.
            if (copy && copy->isLink == node.isLink && !isCopyChanged(node.size, node.mtime, copy->size, copy->mtime))
                continue;
            changed.push_back(files[k]);
        }
    };
    forEachFolder(tree, stop, findIn);
    return changed;
}

int tickOnlyFiles(FileTree &tree, const std::vector<int> &files)
{
    untickAllQuietly(tree);
    int count = 0;
    for (int i : files) {
        if (tree.isChecked(i))
            continue;  // named twice
        tree.setChecked(i, true, false);
        if (!tree.isChecked(i))
            continue;  // left out: never ticked
        // Every ticked node here already has all its ancestors ticked.
        tickAncestorsQuietly(tree, i, true);
        ++count;
    }
    tree.notifyAllChanged();
    return count;
}

int selectChangedFiles(FileTree &tree, FileSystem &fs, const std::vector<VersionFolder> &versions)
{
    return tickOnlyFiles(tree, findChangedFiles(tree, fs, versions));
}

int selectChangedFiles(FileTree &tree, FileSystem &fs, const QString &source, const QString &reference)
{
    Q_UNUSED(source)  // the project's sizes and times are those the tree holds
    // Taken as whole: what is missing from it is not there to compare anyway.
    return selectChangedFiles(tree, fs, {versionFolderByName(reference)});
}

ChangedNow findChangedNow(FileTree &working, FileSystem &fs, const QString &source,
                          const std::vector<VersionFolder> &versions, const std::atomic<bool> *stop)
{
    ChangedNow found;
    found.readings = readFileTimes(working, fs, source, stop);
    applyFileReadings(working, found.readings);
    found.changed = findChangedFiles(working, fs, versions, stop);
    for (const FileReading &r : found.readings) {
        if (r.kindChanged)
            found.changed.push_back(r.node);
    }
    return found;
}

int applyChangedNow(FileTree &tree, const ChangedNow &found)
{
    applyFileReadings(tree, found.readings);
    return tickOnlyFiles(tree, found.changed);
}

QString changedFilesStatusText(int count)
{
    QString counted;
    if (count == 0)
        counted = TreeTexts::noFiles();
    else if (count == 1)
        counted = TreeTexts::oneFile();
    else
        counted = QString::number(count) + TreeTexts::filesAfterCount();
    return counted + TreeTexts::withChangedDate();
}
