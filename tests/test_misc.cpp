// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/Result.h"
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"

#include <QDateTime>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

class TestMisc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatSize_data();
    void formatSize();
    void formatDuration_data();
    void formatDuration();
    void toSafeName_data();
    void toSafeName();
    void capitalizeFirst_data();
    void capitalizeFirst();
    void padLeft_data();
    void padLeft();
    void lastPathPart_data();
    void lastPathPart();
    void removeTrailing_data();
    void removeTrailing();
    void trimTrailingSeparators_data();
    void trimTrailingSeparators();
    void replaceUmlautsIsCaseSensitive();
    void formatDateTime();
    void joinPath();
    void userName();
    void systemReasonsAreGerman_data();
    void systemReasonsAreGerman();
    void everySystemReasonIsGerman();
    void exceptionsAreToldInGerman_data();
    void exceptionsAreToldInGerman();
    void wrongResultAccessStops_data();
    void wrongResultAccessStops();
    void errorKindOfErrno_data();
    void errorKindOfErrno();
    void resultKeepsItsKind();
};

// Below 1024 in magnitude the count stays in bytes; from there on it is whole KB, halves rounded
// away from zero. No larger unit follows.
void TestMisc::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    // The cast matters: a cell must have exactly the column's type, and a bare 0 would be an int.
    QTest::newRow("zero") << qint64(0) << "0 Bytes";
    QTest::newRow("largest byte count") << qint64(1023) << "1023 Bytes";
    QTest::newRow("one KB") << qint64(1024) << "1 KB";
    // 1535 / 1024 is 1.499, so it rounds down; one byte more is exactly 1.5 and gives 2.
    QTest::newRow("just below a half") << qint64(1535) << "1 KB";
    QTest::newRow("half goes up") << qint64(1536) << "2 KB";
    // 2560 / 1024 is 2.5. Rounding halves to the even number would give 2, so this row tells the
    // two rules apart; formatDuration uses the other one.
    QTest::newRow("half of an even count goes up too") << qint64(2560) << "3 KB";
    QTest::newRow("one MB stays in KB") << qint64(1048576) << "1024 KB";
    // 2^31 no longer fits a signed 32-bit integer. The shift is done in qint64 so that the test's
    // own value does not overflow either.
    QTest::newRow("2 GiB is not wrapped") << (qint64(2) << 30) << "2097152 KB";
    QTest::newRow("3 GiB") << (qint64(3) << 30) << "3145728 KB";
    // 2^62 + 512 bytes is 2^52 KB and a half, which rounds up to a number ending in 497. A double
    // cannot hold this byte count and would lose the 512, giving 496.
    QTest::newRow("huge count is exact") << (qint64(1) << 62) + 512 << "4503599627370497 KB";
    // Adding 512 before dividing would overflow here. The exact quotient lies just below 2^53 and
    // rounds up to it.
    QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << "9007199254740992 KB";
    QTest::newRow("negative bytes") << qint64(-1023) << "-1023 Bytes";
    QTest::newRow("negative one") << qint64(-1) << "-1 Bytes";
    // -1.5 becomes -2, the mirror image of 1536; adding a half and rounding down would give -1.
    QTest::newRow("negative half goes away from zero") << qint64(-1536) << "-2 KB";
    QTest::newRow("negative below half") << qint64(-1535) << "-1 KB";
}

void TestMisc::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // argument, and not the free function under test.
    QCOMPARE(::formatSize(bytes), expected);
}

