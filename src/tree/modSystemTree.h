#pragma once
// The file selection tree: build, inclusion rule and size, selection
// commands, changed-date selection and the copy run. No widgets here.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include <QString>
#include <QStringList>
#include <functional>

// --- build ---
enum class BuildResult { Done, Failed, Aborted };
struct BuildOutcome {
    BuildResult result = BuildResult::Done;
    QString error;              // why the project folder could not be read
    int unreadableFolders = 0;  // subfolders whose listing failed (marked readError)
};
// Fills an empty tree with the project folder's contents, every node ticked.
// yield is called once per finished folder; returning false aborts the build
// at once (the window was closed) and nothing else is touched.
BuildOutcome buildFileTree(FileTree &tree, FileSystem &fs, const QString &sourcePath, bool excludeUnderscore,
                           const std::function<bool()> &yield);

// --- inclusion and size ---
bool isNodeIncluded(const FileTree &tree, int id);
qint64 computeSizeAll(const FileTree &tree);
QString sizeAllCaption(qint64 total);  // "Größe: " + formatSize

// --- selection rules ---
bool hasSelectedAncestor(const FileTree &tree, int id);
void checkAllParents(FileTree &tree, int id);
void setAllChecked(FileTree &tree, bool value);
void setAllExpanded(FileTree &tree, bool value);
void checkChildrenOfSelected(FileTree &tree, bool value);
void checkParentsOfSelected(FileTree &tree);
void checkOnlySelected(FileTree &tree);
inline const QString kPartialBackupMarker = QStringLiteral("Teilbackup ");
// The comment after a user's tick: every marker removed, one put in front
// when the shown size differs from the shown full size.
QString applyPartialBackupMarker(const QString &comment, const QString &sizeCaption, const QString &fullSizeCaption);

// --- changed-date selection ---
bool isFileChanged(FileSystem &fs, const QString &projectPath, const QString &referencePath);
// Unticks everything, ticks the changed files and their ancestors; returns the count.
int selectChangedFiles(FileTree &tree, FileSystem &fs, const QString &source, const QString &reference);
QString changedFilesStatusText(int count);

// --- copy run ---
constexpr quint32 kBusyColor = 0xFFFFE0C0;  // light orange
constexpr quint32 kDoneColor = 0xFFC0FFC0;  // light green
void markNodeBusy(FileTree &tree, int id);
void markNodeDone(FileTree &tree, int id);
struct CopyReport {
    int foldersMade = 0;
    int filesCopied = 0;
    int failedCount = 0;
    QStringList failed;  // FullPaths of the items that could not be copied (first ones)
    bool complete() const { return failedCount == 0; }
};
// Copies every included node from source into target, in tree order.
// repaint is called after every colour change; the caller coalesces it.
CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const std::function<void()> &repaint);
