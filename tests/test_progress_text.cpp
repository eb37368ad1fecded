// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of a copy run: German number forms, speed and time left.
#include "run/ProgressText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtTest>

namespace {

// The expected texts below write a no-break space as "~" and the word joiner
// after a "/" as "^", so the rows stay readable.
QString spaced(const char *text)
{
    // The text is read as UTF-8 because the expected lines hold a "·". Neither "~" nor "^" occurs
    // in them with its own meaning, so replacing every one is unambiguous: "1,0~KB" becomes "1,0",
    // U+00A0, "KB".
    return QString::fromUtf8(text).replace(QLatin1Char('~'), QChar(0x00A0)).replace(QLatin1Char('^'), QChar(0x2060));
}

}  // namespace

// The text functions are checked row by row against exact strings, so a plain space where a
// no-break space belongs already fails a row. Only the last test carries state from step to step:
// its meter must see the samples in order of time.
class TestProgressText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizes_data();
    void sizes();
    void timesLeft_data();
    void timesLeft();
    void lines_data();
    void lines();
    void lineBreaksOnlyBetweenFigures();
    void meterFollowsThePace();
};

// Units step by 1024, and a figure below ten keeps one decimal: 9 * 1024 + 820 = 10036 bytes are
// 9.80 KB and show as 9,8. From ten on the figure is whole, and plain bytes never carry a decimal.
void TestProgressText::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << spaced("0~Bytes");
    QTest::newRow("below a kilobyte") << qint64(1023) << spaced("1023~Bytes");
    QTest::newRow("one kilobyte") << qint64(1024) << spaced("1,0~KB");
    QTest::newRow("decimal comma") << qint64(9 * 1024 + 820) << spaced("9,8~KB");
    QTest::newRow("ten and more: whole") << qint64(310) * 1024 * 1024 << spaced("310~MB");
    // 1048566 bytes are 1023.99 KB. Rounding that within its unit would give 1024 KB, so the
    // choice of unit has to take the rounding into account.
    QTest::newRow("rounds up into the next unit") << qint64(1024) * 1024 - 10 << spaced("1,0~MB");
    QTest::newRow("gigabytes") << qint64(2254857830) << spaced("2,1~GB");
    // The leading qint64 makes the whole product 64 bits wide; in int it would overflow.
    QTest::newRow("beyond 32 bits") << qint64(5) * 1024 * 1024 * 1024 * 1024 << spaced("5,0~TB");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << spaced("8,0~EB");
}

void TestProgressText::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(shortSize(bytes), text);
}

// The steps grow with the time: 38 s goes to the next multiple of five, 61 s to two minutes, and
// 4800 s = 80 min splits into 1 h 20 min. Zero seconds still reads as 1 s.
void TestProgressText::timesLeft_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none left yet") << qint64(0) << spaced("noch etwa 1~s");
    QTest::newRow("seconds") << qint64(7) << spaced("noch etwa 7~s");
    QTest::newRow("five-second steps") << qint64(38) << spaced("noch etwa 40~s");
    QTest::newRow("a minute") << qint64(60) << spaced("noch etwa 1~min");
    QTest::newRow("minutes round up") << qint64(61) << spaced("noch etwa 2~min");
    QTest::newRow("an hour") << qint64(3600) << spaced("noch etwa 1~h");
    QTest::newRow("hours and minutes") << qint64(4800) << spaced("noch etwa 1~h 20~min");
    QTest::newRow("many hours") << qint64(3600) * 1500 << spaced("noch etwa 1.500~h");
}

void TestProgressText::timesLeft()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(timeLeftText(seconds), text);
}

// A negative speed or time stands for "not known", since a table column holds no optional here.
// Zero is a known speed and must be shown, as the last row expects.
void TestProgressText::lines_data()
{
    QTest::addColumn<int>("filesDone");
    QTest::addColumn<int>("filesTotal");
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<qint64>("bytesTotal");
    QTest::addColumn<double>("speed");  // < 0: not known
    QTest::addColumn<qint64>("left");   // < 0: not known
    QTest::addColumn<QString>("line");
    QTest::newRow("everything known")
        << 1234 << 20000 << qint64(310) * 1024 * 1024 << qint64(2254857830) << 45.0 * 1024 * 1024 << qint64(40)
        << spaced("1.234 von 20.000~Dateien~· 310~MB von 2,1~GB~· 45~MB/^s~· noch etwa 40~s");
    QTest::newRow("at the start") << 0 << 3 << qint64(0) << qint64(5000) << -1.0 << qint64(-1)
                                  << spaced("0 von 3~Dateien~· 0~Bytes von 4,9~KB");
    // The noun follows the total, not the files done: 0 von 1 gives "Datei".
    QTest::newRow("one file") << 0 << 1 << qint64(0) << qint64(100) << 0.0 << qint64(-1)
                              << spaced("0 von 1~Datei~· 0~Bytes von 100~Bytes~· 0~Bytes/^s");
}

