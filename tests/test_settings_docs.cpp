// SPDX-License-Identifier: GPL-3.0-or-later
// The settings as the README's table, the manual page and the bash completion
// describe them, against the one settings table: a row added, changed or
// removed there fails here until every document says the same.
#include "foundation/Settings.h"
#include "foundation/defaultPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

// The built-in Path defaults as this build has them (the manual page states
// those) and as the stock build has them (the README states those).
struct BuiltInDefault {
    QString (*function)();
    const char *built;
    const char *stock;
};
const BuiltInDefault kBuiltInDefaults[] = {
    {&Settings::defaultRevisionRoot, kDefaultRevisionRoot, ABLAGOR_STOCK_REVISION_ROOT},
    {&Settings::defaultSourceRoot, kDefaultSourceRoot, ABLAGOR_STOCK_SOURCE_ROOT},
};

const BuiltInDefault *builtInDefaultOf(const SettingEntry &entry)
{
    for (const BuiltInDefault &known : kBuiltInDefaults) {
        if (known.function == entry.defaultPath)
            return &known;
    }
    return nullptr;
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Text as roff reads it literally, the way the manual page writes it.
QString roffText(const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    text.replace(QStringLiteral("„"), QStringLiteral("\\(Bq"));
    text.replace(QStringLiteral("“"), QStringLiteral("\\(lq"));
    return text;
}

// The lines that differ, both sides, for a failure message.
QString differences(const QStringList &expected, const QStringList &found)
{
    QString out;
    for (qsizetype i = 0; i < std::max(expected.size(), found.size()); ++i) {
        const QString want = i < expected.size() ? expected.at(i) : QStringLiteral("(nothing)");
        const QString have = i < found.size() ? found.at(i) : QStringLiteral("(nothing)");
        if (want != have)
            out += QStringLiteral("\n  expected: %1\n  found:    %2").arg(want, have);
    }
    return out;
}

}  // namespace

class TestSettingsDocs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readmeTable();
    void manPageList();
    void completionSwitches();
};

// "## Settings": one row per setting, in the table's order: its key, the
// English note, the stock default.
void TestSettingsDocs::readmeTable()
{
    const QString readme = readText(QStringLiteral(ABLAGOR_SOURCE_DIR "/README.md"));
    QVERIFY(!readme.isEmpty());
    const qsizetype section = readme.indexOf(QStringLiteral("\n## Settings\n"));
    QVERIFY2(section >= 0, "README.md has no section \"## Settings\"");
    const QString header = QStringLiteral("\n| key | meaning | default |\n|---|---|---|\n");
    const qsizetype table = readme.indexOf(header, section);
    const qsizetype nextSection = readme.indexOf(QStringLiteral("\n## "), section + 1);
    QVERIFY2(table >= 0 && (nextSection < 0 || table < nextSection), "the Settings section has no table of settings");

    QStringList found;
    for (const QString &line : readme.mid(table + header.size()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('|')))
            break;
        found << line;
    }
    QStringList expected;
    for (const SettingEntry &entry : kSettingsTable) {
        QString byDefault;
        if (entry.type == SettingType::Flag) {
            byDefault = entry.defaultOn ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            const BuiltInDefault *known = builtInDefaultOf(entry);
            QVERIFY2(known, entry.key);  // a new built-in default: add it to kBuiltInDefaults
            byDefault = QString::fromUtf8(known->stock);
        }
        expected << QStringLiteral("| `%1` | %2 | `%3` |")
                        .arg(QLatin1String(entry.key), QString::fromUtf8(entry.note), byDefault);
    }
    QVERIFY2(found == expected,
             qPrintable(QStringLiteral("README.md, table of settings:") + differences(expected, found)));
}

// FILES, backup.ini: a tagged paragraph per setting, in the table's order:
// the key, its German meaning, and this build's default.
void TestSettingsDocs::manPageList()
{
    const QString page = readText(QStringLiteral(ABLAGOR_MAN_PAGE));
    QVERIFY(!page.isEmpty());
    const QString intro = QStringLiteral("\nGruppe \\fB[settings]\\fP mit diesen Schlüsseln:\n.RS\n");
    const qsizetype begin = page.indexOf(intro);
    QVERIFY2(begin >= 0, "the manual page has no list of the settings");
    const qsizetype end = page.indexOf(QStringLiteral("\n.RE\n"), begin);
    QVERIFY(end > begin);
    const QStringList found =
        page.mid(begin + intro.size(), end - begin - intro.size() + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QStringList expected;
    for (const SettingEntry &entry : kSettingsTable) {
        expected << QStringLiteral(".TP") << QStringLiteral(".B ") + QLatin1String(entry.key)
                 << roffText(entry.meaning);
        if (entry.type == SettingType::Flag) {
            expected << QStringLiteral("\\fB1\\fP ja, \\fB0\\fP nein; Vorgabe \\fB%1\\fP.")
                            .arg(entry.defaultOn ? QLatin1Char('1') : QLatin1Char('0'));
        } else {
            const BuiltInDefault *known = builtInDefaultOf(entry);
            QVERIFY2(known, entry.key);
            expected << QStringLiteral("Vorgabe \\fI%1\\fP.").arg(roffText(known->built));
        }
    }
    QVERIFY2(found == expected,
             qPrintable(QStringLiteral("ablagor.1, list of settings:") + differences(expected, found)));
}

// The switches of the settings that have one, as the completion offers them:
// its "settings" words, in the table's order, and offered with the options.
void TestSettingsDocs::completionSwitches()
{
    const QString completion = readText(QStringLiteral(ABLAGOR_SOURCE_DIR "/packaging/completion/ablagor"));
    QVERIFY(!completion.isEmpty());
    const QRegularExpressionMatch words =
        QRegularExpression(QStringLiteral("\\n\\s*local settings='([^']*)'\\n")).match(completion);
    QVERIFY2(words.hasMatch(), "the completion has no line \"local settings='…'\"");
    const QStringList found = words.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList expected;
    for (const SettingEntry &entry : kSettingsTable) {
        if (entry.commandLineSwitch[0] != '\0')
            expected << QStringLiteral("--") + QLatin1String(entry.commandLineSwitch);
    }
    QVERIFY2(found == expected,
             qPrintable(QStringLiteral("bash completion, the settings' switches:") + differences(expected, found)));
    QVERIFY2(completion.contains(QStringLiteral(" $settings ")), "the completion does not offer $settings");
}

QTEST_GUILESS_MAIN(TestSettingsDocs)
#include "test_settings_docs.moc"
