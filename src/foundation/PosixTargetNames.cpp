// SPDX-License-Identifier: GPL-3.0-or-later
// The names on a copy's target: a name that is there already (or its twin
// on a target that ignores case), a name the share would change, and moving
// a finished temporary file into place without replacing anything.
#include "foundation/FoundationTexts.h"
#include "foundation/PosixFolderCopy.h"
#include "foundation/PosixSupport.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"

#include <QHash>

#include <chrono>
#include <cstring>
#include <thread>

using namespace posix;

namespace {

bool hardLinkUnsupported(int err)
{
    return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == EINVAL;
}

// The names of an open folder, case-folded, with how often each occurs;
// false when the folder cannot be listed.
bool countFoldedNames(int folderFd, QHash<QString, int> *counts)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++(*counts)[fromNativePath(e->d_name, qsizetype(std::strlen(e->d_name))).toCaseFolded()];
    }
    const bool whole = errno == 0;
    ::closedir(dir);
    return whole;
}

}  // namespace

// Where the target has no rename that refuses to replace, whether a name
// surely is free without asking the target: it is, unless the target held
// its name (or a twin in case) when first listed, or another source name
// could land on it (a twin in case, or a name of the form of a temporary
// file). Only this run writes into its version, and a name the target alters
// is caught by the listing after the files are written.
bool PosixFolderCopy::surelyFree(const QByteArray &name)
{
    if (!m_freeNames) {
        m_freeNames = std::make_unique<FreeNames>();
        QHash<QString, int> target, source;
        m_freeNames->known = countFoldedNames(m_targetFd, &target) && countFoldedNames(m_sourceFd, &source);
        for (auto it = target.cbegin(); it != target.cend(); ++it)
            m_freeNames->taken.insert(it.key());
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            if (it.value() > 1)
                m_freeNames->taken.insert(it.key());
        }
    }
    if (!m_freeNames->known)
        return false;
    const QString wanted = fromNativePath(name);
    return !isAblagorTemporaryName(wanted) && !m_freeNames->taken.contains(wanted.toCaseFolded());
}

bool PosixFolderCopy::refusesName(const QByteArray &name)
{
    // Known from the probe of the target; otherwise guessed once from its mount.
    if (m_altersNames < 0)
        m_altersNames = m_calls.altersOddNames(m_targetFd) ? 1 : 0;
    return m_altersNames == 1 && alteredByUrlShare(name);
}

QString PosixFolderCopy::oddNameText()
{
    return FoundationTexts::nameNotStorable();
}

