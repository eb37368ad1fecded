// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/PosixFolderCopy.h"

#include "foundation/Checksum.h"
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/PosixSupport.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <cstring>

using namespace posix;

namespace {

bool keepsNoLinks(int err)
{
    return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

// FAT keeps every second second only; a network file system may round too.
bool closeEnough(const struct timespec &got, const struct timespec &want)
{
    const qint64 diff = qint64(got.tv_sec) - qint64(want.tv_sec);
    return diff >= -2 && diff <= 2;
}

bool isFileRead(const struct stat &st, const FileIdentity &read)
{
    return S_ISREG(st.st_mode) && quint64(st.st_dev) == read.device && quint64(st.st_ino) == read.inode;
}

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool sameSource(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

const QString kChangedWhileCopied = FoundationTexts::changedWhileCopied();
const QString kDanglingLink = FoundationTexts::danglingLink();
const QString kNoLinks = FoundationTexts::targetKeepsNoLinks();
const QString kTimeNotKept = FoundationTexts::timeNotSet();

}  // namespace

Result<std::unique_ptr<FolderCopy>> PosixFileSystem::openFolderCopy(const QString &sourceFolder,
                                                                    const QString &targetFolder)
{
    QByteArray from, to;
    if (!nativeOf(sourceFolder, &from) || !nativeOf(targetFolder, &to))
        return failure(kInvalidName, ErrorKind::Invalid);
    FdGuard source(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (source.get() < 0)
        return errnoFailure(errno);
    FdGuard target(::open(to.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.get() < 0)
        return errnoFailure(errno);
    return folderCopyOf(source.release(), target.release(), -1);
}

std::unique_ptr<FolderCopy> PosixFileSystem::folderCopyOf(int sourceFd, int targetFd, int targetLocal)
{
    // A probed target's facts decide its name rules; others are asked by their
    // mount. What earlier folder copies learnt about the mount goes on: per
    // mount, as two mounts of one file system (a bind mount, two clients of
    // one export) may share a device number and differ all the same.
    const quint64 mount = mountKeyOf(targetFd);
    const bool known = mount != 0;
    const int altersNames = known ? altersNamesOn(mount) : -1;
    TargetLessons *lessons = known ? lessonsOn(mount) : nullptr;
    return std::make_unique<PosixFolderCopy>(sourceFd, targetFd, m_calls, altersNames, lessons, targetLocal);
}

// The bytes of both names, and what the source entry is (a link not followed).
Result<void> PosixFolderCopy::entryOf(const QString &sourceName, const QString &targetName, QByteArray *from,
                                      QByteArray *to, struct stat *st)
{
    if (!nativeName(sourceName, from) || !nativeName(targetName, to))
        return failure(kInvalidName, ErrorKind::Invalid);
    if (::fstatat(m_sourceFd, from->constData(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return errnoFailure(errno);
    return {};
}

PosixFolderCopy::~PosixFolderCopy()
{
    ::close(m_sourceFd);
    ::close(m_targetFd);
    if (m_referenceFd >= 0)
        ::close(m_referenceFd);
}

Result<CopyInfo> PosixFolderCopy::copyFileAs(const QString &sourceName, const QString &targetName,
                                             const CopyOptions &options)
{
    QByteArray from, to;
    struct stat st;
    if (const Result<void> entry = entryOf(sourceName, targetName, &from, &to, &st); !entry)
        return entry.failed();
    const FileIdentity *read = options.readAs && options.readAs->known() ? options.readAs : nullptr;
    bool viaLink = false;
    if (read) {
        // Only what the folder held when it was read: a link put where a file
        // was would lead the copy anywhere (a system file, say).
        if (options.readThroughLink) {
            if (!S_ISLNK(st.st_mode) || ::fstatat(m_sourceFd, from.constData(), &st, 0) != 0)
                return failure(kChangedWhileCopied);
            viaLink = true;
        }
        if (!isFileRead(st, *read))
            return failure(kChangedWhileCopied);
    } else if (S_ISLNK(st.st_mode)) {
        // A link to a file counts as the file; a link to a folder stays a link.
        if (::fstatat(m_sourceFd, from.constData(), &st, 0) != 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                return failure(kDanglingLink);
            return errnoFailure(errno);
        }
        if (S_ISDIR(st.st_mode))
            return copyLinkAs(sourceName, targetName, options);
        viaLink = true;
    }
    if (S_ISDIR(st.st_mode))
        return errnoFailure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return failure(kNotRegular);
    if (refusesName(to))
        return failure(oddNameText());

    // The bits the copy is to have, as if the source had them: those given,
    // less every write bit where it is sealed. What it would have had unsealed
    // is what a restore gives it back.
    m_file = CurrentFile{};
    m_file.seal = options.seal;
    m_file.checksum = options.checksum;
    const auto takeBits = [&] {
        m_file.restoreBits = options.mode ? mode_t(*options.mode & 07777) : (st.st_mode & 07777);
        st = withBits(st, m_file.seal ? m_file.restoreBits & ~kWriteBits : m_file.restoreBits);
    };
    takeBits();
    CopyInfo info;
    // A link to a file is copied: what it points to may have been swapped
    // for another old file of the same size and time.
    if (options.cloneFrom && !viaLink && cloneOnce(from, to, st, options, &info))
        return info;
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        info.attempts = attempt;
        QString error;
        struct stat now;
        switch (copyOnce(from, to, viaLink, st, options, &info, &error, &now)) {
        case Step::Done: return info;
        case Step::Failed: return failure(error);
        case Step::Again: --attempt; continue;  // once: the folder copy names files as before
        case Step::Changed: break;
        }
        if (::fstatat(m_sourceFd, from.constData(), &st, viaLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ELOOP)
                return failure(kChangedWhileCopied);
            return errnoFailure(errno);
        }
        if (!S_ISREG(st.st_mode) || (read && !isFileRead(st, *read)))
            return failure(kChangedWhileCopied);
        takeBits();
    }
    return failure(kChangedWhileCopied);
}

Result<CopyInfo> PosixFolderCopy::copyLinkAs(const QString &sourceName, const QString &targetName,
                                             const CopyOptions &options)
{
    QByteArray from, to;
    struct stat st;
    if (const Result<void> entry = entryOf(sourceName, targetName, &from, &to, &st); !entry)
        return entry.failed();
    if (!S_ISLNK(st.st_mode))
        return failure(FoundationTexts::notALink());
    QByteArray text(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(m_sourceFd, from.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return errnoFailure(errno);
        if (n < text.size()) {
            text.truncate(n);
            break;
        }
        if (text.size() >= (qsizetype(1) << 20))
            return errnoFailure(ENAMETOOLONG);
        text.resize(text.size() * 2);
    }
    if (refusesName(to))
        return failure(oddNameText());

    QByteArray temp;
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        temp = temporaryNameFor(to);
        if (m_calls.symlinkAt(text.constData(), m_targetFd, temp.constData()) == 0)
            made = true;
        else if (keepsNoLinks(errno))
            return failure(kNoLinks);
        else if (errno != EEXIST)
            return errnoFailure(errno);
    }
    if (!made)
        return errnoFailure(EEXIST);

    CopyInfo info;
    info.made = EntryKind::Symlink;
    info.size = qint64(st.st_size);
    info.mtime = qint64(st.st_mtim.tv_sec);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    m_calls.setTimesAt(m_targetFd, temp.constData(), times, AT_SYMLINK_NOFOLLOW);
    if (const Result<void> placed = place(temp, to, options); !placed) {
        removeTemporary(m_targetFd, temp.constData());
        return placed.failed();
    }
    struct stat now;
    const bool looked = ::fstatat(m_targetFd, to.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool kept = looked && closeEnough(now.st_mtim, st.st_mtim);
    if (!kept && !timeKeptByName(to, times, true))
        info.warning = kTimeNotKept;
    // A link's inventory entry: its text and the times it bears.
    SavedFacts &saved = info.saved;
    saved.size = text.size();
    saved.mode = uint(st.st_mode & 07777);
    saved.projectCtimeNs = nanosecondsOf(st.st_ctim);
    saved.mtimeNs = nanosecondsOf(st.st_mtim);
    if (looked && (kept || ::fstatat(m_targetFd, to.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0)) {
        saved.mtimeNs = nanosecondsOf(now.st_mtim);
        if (targetIsLocal())
            saved.ctimeNs = nanosecondsOf(now.st_ctim);
    }
    Checksum sum;
    sum.add(text);
    saved.checksum = sum.digest();
    saved.hasChecksum = true;
    return info;
}

Result<FolderInfo> PosixFolderCopy::copyFolderAttributes(bool withTime)
{
    FolderAttributes attributes;
    attributes.withTime = withTime;
    return copyFolderBits(attributes, 0);
}

Result<FolderInfo> PosixFolderCopy::copyFolderBitsForFilling()
{
    return copyFolderBits(FolderAttributes(), S_IRWXU);
}

Result<FolderInfo> PosixFolderCopy::giveFolderAttributes(const FolderAttributes &attributes)
{
    return copyFolderBits(attributes, 0);
}

Result<FolderInfo> PosixFolderCopy::copyFolderBits(const FolderAttributes &attributes, mode_t added)
{
    struct stat st, now;
    if (::fstat(m_sourceFd, &st) != 0 || ::fstat(m_targetFd, &now) != 0)
        return errnoFailure(errno);
    if (attributes.mode)
        st = withBits(st, mode_t(*attributes.mode));
    if (attributes.mtimeNs) {
        st.st_mtim.tv_sec = time_t(*attributes.mtimeNs / 1'000'000'000);
        st.st_mtim.tv_nsec = long(*attributes.mtimeNs % 1'000'000'000);
    }
    FolderInfo info;
    // Open to no more people than the original (another group gets no more
    // than others had); the setgid bit a repository's folder passes on stays,
    // so that what is made in the copy later takes its group.
    mode_t mode = modeForCopy(st, now.st_uid, now.st_gid) | (now.st_mode & S_ISGID);
    info.mode = uint(mode);
    mode |= added;
    if (attributes.seal)
        mode &= ~kWriteBits;
    // Bits that are right already are not set again: a folder of another
    // member's run, which this user may not change, is no failure then.
    if ((now.st_mode & 07777) == mode) {
    } else if (m_calls.setMode(m_targetFd, mode) != 0) {
        if (!keepsNoModes(errno))
            return errnoFailure(errno);
        info.noPermissionBits = true;
    } else if (::fstat(m_targetFd, &now) == 0 && (now.st_mode & 07777) != mode) {
        info.noPermissionBits = true;
    }
    if (attributes.withTime) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // A folder's time is shown, never compared: a share that drops it is no failure.
        m_calls.setTimes(m_targetFd, times);
    }
    return info;
}

Result<QStringList> PosixFolderCopy::listTarget()
{
    Result<DIR *> dir = openStreamAt(m_targetFd);
    if (!dir)
        return dir.failed();
    return namesOf(*dir);
}

bool PosixFolderCopy::resetsTimes()
{
    // Only a yes is kept for the device: a wrong yes costs a look on the final
    // name, a wrong no would let a time the share drops go unnoticed.
    if (m_resetsTimes < 0) {
        m_resetsTimes = m_calls.renameMayResetTimes(m_targetFd) ? 1 : 0;
        if (m_lessons && m_resetsTimes == 1)
            m_lessons->resetsTimes.store(1, std::memory_order_relaxed);
    }
    return m_resetsTimes == 1;
}

// Creates a new temporary file beside the target, with the given mode: one
// without a name where the target makes those (temp is then left empty).
int PosixFolderCopy::createTemporary(const QByteArray &target, mode_t mode, const CopyOptions &options,
                                     QByteArray *temp)
{
    // In a staging folder nobody sees the file until the folder is renamed:
    // it takes its own name at once (temp names it, so that a failure takes it away).
    if (options.staged) {
        *temp = target;
        return ::openat(m_targetFd, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    temp->clear();
    if (const int fd = createUnnamed(mode, options); fd >= 0)
        return fd;
    // Read back for its checksum where it lies on this machine.
    const int access = m_file.checksum && targetIsLocal() ? O_RDWR : O_WRONLY;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = temporaryNameFor(target);
        const int fd = ::openat(m_targetFd, temp->constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// On a local target, where the file is to take a name that is free: a new
// file without a name, which gets one only once it is whole (nameUnnamed).
// It cannot be seen half written under any name, and a run killed before
// leaves nothing of it behind, where a temporary name and a rename leave a
// hidden remnant. -1 where the target makes none (then learnt for this
// folder copy) or cannot make this one: the caller then takes a temporary name.
int PosixFolderCopy::createUnnamed(mode_t mode, const CopyOptions &options)
{
    if (options.replaceExisting || m_unnamed == 0)
        return -1;
    if (m_unnamed < 0)
        m_unnamed = m_calls.placesUnnamed(m_targetFd) && !resetsTimes() ? 1 : 0;
    if (m_unnamed == 0)
        return -1;
    const int fd = m_calls.openUnnamed(m_targetFd, mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS))
        m_unnamed = 0;
    return fd;
}

// Gives the whole unnamed file its final name, never one that is taken, and
// closes it. On failure nothing of it is left. Where the link fails for
// another reason than a name there (no /proc, say), this folder copy goes
// back to temporary names, and the file is copied again (Again).
PosixFolderCopy::Step PosixFolderCopy::nameUnnamed(int outFd, const QByteArray &to, QString *error)
{
    FdGuard out(outFd);
    if (m_calls.linkUnnamed(out.get(), m_targetFd, to.constData()) != 0) {
        if (errno == EEXIST) {
            *error = collisionText(to);
            return Step::Failed;
        }
        m_unnamed = 0;
        return Step::Again;
    }
    if (::close(out.release()) != 0) {
        *error = errnoText(errno);
        removeTemporary(m_targetFd, to.constData());
        return Step::Failed;
    }
    return Step::Done;
}

// Checks the time on the final name, and sets it there once more when it
// is not kept; lookFirst = false sets it at once (a target whose rename
// resets it, where the look would only cost a round trip).
bool PosixFolderCopy::timeKeptByName(const QByteArray &name, const struct timespec times[2], bool lookFirst)
{
    struct stat st;
    if (lookFirst && ::fstatat(m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && closeEnough(st.st_mtim, times[1]))
        return true;
    if (m_calls.setTimesAt(m_targetFd, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return ::fstatat(m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && closeEnough(st.st_mtim, times[1]);
}

mode_t PosixFolderCopy::expectedMode(const struct stat &source)
{
    if (!m_ownersKnown) {
        // A new file takes the folder's group where the folder is setgid, else the process's.
        struct stat folder;
        const bool looked = ::fstat(m_targetFd, &folder) == 0;
        m_newOwner = ::geteuid();
        m_newGroup = looked && (folder.st_mode & S_ISGID) ? folder.st_gid : ::getegid();
        m_ownersKnown = true;
    }
    return modeForCopy(source, m_newOwner, m_newGroup);
}

void PosixFolderCopy::learnOwners(const struct stat &copy)
{
    m_newOwner = copy.st_uid;
    m_newGroup = copy.st_gid;
    m_ownersKnown = true;
}

// Gives the written file its permission bits where `written` shows others:
// through fd, or by name where fd is -1. 0, or the errno of a target that
// refused them for another reason than keeping none.
int PosixFolderCopy::checkMode(int fd, const char *name, const struct stat &written, mode_t mode, CopyInfo *info)
{
    if ((written.st_mode & 07777) == mode)
        return 0;
    if (m_keepsNoModes) {
        info->noPermissionBits = true;
        return 0;
    }
    const int set = fd >= 0 ? m_calls.setMode(fd, mode) : m_calls.setModeAt(m_targetFd, name, mode);
    if (set != 0) {
        if (!keepsNoModes(errno))
            return errno;
        m_keepsNoModes = true;
        info->noPermissionBits = true;
        return 0;
    }
    struct stat now;
    const int looked = fd >= 0 ? ::fstat(fd, &now) : ::fstatat(m_targetFd, name, &now, AT_SYMLINK_NOFOLLOW);
    if (looked == 0 && (now.st_mode & 07777) != mode) {
        m_keepsNoModes = true;  // accepted and dropped
        info->noPermissionBits = true;
    }
    return 0;
}

// On a target whose rename may reset the time: sets it on the final name and
// checks time and mode with one look. The look is left out once this folder
// copy has seen the target keep a time it was given and keep (or drop) the
// mode wanted: it would tell what the run knows. 0, or the errno of a mode
// the target refused.
int PosixFolderCopy::finishByName(const QByteArray &name, const struct timespec times[2], const struct stat &before,
                                  CopyInfo *info)
{
    mode_t mode = expectedMode(before);
    if (m_calls.setTimesAt(m_targetFd, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        info->warning = kTimeNotKept;
    } else if (m_timesHold && (m_keepsNoModes || m_modesHeld.contains(mode))) {
        info->noPermissionBits = m_keepsNoModes;
        return 0;
    }
    struct stat st;
    if (::fstatat(m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        info->warning = kTimeNotKept;
        return 0;
    }
    learnOwners(st);
    mode = modeForCopy(before, st.st_uid, st.st_gid);
    if (info->warning.isEmpty()) {
        if (closeEnough(st.st_mtim, times[1]))
            m_timesHold = true;
        else
            info->warning = kTimeNotKept;
    }
    if ((st.st_mode & 07777) == mode && !m_modesHeld.contains(mode))
        m_modesHeld.push_back(mode);
    return checkMode(-1, name.constData(), st, mode, info);
}

// Opens the source file for reading. Its access time stays as it was where
// the process may keep it (its owner, or root): a backup that read every
// file would otherwise have each one's inode written again, once a day
// under relatime, and on the version's disk too where the project lies there.
int PosixFolderCopy::openSource(const QByteArray &from, bool viaLink, const struct stat &before)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (viaLink ? 0 : O_NOFOLLOW);
    if (!m_atimeRefused && (before.st_uid == ::geteuid() || ::geteuid() == 0)) {
        const int fd = ::openat(m_sourceFd, from.constData(), flags | O_NOATIME);
        if (fd >= 0 || errno != EPERM)
            return fd;
        m_atimeRefused = true;  // a file system that refuses it for every file
    }
    return ::openat(m_sourceFd, from.constData(), flags);
}

// One attempt. `before` is the source's stat from just before it was
// opened: with the inode compared, it stands for an fstat of the open file.
PosixFolderCopy::Step PosixFolderCopy::copyOnce(const QByteArray &from, const QByteArray &to, bool viaLink,
                                                const struct stat &before, const CopyOptions &options, CopyInfo *info,
                                                QString *error, struct stat *now)
{
    FdGuard in(openSource(from, viaLink, before));
    if (in.get() < 0) {
        if (errno == ELOOP || errno == ENOENT)
            return Step::Changed;  // replaced or removed since the stat
        *error = errnoText(errno);
        return Step::Failed;
    }
    QByteArray temp;
    FdGuard out(createTemporary(to, expectedMode(before) & 0777, options, &temp));
    if (out.get() < 0) {
        *error = options.staged && errno == EEXIST ? collisionText(to) : errnoText(errno);
        return Step::Failed;
    }
    const auto dropTemporary = [&] {
        out.reset();
        if (!temp.isEmpty())
            removeTemporary(m_targetFd, temp.constData());
    };

    qint64 done = 0;
    int err = 0;
    // Where the copy is not on this machine, or is staged (opened for writing alone),
    // its bytes are summed as they pass (a read back would fetch them over the network again).
    m_file.summed = false;
    Checksum *passing = m_file.checksum && (options.staged || !targetIsLocal()) ? &checksum() : nullptr;
    if (passing)
        passing->reset();
    const bool copied = copyContents(in.get(), out.get(), before, &done, &err, passing);
    if (copied)
        startWriteBack(out.get());
    if (::fstat(in.get(), now) != 0) {
        *error = errnoText(errno);
        dropTemporary();
        return Step::Failed;
    }
    if (!S_ISREG(now->st_mode) || !sameSource(before, *now)) {
        dropTemporary();
        return Step::Changed;
    }
    if (!copied || done != qint64(before.st_size)) {
        *error = copied ? FoundationTexts::copiedInPart().arg(done).arg(qint64(before.st_size)) : errnoText(err);
        dropTemporary();
        return Step::Failed;
    }
    in.reset();
    if (passing) {
        m_file.summed = true;
    } else if (m_file.checksum && !readBack(out.get(), done, &err)) {
        *error = errnoText(err);
        dropTemporary();
        return Step::Failed;
    }
    return finishTemporary(out.release(), temp, to, before, options, info, error, done);
}

// The end of a copy or a clone into the temporary file out (taken over and
// closed): time and mode checked on the open file, the rename (the link of
// an unnamed one, temp empty) that never replaces, the time checked on the
// final name. On failure the temporary goes.
PosixFolderCopy::Step PosixFolderCopy::finishTemporary(int outFd, const QByteArray &temp, const QByteArray &to,
                                                       const struct stat &before, const CopyOptions &options,
                                                       CopyInfo *info, QString *error, qint64 done)
{
    FdGuard out(outFd);
    const auto dropTemporary = [&] {
        out.reset();
        if (!temp.isEmpty())
            removeTemporary(m_targetFd, temp.constData());
    };
    if (options.staged) {
        // Time and bits follow by the final name, once the folder has its own.
        if (::close(out.release()) != 0) {
            *error = errnoText(errno);
            removeTemporary(m_targetFd, to.constData());
            return Step::Failed;
        }
        keepStaged(to, before);
        info->made = EntryKind::File;
        info->size = done;
        info->mtime = qint64(before.st_mtim.tv_sec);
        noteSaved(to, before, done, info, false);  // the time it is to bear comes by its final name
        return Step::Done;
    }
    // The time goes on the open file after the last write; one fstat checks
    // time and mode. Where the rename resets it anyway, time and mode are
    // checked on the final name alone: each call there is a round trip to the server.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timeAfterRename = resetsTimes();
    bool timeKept = false;
    if (!timeAfterRename) {
        timeKept = m_calls.setTimes(out.get(), times) == 0;
        struct stat written;
        if (::fstat(out.get(), &written) != 0) {
            *error = errnoText(errno);
            dropTemporary();
            return Step::Failed;
        }
        timeKept = timeKept && closeEnough(written.st_mtim, before.st_mtim);
        learnOwners(written);
        const mode_t mode = modeForCopy(before, written.st_uid, written.st_gid);
        if (const int refused = checkMode(out.get(), nullptr, written, mode, info); refused != 0) {
            *error = errnoText(refused);
            dropTemporary();
            return Step::Failed;
        }
    }
    if (temp.isEmpty()) {
        if (const Step named = nameUnnamed(out.release(), to, error); named != Step::Done)
            return named;
    } else {
        if (::close(out.release()) != 0) {
            *error = errnoText(errno);
            removeTemporary(m_targetFd, temp.constData());
            return Step::Failed;
        }
        if (const Result<void> placed = place(temp, to, options); !placed) {
            *error = placed.error();
            removeTemporary(m_targetFd, temp.constData());
            return Step::Failed;
        }
    }
    if (timeAfterRename) {
        // What cannot be set leaves no file behind, as before the rename.
        if (const int refused = finishByName(to, times, before, info); refused != 0) {
            *error = errnoText(refused);
            removeTemporary(m_targetFd, to.constData());
            return Step::Failed;
        }
    } else if (!timeKept && !timeKeptByName(to, times, true)) {
        info->warning = kTimeNotKept;
    }
    info->made = EntryKind::File;
    info->size = done;
    info->mtime = qint64(before.st_mtim.tv_sec);
    noteSaved(to, before, done, info);
    return Step::Done;
}

void PosixFolderCopy::keepStaged(const QByteArray &name, const struct stat &before)
{
    m_staged.insert(name, StagedFile{{before.st_atim, before.st_mtim}, before.st_mode, before.st_uid, before.st_gid});
}

// As a copy into a folder that has its name sets them after its rename: time
// and bits by the final name, with one look.
Result<CopyInfo> PosixFolderCopy::finishStagedFile(const QString &name)
{
    QByteArray native;
    if (!nativeName(name, &native))
        return failure(kInvalidName, ErrorKind::Invalid);
    const auto it = m_staged.constFind(native);
    if (it == m_staged.constEnd())
        return CopyInfo{};
    const StagedFile staged = *it;
    m_staged.erase(it);
    struct stat before = {};
    before.st_mode = staged.mode;
    before.st_uid = staged.owner;
    before.st_gid = staged.group;
    CopyInfo info;
    if (const int refused = finishByName(native, staged.times, before, &info); refused != 0) {
        removeTemporary(m_targetFd, native.constData());
        return errnoFailure(refused);
    }
    return info;
}

bool PosixFolderCopy::targetIsLocal()
{
    if (m_targetLocal < 0)
        m_targetLocal = fileSystemIsLocal(m_targetFd) ? 1 : 0;
    return m_targetLocal == 1;
}

void PosixFolderCopy::noteSaved(const QByteArray &name, const struct stat &before, qint64 size, CopyInfo *info,
                                bool look)
{
    SavedFacts &saved = info->saved;
    saved.size = size;
    saved.projectCtimeNs = nanosecondsOf(before.st_ctim);
    saved.mtimeNs = nanosecondsOf(before.st_mtim);
    // What the copy would have had unsealed, for the owner and group it got.
    saved.mode = uint(modeForCopy(withBits(before, m_file.restoreBits), m_newOwner, m_newGroup));
    // Its change time once it bears its name: nothing of the run changes it
    // later, so it tells whether anyone did. Only a local disk's is the file's
    // own, and a look on a share would be a round trip.
    struct stat now;
    if (look && targetIsLocal() && ::fstatat(m_targetFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        saved.ctimeNs = nanosecondsOf(now.st_ctim);
        saved.mtimeNs = nanosecondsOf(now.st_mtim);
    }
    saved.hasChecksum = m_file.summed;
    if (m_file.summed)
        saved.checksum = checksum().digest();
}
