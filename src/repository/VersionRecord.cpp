// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/VersionRecord.h"

#include "foundation/InFlight.h"
#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// --- the version folder's name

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
    // A login with "_" moves the comment on by a field: any field may be its first.
    for (qsizetype i = 1; i < parts.size() && !result.partial; ++i)
        result.partial = parts.at(i).startsWith(RepositoryTexts::partialBackupWord(), Qt::CaseInsensitive);
    return result;
}

std::optional<int> versionNumberOf(const QString &folderName)
{
    const qsizetype underscore = folderName.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return std::nullopt;
    return parseVersionNumber(QStringView(folderName).left(underscore));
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

// --- the program's own names

namespace {

constexpr char16_t kProbePrefix[] = u".ablagor-probe-";
const char kStateTag[] = ".ablagor-state-";
constexpr qsizetype kStateTagLength = sizeof kStateTag - 1;
constexpr qsizetype kTaggedRandomLength = 6;

// ".NAME.ablagor-state-XXXXXX": the hidden folder a project state is written into.
bool isStateFolderName(const QString &name)
{
    const QByteArray native = toNativePath(name);
    const qsizetype n = native.size();
    const qsizetype tagAt = n - kTaggedRandomLength - kStateTagLength;
    if (tagAt < 2 || native[0] != '.' || std::memcmp(native.constData() + tagAt, kStateTag, kStateTagLength) != 0)
        return false;
    for (qsizetype i = n - kTaggedRandomLength; i < n; ++i) {
        const char c = native[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

bool isBookkeepingName(QStringView name, bool atVersionTop)
{
    // Every one of them is hidden: most names are done with at the first character.
    if (name.isEmpty() || name.front() != QLatin1Char('.'))
        return false;
    if (name.startsWith(kProbePrefix))
        return true;
    if (atVersionTop
        && (name.startsWith(kIncompleteMarkerName) || name == QStringView(kCompletionNoteName)
            || name == QStringView(kInventoryName) || name.startsWith(kCheckRecordPrefix)))
        return true;
    if (!name.contains(u".ablagor-"))
        return false;
    const QString text = name.toString();
    return isAblagorTemporaryName(text) || isStateFolderName(text);
}

bool isBookkeepingPath(QStringView relative)
{
    // Each of the names holds this: most paths are done with in one pass.
    if (!relative.contains(u".ablagor-"))
        return false;
    bool top = true;
    for (const QStringView part : relative.split(QLatin1Char('/'))) {
        if (isBookkeepingName(part, top))
            return true;
        top = false;
    }
    return false;
}

// --- pending marks

namespace {

const QString kPendingMarkPrefix = QString::fromUtf16(kIncompleteMarkerName) + QLatin1Char('-');
constexpr int kPendingKeyLength = 16;
constexpr int kPendingRandomLength = 6;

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

// --- the marker

namespace {

const QString kUser = QStringLiteral("Benutzer: ");
const QString kHost = QStringLiteral("Rechner: ");
const QString kLogin = QStringLiteral("Anmeldename: ");
const QString kComment = QStringLiteral("Kommentar: ");
// A comment is longer than a name may be.
constexpr qsizetype kMaxCommentLength = 1000;
const QString kPid = QStringLiteral("Prozess: ");
const QString kProgramStart = QStringLiteral("Programmstart: ");
const QString kRunStart = QStringLiteral("Revisionierung seit: ");
const QString kCompletingSince = QStringLiteral("Vervollständigung seit: ");
const QString kUnderscore = QStringLiteral("Ohne Ordner mit „_“ auf oberster Ebene: ");
const QString kLeftOutHeading = QStringLiteral("Nicht ausgewählt (");
const QString kListIndent = QStringLiteral("  ");
const QString kStateLine = QStringLiteral("Stand: ");

// The longest name or host a marker may give: anything longer is cut.
constexpr qsizetype kMaxNameLength = 100;
// Any later time than this is no time a run wrote (the year 2500).
constexpr qint64 kLatestTime = 16'725'225'600;
// Linux never gives a larger process id (PID_MAX_LIMIT).
constexpr qint64 kMaxPid = 4'194'304;

// A name as it may be shown: no control or direction characters that could
// make one line look like another, and of a bounded length.
QString shownName(QStringView raw, qsizetype max = kMaxNameLength)
{
    QString name;
    for (const QChar c : raw.left(max)) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
        const bool direction =
            (u >= 0x200e && u <= 0x200f) || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (!control && !direction)
            name += c;
    }
    return displayText(name).trimmed();
}

// The leading whole number of a value ("1766651234 (25.12.2026 10:01:13)").
std::optional<qint64> leadingNumber(QStringView value, qint64 max)
{
    qsizetype digits = 0;
    while (digits < value.size() && digits < 12 && value.at(digits).isDigit() && value.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0 || (digits < value.size() && value.at(digits) != QLatin1Char(' ')))
        return std::nullopt;
    const qint64 number = value.left(digits).toLongLong();
    if (number <= 0 || number > max)
        return std::nullopt;
    return number;
}

QString timeValue(qint64 seconds)
{
    return QStringLiteral("%1 (%2)").arg(seconds).arg(formatDateTime(seconds));
}

QString stateOf(const QByteArray &text)
{
    const qsizetype at = text.indexOf("\nStand: ");
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf('\n', at + 1);
    return QString::fromUtf8(text.mid(at + 8, end < 0 ? -1 : end - at - 8)).trimmed();
}

// "10:02" today, else "24.12.2026 10:02".
QString shortTime(qint64 seconds, qint64 now)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const bool today = at.date() == QDateTime::fromSecsSinceEpoch(now).date();
    return at.toString(today ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm"));
}

}  // namespace

RunFacts currentRunFacts(const QString &user, qint64 runStartedAt)
{
    RunFacts facts;
    facts.user = user;
    facts.host = hostName();
    facts.login = loginName();
    facts.pid = currentProcessId();
    facts.programStartedAt = programStartTime();
    facts.runStartedAt = runStartedAt;
    return facts;
}

QStringList runFactLines(const RunFacts &facts)
{
    QStringList lines{
        kUser + incompleteMarkerLine(facts.user),  kHost + incompleteMarkerLine(facts.host),
        kPid + QString::number(facts.pid),         kProgramStart + timeValue(facts.programStartedAt),
        kRunStart + timeValue(facts.runStartedAt),
    };
    if (facts.completingSince > 0)
        lines << kCompletingSince + timeValue(facts.completingSince);
    if (!facts.login.isEmpty())
        lines << kLogin + incompleteMarkerLine(facts.login);
    if (!facts.comment.isEmpty())
        lines << kComment + incompleteMarkerLine(facts.comment);
    if (facts.choiceKnown) {
        lines << kUnderscore + (facts.excludeUnderscore ? QStringLiteral("ja") : QStringLiteral("nein"));
        lines << kLeftOutHeading + QString::number(facts.leftOut.size()) + QStringLiteral("):");
        for (const QString &path : facts.leftOut)
            lines << kListIndent + path;
    }
    return lines;
}

std::optional<RunFacts> parseRunFacts(const QByteArray &markerText)
{
    if (markerText.size() > kMaxMarkerBytes)
        return std::nullopt;
    RunFacts facts;
    bool haveStart = false;
    bool inLeftOut = false;
    bool haveChoice = false;
    bool haveUnderscore = false;
    const QString text = QString::fromUtf8(markerText);
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (inLeftOut) {
            if (line.startsWith(kListIndent) && line.size() > kListIndent.size()) {
                facts.leftOut << line.mid(kListIndent.size()).toString();
                continue;
            }
            inLeftOut = false;
        }
        const auto value = [&](const QString &label) { return line.mid(label.size()); };
        if (line.startsWith(kUser)) {
            facts.user = shownName(value(kUser));
        } else if (line.startsWith(kHost)) {
            facts.host = shownName(value(kHost));
        } else if (line.startsWith(kPid)) {
            facts.pid = leadingNumber(value(kPid), kMaxPid).value_or(0);
        } else if (line.startsWith(kProgramStart)) {
            facts.programStartedAt = leadingNumber(value(kProgramStart), kLatestTime).value_or(0);
        } else if (line.startsWith(kRunStart)) {
            const std::optional<qint64> at = leadingNumber(value(kRunStart), kLatestTime);
            haveStart = at.has_value();
            facts.runStartedAt = at.value_or(0);
        } else if (line.startsWith(kLogin)) {
            facts.login = shownName(value(kLogin));
        } else if (line.startsWith(kComment)) {
            facts.comment = shownName(value(kComment), kMaxCommentLength);
        } else if (line.startsWith(kCompletingSince)) {
            facts.completingSince = leadingNumber(value(kCompletingSince), kLatestTime).value_or(0);
        } else if (line.startsWith(kUnderscore)) {
            haveUnderscore = true;
            facts.excludeUnderscore = value(kUnderscore) == u"ja";
        } else if (line.startsWith(kLeftOutHeading) && line.endsWith(u"):") && !haveChoice) {
            haveChoice = true;
            inLeftOut = true;
        }
    }
    if (!haveStart)
        return std::nullopt;
    facts.choiceKnown = haveChoice && haveUnderscore;
    return facts;
}

QStringList findPendingMarks(FileSystem &fs, const QString &versionPath)
{
    const qsizetype slash = versionPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    const QString repository = versionPath.left(slash);
    const QString key = pendingMarkKey(versionPath.mid(slash + 1));
    QStringList marks;
    if (const Result<QStringList> names = fs.listNames(repository)) {
        for (const QString &name : *names) {
            if (pendingMarkKeyOf(name) == key)
                marks << joinPath(repository, name);
        }
    }
    marks.sort();
    return marks;
}

bool markCounts(uint markOwner, uint folderOwner)
{
    return markOwner == kUnknownOwner || folderOwner == kUnknownOwner || markOwner == folderOwner || markOwner == 0;
}

QString ownerName(uint userId)
{
    const QString login = shownName(loginNameOf(userId));
    return login.isEmpty() ? QString::number(userId) : login;
}

bool pendingMarkIsStale(const RunFacts *facts, qint64 refreshedAt, qint64 now)
{
    if (facts && facts->pid > 0 && !facts->host.isEmpty()
        && facts->host.compare(hostName(), Qt::CaseInsensitive) == 0) {
        if (const std::optional<qint64> started = processStartTime(facts->pid))
            return std::llabs(*started - facts->programStartedAt) > 1;
        if (!processExists(facts->pid))
            return true;
    }
    return refreshedAt > 0 && refreshedAt < now - kStalePendingSeconds;
}

int removeStalePendingMarks(FileSystem &fs, const QString &repositoryPath, const FolderListing &listing)
{
    std::vector<const DirEntry *> marks;
    for (const DirEntry &entry : listing.files) {
        if (entry.kind == EntryKind::File && !pendingMarkKeyOf(entry.name).isEmpty())
            marks.push_back(&entry);
    }
    if (marks.empty())
        return 0;
    // The keys of every other name there: a mark whose folder (or link) is there is not stale.
    QSet<QString> named;
    for (const auto *entries : {&listing.folders, &listing.files, &listing.specials}) {
        for (const DirEntry &entry : *entries) {
            if (pendingMarkKeyOf(entry.name).isEmpty())
                named.insert(pendingMarkKey(entry.name));
        }
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    for (const DirEntry *mark : marks) {
        if (named.contains(pendingMarkKeyOf(mark->name)))
            continue;
        const QString path = joinPath(repositoryPath, mark->name);
        std::optional<RunFacts> facts;
        if (mark->size <= kMaxMarkerBytes) {
            if (const Result<QByteArray> text = fs.readFile(path))
                facts = parseRunFacts(*text);
        }
        if (pendingMarkIsStale(facts ? &*facts : nullptr, mark->mtime, now) && fs.removeFile(path))
            ++removed;
    }
    return removed;
}

std::optional<bool> runIsLiveByProcess(const RunFacts *facts)
{
    if (facts && facts->pid > 0 && !facts->host.isEmpty()
        && facts->host.compare(hostName(), Qt::CaseInsensitive) == 0) {
        // Here the process tells at once, also for a run killed a moment ago.
        if (const std::optional<qint64> started = processStartTime(facts->pid))
            return std::llabs(*started - facts->programStartedAt) <= 1;
        // Gone for certain; one that is there but hidden from us (hidepid) is
        // judged by its refreshes, as one of another computer.
        if (!processExists(facts->pid))
            return false;
    }
    return std::nullopt;
}

bool refreshedRecently(qint64 refreshedAt, qint64 now)
{
    // A time far ahead (a clock that is off, or a marker written to look
    // alive for ever) counts as no refresh.
    return refreshedAt > now - kMarkerLiveSeconds && refreshedAt < now + kMarkerLiveSeconds;
}

bool runIsLive(const RunFacts *facts, qint64 refreshedAt, qint64 now)
{
    return runIsLiveByProcess(facts).value_or(refreshedRecently(refreshedAt, now));
}

bool runIsLiveOnTarget(const RunFacts *facts, qint64 refreshedAt, TargetClock &clock)
{
    if (const std::optional<bool> byProcess = runIsLiveByProcess(facts))
        return *byProcess;
    return refreshedRecently(refreshedAt, clock.now());
}

namespace {

// The state a mark at path tells (its facts, its text and its time).
VersionMarker markAt(FileSystem &fs, const QString &path, bool pendingOnly, qint64 refreshedAt, qint64 size,
                     TargetClock &clock)
{
    VersionMarker marker;
    marker.path = path;
    marker.pendingOnly = pendingOnly;
    marker.refreshedAt = refreshedAt;
    if (size <= kMaxMarkerBytes) {
        if (Result<QByteArray> content = fs.readFile(path))
            marker.text = std::move(*content);
    }
    marker.facts = parseRunFacts(marker.text);
    const QString state = stateOf(marker.text);
    if (state == u"beendet" || (state.isEmpty() && marker.text.contains("\nNicht gesichert (")))
        marker.state = MarkerState::Finished;
    else if (state == u"abgebrochen" || marker.text.contains("\nNicht erreicht, da abgebrochen ("))
        marker.state = MarkerState::Aborted;
    else {
        const RunFacts *facts = marker.facts ? &*marker.facts : nullptr;
        marker.byRefresh = !runIsLiveByProcess(facts).has_value();
        marker.state =
            runIsLiveOnTarget(facts, marker.refreshedAt, clock) ? MarkerState::Live : MarkerState::Aborted;
    }
    return marker;
}

}  // namespace

VersionMarker readVersionMarker(FileSystem &fs, const QString &versionPath, const QStringList &pendingMarks,
                                std::optional<uint> folderOwner, TargetClock *clock)
{
    TargetClock ownClock(fs, versionPath.section(QLatin1Char('/'), 0, -2));
    TargetClock &targetClock = clock ? *clock : ownClock;
    QStringList foreign;
    const auto noteForeign = [&](uint owner) {
        if (const QString name = ownerName(owner); !foreign.contains(name))
            foreign << name;
    };
    // The version folder's owner is looked at only when there is a mark to judge.
    const auto ownerOfFolder = [&] {
        if (!folderOwner) {
            const Result<DirEntry> folder = fs.entryAt(versionPath);
            folderOwner = folder ? folder->owner : kUnknownOwner;
        }
        return *folderOwner;
    };
    const auto finished = [&](VersionMarker marker) {
        marker.foreignOwners = foreign;
        return marker;
    };

    const QString inside = joinPath(versionPath, QString::fromUtf16(kIncompleteMarkerName));
    const Result<DirEntry> found = fs.entryAt(inside);
    const bool insideFailed = !found;
    if (found && found->kind != EntryKind::Missing) {
        if (!markCounts(found->owner, ownerOfFolder())) {
            noteForeign(found->owner);
        } else if (found->kind == EntryKind::File) {
            return finished(markAt(fs, inside, false, found->mtime, found->size, targetClock));
        } else {
            // Not a file of ours (a folder or a link of that name): incomplete, nothing to read.
            VersionMarker marker;
            marker.state = MarkerState::Aborted;
            return finished(marker);
        }
    }
    // Beside it: of several marks that count, one of a run that goes on tells most.
    std::optional<VersionMarker> chosen;
    bool pendingFailed = false;
    for (const QString &pending : pendingMarks) {
        const Result<DirEntry> mark = fs.entryAt(pending);
        pendingFailed = pendingFailed || !mark;
        if (!mark || mark->kind != EntryKind::File)
            continue;
        if (!markCounts(mark->owner, ownerOfFolder())) {
            noteForeign(mark->owner);
            continue;
        }
        VersionMarker marker = markAt(fs, pending, true, mark->mtime, mark->size, targetClock);
        if (!chosen || (marker.state == MarkerState::Live && chosen->state != MarkerState::Live))
            chosen = std::move(marker);
    }
    VersionMarker marker = chosen ? std::move(*chosen) : VersionMarker();
    marker.lookFailed = insideFailed || pendingFailed;
    return finished(std::move(marker));
}

QString markerListSuffix(const VersionMarker &marker, qint64 now)
{
    switch (marker.state) {
    case MarkerState::None: return {};
    case MarkerState::Live: {
        if (!marker.facts)
            return RepositoryTexts::stateLive();
        const RunFacts &f = *marker.facts;
        const qint64 since = f.completingSince > 0 ? f.completingSince : f.runStartedAt;
        return RepositoryTexts::stateLiveBy().arg(
            capitalizeFirst(f.user), f.host.isEmpty() ? QStringLiteral("?") : f.host, shortTime(since, now));
    }
    case MarkerState::Aborted: return RepositoryTexts::stateSuffix().arg(RepositoryTexts::stateStopped());
    case MarkerState::Finished: return RepositoryTexts::stateSuffix().arg(RepositoryTexts::stateIncomplete());
    }
    return {};
}

namespace {

QStringList markerStateTexts(const VersionMarker &marker, qint64 now)
{
    QStringList lines;
    switch (marker.state) {
    case MarkerState::None: return lines;
    case MarkerState::Live: lines << RepositoryTexts::propertiesLive(); break;
    case MarkerState::Aborted:
        lines << RepositoryTexts::propertiesStopped().arg(RepositoryTexts::stateStopped());
        break;
    case MarkerState::Finished:
        lines << RepositoryTexts::propertiesIncomplete().arg(RepositoryTexts::stateIncomplete());
        break;
    }
    if (!marker.facts) {
        lines << QStringLiteral("Wer sie angelegt hat, steht nicht in der Markierung (ältere Ablagor-Version).");
        return lines;
    }
    const RunFacts &f = *marker.facts;
    lines << QStringLiteral("Angelegt von: %1").arg(f.user.isEmpty() ? QStringLiteral("unbekannt") : f.user);
    lines << QStringLiteral("Rechner: %1").arg(f.host.isEmpty() ? QStringLiteral("unbekannt") : f.host);
    lines << QStringLiteral("Prozess-ID: %1").arg(f.pid > 0 ? QString::number(f.pid) : QStringLiteral("unbekannt"));
    if (f.programStartedAt > 0)
        lines << QStringLiteral("Programm gestartet: %1").arg(formatDateTime(f.programStartedAt));
    lines << QStringLiteral("Revisionierung begonnen: %1").arg(formatDateTime(f.runStartedAt));
    if (f.completingSince > 0)
        lines << QStringLiteral("Vervollständigung begonnen: %1").arg(formatDateTime(f.completingSince));
    if (marker.refreshedAt > 0)
        lines << QStringLiteral("Zuletzt aktualisiert: %1").arg(formatDateTime(marker.refreshedAt));
    if (!f.choiceKnown)
        lines << QStringLiteral("Auswahl: unbekannt");
    else if (f.leftOut.isEmpty() && !f.excludeUnderscore)
        lines << QStringLiteral("Auswahl: alle Dateien");
    else
        lines << QStringLiteral("Auswahl: %1 nicht ausgewählt%2")
                     .arg(f.leftOut.size() == 1 ? QStringLiteral("1 Eintrag")
                                                : QStringLiteral("%1 Einträge").arg(f.leftOut.size()),
                          f.excludeUnderscore ? QStringLiteral(", ohne Ordner mit „_“") : QString());
    Q_UNUSED(now)
    return lines;
}

}  // namespace

QStringList markerFactTexts(const VersionMarker &marker, qint64 now)
{
    QStringList lines = markerStateTexts(marker, now);
    for (const QString &owner : marker.foreignOwners)
        lines << RepositoryTexts::foreignMark().arg(owner);
    return lines;
}

QStringList completionNoteTexts(FileSystem &fs, const QString &versionPath)
{
    const QString note = joinPath(versionPath, QString::fromUtf16(kCompletionNoteName));
    if (fs.kindOf(note, false) != EntryKind::File)
        return {};
    const Result<qint64> size = fs.fileSize(note);
    if (!size || *size > kMaxMarkerBytes)
        return {};
    const Result<QByteArray> content = fs.readFile(note);
    if (!content)
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(*content).split(QLatin1Char('\n'))) {
        if (line.startsWith(u"vervollständigt am ") || line.startsWith(u"Vervollständigung am ")
            || line.startsWith(u"Seit dem Beginn"))
            lines << shownName(line, 400);
    }
    return lines;
}

QByteArray completionNoteText(const QByteArray &before, qint64 at, const QString &user, const QStringList &notTaken,
                              const QString &endState)
{
    const QString who = incompleteMarkerLine(user);
    QStringList lines{endState.isEmpty() ? RepositoryTexts::completionNoteDone().arg(formatDateTime(at), who)
                                         : RepositoryTexts::completionNoteEnded().arg(formatDateTime(at), who, endState)};
    if (!notTaken.isEmpty()) {
        lines << RepositoryTexts::completionNoteNotTaken().arg(notTaken.size());
        for (const QString &path : notTaken)
            lines << QStringLiteral("  ") + incompleteMarkerLine(path);
    }
    return before + (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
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

QByteArray markerText(const RunFacts &facts, const MarkerEnd *end)
{
    QStringList lines{
        RepositoryTexts::markerTitle(),
        RepositoryTexts::markerExplained(),
        RepositoryTexts::markerTemporaryFiles(),
        RepositoryTexts::markerBegun().arg(formatDateTime(facts.runStartedAt), incompleteMarkerLine(facts.user)),
    };
    lines << runFactLines(facts);
    if (!end) {
        lines << RepositoryTexts::markerStateBegun();
        lines << RepositoryTexts::markerNotKnownYet();
    } else {
        lines << (end->stopped ? RepositoryTexts::markerStateStopped() : RepositoryTexts::markerStateEnded());
        if (!end->runError.isEmpty())
            lines << RepositoryTexts::markerError() + incompleteMarkerLine(end->runError);
        if (!end->finishError.isEmpty())
            lines << RepositoryTexts::markerErrorAtEnd() + incompleteMarkerLine(end->finishError);
        if (!end->failures.empty()) {
            lines << RepositoryTexts::markerNotSaved().arg(end->failedCount);
            for (const MarkerEnd::Failure &f : end->failures)
                lines << incompleteMarkerLine(f.path)
                             + (f.reason.isEmpty() ? QString()
                                                   : QStringLiteral(" — ") + incompleteMarkerLine(f.reason));
        }
        if (end->stopped) {
            lines << RepositoryTexts::markerNotReached().arg(end->notReachedCount);
            for (const QString &path : end->notReached)
                lines << incompleteMarkerLine(path);
        }
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// --- one version as every reader sees it

VersionFacts factsFromName(const VersionNameParts &parts)
{
    VersionFacts facts;
    facts.user = parts.user;
    facts.comment = parts.comment;
    facts.partial = parts.partial;
    return facts;
}

QString VersionFolder::shownUser() const
{
    return capitalizeFirst(facts.user);
}

QString VersionFolder::shownComment() const
{
    return facts.comment + markerListSuffix(marker, QDateTime::currentSecsSinceEpoch());
}

QString VersionFolder::dateText() const
{
    return created ? formatDateTime(*created) : QString();
}

namespace {

constexpr int kVersionLooksInFlight = 8;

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

// Its owner, marks, date and inventory. keepMarkerText: the marker's text
// stays (what is missing, for a completion); a list does without it.
// folder: the folder's status where the caller looked already (a link's is
// its own: the date is then the folder's it leads to).
void lookAt(FileSystem &fs, VersionFolder &version, const QStringList &pendingMarks, bool keepMarkerText,
            TargetClock *clock, const Result<EntryStatus> *folder = nullptr)
{
    const Result<EntryStatus> own = folder ? *folder : fs.statusAt(version.path);
    const bool looked = own && own->kind != EntryKind::Missing;
    version.owner = looked ? own->owner : kUnknownOwner;
    version.marker = readVersionMarker(fs, version.path, pendingMarks,
                                       looked ? std::optional<uint>(own->owner) : std::nullopt, clock);
    if (!keepMarkerText)
        version.marker.text = QByteArray();
    if (looked && own->kind == EntryKind::Folder) {
        version.created = own->createdSeconds();
    } else if (const Result<qint64> created = fs.createdTime(version.path)) {
        version.created = *created;
    }
    const InventoryRead inventory = readInventoryHeader(fs, version.path);
    if (inventory.state == InventoryState::Missing)
        return;
    // Only the version folder's owner writes its inventory: anyone else's
    // could give the version other facts (a whole one made partial, say).
    if (!markCounts(inventory.owner, version.owner)) {
        version.foreignInventory = ownerName(inventory.owner);
        return;
    }
    version.inventory = inventory.state;
    version.inventoryProblem = inventory.reason;
    if (inventory.state != InventoryState::Whole)
        return;
    version.facts.user = inventory.header.user;
    version.facts.comment = inventory.header.comment;
    version.facts.partial = inventory.header.partial;
    version.facts.inventory = inventory.header;
}

// The status of every version folder, on this thread while each comes from
// the client's memory (a local disk, or the attributes a listing brought
// along: a cached look takes microseconds), in flight for the rest once one
// takes a round trip.
std::vector<std::optional<Result<EntryStatus>>> folderStatuses(FileSystem &fs, const std::vector<VersionFolder> &versions,
                                                                 int inFlight)
{
    constexpr qint64 kRoundTripNs = 200'000;
    std::vector<std::optional<Result<EntryStatus>>> statuses(versions.size());
    size_t done = 0;
    QElapsedTimer timer;
    while (done < versions.size()) {
        timer.start();
        statuses[done] = fs.statusAt(versions[done].path);
        ++done;
        if (timer.nsecsElapsed() > kRoundTripNs)
            break;
    }
    forEachInFlight(versions.size() - done, inFlight, nullptr,
                    [&](size_t k) { statuses[done + k] = fs.statusAt(versions[done + k].path); });
    return statuses;
}

}  // namespace

VersionFolder versionFolderByName(const QString &path)
{
    VersionFolder version;
    version.path = path;
    version.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (const std::optional<VersionNameParts> parts = splitVersionName(version.name)) {
        version.number = versionNumberOf(version.name).value_or(0);
        version.numberText = parts->version;
        version.facts = factsFromName(*parts);
    } else {
        version.numberText = version.name;
    }
    return version;
}

std::vector<VersionFolder> readVersionFolders(FileSystem &fs, const QString &repository, const FolderListing &listing,
                                              VersionCache *cache)
{
    const QHash<QString, QStringList> pendingMarks = pendingMarksIn(repository, listing);
    std::vector<VersionFolder> versions;
    for (const QString &name : versionFolderNames(fs, repository, listing)) {
        if (splitVersionName(name))
            versions.push_back(versionFolderByName(joinPath(repository, name)));
    }
    // Highest number first: the first is the reference version, the latest one.
    std::sort(versions.begin(), versions.end(), [](const VersionFolder &a, const VersionFolder &b) {
        if (a.number != b.number)
            return a.number > b.number;
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    // One look at the file system's clock serves every version, and only
    // where a run of another computer must be judged.
    TargetClock clock(fs, repository);
    // Several looked at at a time: on a share each look is a round trip; more
    // where the client carries many requests at once (a distributed file
    // system, whose every look goes to its servers).
    const int inFlight = std::max(kVersionLooksInFlight, fs.filesInFlight(repository));
    // Everything looked at of one version: its folder's status first, so
    // that what is read inside is at least as new as the status it is kept with.
    const auto look = [&](VersionFolder &version, const Result<EntryStatus> &status) {
        const QStringList marks = pendingMarks.value(pendingMarkKey(version.name));
        lookAt(fs, version, marks, false, &clock, &status);
        if (cache && status)
            cache->keep(version, *status, !marks.isEmpty());
    };
    if (cache)
        cache->load();
    if (!cache || !cache->usable()) {
        forEachInFlight(versions.size(), inFlight, nullptr,
                        [&](size_t i) { look(versions[i], fs.statusAt(versions[i].path)); });
        return versions;
    }
    std::vector<std::optional<Result<EntryStatus>>> statuses = folderStatuses(fs, versions, inFlight);
    std::vector<size_t> afresh;
    for (size_t i = 0; i < versions.size(); ++i) {
        // A pending mark beside it says nothing to its folder's status: such a version is read afresh.
        const bool marked = pendingMarks.contains(pendingMarkKey(versions[i].name));
        if (marked || !*statuses[i] || !cache->fill(versions[i], **statuses[i]))
            afresh.push_back(i);
    }
    forEachInFlight(afresh.size(), inFlight, nullptr,
                    [&](size_t k) { look(versions[afresh[k]], *statuses[afresh[k]]); });
    cache->save();
    return versions;
}

VersionFolder readVersionFolder(FileSystem &fs, const QString &versionPath)
{
    VersionFolder version = versionFolderByName(versionPath);
    lookAt(fs, version, findPendingMarks(fs, versionPath), true, nullptr);
    return version;
}

MissingCopies MissingCopies::of(FileSystem &fs, const VersionFolder &version)
{
    MissingCopies missing;
    if (!version.incomplete())
        return missing;
    // A version marked only beside it (killed before its marker) is empty.
    const Result<QByteArray> text = fs.readFile(joinPath(version.path, QString::fromUtf16(kIncompleteMarkerName)));
    if (text)
        missing.m_paths = pathsMissingFromMarker(QString::fromUtf8(*text));
    return missing;
}

bool inventoryCounts(const VersionFolder &version)
{
    return version.inventory == InventoryState::Whole && version.foreignInventory.isEmpty();
}

QHash<QString, uint> recordedModes(FileSystem &fs, const VersionFolder &version, const QSet<QString> &paths)
{
    QHash<QString, uint> modes;
    if (!inventoryCounts(version) || paths.isEmpty())
        return modes;
    const InventoryRead read = readInventory(fs, version.path, [&](const InventoryItem &item) {
        if (paths.contains(item.path))
            modes.insert(item.path, item.mode);
        return true;
    });
    // What a damaged one says is not taken.
    if (read.state != InventoryState::Whole)
        modes.clear();
    return modes;
}

std::optional<uint> recordedModeOf(FileSystem &fs, const VersionFolder &version, const QString &relative)
{
    std::optional<uint> mode;
    if (!inventoryCounts(version))
        return mode;
    (void)readInventory(fs, version.path, [&](const InventoryItem &item) {
        if (item.path != relative)
            return true;
        mode = item.mode;
        return false;
    });
    return mode;
}

QStringList inventoryFactTexts(const VersionFolder &version)
{
    QStringList lines;
    if (!version.foreignInventory.isEmpty()) {
        lines << RepositoryTexts::foreignInventory().arg(version.foreignInventory)
              << RepositoryTexts::inventoryFactsFromName();
        return lines;
    }
    switch (version.inventory) {
    case InventoryState::Missing: return lines;
    case InventoryState::Damaged:
        lines << RepositoryTexts::inventoryDamaged() + QStringLiteral(": ") + version.inventoryProblem
              << RepositoryTexts::inventoryFactsFromName();
        return lines;
    case InventoryState::Unsupported:
    case InventoryState::Unreadable:
        lines << version.inventoryProblem << RepositoryTexts::inventoryFactsFromName();
        return lines;
    case InventoryState::Whole: break;
    }
    if (!version.facts.inventory)
        return lines;
    const InventoryHeader &h = *version.facts.inventory;
    const auto shown = [](const QString &text) { return shownName(text, 400); };
    lines << RepositoryTexts::inventoryFactUser().arg(shown(h.user), shown(h.login), shown(h.host));
    if (!h.comment.isEmpty())
        lines << RepositoryTexts::inventoryFactComment().arg(shown(h.comment));
    if (h.partial)
        lines << RepositoryTexts::inventoryFactPartial();
    lines << RepositoryTexts::inventoryFactTimes().arg(formatDateTime(h.startedNs / 1'000'000'000),
                                                       formatDateTime(h.endedNs / 1'000'000'000), shown(h.program));
    return lines;
}

std::vector<VersionFolder> versionsDownToBase(const std::vector<VersionFolder> &newestFirst)
{
    std::vector<VersionFolder> versions;
    for (const VersionFolder &version : newestFirst) {
        versions.push_back(version);
        if (!version.partial() && !version.incomplete())
            break;
    }
    return versions;
}

bool isIncompleteVersion(FileSystem &fs, const QString &versionPath)
{
    return readVersionMarker(fs, versionPath, findPendingMarks(fs, versionPath)).state != MarkerState::None;
}
