// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/Repository.h"

#include "foundation/LoginName.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

const QChar kSeparator = QLatin1Char('/');

// A root written with one trailing "/" means the same folder as without it;
// the root "/" itself becomes the empty text, so that root + "/" is "/" again.
QString withoutTrailingSeparator(const QString &root)
{
    return root.endsWith(kSeparator) ? root.chopped(1) : root;
}

// The project path below the source root, or nullopt when the project does not
// lie strictly below it. The rest must be a plain relative path: with an empty,
// "." or ".." component it would name the revision root itself or a place
// outside it.
std::optional<QString> relativeBelowRoot(const ProjectContext &ctx)
{
    const QString prefix = withoutTrailingSeparator(ctx.pathSourceRoot) + kSeparator;
    if (!ctx.pathSource.startsWith(prefix))
        return std::nullopt;
    QString rest = ctx.pathSource.mid(prefix.size());
    // A project path given with one trailing "/" names the same folder.
    if (rest.endsWith(kSeparator))
        rest.chop(1);
    if (rest.isEmpty())
        return std::nullopt;
    for (const QStringView part : QStringView(rest).split(kSeparator)) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    return rest;
}

}  // namespace

QString getRelativeSourcePath(const ProjectContext &ctx)
{
    return relativeBelowRoot(ctx).value_or(QString());
}

bool hasProjectRepository(const ProjectContext &ctx)
{
    return relativeBelowRoot(ctx).has_value();
}

QString getSourcePath(const ProjectContext &ctx)
{
    return withoutTrailingSeparator(ctx.pathSourceRoot) + kSeparator + getRelativeSourcePath(ctx);
}

QString getRepositoryPath(const ProjectContext &ctx)
{
    return withoutTrailingSeparator(ctx.pathRevisionRoot) + kSeparator + getRelativeSourcePath(ctx);
}

QString getNewVersionPath(const ProjectContext &ctx)
{
    return getRepositoryPath(ctx) + kSeparator + ctx.pathRevision;
}

namespace {

// The path as the system resolves it: its longest existing part resolved by
// the adapter, the rest (not there yet) appended as written.
QString resolvedPath(FileSystem &fs, const QString &path)
{
    QString existing = cleanPath(path);
    QStringList missing;
    for (;;) {
        if (const Result<QString> canonical = fs.canonicalPath(existing)) {
            missing.prepend(*canonical);
            return cleanPath(missing.join(kSeparator));
        }
        const qsizetype cut = existing.lastIndexOf(kSeparator);
        if (cut < 0)
            return cleanPath(path);  // relative, and nothing of it exists
        missing.prepend(existing.mid(cut + 1));
        existing = cut == 0 ? QString(kSeparator) : existing.left(cut);
    }
}

}  // namespace

std::optional<QString> pathBelow(FileSystem &fs, const QString &outer, const QString &inner)
{
    if (outer.isEmpty() || inner.isEmpty())
        return std::nullopt;
    const QString from = resolvedPath(fs, outer);
    const QString to = resolvedPath(fs, inner);
    if (to == from)
        return QString();
    const QString prefix = from.endsWith(kSeparator) ? from : from + kSeparator;
    if (!to.startsWith(prefix))
        return std::nullopt;
    return to.mid(prefix.size());
}

bool repositoryInsideProject(FileSystem &fs, const ProjectContext &ctx)
{
    return hasProjectRepository(ctx) && pathBelow(fs, getSourcePath(ctx), getRepositoryPath(ctx)).has_value();
}

QString makeRevisionPath(const QString &nextVersion, const QString &user, const QString &comment)
{
    QString name = padLeft(nextVersion, 3, QLatin1Char('0')) + QLatin1Char('_') + user;
    const QString safeComment = toSafeName(comment);
    if (!safeComment.isEmpty())
        name += QLatin1Char('_') + safeComment;
    return name;
}

