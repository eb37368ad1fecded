// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/injectingFs.h"

#include "foundation/TextHelpers.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// InjectingFs

namespace {

QString lastPart(const QString &path)
{
    // A path without "/" comes back whole; one that ends in "/" gives an empty name, which a plain
    // folder name in lockedFolders does not match.
    return path.section(QLatin1Char('/'), -1);
}

// A folder copy whose every step asks the hook first.
class HookedCopy final : public FolderCopy {
public:
    HookedCopy(std::unique_ptr<FolderCopy> inner, QString targetFolder, const InjectingFs &fs)
        : m_inner(std::move(inner)), m_targetFolder(std::move(targetFolder)), m_fs(fs)
    {
    }
    Result<CopyInfo> copyFileAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Copy, inTarget(targetName)); !problem.message.isEmpty())
            return problem;
        return m_inner->copyFileAs(sourceName, targetName, options);
    }
    Result<CopyInfo> copyLinkAs(const QString &sourceName, const QString &targetName,
                                const CopyOptions &options) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Copy, inTarget(targetName)); !problem.message.isEmpty())
            return problem;
        return m_inner->copyLinkAs(sourceName, targetName, options);
    }
    Result<FolderMade> makeFolder(const QString &name) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::MakeFolder, inTarget(name)); !problem.message.isEmpty())
            return problem;
        return m_inner->makeFolder(name);
    }
    Result<FolderInfo> copyFolderAttributes(bool withTime) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Attributes, m_targetFolder); !problem.message.isEmpty())
            return problem;
        return m_inner->copyFolderAttributes(withTime);
    }
    Result<FolderInfo> copyFolderBitsForFilling() override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Attributes, m_targetFolder); !problem.message.isEmpty())
            return problem;
        return m_inner->copyFolderBitsForFilling();
    }
    Result<FolderInfo> giveFolderAttributes(const FolderAttributes &attributes) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Attributes, m_targetFolder); !problem.message.isEmpty())
            return problem;
        return m_inner->giveFolderAttributes(attributes);
    }
    Result<QStringList> listTarget() override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::ListNames, m_targetFolder); !problem.message.isEmpty())
            return problem;
        return m_fs.listedNames(m_targetFolder, m_inner->listTarget());
    }
    Result<FolderMade> makeStagingFolder(const QString &name, QString *staging) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::MakeFolder, inTarget(name)); !problem.message.isEmpty())
            return problem;
        return m_inner->makeStagingFolder(name, staging);
    }
    Result<void> placeStagingFolder(const QString &staging, const QString &name) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Rename, inTarget(name)); !problem.message.isEmpty())
            return problem;
        return m_inner->placeStagingFolder(staging, name);
    }
    Result<CopyInfo> finishStagedFile(const QString &name) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::SetTime, inTarget(name)); !problem.message.isEmpty())
            return problem;
        return m_inner->finishStagedFile(name);
    }

private:
    // The steps get bare names, but the hook expects paths: "a.txt" in the target "/rev/Web" is
    // reported as "/rev/Web/a.txt".
    QString inTarget(const QString &name) const { return m_targetFolder + QLatin1Char('/') + name; }

    std::unique_ptr<FolderCopy> m_inner;
    QString m_targetFolder;
    // A reference, so the InjectingFs must outlive the folder copies it has opened; in return a
    // hook set after the opening still takes effect.
    const InjectingFs &m_fs;
};

// A file being written whose every piece asks the hook first, as a write of its path.
class HookedWriter final : public FileWriter {
public:
    HookedWriter(std::unique_ptr<FileWriter> inner, QString path, InjectingFs &fs)
        : m_inner(std::move(inner)), m_path(std::move(path)), m_fs(fs)
    {
    }
    Result<void> write(const QByteArray &bytes) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Write, m_path); !problem.message.isEmpty())
            return problem;
        return m_inner->write(bytes);
    }
    Result<void> close() override { return m_inner->close(); }

private:
    std::unique_ptr<FileWriter> m_inner;
    QString m_path;
    InjectingFs &m_fs;
};

// A held folder whose every step asks the hook first, by the path of what it touches.
class HookedHeld final : public HeldFolder {
public:
    HookedHeld(std::unique_ptr<HeldFolder> inner, InjectingFs &fs) : m_inner(std::move(inner)), m_fs(fs) {}

