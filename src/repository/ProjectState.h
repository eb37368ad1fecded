// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The project as it was at one version: for every path, its copy in the
// newest version up to that one that holds it. A partial version adds and
// replaces, it never removes; what the project held is set by the newest
// whole version up to that one (the base), so a file deleted before it is
// not brought back. Reads the versions, writes nothing.
#include "foundation/FileSystem.h"
#include "foundation/Result.h"
#include "repository/VersionList.h"
#include "repository/VersionRecord.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct StateFile {
    QString relative;  // below the project folder, "/"-joined
    int source = 0;    // index into ProjectStatePlan::sources
    bool isLink = false;
    qint64 size = 0;
    qint64 mtime = 0;
    std::optional<uint> mode = std::nullopt;  // the bits to restore its source's inventory records
};

struct StateFolder {
    QString relative;
    int source = 0;  // the newest version that holds it, whose attributes it takes
    std::optional<uint> mode = std::nullopt;  // likewise
};

struct StateSource {
    VersionFolder version;
    int files = 0;  // how many files of the state come from it
    qint64 bytes = 0;
};

struct ProjectStatePlan {
    int number = 0;                    // the version asked for
    std::vector<StateSource> sources;  // the versions that take part, newest first
    int base = -1;                     // index into sources of the newest whole version; -1 when there is none
    std::vector<StateFolder> folders;  // parents before their children
    std::vector<StateFile> files;      // grouped by folder
    qint64 bytes = 0;
    QStringList unreadable;  // version folders that could not be listed
    bool finished = true;    // false: stopped before the plan was whole
    std::optional<uint> topMode;  // the newest version folder's bits to restore, from its inventory
};

// Works out the state of version number from versions (any order). A
// version is partial and incomplete as its record says (its inventory, else
// its name and its marker); a file its marker names as missing is no copy,
// and an incomplete version never serves as the base. Where a version has an
// inventory, its items take the bits it records (a sealed version's bear no
// write bits). Fails
// with a German text when no version of that number is there. stop, when
// set, ends the walk soon (finished stays false).
Result<ProjectStatePlan> planProjectState(FileSystem &fs, std::vector<VersionFolder> versions, int number,
                                          const std::atomic<bool> *stop = nullptr);

// "3 Dateien, 12 KB, aus den Versionen 005 (1), 004 (2)"
QString projectStateSummary(const ProjectStatePlan &plan);

// Whether the state may be written into target: never into a version or
// anywhere in the repository (repositoryRoot, links followed), and only
// into a folder that is new or empty. The reason is German.
Result<void> checkStateTarget(FileSystem &fs, const QString &target, const QStringList &forbiddenRoots);
// Makes target (and the folders that lead to it); an empty folder that is
// there already is taken as it is.
Result<void> makeStateTarget(FileSystem &fs, const QString &target, const QStringList &forbiddenRoots);

// Where a project state is written: a hidden folder beside the target
// (".NAME.ablagor-state-XXXXXX", see stateFolderNameFor), held open, which
// takes the target's name once everything is written. A state that dies on
// the way leaves only that hidden folder; the target stays missing, or the
// empty folder it was. Where the target is an empty folder on a file system
// of its own (a mounted stick), no rename can reach it: the state is written
// into it directly.
class StateTarget {
public:
    // The checks of checkStateTarget; the folders that lead to target made;
    // the hidden folders a state into the same target left (folders of this
    // user, of that name form) removed; the hidden folder made.
    static Result<std::unique_ptr<StateTarget>> begin(FileSystem &fs, const QString &target,
                                                      const QStringList &forbiddenRoots);
    ~StateTarget();
    StateTarget(const StateTarget &) = delete;
    StateTarget &operator=(const StateTarget &) = delete;

    // Where the state is written.
    HeldFolder &folder() { return *m_written; }
    QString target() const { return m_target; }
    // Renames the written folder to the target's name: into a target that is
    // still missing, or over one that is still an empty folder, in one step.
    // On failure the written folder stays where it is (its path in the reason).
    Result<void> place();
    // Removes what was written aside (a stopped state): the target stays as it
    // was. False where the state was written into the target itself, which
    // then keeps what was written.
    bool discard();

private:
    StateTarget() = default;

    QString m_target;
    QString m_name;        // the target's name in m_parent
    QString m_hiddenName;  // "" when written into the target directly
    FolderIdentity m_hiddenIdentity = 0;
    std::unique_ptr<HeldFolder> m_parent;
    std::unique_ptr<HeldFolder> m_written;
};

// The folder the state goes to unless the user picks another:
// home/Wiederhergestellt/PROJECT_NNN.
QString defaultStateFolder(const QString &home, const QString &projectPath, int number);
