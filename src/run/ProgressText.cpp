#include "run/ProgressText.h"

#include <QLocale>

#include <cmath>

namespace {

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
        return QString::number(bytes) + QStringLiteral(" Bytes");
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    for (;;) {
        // Rounded as shown, so that 1023,96 KB is told as 1,0 MB.
        const double shown = value < 9.95 ? std::round(value * 10.0) / 10.0 : std::round(value);
        if (shown < 1024.0 || unit == 5) {
            const QString number = shown < 10.0 ? german().toString(shown, 'f', 1) : german().toString(shown, 'f', 0);
            return number + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
        value /= 1024.0;
        ++unit;
    }
}

QString timeLeftText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 1);
    if (seconds < 10)
        return QStringLiteral("noch etwa %1 s").arg(seconds);
    if (seconds < 60)
        return QStringLiteral("noch etwa %1 s").arg((seconds + 4) / 5 * 5);
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("noch etwa %1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("noch etwa %1 h").arg(germanCount(hours));
    return QStringLiteral("noch etwa %1 h %2 min").arg(germanCount(hours)).arg(rest);
}

QString copyProgressLine(const CopyProgress &progress, std::optional<double> bytesPerSecond,
                         std::optional<qint64> secondsLeft)
{
    const QString separator = QStringLiteral(" · ");
    QString line = QStringLiteral("%1 von %2 %3")
                       .arg(germanCount(progress.filesDone), germanCount(progress.filesTotal),
                            progress.filesTotal == 1 ? QStringLiteral("Datei") : QStringLiteral("Dateien"));
    line += separator + shortSize(progress.bytesDone) + QStringLiteral(" von ") + shortSize(progress.bytesTotal);
    if (bytesPerSecond)
        line += separator + shortSize(qint64(*bytesPerSecond)) + QStringLiteral("/s");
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
