// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading many versions at once, for the questions asked of the repository
// as a whole: the history of one file, the files the project no longer has,
// a search by name. On a share every listing and every look at a file is a
// round trip, so several are kept in flight (as the copy keeps several
// files). A whole version with an inventory is read from it, one file
// instead of a listing per folder, streamed so that only what the question
// needs is kept; the others are walked, each folder listed once, and a
// VersionIndex keeps what was listed (within a budget), so a dialog lists
// each of them at most once. Reads only: nothing here writes, least of all
// into a version.
#include "foundation/FileSystem.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The scans read versions as their records tell them (VersionFolder): a
// version's own files are never among its copies (isBookkeepingName), nor
// are the copies its marker names as missing. A version's inventory is read
// only where the version is whole (no marker) and the inventory counts (its
// header sound, its owner the version's); one that turns out damaged when it
// is read to its end is as good as none: the version is walked instead, and
// the answer is the same either way.

inline constexpr int kScanRequestsInFlight = 8;
// Versions a walk may read beyond the one it hands over next: what they keep
// waits in memory until their turn.
inline constexpr int kScanVersionsAhead = 16;

struct ScanControl {
    int inFlight = kScanRequestsInFlight;  // listings or looks at a time
    const std::atomic<bool> *stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

// What is at each path (links not followed), several looks in flight: an
// entry (kind Missing where nothing is), or nullopt where the path could not
// be looked at or a stop came first.
std::vector<std::optional<DirEntry>> lookAtAll(FileSystem &fs, const std::vector<QString> &paths,
                                               const ScanControl &control = {});

// --- the history of one file

struct HistoryCopy {
    int version = -1;  // index into the versions
    qint64 size = 0;
    qint64 mtime = 0;  // whole seconds (a saved link's own)
    bool isLink = false;
};

struct FileHistory {
    std::vector<HistoryCopy> copies;  // newest first: the versions that hold the file
    std::vector<int> unreadable;      // versions that could not be asked
    bool finished = true;             // false: stopped
};

// Every copy of the file at relative (below the project, "/"-joined) in the
// versions, one look per version, several in flight. A copy below a link of
// the version (a folder saved as a link) is none: it lies outside the version.
FileHistory readFileHistory(FileSystem &fs, const std::vector<VersionFolder> &versions, const QString &relative,
                            const ScanControl &control = {});

// Copies that are the same as their newer neighbour (same size, times within
// the changed-date tolerance of the run's newest copy) form one run.
struct UnchangedRun {
    int first = 0;  // index into the copies: the newest of the run
    int last = 0;   // the oldest; first == last for a copy of its own
    int size() const { return last - first + 1; }
};
std::vector<UnchangedRun> unchangedRuns(const std::vector<HistoryCopy> &copies);
// "unverändert in 005–009": oldest number first.
QString unchangedRunText(const QString &oldestNumber, const QString &newestNumber);

// How the copies of two versions differ, in the manner of the file
// comparison's sentences: "Die Fassungen der Versionen 002 und 005 sind
// gleich." or how they differ in content, size and date. A comparison error
// goes to reportError; the two then count as different.
QString describeTwoCopies(FileSystem &fs, const QString &olderFile, const QString &olderNumber,
                          const QString &newerFile, const QString &newerNumber,
                          const std::function<void(const QString &)> &reportError);

// --- walking whole versions

struct ListedFile {
    QString path;      // relative to the version folder, "/"-joined
    qint64 size = -1;  // -1 unless the walk looked at the kept files
    qint64 mtime = 0;
    bool isLink = false;
};

struct ListedVersion {
    int version = -1;
    std::vector<ListedFile> files;  // the files kept, in no particular order
    int unreadableFolders = 0;      // folders that could not be listed (their content is missing)
    // Read from the version's inventory, nothing listed: every file kept
    // comes with its size and time.
    bool fromInventory = false;
};

struct WalkOptions {
    // Which file names to keep (called on the walk's threads); empty: all.
    std::function<bool(QStringView name)> keepFile;
    // Size and time of each kept file (one look each, on the walk's threads).
    bool lookAtKept = false;
    // Read a version from its inventory where it may be (see above), instead
    // of listing its folders; keepFromInventory chooses its files by name
    // (on the walk's threads; empty: all).
    bool readInventories = false;
    std::function<bool(QStringView name)> keepFromInventory;
    int versionsAhead = kScanVersionsAhead;  // 0: no bound
};

// Whether a scan reads the version from its inventory: it is whole, and its
// inventory counts (as far as its header tells).
bool readsFromInventory(const VersionFolder &version);

// Lists every folder of the versions named by which (indexes into versions),
// each once, several listings in flight, the newer versions first; with
// readInventories, a version that has an inventory to read is read from it
// instead (and listed after all when the inventory is not whole). Calls
// versionRead on the calling thread with each version once it is wholly
// read, in the order of which, while the next are read. The marker of an
// incomplete version, and the copies it names as not saved, are left out.
// False when stopped.
bool walkVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const std::vector<int> &which,
                  const WalkOptions &options, const ScanControl &control,
                  const std::function<void(ListedVersion &&)> &versionRead);