// The value climbs from seconds to minutes, hours, days and years of 356 days, each step dividing
// the already rounded result of the one before. Halves go to the even number, and a step that
// would round to 0 is not taken.
void TestMisc::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    // Being qint64, it makes products such as 178 * day match the column's type as well.
    const qint64 day = 86400;
    QTest::newRow("zero") << qint64(0) << "0 Sekunden";
    QTest::newRow("29 s") << qint64(29) << "29 Sekunden";
    // 30 / 60 is 0.5, whose even neighbour is 0, so the text stays in seconds; 31 is the first
    // count told in minutes.
    QTest::newRow("30 s: half a minute rounds to 0") << qint64(30) << "30 Sekunden";
    QTest::newRow("31 s") << qint64(31) << "1 Minuten";
    QTest::newRow("90 s: 1.5 rounds to 2") << qint64(90) << "2 Minuten";
    QTest::newRow("150 s: 2.5 rounds to 2") << qint64(150) << "2 Minuten";
    QTest::newRow("1800 s") << qint64(1800) << "30 Minuten";
    QTest::newRow("3600 s") << qint64(3600) << "1 Stunden";
    // 5369 / 60 is 89.48, so 89 minutes; 89 / 60 is 1.48, so 1 hour.
    QTest::newRow("5369 s") << qint64(5369) << "1 Stunden";
    // 5370 / 60 is 89.5 and goes to the even 90; 90 / 60 is 1.5 and goes to 2. Dividing 5370 by
    // 3600 directly gives 1.49 and would say 1 hour.
    QTest::newRow("5370 s: rounding compounds") << qint64(5370) << "2 Stunden";
    QTest::newRow("one day") << day << "1 Tage";
    QTest::newRow("2.5 days round to 2") << qint64(216000) << "2 Tage";
    // 178 / 356 is exactly 0.5 and rounds to 0, so days are kept; 179 is just above a half and
    // becomes 1 year.
    QTest::newRow("178 days: half a year of 356 days") << 178 * day << "178 Tage";
    QTest::newRow("179 days") << 179 * day << "1 Jahre";
    QTest::newRow("ten years of 356 days") << 3560 * day << "10 Jahre";
    QTest::newRow("beyond 32 bits") << (qint64(1) << 40) << "35747 Jahre";
    // A negative duration is never converted to a larger unit, whatever its size.
    QTest::newRow("negative") << qint64(-100) << "-100 Sekunden";
    QTest::newRow("large negative") << qint64(-100000) << "-100000 Sekunden";
}

void TestMisc::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(::formatDuration(seconds), expected);
}

// Blanks at both ends go, letters become lower case, umlauts and ß are spelled out, and each
// remaining character outside a-z and 0-9 turns into one underscore.
void TestMisc::toSafeName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The comma and the blank after it each give an underscore, hence two in a row; the final "!"
    // gives one too, as only blanks are trimmed.
    QTest::newRow("comment with blanks around") << "  Neue Änderung, Teil 2!  "
                                                << "neue_aenderung__teil_2_";
    QTest::newRow("blanks only") << "    "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // replaceUmlauts leaves upper-case umlauts alone, so the result depends on lower-casing
    // happening before the umlauts are spelled out.
    QTest::newRow("upper-case umlauts are spelled out") << "ÄÖÜß"
                                                        << "aeoeuess";
    QTest::newRow("lower-case umlauts") << "äöü"
                                        << "aeoeue";
    QTest::newRow("accented letter becomes _") << "Café"
                                               << "caf_";
    QTest::newRow("runs are not merged") << "a--b"
                                         << "a__b";
    QTest::newRow("tab is not a blank to trim") << "\tx"
                                                << "_x";
    QTest::newRow("digits and letters kept") << "Teilbackup 09az"
                                             << "teilbackup_09az";
    QTest::newRow("separators become _") << "a/b\\c..d"
                                         << "a_b_c__d";
    // In a QString this character is a surrogate pair, two units long; replacing unit by unit
    // would give "x__y".
    QTest::newRow("character outside the BMP is one _") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << "x_y";
}

void TestMisc::toSafeName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::toSafeName(text), expected);
}

// Only the first character may change, and only if its upper-case form is a single character.
// Otherwise the text is returned as it was.
void TestMisc::capitalizeFirst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("umlaut") << "über"
                            << "Über";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ascii") << "my_tool"
                           << "My_tool";
    QTest::newRow("rest unchanged") << "aBC"
                                    << "ABC";
    QTest::newRow("underscore first") << "_old_stuff"
                                      << "_old_stuff";
    QTest::newRow("Greek") << "ωmega"
                           << "Ωmega";
    // U+10428 DESERET SMALL LETTER LONG I upper-cases to U+10400.
    QTest::newRow("sharp s has no one-letter upper case") << "ßeta"
                                                          << "ßeta";
    // The full upper-case form of this ligature is the two letters "FI", so it is left alone like
    // ß, whose form is "SS".
    QTest::newRow("ligature stays one character") << QString::fromUtf8("\uFB01le") << QString::fromUtf8("\uFB01le");
    QTest::newRow("apostrophe n stays") << QString::fromUtf8("\u0149x") << QString::fromUtf8("\u0149x");
    QTest::newRow("only the first of a pair that would grow") << "ßß"
                                                              << "ßß";
    // The first character takes two UTF-16 units, and both must be converted together: half a
    // surrogate pair has no upper case.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x90\x90\xA8x") << QString::fromUtf8("\xF0\x90\x90\x80x");
}

