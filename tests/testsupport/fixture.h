// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary project tree for tests: files, folders and modification times in a few lines.
#include "foundation/ProjectContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>

class TempTree {
public:
    TempTree();
    ~TempTree();
    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_dir.errorString(); }
    // Root of the tree, without a trailing "/".
    QString path() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // Creates the file with its parent folders; mtime < 0 leaves the current time.
    QString createFile(const QString &relative, const QByteArray &content = QByteArray(), qint64 mtime = -1);
    QString createDir(const QString &relative);
    // Sets the modification time (seconds since the epoch) of a file or folder.
    static bool setMtime(const QString &absolutePath, qint64 mtime);
    static qint64 mtimeOf(const QString &absolutePath);
    static QByteArray readAll(const QString &absolutePath);

private:
    QTemporaryDir m_dir;
};

// The names in a folder, raw (not UTF-8 either) and sorted, without "." and "..".
QStringList rawNames(const QString &folder);

// Sets the umask for one test, so that a created file differs from its source's mode.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    unsigned m_old;
};

// Removes a tree by its raw names (parentFd may be AT_FDCWD): QTemporaryDir
// cannot remove names that are not UTF-8.
void removeTreeRaw(int parentFd, const char *name);

// What a child printed (stdout and stderr) and how it ended (a wait status).
struct ChildOutput {
    QByteArray printed;
    int status = 0;
};
// Runs work in a forked child, its output caught; the child ends when work
// returns (exit code 0), or however work ends it.
ChildOutput runInChildCatching(const std::function<void()> &work);

// The built program (ABLAGOR_BINARY, or program) run with arguments and no
// display of any kind, its settings in configFolder and HOME at home; runAs
// goes in front (setpriv and its arguments). exitCode -1 when it did not end
// normally within a minute.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray rawOut;  // stdout's bytes, as a script reads them
};
ProgramRun runWithoutDisplay(const QStringList &arguments, const QString &configFolder, const QString &home,
                             const QString &workingDir, const QStringList &runAs = {},
                             const QString &program = QString());

// True when the tests run as root (file permissions do not apply then).
bool runningAsRoot();
// Runs a shell command line as the unprivileged user "nobody"; returns the exit code.
int runAsNobody(const QString &shellCommand);
// The path of a helper program built beside the tests.
QString helperProgram(const QString &name);
// The library that plays another user's or a kill's step inside the real
// program (tests/shim_fs_events.cpp), for LD_PRELOAD.
QString fsEventsShim();
// False in a ThreadSanitizer build: the sanitizer's own wrappers of the
// calls the shim watches are in the program, ahead of any LD_PRELOAD.
bool fsEventsShimWorks();
#define SKIP_WITHOUT_FS_SHIM()                                                                \
    do {                                                                                      \
        if (!fsEventsShimWorks())                                                             \
            QSKIP("the file-system shim cannot reach a ThreadSanitizer build's calls");       \
    } while (false)
// A copy of a program that nobody can run even when the build folder is
// private (a clone in /root, say).
QString copyForNobody(const QString &program);

// Writes backup.ini into configFolder (a test's XDG_CONFIG_HOME) with the
// two roots, and excludeFolder 0 unless withExclude is false (the program
// then writes the key when it closes).
void writeBackupIni(const QString &configFolder, const QString &sourceRoot, const QString &revisionRoot,
                    bool withExclude = true);
// The id of a process that has ended and been reaped (a run "killed" inside
// the test's own process names it as its own).
qint64 endedProcessId();
// When a run began that started after everything written so far: the next
// second, waited for (a change in the second a run began counts as after it).
qint64 runStartAfterTheProject();
// The first child process of pid (a program that strace started), 0 for none.
qint64 firstChildOf(qint64 pid);

// A small project in tree: src/Web with a.txt, B/b.txt, B/c.txt, D/d.txt and
// z.txt below the source root src, an empty revision root rev; returns the
// context of a run of mmuster on it.
ProjectContext makeSmallProject(TempTree &tree);
