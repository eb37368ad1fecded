#include "repository/VersionScan.h"

#include "foundation/InFlight.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "repository/RunMarker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace {

// Only blanks go, as the comment is read back from a folder name.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// A whole number of ASCII digits up to kMaxVersionNumber; no sign, no blanks.
std::optional<int> parseVersionNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > kMaxVersionNumber)
            return std::nullopt;
    }
    return int(value);
}

int highestVersionIn(const std::vector<QString> &names)
{
    int highest = 1;
    for (const QString &name : names) {
        if (const std::optional<int> number = versionNumberOf(name))
            highest = std::max(highest, *number);
    }
    return highest;
}

}  // namespace

std::optional<VersionNameParts> splitVersionName(const QString &folderName)
{
    const QStringList parts = folderName.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() < 2 || !parseVersionNumber(parts.at(0)))
        return std::nullopt;
    VersionNameParts result;
    result.version = parts.at(0);
    result.user = parts.at(1);
    QString comment;
    for (qsizetype i = 2; i < parts.size(); ++i)
        comment += QLatin1Char(' ') + parts.at(i);
    result.comment = capitalizeFirst(trimBlanks(comment));
    return result;
}

std::optional<int> versionNumberOf(const QString &folderName)
{
    const qsizetype underscore = folderName.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return std::nullopt;
    return parseVersionNumber(QStringView(folderName).left(underscore));
}

namespace {

const QString kPendingMarkPrefix = QString::fromUtf16(kIncompleteMarkerName) + QLatin1Char('-');
constexpr int kVersionLooksInFlight = 8;
constexpr int kPendingKeyLength = 16;
constexpr int kPendingRandomLength = 6;

// The pending marks among a repository folder's files, by key (a key may
// have several: each is judged by its owner).
QHash<QString, QStringList> pendingMarksIn(const QString &folder, const FolderListing &listing)
{
    QHash<QString, QStringList> marks;
    for (const DirEntry &entry : listing.files) {
        if (const QString key = pendingMarkKeyOf(entry.name); !key.isEmpty() && entry.kind == EntryKind::File)
            marks[key] << joinPath(folder, entry.name);
    }
    return marks;
}

}  // namespace

QString pendingMarkKey(const QString &versionName)
{
    const QByteArray digest = QCryptographicHash::hash(toNativePath(versionName), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(kPendingKeyLength));
}

QString newPendingMarkName(const QString &versionName)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < kPendingRandomLength; ++i)
        random += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    return kPendingMarkPrefix + pendingMarkKey(versionName) + QLatin1Char('-') + random;
}

QString pendingMarkKeyOf(const QString &fileName)
{
    if (fileName.size() != kPendingMarkPrefix.size() + kPendingKeyLength + 1 + kPendingRandomLength
        || !fileName.startsWith(kPendingMarkPrefix)
        || fileName.at(kPendingMarkPrefix.size() + kPendingKeyLength) != QLatin1Char('-'))
        return QString();
    return fileName.mid(kPendingMarkPrefix.size(), kPendingKeyLength);
}

bool isIncompleteVersion(FileSystem &fs, const QString &versionPath)
{
    return readVersionMarker(fs, versionPath, findPendingMarks(fs, versionPath)).state != MarkerState::None;
}

QString incompleteMarkerLine(const QString &text)
{
    return displayName(text);
}

QSet<QString> pathsMissingFromMarker(const QString &markerText)
{
    // The lists follow their headings to the end of the text: "PATH" or
    // "PATH — REASON" under "Nicht gesichert (N):", "PATH" under the stop's.
    static const QString kSeparator = QStringLiteral(" — ");
    QSet<QString> paths;
    bool inList = false;
    for (const QStringView line : QStringView(markerText).split(QLatin1Char('\n'))) {
        if ((line.startsWith(u"Nicht gesichert (") || line.startsWith(u"Nicht erreicht, da abgebrochen ("))
            && line.endsWith(u"):")) {
            inList = true;
            continue;
        }
        if (!inList || line.isEmpty())
            continue;
        paths.insert(line.toString());
        // A path may itself hold the separator: every cut is a candidate.
        for (qsizetype at = line.indexOf(kSeparator); at > 0; at = line.indexOf(kSeparator, at + 1))
            paths.insert(line.left(at).toString());
    }
    return paths;
}

