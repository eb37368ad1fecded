// SPDX-License-Identifier: GPL-3.0-or-later
// --history FILE and --find PATTERN PROJECT as a script runs them: the
// program as a process, without a display, on five versions; its lines on
// stdout, its exit codes 0 (answered), 1 (some folders unreadable), 2 (refused).
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"
#include "testsupport/versionsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {

// Starts the program as a new process in each test, against a freshly built tree of project and
// versions, and compares its output with lines written out in the tables. init() builds the tree
// and an ini file naming its two roots; run() hands that folder to the process and turns the
// output into this struct, with tabs as '|' so that an expected line reads as one string. QtTest
// calls a _data function before init(), so the tables cannot use the tree's paths: they write P
// for the project folder and the tests replace it.
struct Run {
    int exitCode = -1;
    QStringList lines;  // stdout, the date column (a version's creation) as "D"
    QString err;
};

}  // namespace

class TestCommandLineQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void historyOfAFile_data();
    void historyOfAFile();
    void findByPattern_data();
    void findByPattern();
    void refusals_data();
    void refusals();
    void unreadableFolderExitsWithOne();
    void unreachableRepositoryIsNoEmptyOne_data();
    void unreachableRepositoryIsNoEmptyOne();
    void factsFromTheInventories();

private:
    Run run(const QStringList &arguments, const QString &workingDir = QStringLiteral("/"),
            const QStringList &runAs = {}, const QString &program = QString());
    std::unique_ptr<TempTree> m_tree;
    FiveVersions m_five;
    QString m_config;
};

void TestCommandLineQueries::init()
{
    QVERIFY(!qEnvironmentVariable("ABLAGOR_BINARY").isEmpty());
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(makeFiveVersions(m_tree->path(), &m_five));
    m_config = m_tree->createDir(QStringLiteral("config"));
    QSettings s(m_config + QStringLiteral("/backup.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("settings/pathRevisionRoot"), m_five.revisionRoot);
    s.setValue(QStringLiteral("settings/pathSourceRoot"), m_five.sourceRoot);
    s.setValue(QStringLiteral("settings/excludeFolder"), QStringLiteral("0"));
    // Puts the settings on disk before a process that has to read them is started.
    s.sync();
}

Run TestCommandLineQueries::run(const QStringList &arguments, const QString &workingDir, const QStringList &runAs,
                                const QString &program)
{
    const ProgramRun p =
        runWithoutDisplay(arguments, m_config, qEnvironmentVariable("HOME"), workingDir, runAs, program);
    Run r;
    r.exitCode = p.exitCode;
    r.err = p.err;
    // Anchored at both ends, so a field counts as a date only if it is nothing but dd.MM.yyyy
    // hh:mm:ss.
    static const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    for (const QString &line : p.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QLatin1Char('\t'));
        // The creation date is at index 3 in both outputs. The project's own line of a history has
        // an empty field there and keeps it; the time at index 5 is left as printed, so the tables
        // must spell it out.
        if (fields.size() >= 4 && date.match(fields[3]).hasMatch())
            fields[3] = QStringLiteral("D");
        r.lines << fields.join(QLatin1Char('|'));
    }
    return r;
}

void TestCommandLineQueries::historyOfAFile_data()
{
    QTest::addColumn<QString>("file");  // "P/" for the project folder, else relative to it from there
    QTest::addColumn<QStringList>("lines");
    const QString t1 = formatDateTime(FiveVersions::t1);
    // Behind the project's line the versions run from newest to oldest. 005, 003 and 002 differ by
    // only one second each in the last column and still get a line each; 004 gets none.
    QTest::newRow("changed file, absolute")
        << "P/docs/plan.txt"
        << QStringList{"Projekt (jetzt)||||3|" + formatDateTime(FiveVersions::t2),
                       "005|Anna|Fertig|D|2|" + formatDateTime(FiveVersions::t1 + 2),
                       "003|Anna||D|2|" + formatDateTime(FiveVersions::t1 + 1), "002|Bert|Teilbackup|D|2|" + t1,
                       "001|Anna|Erste|D|1|" + formatDateTime(FiveVersions::t0)};
    // The project's line is printed even for a file that is gone: the note fills the third field
    // and the last three stay empty.
    QTest::newRow("deleted file, relative")
        << "old/alt.txt"
        << QStringList{"Projekt (jetzt)||nicht mehr im Projekt|||", "003|Anna||D|4|" + t1,
                       "001|Anna|Erste|D|3|" + formatDateTime(FiveVersions::t0)};
    QTest::newRow("file no version holds")
        << "P/neu.txt" << QStringList{"Projekt (jetzt)||||3|" + formatDateTime(FiveVersions::t2)};
}

void TestCommandLineQueries::historyOfAFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    const bool absolute = file.startsWith(QLatin1String("P/"));
    // mid(1) drops the P but keeps the slash, so P/docs/plan.txt becomes the project path plus
    // /docs/plan.txt. A relative name needs the project as working folder, since it is resolved
    // from there.
    const Run r = run({QStringLiteral("--history"), absolute ? m_five.project + file.mid(1) : file},
                      absolute ? QStringLiteral("/") : m_five.project);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, lines);
}