    QString path() const override { return m_inner->path(); }
    FolderIdentity identity() const override { return m_inner->identity(); }
    bool stillAtPath() override { return m_inner->stillAtPath(); }
    bool ownedByCurrentUser() override { return m_inner->ownedByCurrentUser(); }
    quint64 fileSystem() const override { return m_inner->fileSystem(); }

    Result<FolderMade> makeFolder(const QString &name, unsigned mode) override
    {
        return asked(FsOp::MakeFolder, name, [&] { return m_inner->makeFolder(name, mode); });
    }
    Result<std::unique_ptr<HeldFolder>> openFolder(const QString &relative, FolderIdentity expected) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::Hold, below(relative)); !problem.message.isEmpty())
            return problem;
        Result<std::unique_ptr<HeldFolder>> folder = m_inner->openFolder(relative, expected);
        if (!folder)
            return folder;
        return std::unique_ptr<HeldFolder>(std::make_unique<HookedHeld>(std::move(*folder), m_fs));
    }
    Result<std::unique_ptr<FolderCopy>> openFolderCopy(const QString &sourceFolder, const QString &relative,
                                                       FolderIdentity expected) override
    {
        if (const ResultError problem = m_fs.faultOf(FsOp::OpenCopy, below(relative)); !problem.message.isEmpty())
            return problem;
        Result<std::unique_ptr<FolderCopy>> copy = m_inner->openFolderCopy(sourceFolder, relative, expected);
        if (!copy)
            return copy;
        return std::unique_ptr<FolderCopy>(std::make_unique<HookedCopy>(std::move(*copy), below(relative), m_fs));
    }
    Result<void> removeFolder(const QString &name) override
    {
        return asked(FsOp::RemoveFolder, name, [&] { return m_inner->removeFolder(name); });
    }
    Result<FolderListing> listFolder() override
    {
        if (m_fs.isLocked(path()))
            return failure(QStringLiteral("Zugriff verweigert"), EACCES);
        return asked(FsOp::List, QString(), [&] { return m_inner->listFolder(); });
    }
    Result<QStringList> listNames() override
    {
        return asked(FsOp::ListNames, QString(), [&] { return m_fs.listedNames(path(), m_inner->listNames()); });
    }
    EntryKind kindOf(const QString &name) override
    {
        if (!m_fs.faultOf(FsOp::Kind, below(name)).message.isEmpty())
            return EntryKind::Missing;
        return m_inner->kindOf(name);
    }
    Result<QByteArray> readFile(const QString &name) override
    {
        return asked(FsOp::Read, name, [&] { return m_inner->readFile(name); });
    }
    Result<void> writeFile(const QString &name, const QByteArray &content) override
    {
        return asked(FsOp::Write, name, [&] { return m_fs.writeThrough(*m_inner, name, below(name), content); });
    }
    Result<void> replaceFile(const QString &name, const QByteArray &content) override
    {
        return asked(FsOp::Write, name, [&] { return m_inner->replaceFile(name, content); });
    }
    Result<void> removeFile(const QString &name) override
    {
        return asked(FsOp::Remove, name, [&] { return m_inner->removeFile(name); });
    }
    Result<void> renameFile(const QString &from, const QString &to) override
    {
        return asked(FsOp::Rename, to, [&] { return m_inner->renameFile(from, to); });
    }
    Result<void> renameWithoutReplacing(const QString &from, const QString &to) override
    {
        return asked(FsOp::Rename, to, [&] { return m_inner->renameWithoutReplacing(from, to); });
    }
    Result<void> moveToTrash(const QString &name) override
    {
        return asked(FsOp::Trash, name, [&] { return m_inner->moveToTrash(name); });
    }
    Result<void> setModifiedTime(const QString &name, qint64 seconds) override
    {
        return asked(FsOp::SetTime, name, [&] { return m_inner->setModifiedTime(name, seconds); });
    }
    Result<void> setModifiedTimeToNow(const QString &name) override
    {
        return asked(FsOp::SetTime, name, [&] { return m_inner->setModifiedTimeToNow(name); });
    }
    Result<std::unique_ptr<FileWriter>> createFile(const QString &name) override
    {
        Result<std::unique_ptr<FileWriter>> made =
            asked(FsOp::Write, name, [&] { return m_inner->createFile(name); });
        if (!made)
            return made;
        return std::unique_ptr<FileWriter>(std::make_unique<HookedWriter>(std::move(*made), below(name), m_fs));
    }
    Result<ItemStat> statOf(const QString &name) override
    {
        return asked(FsOp::Kind, name, [&] { return m_inner->statOf(name); });
    }
    Result<void> setMode(const QString &name, unsigned mode) override
    {
        return asked(FsOp::Attributes, name, [&] { return m_inner->setMode(name, mode); });
    }
    Result<std::unique_ptr<FileReader>> openForReading(const QString &name) override
    {
        return asked(FsOp::Open, name, [&] { return m_inner->openForReading(name); });
    }
    Result<QString> linkTarget(const QString &name) override
    {
        return asked(FsOp::Link, name, [&] { return m_inner->linkTarget(name); });
    }
    Result<void> flushToDisk() override
    {
        return asked(FsOp::Sync, QString(), [&] { return m_inner->flushToDisk(); });
    }