std::optional<QString> getSelectedVersionPath(const VersionList &list)
{
    const int index = list.selected();
    if (index < 0 || index >= list.count())
        return std::nullopt;
    return list.item(index).tag;
}

std::optional<QString> getReferenceVersionPath(const VersionList &list)
{
    if (list.count() == 0)
        return std::nullopt;
    return list.item(0).tag;
}

Result<void> tryMakeFolder(FileSystem &fs, const QString &path)
{
    const Result<void> made = fs.makeFolder(path);
    if (!made)
        return failure(made.error().isEmpty() ? RepositoryTexts::folderNotMade() : made.error());
    return {};
}

Result<void> tryCopyFile(FileSystem &fs, const QString &source, const QString &target)
{
    const Result<CopyInfo> copied = fs.copyFile(source, target);
    if (!copied)
        return failure(copied.error().isEmpty() ? RepositoryTexts::fileNotCopied() : copied.error());
    return {};
}

bool retryForAMoment(const std::function<bool()> &step)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!step()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

namespace {

// Highest version number among the versions of a listing; 0 when there is none.
int highestNumberIn(FileSystem &fs, const QString &folder, const FolderListing &listing)
{
    int highest = 0;
    for (const QString &name : versionFolderNames(fs, folder, listing)) {
        if (const std::optional<int> number = versionNumberOf(name))
            highest = std::max(highest, *number);
    }
    return highest;
}

bool otherFolderHasNumber(FileSystem &fs, const QString &folder, const FolderListing &listing, int number,
                          const QString &ownName)
{
    for (const QString &name : versionFolderNames(fs, folder, listing)) {
        if (name != ownName && versionNumberOf(name) == number)
            return true;
    }
    return false;
}

// After a mkdir that failed although the folder is there: whether it is the
// one this run made (a client that answers EEXIST for its own mkdir, as the
// NFSv4 client has done). It is when it is an empty folder of this user and
// no live mark (that counts) of another run names it.
bool madeByUsAfterAll(FileSystem &fs, const QString &path, const QString &ownMark)
{
    const Result<DirEntry> folder = fs.entryAt(path);
    if (!folder || folder->kind != EntryKind::Folder || folder->owner != currentUserId())
        return false;
    const Result<QStringList> inside = fs.listNames(path);
    if (!inside || !inside->isEmpty())
        return false;
    TargetClock clock(fs, path.section(kSeparator, 0, -2));
    for (const QString &mark : findPendingMarks(fs, path)) {
        if (mark == ownMark)
            continue;
        const Result<DirEntry> entry = fs.entryAt(mark);
        if (!entry || entry->kind != EntryKind::File || !markCounts(entry->owner, folder->owner))
            continue;
        const Result<QByteArray> text = entry->size <= kMaxMarkerBytes ? fs.readFile(mark) : failure(QString());
        const std::optional<RunFacts> facts = text ? parseRunFacts(*text) : std::nullopt;
        if (runIsLiveOnTarget(facts ? &*facts : nullptr, entry->mtime, clock))
            return false;
    }
    return true;
}

void waitRandomShortTime()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> milliseconds(5, 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(engine)));
}

QString unreadableText(const QString &folder, const QString &reason = QString())
{
    if (reason.isEmpty())
        return RepositoryTexts::folderUnreadable().arg(displayName(folder));
    return RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(folder), reason);
}

QString exhaustedText(const QString &folder)
{
    return RepositoryTexts::noNumberLeft().arg(displayName(folder));
}

QString notCreatableText(const QString &folder, const QString &reason)
{
    if (reason.isEmpty())
        return RepositoryTexts::versionFolderNotMade().arg(displayName(folder));
    return RepositoryTexts::versionFolderNotMadeBecause().arg(displayName(folder), reason);
}

}  // namespace