void TestCommandLineQueries::findByPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("lines");
    // A pattern without wildcards may match anywhere in the name and ignores case: PLAN finds
    // plan.txt.
    QTest::newRow("substring") << "PLAN"
                               << QStringList{"docs/plan.txt|005|Anna|D|2", "docs/plan.txt|003|Anna|D|2",
                                              "docs/plan.txt|002|Bert|D|2", "docs/plan.txt|001|Anna|D|1"};
    // The ? stands for exactly one character: l? covers "lt" in alt.txt, while plan.txt has two
    // characters between its l and the dot and is not listed.
    QTest::newRow("wildcard") << "*l?.TXT" << QStringList{"old/alt.txt|003|Anna|D|4", "old/alt.txt|001|Anna|D|3"};
    // Finding nothing is still an answer: no lines, nothing on stderr and exit code 0.
    QTest::newRow("wildcard is the whole name") << "*.tx" << QStringList{};
}

void TestCommandLineQueries::findByPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, lines);
    const Run r = run({QStringLiteral("--find"), pattern, m_five.project});
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, lines);
}

void TestCommandLineQueries::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("file outside every project")
        << QStringList{"--history", "/etc/passwd"} << "kein Projekt mit Versionen";
    QTest::newRow("history of a folder") << QStringList{"--history", "P/docs"} << "ist ein Ordner";
    QTest::newRow("history with a folder too") << QStringList{"--history", "a.txt", "P"} << "nur die Datei";
    QTest::newRow("find without a project") << QStringList{"--find", "x"} << "Projektordner angeben";
    QTest::newRow("find with an empty pattern") << QStringList{"--find", "", "P"} << "Suchmuster";
    QTest::newRow("project outside the source root") << QStringList{"--find", "x", "/tmp"} << "nicht unterhalb";
    QTest::newRow("two questions at once") << QStringList{"--find", "x", "--history", "a", "P"} << "genau eine";
    QTest::newRow("with a run's switch") << QStringList{"--find", "x", "--changed-only", "P"}
                                         << "nur mit --make-version";
    QTest::newRow("verify of no number") << QStringList{"--verify", "drei", "P"}
                                         << "--verify erwartet die Nummer einer Version, nicht „drei“.";
    QTest::newRow("verify and verify-all at once") << QStringList{"--verify", "3", "--verify-all", "P"}
                                                   << "genau eine";
    QTest::newRow("verify of no such version") << QStringList{"--verify", "9", "P"}
                                               << "Die Version 009 gibt es in diesem Projekt nicht.";
}