// The reason for a name that is there already, naming the entry as the target lists it.
QString PosixFolderCopy::collisionText(const QByteArray &name)
{
    const QString wanted = fromNativePath(name);
    QString sameButCase;
    bool exact = false;
    const int fd = ::openat(m_targetFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
        while (struct dirent *e = ::readdir(dir)) {
            if (name == e->d_name) {
                exact = true;
                continue;
            }
            const QString listed = fromNativePath(e->d_name, qsizetype(std::strlen(e->d_name)));
            if (sameButCase.isEmpty() && listed.compare(wanted, Qt::CaseInsensitive) == 0)
                sameButCase = listed;
        }
        ::closedir(dir);
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (exact)
        return FoundationTexts::nameExists();
    if (!sameButCase.isEmpty())
        return FoundationTexts::nameCollidesInCase().arg(displayName(sameButCase));
    return FoundationTexts::nameCollides();
}

// Moves the temporary into place; without replaceExisting an existing name
// stays untouched, by the best means the target has.
Result<void> PosixFolderCopy::place(const QByteArray &temp, const QByteArray &name, const CopyOptions &options)
{
    if (options.replaceExisting) {
        if (m_calls.renameAt(m_targetFd, temp.constData(), name.constData(), false) == 0)
            return {};
        return errnoFailure(errno);
    }
    for (;;) {
        switch (m_noReplaceMethod) {
        case 0:
            if (m_calls.renameAt(m_targetFd, temp.constData(), name.constData(), true) == 0)
                return {};
            if (errno == EEXIST || errno == ENOTEMPTY)
                break;
            if (noReplaceUnsupported(errno)) {
                learnNoReplaceMethod(1);
                continue;
            }
            return errnoFailure(errno);
        case 1:
            if (m_calls.linkAt(m_targetFd, temp.constData(), name.constData()) == 0) {
                removeTemporary(m_targetFd, temp.constData());
                return {};
            }
            if (errno == EEXIST)
                break;
            if (hardLinkUnsupported(errno)) {
                learnNoReplaceMethod(2);
                continue;
            }
            return errnoFailure(errno);
        default: {
            // Neither call is there: look first, unless the first listing
            // answers. Only this run writes into its version.
            struct stat st;
            if (!surelyFree(name)) {
                if (::fstatat(m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    break;
                if (errno != ENOENT)
                    return errnoFailure(errno);
            }
            if (m_calls.renameAt(m_targetFd, temp.constData(), name.constData(), false) == 0)
                return {};
            return errnoFailure(errno);
        }
        }
        return failure(collisionText(name));
    }
}

// The target refused the means tried so far: this folder copy and the later
// ones onto the same file system go straight to the next (on smbnetfs the two
// refusals cost two round trips per folder otherwise).
void PosixFolderCopy::learnNoReplaceMethod(int method)
{
    m_noReplaceMethod = method;
    if (!m_lessons)
        return;
    int known = m_lessons->noReplaceMethod.load(std::memory_order_relaxed);
    while (known < method && !m_lessons->noReplaceMethod.compare_exchange_weak(known, method))
        ;
}

Result<FolderMade> PosixFolderCopy::makeFolder(const QString &name)
{
    QByteArray native;
    if (!nativeName(name, &native))
        return failure(kInvalidName, ErrorKind::Invalid);
    return makeFolderNamed(native, native);
}

Result<FolderMade> PosixFolderCopy::makeStagingFolder(const QString &name, QString *staging)
{
    QByteArray native;
    if (!nativeName(name, &native))
        return failure(kInvalidName, ErrorKind::Invalid);
    for (int attempt = 0;; ++attempt) {
        const QByteArray hidden = temporaryNameFor(native);
        Result<FolderMade> made = makeFolderNamed(native, hidden);
        // A name taken by chance is tried again with another.
        if (made || attempt >= 100 || made.error() != FoundationTexts::nameExists()) {
            if (made)
                *staging = fromNativePath(hidden);
            return made;
        }
    }
}

// The folder targetName, with the bits of the source's folder sourceName.
Result<FolderMade> PosixFolderCopy::makeFolderNamed(const QByteArray &sourceName, const QByteArray &targetName)
{
    struct stat source;
    if (::fstatat(m_sourceFd, sourceName.constData(), &source, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(source.st_mode))
        return failure(FoundationTexts::sourceFolderMissing());
    if (refusesName(sourceName))
        return failure(oddNameText());
    if (m_targetLocal < 0)
        m_targetLocal = fileSystemIsLocal(m_targetFd) ? 1 : 0;
    // The bits it keeps from the start, so that a run killed while it fills
    // leaves a folder the repository's group can finish; its owner may write
    // into it until then.
    // Another group than the original's gets no more than others had.
    const mode_t mode = (expectedMode(source) & 0777) | S_IRWXU;
    FolderMade made;
    switch (const int err = makeFolderIn(m_calls, m_targetFd, targetName.constData(), mode, m_targetLocal == 1,
                                         !m_keepsNoModes, &made)) {
    case 0: break;
    case -1: return failure(FoundationTexts::folderReplaced(), ErrorKind::Replaced);
    // As for a file: the name there, or its twin on a target that ignores case.
    case EEXIST: return failure(collisionText(targetName));
    default: return errnoFailure(err);
    }
    if (m_keepsNoModes)
        made.noPermissionBits = true;
    else if (made.noPermissionBits)
        m_keepsNoModes = true;
    // What it is to keep once filled, as read now: the bits to restore, its time.
    made.mode = uint(expectedMode(source) & 07777);
    made.mtimeNs = qint64(source.st_mtim.tv_sec) * 1'000'000'000 + qint64(source.st_mtim.tv_nsec);
    return made;
}

// One rename of a folder that never replaces: 0, or -1 and errno (EEXIST:
// the name, or its twin in case, is there).
int PosixFolderCopy::renameFolderOnce(const QByteArray &from, const QByteArray &to)
{
    if (m_noReplaceMethod == 0) {
        if (m_calls.renameAt(m_targetFd, from.constData(), to.constData(), true) == 0)
            return 0;
        if (errno == ENOTEMPTY)
            errno = EEXIST;
        if (!noReplaceUnsupported(errno))
            return -1;
        learnNoReplaceMethod(1);
    }
    // No such rename (a link is no way for a folder): look first. Only this
    // run writes into its version.
    struct stat st;
    if (::fstatat(m_targetFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    if (m_calls.renameAt(m_targetFd, from.constData(), to.constData(), false) == 0)
        return 0;
    // A plain rename replaces only an empty folder; a full one (a twin) refuses.
    if (errno == ENOTEMPTY)
        errno = EEXIST;
    return -1;
}

Result<void> PosixFolderCopy::placeStagingFolder(const QString &staging, const QString &name)
{
    QByteArray from, to;
    if (!nativeName(staging, &from) || !nativeName(name, &to))
        return failure(kInvalidName, ErrorKind::Invalid);
    if (refusesName(to))
        return failure(oddNameText());
    // An SMB server refuses to rename a folder while a file in it is open: the
    // client may close the files just written a moment after their close.
    using namespace std::chrono_literals;
    const auto giveUpAt = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        if (renameFolderOnce(from, to) == 0)
            return {};
        const int err = errno;
        if (err == EEXIST)
            return failure(collisionText(to));
        const bool busy = err == EACCES || err == EBUSY || err == EPERM || err == ETXTBSY;
        if (!busy || std::chrono::steady_clock::now() >= giveUpAt)
            return errnoFailure(err);
        std::this_thread::sleep_for(20ms);
    }
}