private:
    QString below(const QString &relative) const
    {
        return relative.isEmpty() ? path() : path() + QLatin1Char('/') + relative;
    }
    template <typename Call> auto asked(FsOp op, const QString &name, Call call) -> decltype(call())
    {
        if (const ResultError problem = m_fs.faultOf(op, below(name)); !problem.message.isEmpty())
            return problem;
        return call();
    }

    std::unique_ptr<HeldFolder> m_inner;
    InjectingFs &m_fs;
};

}  // namespace

Result<std::unique_ptr<HeldFolder>> InjectingFs::holdFolder(const QString &path, HoldCheck check)
{
    if (const ResultError problem = faultOf(FsOp::Hold, path); !problem.message.isEmpty())
        return problem;
    Result<std::unique_ptr<HeldFolder>> held = ForwardingFs::holdFolder(path, check);
    if (!held)
        return held;
    return std::unique_ptr<HeldFolder>(std::make_unique<HookedHeld>(std::move(*held), *this));
}

bool InjectingFs::isLocked(const QString &path) const
{
    const QString name = lastPart(path);
    for (const QString &locked : lockedFolders) {
        if (locked.contains(QLatin1Char('/'))   ? path == locked
            : locked.endsWith(QLatin1Char('*')) ? name.startsWith(locked.chopped(1))
                                                : name == locked)
            return true;
    }
    return false;
}

ResultError InjectingFs::faultOf(FsOp op, const QString &path) const
{
    if (QString text = fault ? fault(op, path) : QString(); !text.isEmpty())
        return failure(std::move(text));
    if (const int err = errnoFault ? errnoFault(op, path) : 0; err != 0)
        return failure(errnoText(err), err);
    return {};
}

#define ABLAGOR_FAULT(op, path)                                                                                        \
    if (const ResultError problem_ = faultOf(op, path); !problem_.message.isEmpty())                                   \
    return problem_

Result<FolderListing> InjectingFs::listFolder(const QString &path)
{
    if (isLocked(path))
        return failure(QStringLiteral("Zugriff verweigert"), EACCES);
    ABLAGOR_FAULT(FsOp::List, path);
    return ForwardingFs::listFolder(path);
}

Result<QStringList> InjectingFs::listNames(const QString &path)
{
    ABLAGOR_FAULT(FsOp::ListNames, path);
    return listedNames(path, ForwardingFs::listNames(path));
}

EntryKind InjectingFs::kindOf(const QString &path, bool followLinks)
{
    if (!faultOf(FsOp::Kind, path).message.isEmpty())
        return EntryKind::Missing;
    return ForwardingFs::kindOf(path, followLinks);
}

Result<DirEntry> InjectingFs::entryAt(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Kind, path);
    Result<DirEntry> entry = ForwardingFs::entryAt(path);
    if (entry && (entry->kind == EntryKind::File || entry->kind == EntryKind::Symlink)) {
        ABLAGOR_FAULT(FsOp::Time, path);
        if (entry->kind == EntryKind::File)
            ABLAGOR_FAULT(FsOp::Size, path);
    }
    return entry;
}

Result<EntryStatus> InjectingFs::statusAt(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Kind, path);
    return ForwardingFs::statusAt(path);
}

Result<qint64> InjectingFs::fileSize(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Size, path);
    return ForwardingFs::fileSize(path);
}