std::vector<QString> versionFolderNames(FileSystem &fs, const QString &folder, const FolderListing &listing)
{
    std::vector<QString> names;
    names.reserve(listing.folders.size());
    for (const DirEntry &entry : listing.folders)
        names.push_back(entry.name);
    for (const DirEntry &entry : listing.files) {
        // The listing already followed the link once to see what it points to.
        if (entry.kind == EntryKind::Symlink && entry.targetKind == EntryKind::Folder && versionNumberOf(entry.name))
            names.push_back(entry.name);
    }
    return names;
}

int getHighestVersion(FileSystem &fs, const QString &folder)
{
    const Result<FolderListing> listing = fs.listFolder(folder);
    return listing ? highestVersionIn(versionFolderNames(fs, folder, *listing)) : 1;
}

int getNextVersion(FileSystem &fs, const QString &folder)
{
    return getHighestVersion(fs, folder) + 1;
}

void clearListView(VersionList &list)
{
    list.clear();
}

namespace {

// What one folder on the way to the repository folder is.
enum class OnTheWay { Folder, Absent, NotAFolder };

// A failure: the folder could not be looked at, with the reason.
Result<OnTheWay> lookAtFolder(FileSystem &fs, const QString &path)
{
    const EntryKind followed = fs.kindOf(path);
    if (followed == EntryKind::Folder)
        return OnTheWay::Folder;
    if (followed != EntryKind::Missing)
        return OnTheWay::NotAFolder;
    // Missing also stands for what cannot be reached: the entry itself tells
    // a name that is not there from a look that failed.
    const Result<DirEntry> own = fs.entryAt(path);
    if (!own)
        return failure(own.error());
    if (own->kind == EntryKind::Missing)
        return OnTheWay::Absent;
    // Something is there that leads nowhere that can be read (a link to an
    // unmounted share), or it became a folder just now: opening it tells.
    const Result<QStringList> opened = fs.listNames(path);
    if (!opened)
        return failure(opened.error());
    return OnTheWay::Folder;
}

}  // namespace

Result<RepositoryFolder> reachRepositoryFolder(FileSystem &fs, const ProjectContext &ctx)
{
    const QString repository = getRepositoryPath(ctx);
    const QString relative = getRelativeSourcePath(ctx);
    QString root = repository.left(repository.size() - relative.size() - 1);
    if (root.isEmpty())
        root = QStringLiteral("/");
    const Result<OnTheWay> atRoot = lookAtFolder(fs, root);
    if (!atRoot)
        return failure(RepositoryTexts::rootUnreachableBecause().arg(displayName(root), atRoot.error()));
    if (*atRoot == OnTheWay::NotAFolder)
        return failure(RepositoryTexts::rootNotAFolder().arg(displayName(root)));
    if (*atRoot == OnTheWay::Absent) {
        // A root elsewhere that is not there is a share that is not mounted.
        if (Settings::isHomeRevisionRoot(ctx.pathRevisionRoot))
            return RepositoryFolder::NotMadeYet;
        return failure(RepositoryTexts::rootMissing().arg(displayName(root)));
    }
    // Each folder below it, as far as it exists: one that exists for other
    // projects but cannot be looked at hides whether this one has versions.
    QString path = root == QStringLiteral("/") ? QString() : root;
    for (const QStringView part : QStringView(relative).split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part.toString();
        const Result<OnTheWay> here = lookAtFolder(fs, path);
        if (!here)
            return failure(RepositoryTexts::folderOnTheWayUnreachable().arg(displayName(path), here.error()));
        if (*here != OnTheWay::Folder)
            return RepositoryFolder::NotMadeYet;
    }
    return RepositoryFolder::Present;
}

Result<void> repositoryStillReachable(FileSystem &fs, const ProjectContext &ctx)
{
    const Result<RepositoryFolder> reached = reachRepositoryFolder(fs, ctx);
    if (!reached)
        return failure(reached.error());
    if (*reached != RepositoryFolder::Present)
        return {};
    const QString folder = getRepositoryPath(ctx);
    if (const Result<QStringList> names = fs.listNames(folder); !names)
        return failure(RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(folder), names.error()));
    return {};
}

