// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/fixture.h"

#include "foundation/FileSystem.h"
#include "foundation/NativePath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Makes the folder and its parents by their exact bytes, so that names which
// are not UTF-8 work too.
void makePath(const QByteArray &native)
{
    // The search starts at 1 to skip the leading slash, and each further slash ends one parent:
    // "/t/a/b" makes /t, /t/a and then /t/a/b. mkdir leaves a folder that already exists as it is.
    for (qsizetype at = native.indexOf('/', 1); at > 0; at = native.indexOf('/', at + 1))
        ::mkdir(native.left(at).constData(), 0755);
    ::mkdir(native.constData(), 0755);
}

}  // namespace

TempTree::TempTree()
{
    m_dir.setAutoRemove(true);
}

TempTree::~TempTree()
{
    // By the bytes of the names (QTemporaryDir cannot remove names that are
    // not UTF-8), folders opened first so that a read-only one can be emptied.
    const QByteArray root = toNativePath(m_dir.path());
    // Without a path there is no tree to walk.
    if (root.isEmpty())
        return;
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int type, struct FTW *) {
            // FTW_DNR marks a folder that cannot be read. Its mode is changed too, since emptying
            // a folder needs write and search permission on it.
            if (type == FTW_D || type == FTW_DNR)
                ::chmod(path, 0700);
            // Any other value would end the walk early.
            return 0;
        },
        32, FTW_PHYS);
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int, struct FTW *) {
            ::remove(path);
            // FTW_DEPTH reports the contents before their folder, because only an empty folder can
            // be removed. With FTW_PHYS links are removed themselves and what they point to is
            // left alone.
            return 0;
        },
        32, FTW_PHYS | FTW_DEPTH);
}

// Makes missing parents and replaces the content of an existing file. A negative mtime leaves the
// time as the write set it.
QString TempTree::createFile(const QString &relative, const QByteArray &content, qint64 mtime)
{
    const QString full = path(relative);
    const QByteArray native = toNativePath(full);
    makePath(native.left(native.lastIndexOf('/')));
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        qsizetype done = 0;
        // write() may take fewer bytes than it is given, so the loop goes on from where it
        // stopped.
        while (done < content.size()) {
            const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }
    // Comes after the writing, which would otherwise set the time anew.
    if (mtime >= 0)
        setMtime(full, mtime);
    return full;
}

QString TempTree::createDir(const QString &relative)
{
    const QString full = path(relative);
    makePath(toNativePath(full));
    return full;
}

