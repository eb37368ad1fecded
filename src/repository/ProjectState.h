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
#include <vector>

struct StateFile {
    QString relative;  // below the project folder, "/"-joined
    int source = 0;    // index into ProjectStatePlan::sources
    bool isLink = false;
    qint64 size = 0;
    qint64 mtime = 0;
};

struct StateFolder {
    QString relative;
    int source = 0;  // the newest version that holds it, whose attributes it takes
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
};

// Works out the state of version number from versions (any order). A
// version is partial and incomplete as its record says (its inventory, else
// its name and its marker); a file its marker names as missing is no copy,
// and an incomplete version never serves as the base. Fails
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

// The folder the state goes to unless the user picks another:
// home/Wiederhergestellt/PROJECT_NNN.
QString defaultStateFolder(const QString &home, const QString &projectPath, int number);
