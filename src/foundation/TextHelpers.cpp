// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TextHelpers.h"

#include "foundation/FoundationTexts.h"

#include <QDateTime>

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

const QChar kBlank = QLatin1Char(' ');

// Nearest whole number, an exact half going to the even neighbour.
double roundHalfEven(double x)
{
    // floor keeps the fraction from 0 up to below 1 for negative numbers too. So 2.5 gives 2, 3.5
    // gives 4, and -2.5 has lower -3, which is odd, and gives -2.
    const double lower = std::floor(x);
    const double fraction = x - lower;
    if (fraction < 0.5)
        return lower;
    if (fraction > 0.5)
        return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

QString trimBlanks(const QString &text)
{
    // Only the plain space is trimmed. Tabs and line breaks stay, unlike with QString::trimmed().
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == kBlank)
        ++begin;
    while (end > begin && text.at(end - 1) == kBlank)
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

QString removeTrailing(const QString &text, const QString &suffix)
{
    if (suffix.isEmpty() || suffix.size() > text.size())
        return text;
    if (text.endsWith(suffix, Qt::CaseSensitive))
        return text.left(text.size() - suffix.size());
    return text;
}

QString getLastPathPart(const QString &path)
{
    // A backslash counts only when there is no slash at all, so a/b\c gives b\c. A path that ends
    // in its separator gives the empty text.
    qsizetype pos = path.lastIndexOf(QLatin1Char('/'));
    if (pos < 0)
        pos = path.lastIndexOf(QLatin1Char('\\'));
    if (pos < 0)
        return path;
    return path.mid(pos + 1);
}

QString getFolderName(const QString &path)
{
    return getLastPathPart(path);
}

QString getFileName(const QString &path)
{
    return getLastPathPart(path);
}

QString capitalizeFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    // The first character is one code point: a surrogate pair stays together.
    qsizetype firstLength = 1;
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        firstLength = 2;
    const QString first = text.left(firstLength);
    const QString upper = first.toUpper();
    // Some characters upper-case to several (ß to SS, the ligature ﬁ to FI);
    // the first character stays one character then, and so stays as it is.
    const bool oneCharacter =
        upper.size() == 1 || (upper.size() == 2 && upper.at(0).isHighSurrogate() && upper.at(1).isLowSurrogate());
    return (oneCharacter ? upper : first) + text.mid(firstLength);
}

QString padLeft(const QString &text, int width, QChar fill)
{
    // A negative width gives a negative count and so returns the text as it is.
    const qsizetype count = qsizetype(width) - text.size();
    if (count <= 0)
        return text;
    return QString(count, fill) + text;
}

QString replaceUmlauts(const QString &text)
{
    QString result = text;
    // Only the small letters are replaced; capital umlauts pass through unchanged, so a caller
    // that wants them spelled out has to lower-case first.
    result.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    result.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    result.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    result.replace(QStringLiteral("ß"), QStringLiteral("ss"));
    return result;
}

QString toSafeName(const QString &text)
{
    // Lower-casing has to come before replaceUmlauts, which knows small letters only. " Über Maß "
    // becomes "über maß", then "ueber mass", and leaves the loop as "ueber_mass".
    const QString spelled = replaceUmlauts(trimBlanks(text.toLower()));
    QString result;
    result.reserve(spelled.size());
    for (qsizetype i = 0; i < spelled.size(); ++i) {
        // Works on UTF-16 units, so an umlaut written as a letter plus a combining mark keeps its
        // letter and turns the mark into "_".
        const char16_t c = spelled.at(i).unicode();
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')) {
            result.append(QChar(c));
        } else {
            // A character outside the BMP is one character, so one "_".
            if (QChar::isHighSurrogate(c) && i + 1 < spelled.size() && spelled.at(i + 1).isLowSurrogate())
                ++i;
            result.append(QLatin1Char('_'));
        }
    }
    return result;
}

QString formatSize(qint64 bytes)
{
    // Division truncates towards zero, so everything from -1023 to 1023 is shown in bytes.
    qint64 kilo = bytes / 1024;
    if (kilo == 0)
        return QString::number(bytes) + FoundationTexts::bytesUnit();
    // Integer rounding stays exact over the whole 64-bit range; halves go away from zero.
    const qint64 rest = bytes % 1024;
    // 1535 bytes leave a rest of 511 and stay at 1, while 1536 leave 512 and give 2. The remainder
    // has the sign of bytes, so -1536 gives -2.
    if (rest >= 512)
        ++kilo;
    else if (rest <= -512)
        --kilo;
    return QString::number(kilo) + FoundationTexts::kilobytesUnit();
}

QString formatDuration(qint64 seconds)
{
    // Each unit is rounded from the already rounded one before it, so roundings add up: 5370
    // seconds are 89.5 minutes, which become 90, then 1.5 hours, which become 2.
    const double minutes = roundHalfEven(double(seconds) / 60.0);
    const double hours = roundHalfEven(minutes / 60.0);
    const double days = roundHalfEven(hours / 24.0);
    const double years = roundHalfEven(days / 356.0);
    // The largest unit that reached 1 wins. 30 seconds round to 0 minutes and stay seconds, while
    // 31 give 1 minute. Negative durations fail all these tests and are shown in seconds.
    if (years >= 1.0)
        return QString::number(qint64(years)) + FoundationTexts::yearsUnit();
    if (days >= 1.0)
        return QString::number(qint64(days)) + FoundationTexts::daysUnit();
    if (hours >= 1.0)
        return QString::number(qint64(hours)) + FoundationTexts::hoursUnit();
    if (minutes >= 1.0)
        return QString::number(qint64(minutes)) + FoundationTexts::minutesUnit();
    return QString::number(seconds) + FoundationTexts::secondsUnit();
}