Result<qint64> InjectingFs::modifiedTime(const QString &path, bool followLinks)
{
    ABLAGOR_FAULT(FsOp::Time, path);
    return ForwardingFs::modifiedTime(path, followLinks);
}

Result<qint64> InjectingFs::changedTime(const QString &path, bool followLinks)
{
    ABLAGOR_FAULT(FsOp::Time, path);
    return ForwardingFs::changedTime(path, followLinks);
}

Result<qint64> InjectingFs::createdTime(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Time, path);
    return ForwardingFs::createdTime(path);
}

Result<qint64> InjectingFs::folderTotalSize(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Size, path);
    return ForwardingFs::folderTotalSize(path);
}

Result<QString> InjectingFs::linkTarget(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Link, path);
    return ForwardingFs::linkTarget(path);
}

Result<QString> InjectingFs::canonicalPath(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Resolve, path);
    return ForwardingFs::canonicalPath(path);
}

TargetFacts InjectingFs::probeTarget(const QString &folder)
{
    if (!faultOf(FsOp::Probe, folder).message.isEmpty()) {
        TargetFacts facts;
        facts.nameMax = nameMax(folder);
        return facts;
    }
    TargetFacts facts = ForwardingFs::probeTarget(folder);
    if (nameLimit > 0)
        facts.nameMax = std::min(facts.nameMax, nameLimit);
    return facts;
}

qint64 InjectingFs::nameMax(const QString &path)
{
    // Here nameLimit replaces the real value instead of capping it, so 1000 is reported even where
    // the disk keeps 255. That is how a test plays a share that promises more than it holds. The
    // hook is not asked.
    return nameLimit > 0 ? nameLimit : ForwardingFs::nameMax(path);
}

Result<void> InjectingFs::makeFolder(const QString &path)
{
    ABLAGOR_FAULT(FsOp::MakeFolder, path);
    return ForwardingFs::makeFolder(path);
}

Result<void> InjectingFs::makePrivateFolder(const QString &path)
{
    ABLAGOR_FAULT(FsOp::MakeFolder, path);
    return ForwardingFs::makePrivateFolder(path);
}

Result<FolderInfo> InjectingFs::makeFolderLikeParent(const QString &path)
{
    ABLAGOR_FAULT(FsOp::MakeFolder, path);
    return ForwardingFs::makeFolderLikeParent(path);
}

Result<void> InjectingFs::removeFolder(const QString &path)
{
    ABLAGOR_FAULT(FsOp::RemoveFolder, path);
    return ForwardingFs::removeFolder(path);
}

Result<void> InjectingFs::setModifiedTime(const QString &path, qint64 seconds)
{
    ABLAGOR_FAULT(FsOp::SetTime, path);
    return ForwardingFs::setModifiedTime(path, seconds);
}

Result<void> InjectingFs::setModifiedTimeToNow(const QString &path)
{
    ABLAGOR_FAULT(FsOp::SetTime, path);
    return ForwardingFs::setModifiedTimeToNow(path);
}

Result<std::unique_ptr<FolderCopy>> InjectingFs::openFolderCopy(const QString &sourceFolder,
                                                                const QString &targetFolder)
{
    ABLAGOR_FAULT(FsOp::OpenCopy, targetFolder);
    Result<std::unique_ptr<FolderCopy>> copy = ForwardingFs::openFolderCopy(sourceFolder, targetFolder);
    // A real failure to open is passed on as it is; there is no inner copy to wrap.
    if (!copy)
        return copy;
    return std::unique_ptr<FolderCopy>(std::make_unique<HookedCopy>(std::move(*copy), targetFolder, *this));
}

Result<std::unique_ptr<FileReader>> InjectingFs::openForReading(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Open, path);
    return ForwardingFs::openForReading(path);
}

Result<OpenedEntry> InjectingFs::openEntry(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Open, path);
    return ForwardingFs::openEntry(path);
}

Result<QByteArray> InjectingFs::readFile(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Read, path);
    return ForwardingFs::readFile(path);
}

Result<void> InjectingFs::writeFile(const QString &path, const QByteArray &content)
{
    ABLAGOR_FAULT(FsOp::Write, path);
    return ForwardingFs::writeFile(path, content);
}