bool TempTree::setMtime(const QString &absolutePath, qint64 mtime)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // Changes the time of a link itself and not that of its target, to match lstat() in mtimeOf().
    return ::utimensat(AT_FDCWD, toNativePath(absolutePath).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whole seconds, or -1 if there is nothing at the path.
qint64 TempTree::mtimeOf(const QString &absolutePath)
{
    struct stat st;
    if (::lstat(toNativePath(absolutePath).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec);
}

// Returns an empty array for a file that cannot be opened as well as for an empty one.
QByteArray TempTree::readAll(const QString &absolutePath)
{
    // By the exact bytes of the path, so names that are not UTF-8 work too.
    const int fd = ::open(toNativePath(absolutePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray data;
    char buffer[65536];
    ssize_t n;
    // Reads until the end instead of asking for the size, because files below /proc, as
    // firstChildOf() reads them, report a size of 0.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Returns the command's exit code, or -1 if it could not start, crashed or took longer than 60
// seconds.
int runAsNobody(const QString &shellCommand)
{
    QProcess p;
    // The test's own working folder may be closed to the other user; the root folder is not.
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
             QStringLiteral("sh"), QStringLiteral("-c"), shellCommand});
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The environment variable takes precedence; without it the helper is expected beside the test
// program.
QString helperProgram(const QString &name)
{
    QString dir = qEnvironmentVariable("ABLAGOR_TEST_HELPERS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QLatin1Char('/') + name;
}

QString fsEventsShim()
{
    return helperProgram(QStringLiteral("shim_fs_events.so"));
}

bool fsEventsShimWorks()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

QString copyForNobody(const QString &program)
{
    // One folder for the whole test process, removed when it ends. QTemporaryDir opens it to its
    // owner only, hence the wider mode set next.
    static QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/ablagor-helpers-XXXXXX"));
    ::chmod(toNativePath(shared.path()).constData(), 0755);
    const QString copy = shared.path() + QLatin1Char('/') + QFileInfo(program).fileName();
    // Only the file name decides, so a program is copied once and later calls get the same copy.
    if (!QFileInfo::exists(copy)) {
        QFile::copy(program, copy);
        ::chmod(toNativePath(copy).constData(), 0755);
    }
    return copy;
}

void writeBackupIni(const QString &configFolder, const QString &sourceRoot, const QString &revisionRoot,
                    bool withExclude)
{
    // The settings are written to disk at the latest when this object is destroyed, so the file is
    // complete once the function returns.
    QSettings s(configFolder + QStringLiteral("/backup.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("settings/pathSourceRoot"), sourceRoot);
    s.setValue(QStringLiteral("settings/pathRevisionRoot"), revisionRoot);
    if (withExclude)
        s.setValue(QStringLiteral("settings/excludeFolder"), QStringLiteral("0"));
}

qint64 firstChildOf(qint64 pid)
{
    const QByteArray children = TempTree::readAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).trimmed();
    // The file lists process ids separated by blanks. Without a child the text is empty, split()
    // yields one empty part, and the result is 0.
    return children.split(' ').first().toLongLong();
}

// Five files with 11 bytes in all, in the source folder and two folders below it. The revision
// root exists, but the project has no folder in it yet.
ProjectContext makeSmallProject(TempTree &tree)
{
    tree.createFile(QStringLiteral("src/Web/a.txt"), "aaa");
    tree.createFile(QStringLiteral("src/Web/B/b.txt"), "bbbb");
    tree.createFile(QStringLiteral("src/Web/B/c.txt"), "cc");
    tree.createFile(QStringLiteral("src/Web/D/d.txt"), "d");
    tree.createFile(QStringLiteral("src/Web/z.txt"), "z");
    ProjectContext c;
    c.pathSource = tree.path(QStringLiteral("src/Web"));
    c.pathSourceRoot = tree.path(QStringLiteral("src"));
    c.pathRevisionRoot = tree.createDir(QStringLiteral("rev"));
    c.user = QStringLiteral("mmuster");
    return c;
}

// Removes a tree by its raw names: QTemporaryDir cannot remove names that are not UTF-8.
void removeTreeRaw(int parentFd, const char *name)
{
    // Opens real folders only. A file or a link, even one to a folder, fails here and is unlinked
    // by name below.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0700);
        // On success the stream owns the descriptor and closedir() closes it; otherwise it has to
        // be closed by hand.
        if (DIR *d = ::fdopendir(fd)) {
            std::vector<QByteArray> children;
            // The names are collected first, so that nothing is removed while the folder is still
            // being read.
            while (struct dirent *e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    children.emplace_back(e->d_name);
            }
            for (const QByteArray &child : children)
                removeTreeRaw(::dirfd(d), child.constData());
            ::closedir(d);
        } else {
            ::close(fd);
        }
        ::unlinkat(parentFd, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parentFd, name, 0);
    }
}

// Runs the work in a forked child, so it may end the process or change its memory without touching
// the test. The status is the raw one from waitpid(), to be read with WIFEXITED and the like.
ChildOutput runInChildCatching(const std::function<void()> &work)
{
    ChildOutput result;
    int out[2];
    if (::pipe(out) != 0)
        return {"(no pipe)", -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        work();
        // _exit() does not flush the stdio buffers, so text still held there would be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(out[1]);
    char buffer[4096];
    // Reads to the end before waiting: a child that fills the pipe would block for good if nobody
    // emptied it. The end is seen only because the parent closed its own writing end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.printed.append(buffer, qsizetype(n));
    ::close(out[0]);
    if (child < 0 || ::waitpid(child, &result.status, 0) != child)
        result.status = -1;
    return result;
}

// Includes hidden entries and gives an empty list if the folder cannot be opened.
QStringList rawNames(const QString &folder)
{
    QStringList names;
    DIR *d = ::opendir(toNativePath(folder).constData());
    if (!d)
        return names;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(fromNativePath(QByteArray(e->d_name)));
    }
    ::closedir(d);
    // readdir() promises no order.
    names.sort();
    return names;
}

// The mask belongs to the whole process, so it affects all files made until the destructor puts
// the old one back.
UmaskScope::UmaskScope(unsigned mask) : m_old(::umask(mode_t(mask))) {}

UmaskScope::~UmaskScope()
{
    ::umask(mode_t(m_old));
}

// Returns the number of a process that has ended. The waitpid() call matters, since an unreaped
// child would still hold its entry in the process table.
qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    (void)::waitpid(child, &status, 0);
    return qint64(child);
}

qint64 runStartAfterTheProject()
{
    const qint64 written = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() <= written)
        QThread::msleep(20);
    return QDateTime::currentSecsSinceEpoch();
}

ProgramRun runWithoutDisplay(const QStringList &arguments, const QString &configFolder, const QString &home,
                             const QString &workingDir, const QStringList &runAs, const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: a window would abort the program.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    const QString binary = program.isEmpty() ? qEnvironmentVariable("ABLAGOR_BINARY") : program;
    if (runAs.isEmpty())
        p.start(binary, arguments);
    else
        p.start(runAs.first(), runAs.mid(1) + QStringList{binary} + arguments);
    ProgramRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = QStringLiteral("did not finish normally");
        return r;
    }
    r.exitCode = p.exitCode();
    r.rawOut = p.readAllStandardOutput();
    r.out = QString::fromUtf8(r.rawOut);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
