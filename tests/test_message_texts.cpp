// SPDX-License-Identifier: GPL-3.0-or-later
// The words the program uses for what it tells, in the places they appear:
// the state of a version in the list, the properties, the boxes and on
// stderr; the command line's refusals (which name backup.ini's keys, since a
// script has no tab) and its wording of a bad version number; and stderr,
// which names every item where a box names the first ten.
#include "foundation/FoundationTexts.h"
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "repository/VersionRecord.h"
#include "repository/VersionScan.h"
#include "run/RevisionRun.h"
#include "run/RunMarker.h"
#include "run/ScriptedRun.h"
#include "run/ScriptedState.h"
#include "run/StateCopy.h"
#include "run/VersionCompletion.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/memoryFs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kItems = 13;  // more than a box names

// The lines of a text that name an item ("  path: reason").
QStringList itemLines(const QString &text)
{
    QStringList items;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("  ")))
            items << line;
    }
    return items;
}

}  // namespace

class TestMessageTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void stateWordInEveryPlace_data();
    void stateWordInEveryPlace();
    void stopWithFailuresOnStderr();
    void syncErrorIsSaidOnce();
    void refusalsNameTheSetting_data();
    void refusalsNameTheSetting();
    void badVersionNumberWordedAlike_data();
    void badVersionNumberWordedAlike();
    void stderrNamesEveryItem_data();
    void stderrNamesEveryItem();
    void stateFailuresAllOnStderr();
    void unstorableNamesAllOnStderr();

private:
    ProgramRun run(const QStringList &arguments);

    std::unique_ptr<TempTree> m_tree;
    QString m_config;
    QString m_project;
    QString m_repository;
};

void TestMessageTexts::init()
{
    QVERIFY(!qEnvironmentVariable("ABLAGOR_BINARY").isEmpty());
    m_tree = std::make_unique<TempTree>();
    m_config = m_tree->createDir(QStringLiteral("config"));
    m_project = m_tree->createDir(QStringLiteral("src/P"));
    m_tree->createFile(QStringLiteral("src/P/a.txt"), "a");
    m_tree->createDir(QStringLiteral("rev"));
    m_repository = m_tree->path(QStringLiteral("rev/P"));
    writeBackupIni(m_config, m_tree->path(QStringLiteral("src")), m_tree->path(QStringLiteral("rev")));
}

ProgramRun TestMessageTexts::run(const QStringList &arguments)
{
    return runWithoutDisplay(arguments, m_config, m_tree->path(), m_tree->path());
}

void TestMessageTexts::stateWordInEveryPlace_data()
{
    // How the version's run ended: killed (its marker says it began), stopped,
    // ended with a file not saved, failed while stopping.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("suffix");      // after the comment in the list
    QTest::addColumn<QString>("properties");  // the properties' first line
    QTest::addColumn<QString>("runBox");      // the run's box ("" when none is shown)
    QTest::addColumn<QString>("completionBox");
    const QString stopped = QStringLiteral("Diese Version ist abgebrochen: Ihre Revisionierung wurde angehalten oder "
                                           "mittendrin beendet.");
    QTest::newRow("killed") << "killed"
                            << " (abgebrochen)" << stopped << QString() << QString();
    QTest::newRow("stopped") << "stopped"
                             << " (abgebrochen)" << stopped
                             << "Die Revisionierung wurde abgebrochen, 1 Element fehlt. Die Version 001 ist in der "
                                "Versionsliste als „abgebrochen“ markiert."
                             << "Die Vervollständigung wurde abgebrochen, 1 Element fehlt. Die Version 001 ist in der "
                                "Versionsliste als „abgebrochen“ markiert.";
    QTest::newRow("ended") << "ended"
                           << " (unvollständig)"
                           << "Diese Version ist unvollständig: Nicht alles konnte gesichert werden."
                           << "Die Version 001 wurde angelegt, aber 1 Element konnte nicht gesichert werden:\n\n"
                              "  a.txt: Zugriff verweigert\n\nDie betroffenen Einträge bleiben in der Dateiliste "
                              "orange markiert; die Version ist in der Versionsliste als „unvollständig“ markiert."
                           << "Die Version 001 wurde vervollständigt, soweit es ging, aber 1 Element konnte nicht "
                              "gesichert werden:\n\n  a.txt: Zugriff verweigert\n\nSie bleibt in der Versionsliste "
                              "als „unvollständig“ markiert.";
    QTest::newRow("failed while stopping")
        << "error"
        << " (abgebrochen)" << stopped
        << "Bei der Revisionierung ist ein Fehler aufgetreten: kaputt\n\nDie Version 001 ist in der Versionsliste "
           "als „abgebrochen“ markiert (1 Element fehlt)."
        << "Bei der Vervollständigung ist ein Fehler aufgetreten: kaputt\n\nDie Version 001 ist in der "
           "Versionsliste als „abgebrochen“ markiert (1 Element fehlt).";
}