Result<void> InjectingFs::replaceFile(const QString &path, const QByteArray &content)
{
    ABLAGOR_FAULT(FsOp::Write, path);
    return ForwardingFs::replaceFile(path, content);
}

Result<void> InjectingFs::removeFile(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Remove, path);
    return ForwardingFs::removeFile(path);
}

Result<void> InjectingFs::renameFile(const QString &from, const QString &to)
{
    ABLAGOR_FAULT(FsOp::Rename, to);
    return ForwardingFs::renameFile(from, to);
}

Result<void> InjectingFs::renameWithoutReplacing(const QString &from, const QString &to)
{
    ABLAGOR_FAULT(FsOp::Rename, to);
    return ForwardingFs::renameWithoutReplacing(from, to);
}

Result<void> InjectingFs::moveToTrash(const QString &path)
{
    ABLAGOR_FAULT(FsOp::Trash, path);
    return ForwardingFs::moveToTrash(path);
}

Result<void> InjectingFs::flushToDisk(const QString &folder)
{
    ABLAGOR_FAULT(FsOp::Sync, folder);
    return ForwardingFs::flushToDisk(folder);
}

#undef ABLAGOR_FAULT

// ---------------------------------------------------------------------------
// InjectingCalls

namespace {

// Fails the way a system call does, with -1 and the reason in errno, so the calling code takes its
// ordinary error path.
int failWith(int err)
{
    errno = err;
    return -1;
}

}  // namespace

bool InjectingCalls::hasCaseTwin(int folderFd, const char *name)
{
    // Opening "." again gives a descriptor with a read position of its own. The listing therefore
    // starts at the first entry, and closedir at the end does not close the caller's folderFd.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    // fdopendir takes over the descriptor only when it succeeds; after a failure it must be closed
    // here or it leaks.
    if (!d && fd >= 0)
        ::close(fd);
    bool found = false;
    // A folder that cannot be opened has no entries to compare and so counts as holding no twin.
    while (struct dirent *e = d ? ::readdir(d) : nullptr)
        found = found || ::strcasecmp(e->d_name, name) == 0;
    if (d)
        ::closedir(d);
    return found;
}

void InjectingCalls::roundForFat(struct timespec t[2]) const
{
    if (!faults.timesInTwoSeconds)
        return;
    for (int i = 0; i < 2; ++i) {
        // An odd second loses one and an even one stays: 1001 becomes 1000, 1000 remains 1000. The
        // nanoseconds are dropped in both cases.
        t[i].tv_sec -= t[i].tv_sec % 2;
        t[i].tv_nsec = 0;
    }
}

qint64 InjectingCalls::copyFileRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length)
{
    // Runs ahead of the errno check, so a test can act even on a call that is then refused.
    // afterCopy is skipped for such a refusal, but does run when the real call itself returned an
    // error.
    if (faults.duringCopy)
        faults.duringCopy(++m_copyCalls);
    if (faults.copyRangeErrno)
        return failWith(faults.copyRangeErrno);
    const qint64 copied = SystemCalls::copyFileRange(in, inOffset, out, outOffset, length);
    if (faults.afterCopy)
        faults.afterCopy(m_copyCalls, out);
    return copied;
}

int InjectingCalls::setMode(int fd, unsigned mode)
{
    // Counted before the faults are looked at, so refused and ignored attempts count as well. When
    // both faults are set, the errno wins over modeIgnored.
    ++counted.modes;
    if (faults.setModeErrno)
        return failWith(faults.setModeErrno);
    return faults.modeIgnored ? 0 : SystemCalls::setMode(fd, mode);
}

int InjectingCalls::setModeAt(int folderFd, const char *name, unsigned mode)
{
    ++counted.modes;
    if (faults.setModeErrno)
        return failWith(faults.setModeErrno);
    return faults.modeIgnored ? 0 : SystemCalls::setModeAt(folderFd, name, mode);
}

int InjectingCalls::setTimes(int fd, const struct timespec times[2])
{
    if (faults.setTimesErrno)
        return failWith(faults.setTimesErrno);
    if (faults.timesIgnored)
        return 0;
    // The array belongs to the caller and is const, so the rounding works on a copy and the caller
    // still holds the times it asked for. times must not be null, although utimensat itself would
    // accept that.
    struct timespec t[2] = {times[0], times[1]};
    roundForFat(t);
    return SystemCalls::setTimes(fd, t);
}