// What keeping the listings may cost the index at most, by its own estimate.
inline constexpr qint64 kVersionIndexBudgetBytes = qint64(128) << 20;

// What the listed versions hold, kept for the next question: each path is
// stored once, each version as the ids of its paths. A version that would
// take the index beyond its budget is not kept (and is read again next
// time); nor is a version read from its inventory, which the next question
// reads again in one go instead of holding every path of it in memory.
class VersionIndex {
public:
    explicit VersionIndex(std::vector<VersionFolder> versions, qint64 budgetBytes = kVersionIndexBudgetBytes);

    const std::vector<VersionFolder> &versions() const { return m_versions; }
    int versionCount() const { return int(m_versions.size()); }
    bool isRead(int version) const { return m_read[size_t(version)]; }
    std::vector<int> unread() const;
    // Keeps the listed version unless it does not fit: false, and listed is
    // as it was. A version read from its inventory is never kept.
    bool add(ListedVersion &listed);
    qint64 bytes() const { return m_bytes; }  // the estimate of what is kept

    const std::vector<int> &filesOf(int version) const { return m_files[size_t(version)]; }
    int unreadableFolders(int version) const { return m_unreadable[size_t(version)]; }
    const QString &path(int id) const { return m_paths[size_t(id)]; }
    int pathCount() const { return int(m_paths.size()); }

private:
    std::vector<VersionFolder> m_versions;
    std::vector<char> m_read;
    std::vector<std::vector<int>> m_files;
    std::vector<int> m_unreadable;
    std::vector<QString> m_paths;
    QHash<QString, int> m_ids;
    qint64 m_budget = 0;
    qint64 m_bytes = 0;
};

// --- the search by name

// A file name pattern: a substring, or with "*" and "?" a wildcard pattern
// for the whole name; case is ignored either way.
class NamePattern {
public:
    explicit NamePattern(const QString &pattern);
    bool isEmpty() const { return m_pattern.isEmpty(); }
    bool matches(QStringView name) const;

private:
    bool matchWildcard(QStringView name) const;
    QString m_pattern;  // case-folded
    bool m_wildcard = false;
};

struct FoundCopy {
    QString path;  // relative to the version folder
    int version = -1;
    qint64 size = 0;
    qint64 mtime = 0;
};

struct SearchProgress {
    int versionsRead = 0;
    int versionsTotal = 0;
    int unreadableFolders = 0;
};

// The copies whose file name matches, version by version, newest first; each
// version's finds (looked at for size and time, or as the inventory has
// them) go to found with the progress so far. False when stopped.
bool searchVersions(FileSystem &fs, VersionIndex &index, const NamePattern &pattern, const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found);

// The same search without an index, the pattern tried on the walk's threads:
// for a single question (the command line).
bool findInVersions(FileSystem &fs, const std::vector<VersionFolder> &versions, const NamePattern &pattern,
                    const ScanControl &control,
                    const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found);

// --- the files the project no longer has

// Every path that some version holds and the project folder does not, with
// the newest version that holds it, given version by version, newest first.
// A version with an inventory is streamed from it on the calling thread:
// besides the paths already seen, only the gone ones are kept.
bool findDeletedFiles(FileSystem &fs, VersionIndex &index, const QString &projectPath, const ScanControl &control,
                      const std::function<void(std::vector<FoundCopy> &&, const SearchProgress &)> &found);

// Copies in path order (as the file manager sorts names, folder by folder),
// each path's newest version first.
void sortByPathAndVersion(std::vector<FoundCopy> &copies);