void TestMessageTexts::stateWordInEveryPlace()
{
    QFETCH(QString, end);
    QFETCH(QString, suffix);
    QFETCH(QString, properties);
    QFETCH(QString, runBox);
    QFETCH(QString, completionBox);
    RunFacts facts = currentRunFacts(loginName(), QDateTime::currentSecsSinceEpoch() - 60);
    facts.pid = endedProcessId();
    facts.choiceKnown = true;
    CopyReport report;
    if (end == QLatin1String("ended")) {
        report.failedCount = 1;
        report.failed = report.allFailures = {{QStringLiteral("a.txt"), QStringLiteral("Zugriff verweigert")}};
    } else {
        report.stopped = true;
        report.notReachedCount = 1;
        report.notReached = QStringList{QStringLiteral("a.txt")};
        if (end == QLatin1String("error"))
            report.runError = QStringLiteral("kaputt");
    }
    const QString version = m_tree->createDir(QStringLiteral("rev/P/001_anna_nacht"));
    m_tree->createFile(QStringLiteral("rev/P/001_anna_nacht/") + QString::fromUtf16(kIncompleteMarkerName),
                       incompleteMarkerText(facts, end == QLatin1String("killed") ? nullptr : &report));

    // The list, as the command line prints it and the window shows it.
    const ProgramRun listed = run({QStringLiteral("--list-versions"), m_project});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.section(QLatin1Char('\t'), 2, 2), QStringLiteral("Nacht") + suffix);
    PosixFileSystem fs;
    const QStringList facts0 = markerFactTexts(readVersionMarker(fs, version, findPendingMarks(fs, version)),
                                               QDateTime::currentSecsSinceEpoch());
    QCOMPARE(facts0.value(0), properties);
    if (runBox.isEmpty())
        return;
    QCOMPARE(RevisionRun::summarize(report, 1, {}).text, runBox);
    CompletionReport completion;
    completion.copy = report;
    QCOMPARE(VersionCompletion::summarize(completion, QStringLiteral("001")).text, completionBox);
}

// A script's run stopped after a file failed: stderr names the file and the
// stop in the words of the box and the list.
void TestMessageTexts::stopWithFailuresOnStderr()
{
    for (int i = 1; i <= 60; ++i)
        m_tree->createFile(QStringLiteral("src/P/b%1/f.txt").arg(i, 2, 10, QLatin1Char('0')), "b");
    // The first copy fails, and the stop comes with it: the rest is not reached.
    std::atomic<bool> stop{false};
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op != FsOp::Copy || !path.endsWith(QStringLiteral("/b01/f.txt")))
            return QString();
        stop = true;
        return QStringLiteral("kein Speicherplatz mehr frei");
    };
    StoredSettings settings;
    settings.pathRevisionRoot = m_tree->path(QStringLiteral("rev"));
    settings.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ScriptedRunOptions options;
    options.projectFolder = m_project;
    options.stop = &stop;
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, loginName(), options, {});
    QCOMPARE(outcome.exitCode, int(ExitIncomplete));
    const QString told = outcome.message.toString();
    const QRegularExpression expected(QStringLiteral(
        "^Die Version 001 wurde angelegt, aber 1 Element konnte nicht gesichert werden:\n"
        "  b01/f.txt: kein Speicherplatz mehr frei\n"
        "Die Revisionierung wurde abgebrochen, \\d+ Elemente fehlen. Die Version 001 ist in der Versionsliste als "
        "„abgebrochen“ markiert.$"));
    QVERIFY2(expected.match(told).hasMatch(), qPrintable(told));
}