void TestMisc::capitalizeFirst()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::capitalizeFirst(text), expected);
}

void TestMisc::padLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit") << "7" << 3 << "007";
    QTest::newRow("exact width") << "123" << 3 << "123";
    // The width is a minimum: longer text is never cut, so a number such as 1000 keeps all its
    // digits.
    QTest::newRow("longer than width") << "1000" << 3 << "1000";
    QTest::newRow("empty text") << "" << 3 << "000";
    // A width below the text's length adds nothing, and a negative one is no special case.
    QTest::newRow("negative width") << "5" << -2 << "5";
}

void TestMisc::padLeft()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(::padLeft(text, width, QLatin1Char('0')), expected);
}

void TestMisc::lastPathPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("backslash path") << "C:\\a\\b.txt"
                                    << "b.txt";
    // A backslash separates only in a path without any slash; here the slash decides and the
    // backslash stays in the name.
    QTest::newRow("slash wins over later backslash") << "a/b\\c"
                                                     << "b\\c";
    // Nothing follows the last separator, so the result is empty and not the folder "a". Callers
    // wanting the folder's name must trim the separator first.
    QTest::newRow("ends in separator") << "C:\\a\\"
                                       << "";
    QTest::newRow("ends in slash") << "/home/x/"
                                   << "";
    QTest::newRow("no separator") << "name"
                                  << "name";
    QTest::newRow("unix path") << "/home/user/my_tool"
                               << "my_tool";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMisc::lastPathPart()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Three names for one rule: each row must give the same result from all of them.
    QCOMPARE(getLastPathPart(path), expected);
    QCOMPARE(getFolderName(path), expected);
    QCOMPARE(getFileName(path), expected);
}

// At most one occurrence of the suffix is removed, and the comparison is exact in case. Without a
// match the text comes back unchanged.
void TestMisc::removeTrailing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only one of two goes") << "C:\\a\\\\"
                                          << "\\"
                                          << "C:\\a\\";
    QTest::newRow("no match") << "abc"
                              << "x"
                              << "abc";
    QTest::newRow("case-sensitive") << "fileTXT"
                                    << "txt"
                                    << "fileTXT";
    QTest::newRow("longer suffix") << "ab"
                                   << "abc"
                                   << "ab";
    QTest::newRow("empty suffix") << "ab"
                                  << ""
                                  << "ab";
    QTest::newRow("whole text") << "abc"
                                << "abc"
                                << "";
    QTest::newRow("multi-character suffix") << "a.bak.bak"
                                            << ".bak"
                                            << "a.bak";
}

void TestMisc::removeTrailing()
{
    QFETCH(QString, text);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(::removeTrailing(text, suffix), expected);
}

// One trailing "/" goes first; then, on Windows only, one trailing "\". The rows with mixed
// separators pin down that order.
void TestMisc::trimTrailingSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash") << "C:\\Work\\a/"
                           << "C:\\Work\\a";
    QTest::newRow("two slashes lose one") << "/home/a//"
                                          << "/home/a/";
    // The root loses its only character, so an empty result can stand for "/".
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("nothing to trim") << "/home/a"
                                     << "/home/a";
#ifdef Q_OS_WIN
    // Where "\" separates path parts, one of it goes after the "/".
    QTest::newRow("backslash") << "C:\\Work\\a\\"
                               << "C:\\Work\\a";
    QTest::newRow("two backslashes lose one") << "C:\\Work\\a\\\\"
                                              << "C:\\Work\\a\\";
    // The text does not end in "/", so the first step does nothing; the second takes the
    // backslash, and the slash it uncovers is not looked at again.
    QTest::newRow("slash then backslash: only the backslash goes") << "C:\\Work\\a/\\"
                                                                   << "C:\\Work\\a/";
    // Here the slash goes in the first step and uncovers the backslash, which the second step
    // removes.
    QTest::newRow("backslash then slash: both go") << "C:\\Work\\a\\/"
                                                   << "C:\\Work\\a";
#else
    // On Linux "\" is a character of a name: the folder "back\" is not "back".
    QTest::newRow("backslash is part of the name") << "/home/back\\"
                                                   << "/home/back\\";
    QTest::newRow("two backslashes stay") << "/home/a\\\\"
                                          << "/home/a\\\\";
    QTest::newRow("slash then backslash: nothing goes") << "/home/a/\\"
                                                        << "/home/a/\\";
    // The slash is removed; the backslash before it belongs to the folder's name and has to
    // survive.
    QTest::newRow("backslash then slash: only the slash goes") << "/home/a\\/"
                                                               << "/home/a\\";
