// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file selection tree: build, inclusion rule and size, selection
// commands and the changed-date selection. No widgets here.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "repository/ReferenceCopies.h"
#include "tree/TreeTexts.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// --- build ---
enum class BuildResult { Done, Failed, Aborted };
struct BuildOutcome {
    BuildResult result = BuildResult::Done;
    QString error;              // why the project folder could not be read
    int unreadableFolders = 0;  // subfolders whose listing failed (marked readError)
    int specialEntries = 0;     // FIFOs, sockets and devices: shown, never ticked
};
// Told of the build folder by folder, for a caller that works on each folder
// as soon as it is read (the command line copies while it reads). Called on
// the building thread, between two changes of the tree.
class BuildListener {
public:
    virtual ~BuildListener() = default;
    // The top level was read; false ends the build before any node is added
    // (BuildResult::Aborted).
    virtual bool topLevelRead() { return true; }
    // A folder (-1: the top level) was read: the names of its subfolders, in
    // the order their nodes follow.
    virtual void subfoldersRead(int folder, const std::vector<QString> &names)
    {
        Q_UNUSED(folder)
        Q_UNUSED(names)
    }
    // Right after subfoldersRead, before the subfolders are read: the
    // entries that become the folder's file nodes, in their order (the nodes
    // follow once every subfolder is read; see folderFilled).
    virtual void filesListed(int folder, const std::vector<const DirEntry *> &files)
    {
        Q_UNUSED(folder)
        Q_UNUSED(files)
    }
    // A subfolder's node was added, before it is read; false leaves it
    // unread (tagged a folder, its contents unknown, no read error).
    virtual bool readSubfolder(int id)
    {
        Q_UNUSED(id)
        return true;
    }
    // A subfolder told by readSubfolder could not be listed (a read error):
    // nothing else is told of it.
    virtual void subfolderUnreadable(int id) { Q_UNUSED(id) }
    // Every child of the folder (-1: the top level) is a node now. files:
    // the identity of each of its file nodes (DirEntry::identity), in their
    // order; the tree keeps none when there is a listener.
    virtual void folderFilled(int folder, const std::vector<FileIdentity> &files)
    {
        Q_UNUSED(folder)
        Q_UNUSED(files)
    }
};

// What the copy of a listed entry saves: a link to a file as that file, any
// other link as the link it is (LinkKind::None for anything but a link).
LinkKind linkKindOf(const DirEntry &entry);

// Fills an empty tree with the project folder's contents, every node ticked.
// yield is called once per finished folder with the folder being filled now
// (-1: the top level), so a view can follow the build; returning false aborts
// the build at once (the window was closed) and nothing else is touched.
// A link to a file counts as that file (its target's size); any other link
// is a leaf, saved as the link it is. A revisionRoot inside the project gets
// a node of its own that is never read, ticked or copied, so no version
// holds the repository.
// A listener sees each folder as it is read (no revision root is taken with one).
BuildOutcome buildFileTree(FileTree &tree, FileSystem &fs, const QString &sourcePath, bool excludeUnderscore,
                           const std::function<bool(int)> &yield, const QString &revisionRoot = QString(),
                           BuildListener *listener = nullptr);

// --- inclusion and size ---
bool isNodeIncluded(const FileTree &tree, int id);
// included[i] for every node, in one pass.
std::vector<char> includedFlags(const FileTree &tree);
qint64 computeSizeAll(const FileTree &tree);
QString sizeAllCaption(qint64 total);

// The included bytes, kept up to date tick by tick: every node keeps what it
// adds to its folder while it is ticked, so a user's tick changes the sums
// along its chain of folders alone and never walks the tree or its subtree.
// Any other change since the last call (a bulk command, a tick set by code)
// makes the next call count everything once.
class IncludedSize {
public:
    void recompute(const FileTree &tree);
    // After the node's own tick changed.
    void nodeToggled(const FileTree &tree, int id);
    qint64 total() const { return m_total; }

private:
    std::vector<qint64> m_adds;  // by node: its own bytes and those of its ticked descendants
    qint64 m_total = 0;
    quint64 m_tickChanges = ~quint64(0);  // the tree's count at the last sync
};