// The file system's reason is the sentence; the run does not say it again.
void TestMessageTexts::syncErrorIsSaidOnce()
{
    const QString reason = FoundationTexts::notWrittenToDisk().arg(errnoText(EIO));
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &) { return op == FsOp::Sync ? reason : QString(); };
    StoredSettings settings;
    settings.pathRevisionRoot = m_tree->path(QStringLiteral("rev"));
    settings.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ScriptedRunOptions options;
    options.projectFolder = m_project;
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, loginName(), options, {});
    QCOMPARE(outcome.exitCode, int(ExitIncomplete));
    const QString told = outcome.message.toString();
    QCOMPARE(told, QStringLiteral("Die Version 001 wurde kopiert, gilt aber als unvollständig: ") + reason);
    CopyReport report;
    report.finishError = reason;
    QCOMPARE(RevisionRun::summarize(report, 1, {}).text.count(QStringLiteral("Die Daten konnten nicht")), 1);
}

void TestMessageTexts::refusalsNameTheSetting_data()
{
    QTest::addColumn<QString>("revisionRoot");  // relative to the test's folder, or as it stands when relative
    QTest::addColumn<QString>("project");       // relative to the test's folder
    QTest::addColumn<QString>("told");          // the refusal; PLACE where the setting is named
    QTest::addColumn<QString>("keys");
    QTest::newRow("relative root") << "!Revisionen"
                                   << "src/P"
                                   << "Der Revision-root „Revisionen“ ist kein vollständiger Pfad. Es wurde nichts "
                                      "angelegt.\n\nBitte tragen Sie PLACE einen Pfad ein, der mit „/“ beginnt."
                                   << "pathRevisionRoot";
    QTest::newRow("root inside the project")
        << "src/P/rev"
        << "src/P"
        << "Der Ordner für die Versionen „ROOT/src/P/rev/P“ liegt im Projektordner „ROOT/src/P“. Jede Version würde "
           "alle früheren mit sichern; es wurde nichts angelegt.\n\nBitte wählen Sie PLACE einen Revision-root "
           "außerhalb des Projekts."
        << "pathRevisionRoot";
    QTest::newRow("root not mounted") << "unmounted"
                                      << "src/P"
                                      << "Der Revision-root „ROOT/unmounted“ ist nicht erreichbar. Ist das "
                                         "Netzlaufwerk verbunden? Es wurde nichts angelegt.\n\nBitte prüfen Sie den "
                                         "Pfad PLACE."
                                      << "pathRevisionRoot";
    QTest::newRow("project outside the source root")
        << "rev"
        << "elsewhere"
        << "Der Projektordner „ROOT/elsewhere“ liegt nicht unterhalb des Quell-roots „ROOT/src“. Damit lässt sich "
           "kein Platz im Repository bestimmen, und es wurde nichts angelegt.\n\nBitte prüfen Sie den Quell-root "
           "PLACE."
        << "pathSourceRoot";
}

// The window sends the user to its tab; a script has none, so the command
// line names the key in backup.ini, with the file's path.
void TestMessageTexts::refusalsNameTheSetting()
{
    QFETCH(QString, revisionRoot);
    QFETCH(QString, project);
    QFETCH(QString, told);
    QFETCH(QString, keys);
    const QString root = revisionRoot.startsWith(QLatin1Char('!')) ? revisionRoot.mid(1) : m_tree->path(revisionRoot);
    writeBackupIni(m_config, m_tree->path(QStringLiteral("src")), root);
    const QString folder = m_tree->createDir(project);
    told.replace(QStringLiteral("ROOT/"), m_tree->path() + QLatin1Char('/'));

    const ProgramRun r = run({QStringLiteral("--make-version"), folder});
    QCOMPARE(r.exitCode, int(ExitRefused));
    const QString inFile = QStringLiteral("in „%1/backup.ini“ bei %2").arg(m_config, keys);
    QCOMPARE(r.err, QString(told).replace(QStringLiteral("PLACE"), inFile) + QLatin1Char('\n'));

    ProjectContext window;
    window.pathRevisionRoot = root;
    window.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    window.pathSource = folder;
    window.user = loginName();
    window.nextVersion = QStringLiteral("1");
    window.pathRevision = QStringLiteral("001_") + loginName();
    PosixFileSystem fs;
    const std::optional<RunSummary> refused = RevisionRun(fs, window).refusal();
    QVERIFY(refused);
    QCOMPARE(refused->text, QString(told).replace(QStringLiteral("PLACE"), QStringLiteral("auf der Karte „Optionen“")));
    QVERIFY(!QFile::exists(m_tree->path(QStringLiteral("unmounted"))));
}