namespace {

const QString kClaimPrefix = QStringLiteral(".ablagor-nummer-");

QString claimName(int number)
{
    return kClaimPrefix + padLeft(QString::number(number), 3, QLatin1Char('0'));
}

// Claims far below the highest version are no longer needed (see
// reserveVersionFolder); these many below it stay.
constexpr int kClaimsKept = 64;

enum class Claim { Ours, Taken, Failed };

// One mkdir of the number's claim: ours, taken by another run, or a folder
// that takes nothing (the reason in *error).
Claim claimNumber(FileSystem &fs, const QString &repositoryPath, int number, QString *error)
{
    const QString path = repositoryPath + kSeparator + claimName(number);
    // A claim seen failing and then gone was given back by a run that gave
    // way; a look or two more tells that from a folder that takes nothing.
    for (int look = 0; look < 3; ++look) {
        const Result<void> made = fs.makeFolder(path);
        if (made)
            return Claim::Ours;
        // EEXIST says the name is there; any other failure is looked at (a
        // share may answer otherwise for a name that is there).
        if (made.errorKind() == ErrorKind::Exists || fs.kindOf(path, false) != EntryKind::Missing)
            return Claim::Taken;
        *error = made.error();
    }
    return Claim::Failed;
}

void releaseClaim(FileSystem &fs, const QString &repositoryPath, int number)
{
    retryForAMoment([&] {
        const QString path = repositoryPath + kSeparator + claimName(number);
        return fs.removeFolder(path).ok() || fs.kindOf(path, false) == EntryKind::Missing;
    });
}

// The claims of a listing far below its highest version go (an empty
// folder of another user may stay where the folder's rights keep it).
void removeOldClaims(FileSystem &fs, const QString &repositoryPath, const FolderListing &listing, int highest)
{
    for (const DirEntry &entry : listing.folders) {
        if (!entry.name.startsWith(kClaimPrefix))
            continue;
        bool ok = false;
        const int number = QStringView(entry.name).mid(kClaimPrefix.size()).toInt(&ok);
        if (ok && number <= highest - kClaimsKept)
            (void)fs.removeFolder(repositoryPath + kSeparator + entry.name);
    }
}

}  // namespace