int InjectingCalls::setTimesAt(int folderFd, const char *name, const struct timespec times[2], int flags)
{
    // setTimesErrno is not consulted here: a test can let futimens fail and the call by name still
    // work.
    if (faults.timesIgnored)
        return 0;
    struct timespec t[2] = {times[0], times[1]};
    roundForFat(t);
    return SystemCalls::setTimesAt(folderFd, name, t, flags);
}

int InjectingCalls::renameAt(int folderFd, const char *from, const char *to, bool noReplace)
{
    counted.noReplaceRenames += noReplace ? 1 : 0;
    if (noReplace && faults.noRenameNoReplace)
        return failWith(EINVAL);
    // The twin search also finds the source itself: with noReplace, renaming "a.txt" to "A.txt"
    // answers EEXIST because "a.txt" is still in the folder. A rename that may replace skips this
    // check.
    if (noReplace && faults.ignoresCase && hasCaseTwin(folderFd, to))
        return failWith(EEXIST);
    const int rc = SystemCalls::renameAt(folderFd, from, to, noReplace);
    // Null times mean now, for access and modification alike. The flag makes this touch a renamed
    // link itself and not what it points to. It calls the system directly, so timesIgnored does
    // not suppress it.
    if (rc == 0 && faults.renameResetsTimes)
        ::utimensat(folderFd, to, nullptr, AT_SYMLINK_NOFOLLOW);
    return rc;
}

int InjectingCalls::linkAt(int folderFd, const char *from, const char *to)
{
    ++counted.links;
    if (faults.noHardLinks)
        return failWith(EPERM);
    if (faults.ignoresCase && hasCaseTwin(folderFd, to))
        return failWith(EEXIST);
    return SystemCalls::linkAt(folderFd, from, to);
}

int InjectingCalls::symlinkAt(const char *text, int folderFd, const char *name)
{
    if (faults.makeLinkErrno)
        return failWith(faults.makeLinkErrno);
    return SystemCalls::symlinkAt(text, folderFd, name);
}

int InjectingCalls::makeFolderAt(int folderFd, const char *name, unsigned mode)
{
    // The length is in bytes, not characters, and a name of exactly nameLimit bytes still passes.
    // It is measured before anything is cut off.
    if (faults.nameLimit > 0 && qint64(std::strlen(name)) > faults.nameLimit)
        return failWith(ENAMETOOLONG);
    if (faults.refusesOddNames && std::strpbrk(name, "\\:*?\"<>|") != nullptr)
        return failWith(EINVAL);
    // smbnetfs builds a URL of the name: "?" starts its query and is cut off.
    const std::string kept =
        faults.altersOddNames == 1 ? std::string(name).substr(0, std::strcspn(name, "?")) : std::string(name);
    // The cut reports success under another name: "a?b" creates "a" and returns 0. A name that
    // starts with "?" has nothing left and is refused. The twin check below uses the shortened
    // name, since that is the one that would collide.
    if (kept.empty())
        return failWith(EINVAL);
    if (faults.ignoresCase && hasCaseTwin(folderFd, kept.c_str()))
        return failWith(EEXIST);
    return SystemCalls::makeFolderAt(folderFd, kept.c_str(), mode);
}

int InjectingCalls::cloneFile(int outFd, int inFd)
{
    ++counted.clones;
    if (faults.cloneErrno)
        return failWith(faults.cloneErrno);
    return SystemCalls::cloneFile(outFd, inFd);
}

int InjectingCalls::linkUnnamed(int fd, int folderFd, const char *name)
{
    if (faults.linkUnnamedErrno)
        return failWith(faults.linkUnnamedErrno);
    if (faults.ignoresCase && hasCaseTwin(folderFd, name))
        return failWith(EEXIST);
    return SystemCalls::linkUnnamed(fd, folderFd, name);
}

bool InjectingCalls::placesUnnamed(int folderFd)
{
    return faults.unnamedFiles && SystemCalls::placesUnnamed(folderFd);
}

bool InjectingCalls::isShare(int folderFd)
{
    // A negative value asks the real system, 1 means yes and 0 means no, which lets a test play a
    // share on a local disk. resetDetected, mayClone and altersOddNames are read in the same way.
    return faults.share < 0 ? SystemCalls::isShare(folderFd) : faults.share == 1;
}

