// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a version's marker and of its completion's note: what a run
// and a completion write, and what is read back from it.
#include "repository/MarkerText.h"
#include "repository/VersionRecord.h"

#include "foundation/LoginName.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"

// --- the marker

namespace {

const QString kUser = RepositoryTexts::markerUser();
const QString kHost = RepositoryTexts::markerHost();
const QString kLogin = RepositoryTexts::markerLogin();
const QString kComment = RepositoryTexts::markerComment();
// A comment is longer than a name may be.
constexpr qsizetype kMaxCommentLength = 1000;
const QString kPid = RepositoryTexts::markerPid();
const QString kProgramStart = RepositoryTexts::markerProgramStart();
const QString kRunStart = RepositoryTexts::markerRunStart();
const QString kCompletingSince = RepositoryTexts::markerCompletingSince();
const QString kUnderscore = RepositoryTexts::markerUnderscore();
const QString kLeftOutHeading = RepositoryTexts::markerLeftOutHeading();
const QString kListIndent = QStringLiteral("  ");

// Any later time than this is no time a run wrote (the year 2500).
constexpr qint64 kLatestTime = 16'725'225'600;
// Linux never gives a larger process id (PID_MAX_LIMIT).
constexpr qint64 kMaxPid = 4'194'304;

}  // namespace

QString shownName(QStringView raw, qsizetype max)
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

namespace {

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
        lines << kUnderscore + (facts.excludeUnderscore ? RepositoryTexts::markerYes() : RepositoryTexts::markerNo());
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
            facts.excludeUnderscore = value(kUnderscore) == RepositoryTexts::markerYes();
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
        if (line.startsWith(RepositoryTexts::completionNoteDoneStart())
            || line.startsWith(RepositoryTexts::completionNoteEndedStart())
            || line.startsWith(RepositoryTexts::completionNoteNotTakenStart()))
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
    static const QString kNotSaved = RepositoryTexts::markerNotSavedStart();
    static const QString kNotReached = RepositoryTexts::markerNotReachedStart();
    QSet<QString> paths;
    bool inList = false;
    for (const QStringView line : QStringView(markerText).split(QLatin1Char('\n'))) {
        if ((line.startsWith(kNotSaved) || line.startsWith(kNotReached))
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