#endif
}

void TestMisc::trimTrailingSeparators()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::trimTrailingSeparators(text), expected);
}

void TestMisc::replaceUmlautsIsCaseSensitive()
{
    QCOMPARE(replaceUmlauts(QStringLiteral("Mädchen Öl ÜBER Straße")), QStringLiteral("Maedchen Öl ÜBER Strasse"));
}

void TestMisc::formatDateTime()
{
    // Built in local time and formatted in local time, so the expected text is the same wherever
    // the test runs with a valid local clock time.
    const QDateTime local(QDate(2001, 2, 3), QTime(4, 5, 6));
    QCOMPARE(::formatDateTime(local.toSecsSinceEpoch()), QStringLiteral("03.02.2001 04:05:06"));
    // An hour after noon shows that the 24-hour clock is used.
    const QDateTime afternoon(QDate(2024, 12, 31), QTime(23, 59, 58));
    QCOMPARE(::formatDateTime(afternoon.toSecsSinceEpoch()), QStringLiteral("31.12.2024 23:59:58"));
}

void TestMisc::joinPath()
{
    QCOMPARE(::joinPath(QStringLiteral("/a/b"), QStringLiteral("c.txt")), QStringLiteral("/a/b/c.txt"));
    // The separator is added even before an empty name, so the result then ends in a slash.
    QCOMPARE(::joinPath(QStringLiteral("a"), QString()), QStringLiteral("a/"));
}

void TestMisc::userName()
{
    // The expected name comes from the account database for the effective user, so loginName is
    // held to that and not to an environment variable such as USER.
    const struct passwd *pw = ::getpwuid(::geteuid());
    QVERIFY(pw != nullptr);
    const QString name = loginName();
    QCOMPARE(name, QString::fromLocal8Bit(pw->pw_name).trimmed());
    QVERIFY(!name.isEmpty());
    QVERIFY(!name.startsWith(QLatin1Char(' ')) && !name.endsWith(QLatin1Char(' ')));
}

void TestMisc::systemReasonsAreGerman_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("expected");
    QTest::newRow("another file system") << int(EXDEV) << "liegt auf einem anderen Dateisystem";
    QTest::newRow("disk full") << int(ENOSPC) << "kein Speicherplatz mehr frei";
    QTest::newRow("input/output") << int(EIO) << "Ein-/Ausgabefehler";
    QTest::newRow("share gone") << int(ENOTCONN) << "Verbindung zum Server unterbrochen";
    // An unknown number still gets a German text, with the number itself as the only clue.
    QTest::newRow("a number nobody knows") << 9999 << "Systemfehler Nr. 9999";
}

void TestMisc::systemReasonsAreGerman()
{
    QFETCH(int, err);
    QFETCH(QString, expected);
    QCOMPARE(errnoText(err), expected);
}

// The loop only proves that each text differs from what strerror says; the exact wording is
// checked for the few numbers in the table above.
void TestMisc::everySystemReasonIsGerman()
{
    // No number falls through to the system's English words.
    for (int err = 1; err < 134; ++err)
        QVERIFY2(errnoText(err) != QString::fromLocal8Bit(std::strerror(err)), std::strerror(err));
    // The run's own file operations (its marker) word their reasons the same way.
    const Result<void> written =
        PosixFileSystem().writeFile(QStringLiteral("/nonexistent-ablagor-folder/marker"), QByteArray("x"));
    // Must come before error() is called: asking a successful Result for its error aborts the
    // program.
    QVERIFY(!written);
    QCOMPARE(written.error(), QStringLiteral("Datei oder Ordner nicht vorhanden"));
}