QByteArray InjectingCalls::mountType(int folderFd)
{
    return faults.mountType.isEmpty() ? SystemCalls::mountType(folderFd) : faults.mountType;
}

int InjectingCalls::syncFileSystem(int fd)
{
    if (faults.syncFileSystemErrno)
        return failWith(faults.syncFileSystemErrno);
    return SystemCalls::syncFileSystem(fd);
}

int InjectingCalls::syncFile(int fd)
{
    ++syncFileCalls;
    if (faults.syncFileErrno)
        return failWith(faults.syncFileErrno);
    return SystemCalls::syncFile(fd);
}

bool InjectingCalls::renameMayResetTimes(int folderFd)
{
    ++counted.resetQuestions;
    return faults.resetDetected < 0 ? SystemCalls::renameMayResetTimes(folderFd) : faults.resetDetected == 1;
}

bool InjectingCalls::mayClone(int folderFd)
{
    return faults.mayClone < 0 ? SystemCalls::mayClone(folderFd) : faults.mayClone == 1;
}

bool InjectingCalls::altersOddNames(int folderFd)
{
    return faults.altersOddNames < 0 ? SystemCalls::altersOddNames(folderFd) : faults.altersOddNames == 1;
}

// ---------------------------------------------------------------------------
// CaseFoldingFs

CaseFoldingFs::CaseFoldingFs() : InjectingFs(m_calls)
{
    // With this set, makeFolderAt, linkAt and a renameAt that must not replace answer EEXIST when
    // a twin is there.
    m_calls.faults.ignoresCase = true;
}

std::optional<QString> CaseFoldingFs::twinIn(const QString &folder, const QString &name)
{
    // Lists through a fresh PosixFileSystem, so the lookup neither triggers the hook nor comes
    // back here through this class's own listNames, which resolves its path first. A folder that
    // cannot be listed has no twin.
    const Result<QStringList> names = PosixFileSystem().listNames(folder);
    if (!names)
        return std::nullopt;
    // The exact name goes first because the disk beneath may hold both "B" and "b"; a request for
    // "b" must then not end up in "B".
    if (names->contains(name))
        return name;
    for (const QString &listed : *names) {
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return listed;
    }
    return std::nullopt;
}

QString CaseFoldingFs::resolve(const QString &path) const
{
    // The added "/" keeps a neighbour such as "/rev2" out when the root is "/rev", and it means
    // that targetRoot must be set without a trailing one. The root itself is returned unchanged.
    if (targetRoot.isEmpty() || !path.startsWith(targetRoot + QLatin1Char('/')))
        return path;
    QString resolved = targetRoot;
    for (const QString &part : path.mid(targetRoot.size() + 1).split(QLatin1Char('/')))
        resolved += QLatin1Char('/') + twinIn(resolved, part).value_or(part);
    return resolved;
}

Result<void> CaseFoldingFs::makeFolder(const QString &path)
{
    const QString resolved = resolve(path);
    const qsizetype cut = resolved.lastIndexOf(QLatin1Char('/'));
    if (twinIn(resolved.left(cut), resolved.mid(cut + 1)))
        return failure(QStringLiteral("existiert bereits"), EEXIST);
    return InjectingFs::makeFolder(resolved);
}

Result<std::unique_ptr<FolderCopy>> CaseFoldingFs::openFolderCopy(const QString &sourceFolder,
                                                                  const QString &targetFolder)
{
    // Only the target is resolved; the source keeps the case it was given. The hook then sees the
    // resolved target, so a test must compare with the case on disk.
    return InjectingFs::openFolderCopy(sourceFolder, resolve(targetFolder));
}

Result<std::unique_ptr<HeldFolder>> CaseFoldingFs::holdFolder(const QString &path, HoldCheck check)
{
    return InjectingFs::holdFolder(resolve(path), check);
}

Result<QStringList> CaseFoldingFs::listNames(const QString &path)
{
    return InjectingFs::listNames(resolve(path));
}

EntryKind CaseFoldingFs::kindOf(const QString &path, bool followLinks)
{
    return InjectingFs::kindOf(resolve(path), followLinks);
}

Result<void> CaseFoldingFs::removeFolder(const QString &path)
{
    return InjectingFs::removeFolder(resolve(path));
}