void TestMessageTexts::badVersionNumberWordedAlike_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("told");
    for (const char *option : {"--state", "--complete-version"}) {
        const QString o = QString::fromLatin1(option);
        QTest::addRow("%s abc", option) << o << "abc"
                                        << o + QStringLiteral(" erwartet die Nummer einer Version, nicht „abc“.");
        QTest::addRow("%s +1", option) << o << "+1"
                                       << o + QStringLiteral(" erwartet die Nummer einer Version, nicht „+1“.");
        QTest::addRow("%s 9", option) << o << "9"
                                      << "Die Version 009 gibt es in diesem Projekt nicht.";
    }
}

void TestMessageTexts::badVersionNumberWordedAlike()
{
    QFETCH(QString, option);
    QFETCH(QString, number);
    QFETCH(QString, told);
    m_tree->createFile(QStringLiteral("rev/P/001_anna/a.txt"), "a");
    QStringList arguments{option, number};
    if (option == QLatin1String("--state"))
        arguments << QStringLiteral("--into") << m_tree->path(QStringLiteral("out"));
    const ProgramRun r = run(arguments << m_project);
    QCOMPARE(r.exitCode, int(ExitRefused));
    QCOMPARE(r.err, told + QLatin1Char('\n'));
    QCOMPARE(r.out, QString());
}

void TestMessageTexts::stderrNamesEveryItem_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("item");  // its line on stderr, %1 for its number
    QTest::newRow("failures") << "unreadable" << 1 << "  locked/f%1: Zugriff verweigert";
    QTest::newRow("hints") << "links out" << 0 << "  links/out%1: Die Verknüpfung zeigt aus dem Projekt hinaus: OUT";
    QTest::newRow("completion's failures") << "completion" << 1 << "  locked/f%1: Zugriff verweigert";
}