void TestMisc::exceptionsAreToldInGerman_data()
{
    // Each thrown as the library throws it; the library's texts are English.
    using Thrower = std::function<void()>;
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("detailFollows");  // the library's own text comes after expected
    // Called as a plain function, since a compiler may drop an unused new expression together with
    // its failure. The size is far beyond what can be allocated, so the delete is not reached.
    QTest::newRow("out of memory") << Thrower([] {
        void *p = ::operator new(std::numeric_limits<size_t>::max() / 2);
        ::operator delete(p);
    }) << "Nicht genug Arbeitsspeicher."
                                   << false;
    // The library throws length_error here and not bad_alloc, yet the user is to read the same
    // sentence.
    QTest::newRow("a list too long") << Thrower([] {
        std::vector<int> v;
        v.reserve(v.max_size() + 1);
    }) << "Nicht genug Arbeitsspeicher."
                                     << false;
    // The exception carries the system's error number, so the text is the German reason for it
    // plus a full stop, without the library's words.
    QTest::newRow("a system error by its number")
        << Thrower([] { (void)std::filesystem::file_size("/nonexistent-ablagor-folder/datei"); })
        << "Datei oder Ordner nicht vorhanden." << false;
    // A stream failure carries a stream error code and no errno value, so it must not be looked up
    // as a system error; the library's text is appended.
    QTest::newRow("a system error of another kind") << Thrower([] {
        std::ifstream file;
        file.exceptions(std::ios::failbit);
        file.open("/nonexistent-ablagor-folder/datei");
    }) << "Unerwarteter Fehler: " << true;
    QTest::newRow("a fault of the program")
        << Thrower([] { (void)std::vector<int>().at(1); }) << "Unerwarteter Fehler: " << true;
    QTest::newRow("one of ours") << Thrower([] { throw std::runtime_error("Fortschrittsanzeige kaputt"); })
                                 << "Unerwarteter Fehler: Fortschrittsanzeige kaputt" << false;
    // With an empty text the colon is dropped too, so that no sentence ends in the middle.
    QTest::newRow("no text") << Thrower([] { throw std::runtime_error(""); }) << "Unerwarteter Fehler." << false;
    // An int has no what(), so handlers for std::exception do not match it and a general text is
    // used.
    QTest::newRow("not an exception class") << Thrower([] { throw 42; }) << "Unbekannter Fehler." << false;
}

void TestMisc::exceptionsAreToldInGerman()
{
    QFETCH(std::function<void()>, thrower);
    QFETCH(QString, expected);
    QFETCH(bool, detailFollows);
    std::exception_ptr caught;
    try {
        thrower();
    } catch (...) {
        caught = std::current_exception();
    }
    // Null means that the thrower returned normally; the row then tests nothing and must fail.
    QVERIFY(caught);
    const QString text = exceptionText(caught);
    // The library's own wording differs between versions, so only the start is compared, and that
    // something follows it.
    if (detailFollows) {
        QVERIFY2(text.startsWith(expected) && text.size() > expected.size(), qPrintable(text));
    } else {
        QCOMPARE(text, expected);
    }
    // No exception gives an empty text, so a caller can pass on a null pointer without checking.
    QCOMPARE(exceptionText(nullptr), QString());
}

void TestMisc::wrongResultAccessStops_data()
{
    using Access = std::function<void()>;
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("told");
    // Builds a fresh failed Result at each call, so the accesses run on a temporary, while the ->
    // row uses a named const object.
    const auto error = [] { return Result<int>(failure(QStringLiteral("kaputt"))); };
    QTest::newRow("value of an error") << Access([=] { (void)error().value(); }) << "the error: kaputt";
    QTest::newRow("* of an error") << Access([=] { (void)*error(); }) << "the error: kaputt";
    QTest::newRow("-> of an error") << Access([=] {
        const Result<QString> r = failure(QStringLiteral("weg"));
        (void)r->size();
    }) << "the error: weg";
    QTest::newRow("error of a success") << Access([] { (void)Result<int>(7).error(); }) << "error of a success";
    QTest::newRow("error of a void success") << Access([] { (void)Result<void>().error(); }) << "error of a success";
}

void TestMisc::wrongResultAccessStops()
{
    QFETCH(std::function<void()>, access);
    QFETCH(QString, told);
    // A wrong access must end the program, never read what is not there.
    const ChildOutput child = runInChildCatching([&] {
        std::signal(SIGABRT, SIG_DFL);  // no crash report of the test framework: the abort is expected
        access();
    });
    // False if the child exited normally, that is, if the wrong access was let through. The signal
    // number below is meaningful only once this holds.
    QVERIFY2(WIFSIGNALED(child.status), child.printed.constData());
    // A crash from reading a missing value would also end the child by a signal, but by a
    // different one, so the exact signal is compared.
    QCOMPARE(WTERMSIG(child.status), SIGABRT);
    QVERIFY2(child.printed.contains(told.toUtf8()), child.printed.constData());
}