QString trimTrailingSeparators(const QString &text)
{
    const QString trimmed = removeTrailing(text, QStringLiteral("/"));
#ifdef Q_OS_WIN
    return removeTrailing(trimmed, QStringLiteral("\\"));
#else
    return trimmed;
#endif
}

QString formatDateTime(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString joinPath(const QString &a, const QString &b)
{
    // The slash is added unconditionally: an a that ends in "/" gives a double slash, and an empty
    // a makes the result start at the root.
    return a + QLatin1Char('/') + b;
}

QString errnoText(int err)
{
    // The phrases carry no full stop and mostly begin in lower case, so they fit inside a longer
    // sentence; exceptionText makes a sentence of its own from them. Numbers that mean the same to
    // the user share one text.
    switch (err) {
    case ENOENT: return QStringLiteral("Datei oder Ordner nicht vorhanden");
    case EACCES:
    case EPERM: return QStringLiteral("Zugriff verweigert");
    case ENOTDIR: return QStringLiteral("kein Ordner");
    case EISDIR: return QStringLiteral("ist ein Ordner");
    case EEXIST: return QStringLiteral("existiert bereits");
    case ENOSPC: return QStringLiteral("kein Speicherplatz mehr frei");
    case EDQUOT: return QStringLiteral("Speicherkontingent überschritten");
    case EROFS: return QStringLiteral("Dateisystem ist schreibgeschützt");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler");
    case ENAMETOOLONG: return QStringLiteral("Name zu lang");
    case ELOOP: return QStringLiteral("zu viele Verknüpfungen hintereinander");
    case ENOTEMPTY: return QStringLiteral("Ordner ist nicht leer");
    case EFBIG: return QStringLiteral("Datei zu groß");
    case EXDEV: return QStringLiteral("liegt auf einem anderen Dateisystem");
    case EBUSY: return QStringLiteral("wird gerade benutzt");
    case ETXTBSY: return QStringLiteral("Programmdatei wird gerade ausgeführt");
    case EMFILE:
    case ENFILE: return QStringLiteral("zu viele offene Dateien");
    case ENOMEM: return QStringLiteral("nicht genug Arbeitsspeicher");
    case EINVAL: return QStringLiteral("ungültige Angabe");
    case EINTR: return QStringLiteral("unterbrochen");
    case EAGAIN: return QStringLiteral("vorübergehend nicht verfügbar");
    case EBADF: return QStringLiteral("ungültiger Dateizugriff");
    case EMLINK: return QStringLiteral("zu viele Verweise auf die Datei");
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Where both names have the same value, as on Linux, a second label for it would not compile.
    case EOPNOTSUPP:
#endif
        return QStringLiteral("vom Dateisystem nicht unterstützt");
    case ENODEV:
    case ENXIO: return QStringLiteral("Gerät nicht vorhanden");
    case ESTALE: return QStringLiteral("Netzwerkdatei nicht mehr gültig");
    case ETIMEDOUT: return QStringLiteral("Zeitüberschreitung der Verbindung");
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH: return QStringLiteral("Verbindung zum Server unterbrochen");
    case ENOLCK: return QStringLiteral("keine Dateisperre verfügbar");
    case EPIPE: return QStringLiteral("Gegenstelle geschlossen");
    case ECANCELED: return QStringLiteral("abgebrochen");
    case EOVERFLOW: return QStringLiteral("Wert zu groß");
    // The number stays in the text, so an error without a phrase of its own can still be looked
    // up.
    default: return QStringLiteral("Systemfehler Nr. %1").arg(err);
    }
}

QString exceptionText(const std::exception_ptr &error)
{
    // std::rethrow_exception must not be given a null pointer.
    if (!error)
        return QString();
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. The handlers are tried
        // in order, so the special types must stay ahead of std::exception, their common base,
        // which would otherwise catch them all.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return FoundationTexts::outOfMemory();
    } catch (const std::length_error &) {
        // A string or list asked for more than can be held.
        return FoundationTexts::outOfMemory();
    } catch (const std::system_error &e) {
        // Only numbers of these two categories are looked up in errnoText. In another category the
        // same number has a different meaning, so its own text is used instead.
        const std::error_category &category = e.code().category();
        if (category == std::generic_category() || category == std::system_category())
            return capitalizeFirst(errnoText(e.code().value())) + QLatin1Char('.');
        return FoundationTexts::unexpectedErrorWith() + QString::fromLocal8Bit(e.what());
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what()).trimmed();
        return what.isEmpty() ? FoundationTexts::unexpectedError() : FoundationTexts::unexpectedErrorWith() + what;
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception and so carry no text to
        // show.
        return FoundationTexts::unknownError();
    }
}
