// SPDX-License-Identifier: GPL-3.0-or-later
// The core's German texts live in its layers' texts files (*Texts.h): a
// German string literal anywhere else in src/foundation, src/repository,
// src/tree or src/run fails here, naming its file and line. Three tables
// keep theirs where they are read, as FoundationTexts.h says; only they
// are let through, and each must still be where this test looks for it.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <vector>

namespace {

struct Literal {
    int line = 0;
    qsizetype at = 0;  // where it begins in the source
    QString text;      // as written between the quotes, escapes and all
};

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The string literals of a C++ source, comments and character literals left out.
std::vector<Literal> literalsOf(const QString &source)
{
    std::vector<Literal> literals;
    const qsizetype n = source.size();
    int line = 1;
    const auto skipTo = [&](qsizetype from, qsizetype to) {
        line += int(QStringView(source).mid(from, to - from).count(QLatin1Char('\n')));
        return to;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = source.at(i);
        const QStringView rest = QStringView(source).mid(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
        } else if (rest.startsWith(u"//")) {
            const qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (rest.startsWith(u"/*")) {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            i = skipTo(i, end < 0 ? n : end + 2);
        } else if (c == QLatin1Char('\'')) {
            // 999'999 is a number; u'x' and 'x' are characters.
            const QChar before = i > 0 ? source.at(i - 1) : QChar();
            if (before.isDigit()) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && source.at(j) != QLatin1Char('\'') && source.at(j) != QLatin1Char('\n'))
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            i = j + 1;
        } else if (c == QLatin1Char('"')) {
            const bool raw = i > 0 && source.at(i - 1) == QLatin1Char('R')
                             && (i < 2 || !isWordCharacter(source.at(i - 2)) || source.at(i - 2) == QLatin1Char('8')
                                 || source.at(i - 2) == QLatin1Char('u') || source.at(i - 2) == QLatin1Char('U')
                                 || source.at(i - 2) == QLatin1Char('L'));
            if (raw) {
                const qsizetype open = source.indexOf(QLatin1Char('('), i);
                const QString close = QLatin1Char(')') + source.mid(i + 1, open - i - 1) + QLatin1Char('"');
                const qsizetype end = source.indexOf(close, open);
                literals.push_back({line, i, source.mid(open + 1, end - open - 1)});
                i = skipTo(i, end + close.size());
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && source.at(j) != QLatin1Char('"') && source.at(j) != QLatin1Char('\n'))
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            literals.push_back({line, i, source.mid(i + 1, j - i - 1)});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return literals;
}

// German as a text the user reads: an umlaut, ß or the German quotes in
// a word (not a lone letter, as a transliteration table has it), or one of
// the short words every German sentence has.
bool looksGerman(const QString &text)
{
    static const QRegularExpression letters(QStringLiteral("[äöüÄÖÜß„“]"));
    static const QRegularExpression words(
        QStringLiteral("(^|\\s)(nicht|ist|wird|wurde|und|der|die|das|kein|keine|konnte|kann|von|vom|mit|auf|ein|"
                       "eine)(?=[\\s:,.;!?)]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype letterCount = 0;
    for (const QChar c : text)
        letterCount += c.isLetter() ? 1 : 0;
    return (letterCount >= 2 && text.contains(letters)) || text.contains(words);
}

// The tables that keep their texts where they are read: from the first
// text to the second, in that file.
struct Table {
    const char *file;  // below src/
    const char *begin;
    const char *end;
};
const Table kTables[] = {
    {"foundation/TextHelpers.cpp", "QString errnoText(int err)\n", "\n}\n"},
    {"foundation/Settings.h", "#define ABLAGOR_SETTINGS(X)", "\n\n"},
    {"foundation/GermanQt.cpp", "} texts[] = {", "};"},
};

QString sourceRoot()
{
    return QStringLiteral(ABLAGOR_SOURCE_DIR "/src");
}

// "file:line: text" for every German literal of source outside the tables.
QStringList germanLiterals(const QString &relative, const QString &source, QStringList *tablesSeen)
{
    std::vector<std::pair<qsizetype, qsizetype>> allowed;
    for (const Table &table : kTables) {
        if (relative != QLatin1String(table.file))
            continue;
        const qsizetype begin = source.indexOf(QString::fromUtf8(table.begin));
        if (begin < 0)
            continue;
        const qsizetype end = source.indexOf(QString::fromUtf8(table.end), begin);
        allowed.emplace_back(begin, end < 0 ? source.size() : end);
        tablesSeen->append(relative);
    }
    QStringList found;
    for (const Literal &literal : literalsOf(source)) {
        bool inTable = false;
        for (const auto &[begin, end] : allowed)
            inTable = inTable || (literal.at >= begin && literal.at < end);
        if (!inTable && looksGerman(literal.text))
            found << QStringLiteral("%1:%2: \"%3\"").arg(relative).arg(literal.line).arg(literal.text);
    }
    return found;
}

}  // namespace

class TestTextsInPlace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsGermanLiterals_data();
    void findsGermanLiterals();
    void coreTextsAreInTheTextsFiles();
};

void TestTextsInPlace::findsGermanLiterals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    QTest::newRow("sentence") << QStringLiteral("f(QStringLiteral(\"Die Datei ist weg.\"));")
                              << QStringList{QStringLiteral("a.cpp:1: \"Die Datei ist weg.\"")};
    QTest::newRow("word before a colon") << QStringLiteral("s = \"Angelegt von: %1\";")
                                         << QStringList{QStringLiteral("a.cpp:1: \"Angelegt von: %1\"")};
    QTest::newRow("umlaut") << QStringLiteral("\n\nreturn u\"Datei zu groß\";")
                            << QStringList{QStringLiteral("a.cpp:3: \"Datei zu groß\"")};
    QTest::newRow("German quotes") << QStringLiteral("x = \"„%1“ fehlt\";")
                                   << QStringList{QStringLiteral("a.cpp:1: \"„%1“ fehlt\"")};
    QTest::newRow("raw string") << QStringLiteral("x = R\"(Sie wurde\nabgebrochen)\"; y = \"Das ist alles\";")
                                << QStringList{QStringLiteral("a.cpp:1: \"Sie wurde\nabgebrochen\""),
                                               QStringLiteral("a.cpp:2: \"Das ist alles\"")};
    QTest::newRow("line comment") << QStringLiteral("x = 1; // \"Die Datei ist weg\"") << none;
    QTest::newRow("block comment") << QStringLiteral("/* \"Das ist\nnicht gut\" */ x = 1;") << none;
    QTest::newRow("quote as a character") << QStringLiteral("c == '\"' ? 1 : 0; // Das ist \"gut\" so") << none;
    QTest::newRow("digit separators") << QStringLiteral("n = 999'999'999;\ns = \"Das ist gut\";")
                                      << QStringList{QStringLiteral("a.cpp:2: \"Das ist gut\"")};
    QTest::newRow("escaped quote") << QStringLiteral("s = \"a \\\"b\\\" ist c\";")
                                   << QStringList{QStringLiteral("a.cpp:1: \"a \\\"b\\\" ist c\"")};
    QTest::newRow("lone letter") << QStringLiteral("r.replace(QStringLiteral(\"ä\"), QStringLiteral(\"ae\"));") << none;
    QTest::newRow("stored key") << QStringLiteral("constexpr char kSealedKey[] = \"Schreibgeschuetzt\";") << none;
    QTest::newRow("English") << QStringLiteral("qFatal(\"the value of an error was read\");") << none;
}

void TestTextsInPlace::findsGermanLiterals()
{
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    QStringList tables;
    QCOMPARE(germanLiterals(QStringLiteral("a.cpp"), source, &tables), expected);
}

void TestTextsInPlace::coreTextsAreInTheTextsFiles()
{
    QStringList found;
    QStringList tablesSeen;
    int files = 0;
    for (const char *layer : {"foundation", "repository", "tree", "run"}) {
        QDirIterator it(sourceRoot() + QLatin1Char('/') + QLatin1String(layer), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("Texts.h"))
                || !path.contains(QRegularExpression(QStringLiteral("\\.(cpp|h|h\\.in)$"))))
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            found << germanLiterals(path.mid(sourceRoot().size() + 1), QString::fromUtf8(file.readAll()), &tablesSeen);
        }
    }
    QVERIFY(files > 50);
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("German texts outside the layers' texts files:\n")
                                         + found.join(QLatin1Char('\n'))));
    // A table that moved or went takes its exception with it.
    for (const Table &table : kTables)
        QVERIFY2(tablesSeen.contains(QLatin1String(table.file)), table.file);
}

QTEST_GUILESS_MAIN(TestTextsInPlace)
#include "test_texts_in_place.moc"
