// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ProgressText.h"

#include "run/RunTexts.h"

#include <QLocale>

#include <cmath>

namespace {

// Joins a figure to its unit: the line wraps in a narrow window, and "40" must
// not end one line with "s" starting the next.
constexpr QChar kNoBreak = QChar(0x00A0);
// After the "/" of "MB/s", where line breaking would otherwise allow a break.
constexpr QChar kWordJoiner = QChar(0x2060);

constexpr qint64 kWindowMs = 5000;   // the pace is measured over this much of the recent past
constexpr qint64 kMinimumMs = 1000;  // shorter than this, no speed is told
constexpr double kItemWork = 65536;  // what one item costs beside its bytes, in bytes

const QLocale &german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

double workOf(qint64 bytes, int items)
{
    return double(bytes) + double(items) * kItemWork;
}

}  // namespace

QString germanCount(qint64 number)
{
    return german().toString(number);
}

QString shortSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + kNoBreak + RunTexts::bytesUnit();
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    for (;;) {
        // Rounded as shown, so that 1023,96 KB is told as 1,0 MB.
        const double shown = value < 9.95 ? std::round(value * 10.0) / 10.0 : std::round(value);
        if (shown < 1024.0 || unit == 5) {
            const QString number = shown < 10.0 ? german().toString(shown, 'f', 1) : german().toString(shown, 'f', 0);
            return number + kNoBreak + QLatin1String(units[unit]);
        }
        value /= 1024.0;
        ++unit;
    }
}

QString timeLeftText(qint64 seconds)
{
    const auto figure = [](const QString &number, const char *unit) { return number + kNoBreak + QLatin1String(unit); };
    const QString about = RunTexts::timeLeftPrefix();
    seconds = std::max<qint64>(seconds, 1);
    if (seconds < 10)
        return about + figure(QString::number(seconds), "s");
    if (seconds < 60)
        return about + figure(QString::number((seconds + 4) / 5 * 5), "s");
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return about + figure(QString::number(minutes), "min");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return about + figure(germanCount(hours), "h");
    return about + figure(germanCount(hours), "h") + QLatin1Char(' ') + figure(QString::number(rest), "min");
}

QString copyProgressLine(const CopyProgress &progress, std::optional<double> bytesPerSecond,
                         std::optional<qint64> secondsLeft)
{
    // The dot stays with what it follows, so no line starts with it.
    const QString separator = kNoBreak + QStringLiteral("· ");
    QString line = germanCount(progress.filesDone) + RunTexts::countOf() + germanCount(progress.filesTotal) + kNoBreak
                   + (progress.filesTotal == 1 ? RunTexts::oneFile() : RunTexts::files());
    line += separator + shortSize(progress.bytesDone) + RunTexts::countOf() + shortSize(progress.bytesTotal);
    if (bytesPerSecond)
        line += separator + shortSize(qint64(*bytesPerSecond)) + QLatin1Char('/') + kWordJoiner + QLatin1Char('s');
    if (secondsLeft)
        line += separator + timeLeftText(*secondsLeft);
    return line;
}

void CopyRateMeter::sample(qint64 nowMs, const CopyProgress &progress)
{
    m_workTotal = workOf(progress.bytesTotal, progress.itemsTotal);
    m_samples.push_back({nowMs, progress.bytesDone, workOf(progress.bytesDone, progress.itemsDone)});
    // Keep one sample older than the window, so that the window is always spanned.
    while (m_samples.size() > 2 && nowMs - m_samples[1].ms >= kWindowMs)
        m_samples.pop_front();
}

std::optional<double> CopyRateMeter::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample &first = m_samples.front();
    const Sample &last = m_samples.back();
    const qint64 span = last.ms - first.ms;
    if (span < kMinimumMs)
        return std::nullopt;
    return double(last.bytes - first.bytes) * 1000.0 / double(span);
}

std::optional<qint64> CopyRateMeter::secondsLeft() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample &first = m_samples.front();
    const Sample &last = m_samples.back();
    const qint64 span = last.ms - first.ms;
    const double done = last.work - first.work;
    if (span < kMinimumMs || done <= 0)
        return std::nullopt;
    const double left = std::max(0.0, m_workTotal - last.work);
    return qint64(std::ceil(left / done * double(span) / 1000.0));
}