void TestCommandLineQueries::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    // Works on the fetched copy of the row. Only P itself or a leading P/ is replaced, so a.txt,
    // /etc/passwd and the empty pattern reach the program unchanged.
    for (QString &a : arguments) {
        if (a == QLatin1String("P") || a.startsWith(QLatin1String("P/")))
            a = m_five.project + a.mid(1);
    }
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    // A refusal prints nothing on stdout, so a script cannot take part of an answer for a result.
    QVERIFY(r.lines.isEmpty());
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

void TestCommandLineQueries::unreadableFolderExitsWithOne()
{
    // Root reads folders whatever their mode, so the locked folder only has an effect for another
    // user, and switching to that user needs root.
    if (!runningAsRoot())
        QSKIP("needs root to run the program as nobody");
    // Opens the tree to nobody; the capital X adds the execute bit to folders but not to plain
    // files. This has to come before the lock below, which a recursive chmod would undo.
    QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_tree->path()}),
             0);
    const QString locked = m_five.version(QStringLiteral("003_anna/old"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const QString program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
    // setpriv wants to be told what happens to the supplementary groups when the group changes,
    // hence --clear-groups. The -- ends its own options, so that --find and --history go to the
    // program.
    const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                               QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                               QStringLiteral("--")};
    const Run found =
        run({QStringLiteral("--find"), QStringLiteral("alt"), m_five.project}, QStringLiteral("/"), asNobody, program);
    // The readable part is still answered: of the two versions holding alt.txt, 003 is behind the
    // lock and 001 remains.
    QCOMPARE(found.exitCode, 1);
    QCOMPARE(found.lines, (QStringList{"old/alt.txt|001|Anna|D|3"}));
    QVERIFY2(found.err.contains(QStringLiteral("1 Ordner")), qPrintable(found.err));
    const Run history = run({QStringLiteral("--history"), m_five.project + QStringLiteral("/old/alt.txt")},
                            QStringLiteral("/"), asNobody, program);
    QCOMPARE(history.exitCode, 1);
    QCOMPARE(history.lines.size(), 2);  // the project's line and 001
    QVERIFY2(history.err.contains(QStringLiteral("1 Version")), qPrintable(history.err));
}

void TestCommandLineQueries::unreachableRepositoryIsNoEmptyOne_data()
{
    QTest::addColumn<QString>("repository");  // "missing", "unreadable" (as nobody) or "empty"
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");  // on stderr, or what --status answers

    // Every question the command line answers from the repository; P is the
    // project, OUT a new folder for the state.
    const struct {
        const char *name;
        QStringList arguments;
        int emptyExit;  // below a readable root without the project's folder: no versions yet
        const char *emptySaid;
    } queries[] = {
        {"--list-versions", {"--list-versions", "P"}, 0, ""},
        {"--find", {"--find", "plan", "P"}, 0, ""},
        {"--history", {"--history", "P/docs/plan.txt"}, 2, "kein Projekt mit Versionen"},
        {"--complete-version", {"--complete-version", "4", "P"}, 2, "gibt es in diesem Projekt nicht"},
        {"--state", {"--state", "5", "--into", "OUT", "P"}, 2, "gibt es in diesem Projekt nicht"},
        {"--status", {"--status", "P"}, 1, "Keine vollständige Version"},
        {"--verify", {"--verify", "5", "P"}, 2, "gibt es in diesem Projekt nicht"},
        {"--verify-all", {"--verify-all", "P"}, 0, "Das Projekt hat keine Versionen."},
    };
    for (const auto &q : queries) {
        QTest::addRow("root missing, %s", q.name)
            << "missing" << q.arguments << 2 << QStringList{"Der Revision-root „ROOT“ ist nicht erreichbar"};
        QTest::addRow("repository unreadable, %s", q.name)
            << "unreadable" << q.arguments << 2
            << QStringList{"„ROOT/P“ im Repository ist nicht erreichbar", "Zugriff verweigert"};
        QTest::addRow("no versions yet, %s", q.name)
            << "empty" << q.arguments << q.emptyExit
            << (q.emptySaid[0] ? QStringList{QString::fromUtf8(q.emptySaid)} : QStringList{});
    }
}