Result<VersionReservation> reserveVersionFolder(FileSystem &fs, const QString &repositoryPath, int firstNumber,
                                                const QString &user, const QString &comment,
                                                const QByteArray &pendingContent)
{
    const auto fail = [](const QString &text) { return failure(text); };
    // The user name goes into the folder name unchanged; it must stay one name.
    if (user.contains(kSeparator) || user == u"." || user == u"..")
        return fail(RepositoryTexts::userNameNotAFolderName().arg(displayName(user)));

    Result<FolderListing> listing = fs.listFolder(repositoryPath);
    if (!listing) {
        // A look that fails is no folder that is missing: the server may be gone.
        if (listing.errorKind() == ErrorKind::NotFound)
            return fail(RepositoryTexts::folderMissing().arg(displayName(repositoryPath)));
        return fail(unreadableText(repositoryPath, listing.error()));
    }
    // Marks of runs that died before their mkdir would stay for ever.
    (void)removeStalePendingMarks(fs, repositoryPath, *listing);
    const int highestListed = highestNumberIn(fs, repositoryPath, *listing);
    removeOldClaims(fs, repositoryPath, *listing, highestListed);
    int number = std::max(firstNumber, highestListed + 1);

    // Two runs may take the same number at once, under different names (other
    // user or comment), so the version folder's mkdir alone does not decide.
    // A number is taken by the mkdir of its claim, ".ablagor-nummer-NNN", a
    // name that depends on the number alone: of two runs that want it, the
    // server answers EEXIST to one, which takes the next number. That holds
    // on a file system whose listings lag (a distributed one, by up to its
    // entry timeout): no run waits for another's folder to show, and none
    // gives way to one it merely sees. A listing that lags may only start a
    // run at a number already claimed, which costs one more mkdir. Claims
    // stay for kClaimsKept numbers below the highest version: a listing lags
    // by the versions of the last second or so, never by that many.
    // After the mkdir of the version folder the folder is still listed, and
    // whoever sees another folder of its number gives it up: a program that
    // takes no claims, or a folder made by hand, may hold the number. Both
    // cannot keep it: each would have had to list before the other's mkdir,
    // while each listed after its own mkdir. The random wait breaks ties.
    // Every path through the loop is bounded: a few mkdirs, and only a few
    // short waits when another run contends for the same number.
    constexpr int kMaxAttempts = 400;
    constexpr int kMaxGiveUps = 6;
    int vanished = 0;
    int givenUp = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (number < 1 || number > kMaxVersionNumber)
            return fail(exhaustedText(repositoryPath));
        QString claimError;
        const Claim claim = claimNumber(fs, repositoryPath, number, &claimError);
        if (claim == Claim::Failed)
            return fail(notCreatableText(repositoryPath, claimError));
        if (claim == Claim::Taken) {
            ++number;
            continue;
        }
        const int claimed = number;
        const auto dropClaim = [&] { releaseClaim(fs, repositoryPath, claimed); };
        const QString name = makeRevisionPath(QString::number(number), user, comment);
        const QString path = repositoryPath + kSeparator + name;
        // Marked before it is made: a kill right after the mkdir leaves no
        // empty folder that passes as a whole version.
        const QString pending = repositoryPath + kSeparator + newPendingMarkName(name);
        const auto dropPending = [&] { retryForAMoment([&] { return fs.removeFile(pending).ok(); }); };
        // The facts are a courtesy to other programs; an empty mark (no
        // space for more) still marks the name.
        Result<void> marked = fs.writeFile(pending, pendingContent);
        if (!marked && !pendingContent.isEmpty())
            marked = fs.writeFile(pending, QByteArray());
        if (!marked) {
            dropPending();
            dropClaim();
            return fail(notCreatableText(repositoryPath, marked.error()));
        }
        const Result<void> made = fs.makeFolder(path);
        // EEXIST says the name is there, and so its folder; any other failure
        // is looked at (a share may answer otherwise for a name that is there).
        const bool nameThere = !made && made.errorKind() == ErrorKind::Exists;
        if (!made && !(fs.kindOf(path, false) == EntryKind::Folder && madeByUsAfterAll(fs, path, pending))) {
            // Looked at before the mark goes: the folder may be our own after all.
            const QString mkdirError = made.error();
            dropPending();
            if (!nameThere && fs.kindOf(repositoryPath) != EntryKind::Folder)
                return fail(notCreatableText(repositoryPath, mkdirError));
            if (nameThere || fs.kindOf(path, false) != EntryKind::Missing) {
                ++number;  // taken, by a name that took no claim; ours stays spent
                vanished = 0;
                continue;
            }
            dropClaim();
            // Nothing there: either another run took the name and gave it
            // up again in between, or the folder cannot be written.
            if (++vanished >= 3)
                return fail(notCreatableText(repositoryPath, mkdirError));
            continue;
        }
        vanished = 0;
        listing = fs.listFolder(repositoryPath);
        if (!listing) {
            (void)fs.removeFolder(path);
            dropPending();
            dropClaim();
            return fail(unreadableText(repositoryPath, listing.error()));
        }
        if (!otherFolderHasNumber(fs, repositoryPath, *listing, number, name))
            return VersionReservation{number, name, path, pending, repositoryPath + kSeparator + claimName(number)};
        // Given up: the folder goes first, so that it is never there unmarked,
        // and the claim last, once nothing of ours holds the number.
        (void)fs.removeFolder(path);
        dropPending();
        dropClaim();
        if (++givenUp >= kMaxGiveUps)
            break;
        waitRandomShortTime();
        listing = fs.listFolder(repositoryPath);
        if (!listing)
            return fail(unreadableText(repositoryPath, listing.error()));
        // The other run may have given the number up too; then it is free again.
        number = std::max(firstNumber, highestNumberIn(fs, repositoryPath, *listing) + 1);
    }
    return fail(RepositoryTexts::noNumberTaken().arg(displayName(repositoryPath)));
}
