// SPDX-License-Identifier: GPL-3.0-or-later
// A version's marks: how they stand, whose they are, and whether their run
// goes on; what the list and the properties say of them.
#include "repository/VersionRecord.h"

#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/MarkerText.h"
#include "repository/RepositoryTexts.h"

#include <QDateTime>
#include <QSet>

#include <cstdlib>

namespace {

QString stateOf(const QByteArray &text)
{
    static const QByteArray kLine = RepositoryTexts::markerStateLine().toUtf8();
    const qsizetype at = text.indexOf(kLine);
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf('\n', at + 1);
    const qsizetype from = at + kLine.size();
    return QString::fromUtf8(text.mid(from, end < 0 ? -1 : end - from)).trimmed();
}

// "10:02" today, else "24.12.2026 10:02".
QString shortTime(qint64 seconds, qint64 now)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const bool today = at.date() == QDateTime::fromSecsSinceEpoch(now).date();
    return at.toString(today ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm"));
}

}  // namespace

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
    static const QByteArray kNotSaved = '\n' + RepositoryTexts::markerNotSavedStart().toUtf8();
    static const QByteArray kNotReached = '\n' + RepositoryTexts::markerNotReachedStart().toUtf8();
    if (state == RepositoryTexts::markerStateEndedWord() || (state.isEmpty() && marker.text.contains(kNotSaved)))
        marker.state = MarkerState::Finished;
    else if (state == RepositoryTexts::markerStateStoppedWord() || marker.text.contains(kNotReached))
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
        lines << RepositoryTexts::factsUnknownCreator();
        return lines;
    }
    const RunFacts &f = *marker.facts;
    lines << RepositoryTexts::factCreatedBy().arg(f.user.isEmpty() ? RepositoryTexts::factUnknown() : f.user);
    lines << RepositoryTexts::factHost().arg(f.host.isEmpty() ? RepositoryTexts::factUnknown() : f.host);
    lines << RepositoryTexts::factPid().arg(f.pid > 0 ? QString::number(f.pid) : RepositoryTexts::factUnknown());
    if (f.programStartedAt > 0)
        lines << RepositoryTexts::factProgramStarted().arg(formatDateTime(f.programStartedAt));
    lines << RepositoryTexts::factRunStarted().arg(formatDateTime(f.runStartedAt));
    if (f.completingSince > 0)
        lines << RepositoryTexts::factCompletionStarted().arg(formatDateTime(f.completingSince));
    if (marker.refreshedAt > 0)
        lines << RepositoryTexts::factRefreshed().arg(formatDateTime(marker.refreshedAt));
    if (!f.choiceKnown)
        lines << RepositoryTexts::factChoiceUnknown();
    else if (f.leftOut.isEmpty() && !f.excludeUnderscore)
        lines << RepositoryTexts::factChoiceAll();
    else
        lines << RepositoryTexts::factChoiceLeftOut()
                     .arg(f.leftOut.size() == 1 ? RepositoryTexts::factOneEntry()
                                                : RepositoryTexts::factEntries().arg(f.leftOut.size()),
                          f.excludeUnderscore ? RepositoryTexts::factWithoutUnderscore() : QString());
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
