#include "repository/RunMarker.h"

#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"

#include <QDateTime>
#include <QSet>

#include <cstdlib>
#include <vector>

namespace {

// These labels are a file format: changing one means that markers already on disk lose that fact
// when they are read. The space at the end is part of the label, so the value starts right behind
// it.
const QString kUser = QStringLiteral("Benutzer: ");
const QString kHost = QStringLiteral("Rechner: ");
const QString kPid = QStringLiteral("Prozess: ");
const QString kProgramStart = QStringLiteral("Programmstart: ");
const QString kRunStart = QStringLiteral("Revisionierung seit: ");
const QString kCompletingSince = QStringLiteral("Vervollständigung seit: ");
const QString kUnderscore = QStringLiteral("Ohne Ordner mit „_“ auf oberster Ebene: ");
const QString kLeftOutHeading = QStringLiteral("Nicht ausgewählt (");
// The indent tells list entries from labels, so a left-out path that reads like a label is still
// taken as a path.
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
    // The cut comes before the filter, so a name with many removed characters can end up shorter
    // than max.
    QString name;
    for (const QChar c : raw.left(max)) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
        // These are the Unicode direction marks, the embeddings and overrides, and the isolates,
        // which can reorder how the text around them is displayed.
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
    // Stopping at 12 digits keeps the number far inside qint64. A 13th digit is then the next
    // character and not a space, so the value is refused instead of cut; "12ab" is refused the
    // same way.
    qsizetype digits = 0;
    // isDigit() also accepts digits of other scripts, hence the test for ASCII.
    while (digits < value.size() && digits < 12 && value.at(digits).isDigit() && value.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0 || (digits < value.size() && value.at(digits) != QLatin1Char(' ')))
        return std::nullopt;
    const qint64 number = value.left(digits).toLongLong();
    if (number <= 0 || number > max)
        return std::nullopt;
    return number;
}

// The plain number comes first because leadingNumber() reads only that; the date in parentheses is
// for people who open the marker.
QString timeValue(qint64 seconds)
{
    return QStringLiteral("%1 (%2)").arg(seconds).arg(formatDateTime(seconds));
}

QString stateOf(const QByteArray &text)
{
    // The line break in the search text makes sure that only a line beginning with the label
    // matches, not an indented path that contains it.
    const qsizetype at = text.indexOf("\nStand: ");
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf('\n', at + 1);
    // The search text is 8 characters long. In "x\nStand: beendet\n" it starts at 1 and the next
    // line break is at 16, so 16 - 1 - 8 = 7 characters are taken. Without a closing line break -1
    // takes the rest.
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

// Leaves completingSince and the choice of files at their defaults; a caller that knows them sets
// them before runFactLines().
RunFacts currentRunFacts(const QString &user, qint64 runStartedAt)
{
    RunFacts facts;
    facts.user = user;
    facts.host = hostName();
    facts.pid = currentProcessId();
    // Stored along with the process id because systems reuse ids: only both together tell
    // runIsLive() that it is the same program.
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
    // Written only when known. A marker without these lines is read back with choiceKnown false,
    // which is shown as unknown and not as "all files".
    if (facts.choiceKnown) {
        lines << kUnderscore + (facts.excludeUnderscore ? QStringLiteral("ja") : QStringLiteral("nein"));
        lines << kLeftOutHeading + QString::number(facts.leftOut.size()) + QStringLiteral("):");
        for (const QString &path : facts.leftOut)
            lines << kListIndent + path;
    }
    return lines;
}

// Gives nothing if the text is too large or holds no valid start time. Other facts may be missing:
// numbers then become 0 and names stay empty. Of repeated lines the last one counts, except for
// the heading of the list.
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
        // Entries are tested before labels, otherwise a path could overwrite a fact. The first
        // line without the indent ends the list and is then read as a normal line.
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
            // A process id that is missing or out of range becomes 0, and runIsLive() then goes by
            // the refresh time alone.
            facts.pid = leadingNumber(value(kPid), kMaxPid).value_or(0);
        } else if (line.startsWith(kProgramStart)) {
            facts.programStartedAt = leadingNumber(value(kProgramStart), kLatestTime).value_or(0);
        } else if (line.startsWith(kRunStart)) {
            const std::optional<qint64> at = leadingNumber(value(kRunStart), kLatestTime);
            haveStart = at.has_value();
            facts.runStartedAt = at.value_or(0);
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
    // Both parts are needed: the list alone would not say whether folders with "_" were left out
    // as well.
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
                                TargetClock *clock)
{
    TargetClock ownClock(fs, versionPath.section(QLatin1Char('/'), 0, -2));
    TargetClock &targetClock = clock ? *clock : ownClock;
    QStringList foreign;
    const auto noteForeign = [&](uint owner) {
        if (const QString name = ownerName(owner); !foreign.contains(name))
            foreign << name;
    };
    // The version folder's owner is looked at only when there is a mark to judge.
    std::optional<uint> folderOwner;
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
    for (const QString &pending : pendingMarks) {
        const Result<DirEntry> mark = fs.entryAt(pending);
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
    return finished(chosen ? std::move(*chosen) : VersionMarker());
}

// Begins with a space so that it can be appended directly to the version's name in a list.
QString markerListSuffix(const VersionMarker &marker, qint64 now)
{
    switch (marker.state) {
    case MarkerState::None: return {};
    case MarkerState::Live: {
        if (!marker.facts)
            return QStringLiteral(" (wird angelegt)");
        const RunFacts &f = *marker.facts;
        // When an existing version is being completed, that start is the one of interest, not the
        // start of the first run.
        const qint64 since = f.completingSince > 0 ? f.completingSince : f.runStartedAt;
        return QStringLiteral(" (wird angelegt: %1 auf %2, seit %3)")
            .arg(capitalizeFirst(f.user), f.host.isEmpty() ? QStringLiteral("?") : f.host, shortTime(since, now));
    }
    case MarkerState::Aborted: return QStringLiteral(" (abgebrochen)");
    case MarkerState::Finished: return QStringLiteral(" (unvollständig)");
    }
    return {};
}

namespace {

QStringList markerStateTexts(const VersionMarker &marker, qint64 now)
{
    QStringList lines;
    switch (marker.state) {
    case MarkerState::None: return lines;
    case MarkerState::Live:
        lines << QStringLiteral("Diese Version ist unvollständig: Sie wird gerade angelegt.");
        break;
    case MarkerState::Aborted:
        lines << QStringLiteral(
            "Diese Version ist unvollständig: Ihre Revisionierung wurde abgebrochen oder mittendrin "
            "beendet.");
        break;
    case MarkerState::Finished:
        lines << QStringLiteral("Diese Version ist unvollständig: Nicht alles konnte gesichert werden.");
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
    // Only a real file is read. A missing note, one that is too large and one that cannot be read
    // all give an empty list, so the caller gets no error to handle.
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
        // Takes over only lines with one of these two beginnings and drops the rest of the note.
        // They pass through shownName() like the names, but with room for 400 characters because
        // they are whole sentences.
        if (line.startsWith(u"vervollständigt am ") || line.startsWith(u"Seit dem Beginn"))
            lines << shownName(line, 400);
    }
    return lines;
}
