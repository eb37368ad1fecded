// SPDX-License-Identifier: GPL-3.0-or-later
// A library a test loads into the real program with LD_PRELOAD, to play what
// another user or a kill does at one exact step of a run. It watches what the
// program makes below the folders of one folder (ABLAGOR_SHIM_WATCH) whose
// names match a pattern (ABLAGOR_SHIM_MATCH, fnmatch; "*" when not set): a
// version folder below the project's repository folder, say, or the hidden
// folder of a project state beside its target. What it does:
//
//   ABLAGOR_SHIM_SWAP_TO=FOLDER   at the first entry made below such a folder,
//                                 the folder is renamed to NAME.weg and a link
//                                 to FOLDER takes its name, once; then the call
//                                 goes on as the program made it
//   ABLAGOR_SHIM_KILL_AT=N        the program kills itself (SIGKILL) at the
//                                 Nth entry made below such a folder
//   ABLAGOR_SHIM_KILL_NAME=NAME   ... or at the first making of an entry whose
//                                 name matches NAME there (fnmatch: ".B.ablagor-tmp-*"
//                                 for a staging folder); with
//                                 ABLAGOR_SHIM_KILL_ON=rename: at the first rename
//                                 of such an entry; with ABLAGOR_SHIM_KILL_ON=time:
//                                 at the first time set on such a file (utimensat)
//
// "Made" is an open with O_CREAT or O_TMPFILE, a folder or a symbolic link.
// The step itself is not done when the program dies at it.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_swapped{false};
std::atomic<int> g_made{0};

const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string folderOf(int dirFd)
{
    if (dirFd == AT_FDCWD) {
        char cwd[PATH_MAX];
        return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The watched folder below which dirFd/name lies ("" when none), and name's last part.
std::string watchedFolderOf(int dirFd, const char *name, std::string *leaf)
{
    const char *watch = setting("ABLAGOR_SHIM_WATCH");
    if (!watch || !name)
        return std::string();
    std::string path = name[0] == '/' ? std::string(name) : folderOf(dirFd) + "/" + name;
    const std::string prefix = std::string(watch) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    const size_t slash = path.find('/', prefix.size());
    if (slash == std::string::npos)
        return std::string();  // an entry of the watched folder itself
    const std::string child = path.substr(prefix.size(), slash - prefix.size());
    const char *pattern = setting("ABLAGOR_SHIM_MATCH");
    if (::fnmatch(pattern ? pattern : "*", child.c_str(), 0) != 0)
        return std::string();
    *leaf = path.substr(path.rfind('/') + 1);
    return prefix + child;
}

template <typename F> F real(const char *symbol)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

void swapFolder(const std::string &folder)
{
    const char *to = setting("ABLAGOR_SHIM_SWAP_TO");
    if (!to || g_swapped.exchange(true))
        return;
    using Rename = int (*)(const char *, const char *);
    using Symlink = int (*)(const char *, const char *);
    real<Rename>("rename")(folder.c_str(), (folder + ".weg").c_str());
    real<Symlink>("symlink")(to, folder.c_str());
}

// Before something is made at dirFd/name.
void making(int dirFd, const char *name)
{
    std::string leaf;
    const std::string folder = watchedFolderOf(dirFd, name, &leaf);
    if (folder.empty())
        return;
    const int made = g_made.fetch_add(1) + 1;
    if (const char *at = setting("ABLAGOR_SHIM_KILL_AT"); at && made == std::atoi(at))
        ::kill(::getpid(), SIGKILL);
    const char *on = setting("ABLAGOR_SHIM_KILL_ON");
    if (const char *killName = setting("ABLAGOR_SHIM_KILL_NAME");
        killName && (!on || (std::strcmp(on, "rename") != 0 && std::strcmp(on, "time") != 0))
        && ::fnmatch(killName, leaf.c_str(), 0) == 0)
        ::kill(::getpid(), SIGKILL);
    swapFolder(folder);
}

// Before the entry at dirFd/name is renamed (step "rename") or dated ("time").
void touching(int dirFd, const char *name, const char *step)
{
    const char *on = setting("ABLAGOR_SHIM_KILL_ON");
    const char *killName = setting("ABLAGOR_SHIM_KILL_NAME");
    if (!on || std::strcmp(on, step) != 0 || !killName || !name)
        return;
    std::string leaf;
    if (!watchedFolderOf(dirFd, name, &leaf).empty() && ::fnmatch(killName, leaf.c_str(), 0) == 0)
        ::kill(::getpid(), SIGKILL);
}

bool makes(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t modeOf(int flags, va_list args)
{
    return makes(flags) ? mode_t(va_arg(args, int)) : mode_t(0);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (makes(flags))
        making(AT_FDCWD, path);
    return real<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (makes(flags))
        making(AT_FDCWD, path);
    return real<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirFd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (makes(flags))
        making(dirFd, path);
    return real<int (*)(int, const char *, int, ...)>("openat")(dirFd, path, flags, mode);
}

int openat64(int dirFd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (makes(flags))
        making(dirFd, path);
    return real<int (*)(int, const char *, int, ...)>("openat64")(dirFd, path, flags, mode);
}

int mkdir(const char *path, mode_t mode)
{
    making(AT_FDCWD, path);
    return real<int (*)(const char *, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirFd, const char *path, mode_t mode)
{
    making(dirFd, path);
    return real<int (*)(int, const char *, mode_t)>("mkdirat")(dirFd, path, mode);
}

int symlinkat(const char *text, int dirFd, const char *path)
{
    making(dirFd, path);
    return real<int (*)(const char *, int, const char *)>("symlinkat")(text, dirFd, path);
}

int rename(const char *from, const char *to)
{
    touching(AT_FDCWD, from, "rename");
    return real<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromFd, const char *from, int toFd, const char *to)
{
    touching(fromFd, from, "rename");
    return real<int (*)(int, const char *, int, const char *)>("renameat")(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned flags)
{
    touching(fromFd, from, "rename");
    return real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(fromFd, from, toFd, to, flags);
}

int utimensat(int dirFd, const char *path, const struct timespec times[2], int flags)
{
    touching(dirFd, path, "time");
    return real<int (*)(int, const char *, const struct timespec *, int)>("utimensat")(dirFd, path, times, flags);
}

}  // extern "C"