void TestMisc::errorKindOfErrno_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<ErrorKind>("kind");
    QTest::newRow("none") << 0 << ErrorKind::Unknown;
    QTest::newRow("not there") << int(ENOENT) << ErrorKind::NotFound;
    QTest::newRow("a file on the way") << int(ENOTDIR) << ErrorKind::NotAFolder;
    QTest::newRow("a link in the way") << int(ELOOP) << ErrorKind::NotAFolder;
    QTest::newRow("a folder, not a file") << int(EISDIR) << ErrorKind::IsAFolder;
    QTest::newRow("the name is there") << int(EEXIST) << ErrorKind::Exists;
    QTest::newRow("folder not empty") << int(ENOTEMPTY) << ErrorKind::NotEmpty;
    QTest::newRow("no right") << int(EACCES) << ErrorKind::AccessDenied;
    QTest::newRow("not allowed") << int(EPERM) << ErrorKind::AccessDenied;
    QTest::newRow("share gone") << int(ENOTCONN) << ErrorKind::NotReachable;
    QTest::newRow("input/output") << int(EIO) << ErrorKind::NotReachable;
    QTest::newRow("stale handle") << int(ESTALE) << ErrorKind::NotReachable;
    QTest::newRow("server down") << int(EHOSTDOWN) << ErrorKind::NotReachable;
    QTest::newRow("timed out") << int(ETIMEDOUT) << ErrorKind::NotReachable;
    QTest::newRow("disk full") << int(ENOSPC) << ErrorKind::NoSpace;
    QTest::newRow("quota") << int(EDQUOT) << ErrorKind::NoSpace;
    QTest::newRow("read-only") << int(EROFS) << ErrorKind::ReadOnly;
    QTest::newRow("not supported") << int(EOPNOTSUPP) << ErrorKind::NotSupported;
    QTest::newRow("no such call") << int(ENOSYS) << ErrorKind::NotSupported;
    QTest::newRow("another file system") << int(EXDEV) << ErrorKind::NotSupported;
    QTest::newRow("busy") << int(EBUSY) << ErrorKind::Busy;
    QTest::newRow("bad argument") << int(EINVAL) << ErrorKind::Invalid;
    QTest::newRow("name too long") << int(ENAMETOOLONG) << ErrorKind::Invalid;
    QTest::newRow("a number nobody knows") << 9999 << ErrorKind::Unknown;
}

void TestMisc::errorKindOfErrno()
{
    QFETCH(int, err);
    QFETCH(ErrorKind, kind);
    QCOMPARE(errorKindOf(err), kind);
    // A failure made from the errno keeps its text, its kind and the number.
    const Result<int> failed = failure(errnoText(err), err);
    QCOMPARE(failed.error(), errnoText(err));
    QCOMPARE(failed.errorKind(), kind);
    QCOMPARE(failed.errorCode(), err);
}

void TestMisc::resultKeepsItsKind()
{
    // Only a text: the kind is not known.
    const Result<void> texted = failure(QStringLiteral("kaputt"));
    QCOMPARE(texted.errorKind(), ErrorKind::Unknown);
    QCOMPARE(texted.errorCode(), 0);
    // Passed on, with a text of its own, the kind and the number stay.
    const Result<QString> first = failure(errnoText(ENOTCONN), ENOTCONN);
    const Result<void> passed = first.failed();
    const Result<int> worded = first.failed(QStringLiteral("Ordner: ") + first.error());
    QCOMPARE(passed.error(), errnoText(ENOTCONN));
    QCOMPARE(worded.error(), QStringLiteral("Ordner: ") + errnoText(ENOTCONN));
    for (const auto &[kind, code] :
         {std::pair(passed.errorKind(), passed.errorCode()), std::pair(worded.errorKind(), worded.errorCode())}) {
        QCOMPARE(kind, ErrorKind::NotReachable);
        QCOMPARE(code, ENOTCONN);
    }
    // The machine's file system says what went wrong by its errno.
    PosixFileSystem fs;
    const Result<void> written = fs.writeFile(QStringLiteral("/nonexistent-ablagor-folder/marker"), QByteArray("x"));
    QCOMPARE(written.errorKind(), ErrorKind::NotFound);
    QCOMPARE(written.errorCode(), ENOENT);
    const Result<void> made = fs.makeFolder(QStringLiteral("/"));
    QCOMPARE(made.errorKind(), ErrorKind::Exists);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestMisc)
#include "test_misc.moc"