ListResult fillVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx, bool didRevisionize,
                           FileSystem &fs)
{
    // Recomputed from the repository at every listing (a root changed on the
    // options tab must not carry the old project's number); frozen once a
    // revision was made.
    if (state.nextVersion == 0 || !didRevisionize)
        state.nextVersion = 1;
    // A project outside the source root has no repository folder to read.
    if (!hasProjectRepository(ctx))
        return {};
    // Versions kept inside the project are not offered: a run there is refused.
    if (repositoryInsideProject(fs, ctx))
        return {};
    const QString folder = getRepositoryPath(ctx);
    // No folder yet is the normal state of a project without versions; a
    // repository that cannot be reached has no number to go on from.
    const Result<RepositoryFolder> reached = reachRepositoryFolder(fs, ctx);
    if (!reached) {
        if (!didRevisionize)
            state.nextVersion = 0;
        return failure(reached.error());
    }
    if (*reached == RepositoryFolder::NotMadeYet)
        return {};

    // One listing gives both the next number and the entries.
    const Result<FolderListing> listing = fs.listFolder(folder);
    if (!listing) {
        if (!didRevisionize)
            state.nextVersion = 0;
        return failure(RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(folder), listing.error()));
    }
    const std::vector<QString> names = versionFolderNames(fs, folder, *listing);
    const QHash<QString, QStringList> pendingMarks = pendingMarksIn(folder, *listing);
    if (!didRevisionize)
        state.nextVersion = highestVersionIn(names) + 1;

    struct Found {
        int number;
        QString name;
        VersionNameParts parts;
    };
    std::vector<Found> found;
    for (const QString &name : names) {
        if (std::optional<VersionNameParts> parts = splitVersionName(name))
            found.push_back({*parseVersionNumber(parts->version), name, std::move(*parts)});
    }
    // Highest number first: entry 1 is the reference version, the latest one.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.number != b.number)
            return a.number > b.number;
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });

    // The marker and the date of each version are looked at several at a
    // time: on a share each look is a round trip.
    struct Looked {
        VersionMarker marker;
        Result<qint64> created = failure(QString());
    };
    std::vector<Looked> looked(found.size());
    // One look at the file system's clock serves every version, and only
    // where a run of another computer must be judged.
    TargetClock clock(fs, folder);
    // More where the file system's client carries many requests at once (a
    // distributed one, whose every look is a round trip to its servers).
    const int inFlight = std::max(kVersionLooksInFlight, fs.filesInFlight(folder));
    forEachInFlight(found.size(), inFlight, nullptr, [&](size_t i) {
        const QString path = joinPath(folder, found[i].name);
        looked[i].marker = readVersionMarker(fs, path, pendingMarks.value(pendingMarkKey(found[i].name)), &clock);
        looked[i].created = fs.createdTime(path);
    });
    // A version that cannot be looked at may be the first sign of a
    // repository that is gone meanwhile: its markers were not read either.
    if (std::any_of(looked.begin(), looked.end(), [](const Looked &l) { return !l.created; })) {
        if (const Result<void> still = repositoryStillReachable(fs, ctx); !still) {
            if (!didRevisionize)
                state.nextVersion = 0;
            return failure(still.error());
        }
    }

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (size_t i = 0; i < found.size(); ++i) {
        Found &version = found[i];
        VersionItem item;
        item.tag = joinPath(folder, version.name);
        item.text = version.parts.version;
        const VersionMarker &marker = looked[i].marker;
        item.incomplete = marker.state != MarkerState::None;
        item.live = marker.state == MarkerState::Live;
        item.iconKey = item.incomplete                       ? QStringLiteral("versionIncomplete")
                       : version.number == state.nextVersion ? QStringLiteral("versionNew")
                                                             : QStringLiteral("version");
        item.subItems[0] = capitalizeFirst(version.parts.user);
        item.subItems[1] = version.parts.comment;
        item.subItems[1] += markerListSuffix(marker, now);
        const Result<qint64> &created = looked[i].created;
        item.subItems[2] = created ? formatDateTime(*created) : QString();
        item.subItems[3] = RepositoryTexts::unknownColumn();
        list.add(std::move(item));
    }
    return {};
}

ListResult refreshVersionList(VersionList &list, VersionListState &state, const ProjectContext &ctx,
                              bool didRevisionize, FileSystem &fs)
{
    if (state.versionsListed)
        clearListView(list);
    const ListResult result = fillVersionList(list, state, ctx, didRevisionize, fs);
    state.versionsListed = true;
    return result;
}