void TestProgressText::lines()
{
    QFETCH(int, filesDone);
    QFETCH(int, filesTotal);
    QFETCH(qint64, bytesDone);
    QFETCH(qint64, bytesTotal);
    QFETCH(double, speed);
    QFETCH(qint64, left);
    QFETCH(QString, line);
    CopyProgress p;
    p.filesDone = filesDone;
    p.filesTotal = filesTotal;
    p.bytesDone = bytesDone;
    p.bytesTotal = bytesTotal;
    QCOMPARE(copyProgressLine(p, speed < 0 ? std::nullopt : std::optional<double>(speed),
                              left < 0 ? std::nullopt : std::optional<qint64>(left)),
             line);
}

// Where the line may wrap, by the Unicode line-breaking rules Qt lays text out
// with: never between a figure and its unit, nor after the "/" of a speed.
void TestProgressText::lineBreaksOnlyBetweenFigures()
{
    CopyProgress p;
    p.filesDone = 1234;
    p.filesTotal = 20000;
    p.bytesDone = 512;
    p.bytesTotal = qint64(2254857830);
    for (const QString &line : {copyProgressLine(p, 900.0, qint64(4800)), copyProgressLine(p, 3e6, qint64(40))}) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
        int breaks = 0;
        // The end of the text is a boundary too, but no wrap, so the loop ends there without
        // counting it. A break lies after its space, which is why the part before it is trimmed.
        for (qsizetype at; (at = finder.toNextBoundary()) != -1 && at < line.size(); ++breaks) {
            const QString before = line.left(at).trimmed();
            const QString after = line.mid(at);
            QVERIFY2(!before.endsWith(QLatin1Char('/')), qPrintable(line.left(at) + "|" + after));
            // The \b keeps a short unit such as "s" from matching the start of a longer word.
            static const QRegularExpression unitFirst(QStringLiteral("^(Bytes|KB|MB|GB|Dateien|s|min|h|·)\\b"));
            QVERIFY2(!unitFirst.match(after).hasMatch(), qPrintable(line.left(at) + "|" + after));
        }
        QVERIFY(breaks >= 6);  // it still wraps between the parts
    }
}

void TestProgressText::meterFollowsThePace()
{
    CopyRateMeter meter;
    CopyProgress p;
    // The meter gets items and bytes at a steady 1 MiB per item, so either measure leads to the
    // same time left.
    p.itemsTotal = 1000;
    p.bytesTotal = qint64(1000) * 1024 * 1024;  // 1000 files of 1 MiB
    meter.sample(0, p);
    QVERIFY(!meter.bytesPerSecond());  // too early to tell
    // 10 files a second for 20 s, then 100 a second: the recent pace counts.
    for (int s = 1; s <= 20; ++s) {
        p.itemsDone = p.filesDone = 10 * s;
        p.bytesDone = qint64(p.itemsDone) * 1024 * 1024;
        meter.sample(s * 1000, p);
    }
    // After 20 s, 200 of 1000 files are done; the other 800 at 10 a second take 80 s.
    QCOMPARE(qRound64(*meter.bytesPerSecond()), qint64(10) * 1024 * 1024);
    QCOMPARE(*meter.secondsLeft(), qint64(80));
    for (int s = 21; s <= 26; ++s) {
        p.itemsDone = p.filesDone = 200 + 100 * (s - 20);
        p.bytesDone = qint64(p.itemsDone) * 1024 * 1024;
        meter.sample(s * 1000, p);
    }
    // At 26 s, 800 files are done. The average over the whole run would be about 31 MiB a second;
    // exactly 100 requires that samples from before second 20 no longer count. The last 200 files
    // then take 2 s.
    QCOMPARE(qRound64(*meter.bytesPerSecond()), qint64(100) * 1024 * 1024);
    QCOMPARE(*meter.secondsLeft(), qint64(2));
}

QTEST_GUILESS_MAIN(TestProgressText)
#include "test_progress_text.moc"