// --- selection rules ---
// selected: the node the user has selected in the view, -1 for none.
bool hasSelectedAncestor(const FileTree &tree, int id, int selected);
void checkAllParents(FileTree &tree, int id);
void setAllChecked(FileTree &tree, bool value);
void checkChildrenOfSelected(FileTree &tree, int selected, bool value);
void checkParentsOfSelected(FileTree &tree, int selected);
void checkOnlySelected(FileTree &tree, int selected);
inline const QString kPartialBackupMarker = TreeTexts::partialBackupMarker();
// True when the ticks take in the whole tree: every file and folder included.
bool isFullSelection(const FileTree &tree);
// The comment after any change of ticks: every marker removed, one put in
// front when the selection is partial.
QString applyPartialBackupMarker(const QString &comment, bool partial);

// --- the project as it is now ---
// A file node's size and time as the project folder holds them now, where
// they moved since the tree was read (a file link: its target's; a folder
// link: its own). kindChanged: the entry is no longer what its node says (a
// file became a link or a folder, a link leads elsewhere); its node keeps
// what the build read.
struct FileReading {
    int node = -1;
    qint64 size = 0;
    qint64 mtime = 0;
    bool kindChanged = false;
};
// Looks at every file node of the tree again: one listing of each folder
// that holds files, so one stat per file (two for a link). A folder that
// cannot be listed now, and a file that is gone, keep what the build read.
// The tree is only read, so a copy of it may be used on another thread; stop
// (polled per folder) ends the reading early.
std::vector<FileReading> readFileTimes(const FileTree &tree, FileSystem &fs, const QString &source,
                                       const std::atomic<bool> *stop = nullptr);
// Writes the sizes and times into the tree's nodes (not those whose kind
// changed); nothing is told to the listener.
void applyFileReadings(FileTree &tree, const std::vector<FileReading> &readings);

// --- changed-date selection ---
// The changed files: a file is compared with its copy in the newest of the
// versions (newest first) that holds one (see ReferenceCopies); a file no
// version holds is changed, and so is one whose size differs from its
// copy's, or whose time lies further from it than the tolerance of
// ChangedDate.h (a file link sized and dated by its target, any other link
// by itself, and compared with a saved link). The tree is only read; stop
// (polled per folder) ends the search early.
std::vector<int> findChangedFiles(const FileTree &tree, FileSystem &fs, const std::vector<VersionFolder> &versions,
                                  const std::atomic<bool> *stop = nullptr);
// Unticks everything, ticks the files and their ancestors; returns how many
// files it ticked.
int tickOnlyFiles(FileTree &tree, const std::vector<int> &files);
// The two above, by the sizes and times the tree holds; returns the count.
int selectChangedFiles(FileTree &tree, FileSystem &fs, const std::vector<VersionFolder> &versions);
// The same against one version folder alone, its marker not read.
int selectChangedFiles(FileTree &tree, FileSystem &fs, const QString &source, const QString &reference);

// The changed-date selection against the project as it is when it is asked
// for, not as the tree was read: the readings of readFileTimes, and the files
// to tick by them (findChangedFiles, and every file whose kind changed).
struct ChangedNow {
    std::vector<FileReading> readings;
    std::vector<int> changed;
};
// Works on working, a copy of the tree (its nodes take the readings), so that
// it may run on another thread while the tree itself stays untouched.
ChangedNow findChangedNow(FileTree &working, FileSystem &fs, const QString &source,
                          const std::vector<VersionFolder> &versions, const std::atomic<bool> *stop = nullptr);
// Applies what findChangedNow found to the tree it copied: the readings, then
// the ticks; returns the count and tells the listener once.
int applyChangedNow(FileTree &tree, const ChangedNow &found);

QString changedFilesStatusText(int count);
