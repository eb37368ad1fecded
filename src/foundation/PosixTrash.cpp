// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's trash, laid out as file managers expect it: the home trash $XDG_DATA_HOME/Trash for files on the home's
// file system, else the trash at the top of the file's own mount ($topdir/.Trash/$uid where an administrator made
// $topdir/.Trash sticky, else $topdir/.Trash-$uid). Each holds files/NAME and info/NAME.trashinfo; every path keeps its
// bytes.
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <QDateTime>
#include <QtGlobal>

#include <cstdlib>

#include <pwd.h>

using namespace posix;

namespace {

struct TrashPlace {
    FdGuard folder;     // the trash folder itself, open
    QByteArray topdir;  // the mount the trash serves; empty for the home trash
};

// The home's data folder: $XDG_DATA_HOME when it is a full path, else
// $HOME/.local/share (the home from the user database when HOME is not set).
QByteArray dataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return xdg;
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const struct passwd *pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    }
    return home + "/.local/share";
}

// The device of path, or of its nearest existing ancestor.
bool deviceOf(QByteArray path, dev_t *device)
{
    struct stat st;
    while (::stat(path.constData(), &st) != 0) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return false;
        path.truncate(slash > 0 ? slash : 1);
    }
    *device = st.st_dev;
    return true;
}

// Makes every missing folder of path, private to its owner.
bool makeFolders(const QByteArray &path)
{
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const QByteArray part = path.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The highest folder above (and with) folder that lies on the same device.
QByteArray mountTop(QByteArray folder, dev_t device)
{
    while (folder != "/") {
        const qsizetype slash = folder.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// Opens a trash folder that only its owner may use: a folder (never reached
// through a link) of this user, made private when it is not there yet.
// Anything else at that name could hand the files to somebody else.
Result<int> openOwnTrash(int parentFd, const char *name)
{
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
        return errnoFailure(errno);
    FdGuard fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return errnoFailure(errno == ELOOP ? ENOTDIR : errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errnoFailure(errno);
    if (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return errnoFailure(EACCES);
    return fd.release();
}

// Where a file of folder (its real path) on device goes.
Result<TrashPlace> trashFor(const QByteArray &folder, dev_t device)
{
    const QByteArray home = dataHome() + "/Trash";
    dev_t homeDevice = 0;
    if (deviceOf(home, &homeDevice) && homeDevice == device) {
        if (!makeFolders(home))
            return errnoFailure(errno);
        TrashPlace place;
        place.folder.reset(::open(home.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (place.folder.get() < 0)
            return errnoFailure(errno);
        return place;
    }
    TrashPlace place;
    place.topdir = mountTop(folder, device);
    FdGuard top(::open(place.topdir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0)
        return errnoFailure(errno);
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    // An administrator's $topdir/.Trash counts only as a sticky folder, never a link.
    struct stat st;
    if (::fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && (st.st_mode & S_ISVTX)) {
        FdGuard shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (shared.get() >= 0) {
            if (Result<int> own = openOwnTrash(shared.get(), uid.constData())) {
                place.folder.reset(*own);
                return place;
            }
        }
    }
    const Result<int> own = openOwnTrash(top.get(), (".Trash-" + uid).constData());
    if (!own)
        return own.failed();
    place.folder.reset(*own);
    return place;
}

// Puts the whole info file under its name in one step, never over another
// one: written to a temporary name first, then linked in without replacing,
// so a file manager never reads half of it and two trashings of the same name
// never share one. EEXIST: the name is taken.
bool placeInfo(int infoFd, const QByteArray &name, const QByteArray &content)
{
    QByteArray temp;
    FdGuard out;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        temp = temporaryNameFor(name);
        out.reset(::openat(infoFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            return false;
    }
    if (out.get() < 0)
        return false;
    const auto dropTemporary = [&] {
        const int err = errno;
        ::unlinkat(infoFd, temp.constData(), 0);
        errno = err;
        return false;
    };
    if (!writeAllTo(out.get(), content) || ::close(out.release()) != 0)
        return dropTemporary();
    if (::renameat2(infoFd, temp.constData(), infoFd, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!noReplaceUnsupported(errno))
        return dropTemporary();
    // No such rename here (some file systems): a hard link never replaces either.
    if (::linkat(infoFd, temp.constData(), infoFd, name.constData(), 0) != 0)
        return dropTemporary();
    ::unlinkat(infoFd, temp.constData(), 0);
    return true;
}

QByteArray infoText(const QByteArray &originalPath)
{
    return "[Trash Info]\nPath=" + originalPath.toPercentEncoding("/") + "\nDeletionDate="
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
}

}  // namespace

Result<void> PosixFileSystem::moveToTrash(const QString &path)
{
    QString folderText, nameText;
    splitPath(path, &folderText, &nameText);
    QByteArray folderNative, name;
    if (!nativeOf(folderText, &folderNative) || !nativeName(nameText, &name))
        return failure(kInvalidName, ErrorKind::Invalid);
    // The info file names where the file was: by its folder's real path.
    char *resolved = ::realpath(folderNative.constData(), nullptr);
    if (!resolved)
        return errnoFailure(errno);
    const QByteArray folder(resolved);
    std::free(resolved);
    FdGuard folderFd(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return errnoFailure(errno);
    return trashFrom(folderFd.get(), folder, name);
}

Result<void> posix::trashFrom(int folderFd, const QByteArray &folder, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errnoFailure(errno);
    Result<TrashPlace> trash = trashFor(folder, st.st_dev);
    if (!trash)
        return trash.failed();
    const int trashFd = trash->folder.get();
    for (const char *part : {"files", "info"}) {
        if (::mkdirat(trashFd, part, 0700) != 0 && errno != EEXIST)
            return errnoFailure(errno);
    }
    FdGuard files(::openat(trashFd, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FdGuard info(::openat(trashFd, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.get() < 0 || info.get() < 0)
        return errnoFailure(errno);

    // Below its mount's own trash a file is named from the top of the mount.
    const QByteArray original = folder == "/" ? "/" + name : folder + '/' + name;
    const QByteArray recorded = trash->topdir.isEmpty() ? original
                                : trash->topdir == "/"  ? original.mid(1)
                                                        : original.mid(trash->topdir.size() + 1);
    const QByteArray content = infoText(recorded);
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray trashed = n == 1 ? name : name + '.' + QByteArray::number(n);
        const QByteArray infoName = trashed + ".trashinfo";
        if (::fstatat(files.get(), trashed.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (!placeInfo(info.get(), infoName, content)) {
            if (errno == EEXIST)
                continue;
            return errnoFailure(errno);
        }
        // The info file came first and holds the name; now the file itself.
        if (renameNoReplace(folderFd, name.constData(), files.get(), trashed.constData()) == 0)
            return {};
        const int err = errno;
        ::unlinkat(info.get(), infoName.constData(), 0);
        if (err == EEXIST)
            continue;
        return errnoFailure(err);
    }
    return failure(FoundationTexts::trashRefused());
}