void TestCommandLineQueries::unreachableRepositoryIsNoEmptyOne()
{
    QFETCH(QString, repository);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    const QString out = m_tree->createDir(QStringLiteral("out")) + QStringLiteral("/state");
    QStringList runAs;
    QString program;
    if (repository == QLatin1String("missing")) {
        // The share's mount point without the share.
        QVERIFY(QDir().rename(m_five.revisionRoot, m_five.revisionRoot + QStringLiteral(".weg")));
    } else if (repository == QLatin1String("unreadable")) {
        if (!runningAsRoot())
            QSKIP("needs root to run the program as nobody");
        QCOMPARE(
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_tree->path()}),
            0);
        QVERIFY(QFile::setPermissions(m_tree->path(QStringLiteral("out")), QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(m_five.revisionRoot,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        runAs = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                            QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")};
        program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
    } else {
        // A readable root that has no folder of this project.
        m_five.revisionRoot = m_tree->createDir(QStringLiteral("rev-leer"));
        writeBackupIni(m_config, m_five.sourceRoot, m_five.revisionRoot);
    }
    for (QString &a : arguments) {
        if (a == QLatin1String("P") || a.startsWith(QLatin1String("P/")))
            a = m_five.project + a.mid(1);
        else if (a == QLatin1String("OUT"))
            a = out;
    }
    const Run r = run(arguments, QStringLiteral("/"), runAs, program);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 2)
        QVERIFY(r.lines.isEmpty());
    const QString told = r.err + r.lines.join(QLatin1Char('\n'));
    for (QString text : said)
        QVERIFY2(told.contains(text.replace(QStringLiteral("ROOT"), m_five.revisionRoot)), qPrintable(told));
    // Nothing is made where the repository cannot be read.
    QVERIFY(!QFileInfo::exists(out));
}

// With their inventories the versions are listed with what was typed (the
// comment with its umlauts and punctuation); an inventory is no copy.
void TestCommandLineQueries::factsFromTheInventories()
{
    QVERIFY(addFiveInventories(m_five));
    const Run listed = run({QStringLiteral("--list-versions"), m_five.project});
    QVERIFY2(listed.exitCode == 0, qPrintable(listed.err));
    QCOMPARE(listed.lines,
             (QStringList{"005|Anna|Fertig – v2/final?|D", "004|Carl|Teilbackup (abgebrochen)|D", "003|Anna||D",
                          "002|Bert|Teilbackup: nur der Plan|D", "001|Anna|Erste Fassung für Müller & Söhne|D"}));
    const Run history = run({QStringLiteral("--history"), m_five.project + QStringLiteral("/docs/plan.txt")});
    QCOMPARE(history.exitCode, 0);
    QCOMPARE(history.lines,
             (QStringList{"Projekt (jetzt)||||3|" + formatDateTime(FiveVersions::t2),
                          "005|Anna|Fertig – v2/final?|D|2|" + formatDateTime(FiveVersions::t1 + 2),
                          "003|Anna||D|2|" + formatDateTime(FiveVersions::t1 + 1),
                          "002|Bert|Teilbackup: nur der Plan|D|2|" + formatDateTime(FiveVersions::t1),
                          "001|Anna|Erste Fassung für Müller & Söhne|D|1|" + formatDateTime(FiveVersions::t0)}));
    const Run found = run({QStringLiteral("--find"), QStringLiteral("*"), m_five.project});
    QCOMPARE(found.exitCode, 0);
    QCOMPARE(found.lines.size(), 10);  // every copy, 004's plan.txt (named as not saved) left out
    for (const QString &line : found.lines)
        QVERIFY2(!line.contains(QStringLiteral(".ablagor-")), qPrintable(line));
}

// The test runs without a GUI application object, so it needs no display itself.
QTEST_GUILESS_MAIN(TestCommandLineQueries)
#include "test_command_line_queries.moc"