// More items than a box names: stderr, a log, names each of them.
void TestMessageTexts::stderrNamesEveryItem()
{
    QFETCH(QString, what);
    QFETCH(int, exitCode);
    QFETCH(QString, item);
    const QString outside = m_tree->createFile(QStringLiteral("geheim.txt"), "g");
    const bool out = what == QLatin1String("links out");
    QStringList runAs;
    QString program;
    if (out) {
        m_tree->createDir(QStringLiteral("src/P/links"));
        for (int i = 1; i <= kItems; ++i)
            QVERIFY(QFile::link(outside, m_project + QStringLiteral("/links/out") + QString::number(i)));
    } else {
        // Files the program may not read: as root it runs as nobody.
        for (int i = 1; i <= kItems; ++i) {
            const QString file = m_tree->createFile(QStringLiteral("src/P/locked/f%1").arg(i), "x");
            QCOMPARE(::chmod(toNativePath(file).constData(), 0), 0);
        }
        if (runningAsRoot()) {
            for (const QString &folder : {m_tree->path(), m_config, m_tree->path(QStringLiteral("src")), m_project,
                                          m_project + QStringLiteral("/locked")})
                QCOMPARE(::chmod(toNativePath(folder).constData(), 0755), 0);
            QCOMPARE(::chmod(toNativePath(m_tree->path(QStringLiteral("rev"))).constData(), 0777), 0);
            QCOMPARE(::chmod(toNativePath(m_config + QStringLiteral("/backup.ini")).constData(), 0644), 0);
            runAs = {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--")};
            program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
        }
        // A completion takes only what was there before the run began.
        runStartAfterTheProject();
    }
    const auto runIt = [&](const QStringList &arguments) {
        return runWithoutDisplay(arguments, m_config, m_tree->path(), m_tree->path(), runAs, program);
    };
    ProgramRun r = runIt({QStringLiteral("--make-version"), m_project});
    if (what == QLatin1String("completion")) {
        QCOMPARE(r.exitCode, 1);
        r = runIt({QStringLiteral("--complete-version"), QStringLiteral("1"), m_project});
    }
    QCOMPARE(r.exitCode, exitCode);
    QStringList expected;
    for (int i = 1; i <= kItems; ++i)
        expected << QString(item).arg(i).replace(QStringLiteral("OUT"), outside);
    QStringList shown = itemLines(r.err);
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
    QVERIFY2(!r.err.contains(QStringLiteral("weitere")), qPrintable(r.err));
}

// --state: the files that could not be written, every one on stderr; the
// window's box names ten and how many more.
void TestMessageTexts::stateFailuresAllOnStderr()
{
    for (int i = 1; i <= kItems; ++i)
        m_tree->createFile(QStringLiteral("rev/P/001_anna/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "f");
    const QString into = m_tree->path(QStringLiteral("out"));
    InjectingFs fs;
    // The state is written beside its target first (a hidden folder), then renamed into place.
    const QString beside = m_tree->path(QStringLiteral(".out."));
    fs.fault = [&](FsOp op, const QString &path) {
        return op == FsOp::Copy && (path.startsWith(into) || path.startsWith(beside))
                   ? QStringLiteral("kein Speicherplatz mehr frei")
                   : QString();
    };
    StoredSettings settings;
    settings.pathRevisionRoot = m_tree->path(QStringLiteral("rev"));
    settings.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ScriptedStateOptions options;
    options.projectFolder = m_project;
    options.number = 1;
    options.into = into;
    const ScriptedRunOutcome outcome = projectStateFromScript(fs, settings, options, {});
    QCOMPARE(outcome.exitCode, int(ExitIncomplete));
    const QStringList told = itemLines(outcome.message.toString());
    QCOMPARE(told.size(), kItems);
    for (const QString &line : told)
        QVERIFY2(line.endsWith(QStringLiteral(": kein Speicherplatz mehr frei")), qPrintable(line));

    StateCopyReport report;
    report.failedCount = kItems;
    for (int i = 0; i < kItems; ++i) {
        report.allFailures.push_back({QStringLiteral("f%1.txt").arg(i), QStringLiteral("voll")});
        if (i < kReportedFailures)
            report.failed.push_back(report.allFailures.back());
    }
    ProjectStatePlan plan;
    plan.number = 1;
    const QStringList boxed = itemLines(stateCopySummary(report, plan, into));
    QCOMPARE(boxed.size(), kReportedFailures + 1);
    QCOMPARE(boxed.last(), QStringLiteral("  … und 3 weitere"));
}

// The names a share cannot store, told before the copy: every one, a line each.
void TestMessageTexts::unstorableNamesAllOnStderr()
{
    MemoryFs fs;
    fs.targetFacts.share = true;
    fs.targetFacts.ignoresCase = true;
    for (int i = 1; i <= kItems; ++i)
        fs.addFile(QStringLiteral("/src/P/was%1?.txt").arg(i, 2, 10, QLatin1Char('0')), "q");
    fs.addFile(QStringLiteral("/src/P/ok.txt"), "ok");
    fs.addFolder(QStringLiteral("/rev"));
    StoredSettings settings;
    settings.pathRevisionRoot = QStringLiteral("/rev");
    settings.pathSourceRoot = QStringLiteral("/src");
    QStringList lines;
    ScriptedRunOptions options;
    options.projectFolder = QStringLiteral("/src/P");
    options.tell = [&](const QString &line) { lines << line; };
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, QStringLiteral("anna"), options, {});
    QCOMPARE(outcome.exitCode, int(ExitIncomplete));
    QCOMPARE(lines.value(0), QStringLiteral("13 Namen kann das Ziel nicht so speichern, wie sie sind:"));
    QCOMPARE(itemLines(lines.join(QLatin1Char('\n'))).size(), kItems);
    QCOMPARE(lines.last(), QStringLiteral("Sie werden ausgelassen; die Version bleibt unvollständig."));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
    // The failures after the copy, too: each of them.
    QCOMPARE(itemLines(outcome.message.toString()).size(), kItems);
}

QTEST_GUILESS_MAIN(TestMessageTexts)
#include "test_message_texts.moc"
