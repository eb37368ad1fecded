// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "app/TerminationSignals.h"
#include "foundation/FoundationTexts.h"
#include "foundation/GermanQt.h"
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "run/ProgressText.h"
#include "run/RepositoryQueries.h"
#include "run/RunTexts.h"
#include "run/ScriptedRun.h"
#include "run/ScriptedState.h"
#include "run/ScriptedVerify.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

void writeLine(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// A message for people on stderr (a name in it as displayName shows it).
void printLine(FILE *stream, const QString &text)
{
    writeLine(stream, text.toUtf8());
}

// A line a script reads on stdout: its exact bytes, so that a path in it is
// the path (a name that is not UTF-8 too; a line break in a name stays one).
void printOutput(const QString &line)
{
    writeLine(stdout, toNativePath(line));
}

// Lines for a script, written at once (one write, not one a line).
void printOutputLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toNativePath(line) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A message that may name very many items, written as it is made, a line at a time.
void printMessage(FILE *stream, const ItemMessage &message)
{
    message.writeLines([stream](const QString &line) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        std::fputc('\n', stream);
    });
    std::fflush(stream);
}

// A version's number as an argument: digits only ("7", "007").
std::optional<int> versionNumberArgument(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toInt();
}

// Each argument as the exact bytes it came in (names need not be UTF-8).
QStringList rawArguments(int argc, char *argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << fromNativePath(QByteArray(argv[i]));
    return list;
}

// The callback that keeps one progress line up to date on stderr. It is empty when stderr is not a
// terminal, so log files get no carriage returns; callers test it to know whether a progress line
// has to be ended.
CopyProgressCallback terminalProgress()
{
    if (!::isatty(STDERR_FILENO))
        return {};
    // Shared, so that copies of the callback go by the same clock and the 100 ms limit holds for
    // them together.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer](const CopyProgress &p) {
        // The final state is printed even inside the 100 ms, or the line could stop short of the
        // total. Other calls are dropped until the time is up: of calls 40, 90 and 130 ms after
        // the start, only the third prints, and the clock starts again there.
        const bool last = p.itemsDone == p.itemsTotal && p.state != CopyState::Busy;
        if (!last && timer->elapsed() < 100)
            return;
        timer->restart();
        const QByteArray line = QStringLiteral("\r%1 von %2 Elementen, %3 von %4")
                                    .arg(p.itemsDone)
                                    .arg(p.itemsTotal)
                                    .arg(formatSize(p.bytesDone), formatSize(p.bytesTotal))
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fputs("\033[K", stderr);  // clear what a longer line left
        std::fflush(stderr);
    };
}

// The stored settings, or nullopt after the reason was said: a script never
// runs on the built-in defaults in place of a file it cannot read.
std::optional<StoredSettings> loadSettings(FileSystem &fs)
{
    Result<StoredSettings> settings = Settings::load(fs);
    if (!settings) {
        printLine(stderr, settings.error() + QLatin1Char(' ') + FoundationTexts::settingsRefused());
        return std::nullopt;
    }
    return std::move(*settings);
}

int runStatus(FileSystem &fs, const StoredSettings &settings, const QString &folder, const QString &maxAgeText)
{
    bool ok = false;
    const double days = QString(maxAgeText).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !(days > 0) || days > 100000) {
        printLine(stderr, QStringLiteral("--max-age braucht eine Zahl von Tagen größer als 0, nicht „%1“.")
                              .arg(displayText(maxAgeText)));
        return int(ExitRefused);
    }
    const StatusOutcome outcome = projectStatus(fs, settings, folder, days, QDateTime::currentSecsSinceEpoch());
    printOutputLines(outcome.lines);
    if (!outcome.message.isEmpty())
        printLine(stderr, outcome.message);
    return outcome.exitCode;
}

int runCompletion(FileSystem &fs, const StoredSettings &settings, const QString &folder, const QString &number)
{
    if (!versionNumberArgument(number)) {
        printLine(stderr, RunTexts::notAVersionNumber().arg(QStringLiteral("--complete-version"), displayText(number)));
        return int(ExitRefused);
    }
    // A signal stops the completion as it stops a run.
    static std::atomic<bool> stop{false};
    TerminationSignals::setStopFlag(&stop);
    TerminationSignals::install();
    const CopyProgressCallback progress = terminalProgress();
    const ScriptedRunOutcome outcome =
        completeVersionFromScript(fs, settings, loginName(), folder, number, &stop, progress);
    if (progress)
        std::fputc('\n', stderr);
    if (!outcome.versionPath.isEmpty() && outcome.exitCode != ExitRefused)
        printOutput(outcome.versionPath);
    printMessage(stderr, outcome.message);
    return outcome.exitCode;
}

// The check's progress on stderr when that is a terminal: "Version 003: 1.234
// von 5.000 Einträgen · 310 MB von 2,1 GB".
std::function<void(const QString &, const CheckProgress &)> terminalCheckProgress()
{
    if (!::isatty(STDERR_FILENO))
        return {};
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer](const QString &version, const CheckProgress &p) {
        if (timer->elapsed() < 100)
            return;
        timer->restart();
        const QString line = p.readingInventory ? QStringLiteral("%1: Inhaltsverzeichnis wird gelesen (%2 Einträge)")
                                                      .arg(version, germanCount(p.itemsDone))
                                                : QStringLiteral("%1: %2 von %3 Einträgen · %4 von %5")
                                                      .arg(version, germanCount(p.itemsDone), germanCount(p.itemsTotal),
                                                           shortSize(p.bytesDone), shortSize(p.bytesTotal));
        const QByteArray bytes = (QLatin1Char('\r') + line).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fputs("\033[K", stderr);
        std::fflush(stderr);
    };
}

// --verify NNN (number) and --verify-all (number empty).
int runVerify(FileSystem &fs, const StoredSettings &settings, const QString &folder, const QString &number, bool all)
{
    if (!all && !versionNumberArgument(number)) {
        printLine(stderr, RunTexts::notAVersionNumber().arg(QStringLiteral("--verify"), displayText(number)));
        return int(ExitRefused);
    }
    // A signal stops the check as it stops a run.
    static std::atomic<bool> stop{false};
    TerminationSignals::setStopFlag(&stop);
    TerminationSignals::install();
    ScriptedVerifyOptions options;
    options.projectFolder = folder;
    options.number = all ? QString() : number;
    options.user = loginName();
    options.host = hostName();
    options.stop = &stop;
    options.progress = terminalCheckProgress();
    // A line on stdout or stderr first ends the progress line.
    const bool progressShown = bool(options.progress);
    const auto endProgress = [progressShown] {
        if (progressShown)
            std::fputs("\r\033[K", stderr);
    };
    options.out = [endProgress](const QString &line) {
        endProgress();
        printOutput(line);
    };
    options.err = [endProgress](const QString &line) {
        endProgress();
        printLine(stderr, line);
    };
    const int exitCode = verifyFromScript(fs, settings, options);
    endProgress();
    if (const int signal = TerminationSignals::lastSignal(); signal != 0)
        printLine(
            stderr,
            QStringLiteral("Abgebrochen durch das Signal %1.").arg(QLatin1String(TerminationSignals::nameOf(signal))));
    return exitCode;
}

// --no-clone: every file of this run is read from the project, whatever the setting says.
QCommandLineOption noCloneOption()
{
    return QCommandLineOption(QStringLiteral("no-clone"),
                              QStringLiteral("Liest jede Datei aus dem Projekt, auch unveränderte (übernimmt "
                                             "diesmal nichts aus der letzten Version)."));
}

// Can only switch cloning off; without the option the loaded setting stands. It changes the
// caller's copy in memory and saves nothing.
void applyNoClone(const QCommandLineParser &parser, const QCommandLineOption &option, StoredSettings &settings)
{
    if (parser.isSet(option))
        settings.cloneUnchanged = false;
}

// --state N --into FOLDER: the project as it was at version N, in a new folder.
struct StateOptions {
    QCommandLineOption state{QStringLiteral("state"),
                             QStringLiteral("Schreibt den Projektstand von Version N (jede Datei aus der neuesten "
                                            "Version bis N, die sie enthält) in einen neuen Ordner (--into)."),
                             QStringLiteral("N")};
    QCommandLineOption into{QStringLiteral("into"),
                            QStringLiteral("Der neue oder leere Ordner für --state; nie im Repository."),
                            QStringLiteral("ORDNER")};
};

// Declared here because runCommandLine() calls it, and defined at the end. Both unnamed namespaces
// are the same one within a source file, so this is the same function.
int runStateOption(const QCommandLineParser &parser, const StateOptions &options, const QString &folder);

// What a scripted run made on stdout, how it ended on stderr; its exit code.
// progressShown: the progress line on stderr is ended first.
int reportOutcome(const ScriptedRunOutcome &outcome, bool progressShown)
{
    if (progressShown)
        std::fputc('\n', stderr);
    if (!outcome.versionPath.isEmpty())
        printOutput(outcome.versionPath);
    if (const int signal = TerminationSignals::lastSignal(); signal != 0 && outcome.exitCode != ExitComplete)
        printLine(
            stderr,
            QStringLiteral("Abgebrochen durch das Signal %1.").arg(QLatin1String(TerminationSignals::nameOf(signal))));
    printMessage(stderr, outcome.message);
    return outcome.exitCode;
}

}  // namespace

// Makes a path absolute against the working folder and cleans it: "../p" in /home/u gives /home/p.
// An empty path stays empty instead of becoming the working folder, and callers rely on that to
// notice that no folder was given.
QString absoluteFolder(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path.isEmpty() ? path : QDir::cleanPath(path);
    // getcwd's bytes, not QDir::currentPath(), so a folder whose name is not UTF-8 is kept exactly.
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        // ERANGE means that the buffer is too small, so it is doubled and tried again: 4096, 8192
        // and so on. With any other error, such as a working folder that was deleted, the path
        // goes back relative as it came.
        if (errno != ERANGE)
            return path;
        cwd.resize(cwd.size() * 2);
    }
    // getcwd() ends its text with a zero byte inside the larger buffer; what follows must not get
    // into the path.
    cwd.truncate(qsizetype(std::strlen(cwd.constData())));
    return QDir::cleanPath(fromNativePath(cwd) + QLatin1Char('/') + path);
}

// Joins the arguments with single blanks, so an unquoted /home/u/My Project, which arrives as two
// arguments, is one path again. Without arguments the result is empty.
QString projectFolderFromArguments(int argc, char *argv[])
{
    QByteArray arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            arguments += ' ';
        arguments += argv[i];
    }
    return absoluteFolder(fromNativePath(arguments));
}

namespace {

// --history and --find: the repository's questions, answered on stdout.
struct QueryOptions {
    QCommandLineOption history{QStringLiteral("history"),
                               QStringLiteral("Listet die Versionen, die DATEI enthalten, die neueste zuerst, "
                                              "darüber die Datei im Projekt: Version, Benutzer, Kommentar, Datum, "
                                              "Größe in Bytes, Änderungsdatum; tabulatorgetrennt."),
                               QStringLiteral("DATEI")};
    QCommandLineOption find{QStringLiteral("find"),
                            QStringLiteral("Sucht in allen Versionen des Projektordners Dateien, deren Name MUSTER "
                                           "enthält (mit * und ? als Platzhalter: auf das MUSTER passt), ohne "
                                           "Rücksicht auf Groß-/Kleinschreibung: Pfad, Version, Benutzer, Datum, "
                                           "Größe in Bytes; tabulatorgetrennt."),
                            QStringLiteral("MUSTER")};
};

void printOutcome(const QueryOutcome &outcome)
{
    printOutputLines(outcome.lines);
    if (!outcome.message.isEmpty())
        printLine(stderr, outcome.message);
}

int runQuery(const QCommandLineParser &parser, const QueryOptions &queries)
{
    PosixFileSystem fs;
    const std::optional<StoredSettings> loaded = loadSettings(fs);
    if (!loaded)
        return int(ExitRefused);
    const StoredSettings &settings = *loaded;
    const QString rest = parser.positionalArguments().join(QLatin1Char(' '));
    if (parser.isSet(queries.history)) {
        if (!rest.isEmpty()) {
            printLine(stderr, QStringLiteral("--history erwartet nur die Datei (siehe --help)."));
            return int(ExitRefused);
        }
        const QString file = trimTrailingSeparators(absoluteFolder(parser.value(queries.history)));
        const QueryOutcome outcome = historyQuery(fs, settings, file);
        printOutcome(outcome);
        return outcome.exitCode;
    }
    const QString folder = trimTrailingSeparators(absoluteFolder(rest));
    if (folder.isEmpty()) {
        printLine(stderr, QStringLiteral("Bitte den Projektordner angeben."));
        return int(ExitRefused);
    }
    const QueryOutcome outcome = findQuery(fs, settings, parser.value(queries.find), folder);
    printOutcome(outcome);
    return outcome.exitCode;
}

}  // namespace

// Wraps runCommandLine() so that an exception ends in a message on stderr and exit code 1 instead
// of terminating the process. std::nullopt passes through unchanged.
std::optional<int> runCommandLineExplained(int argc, char *argv[])
{
    try {
        return runCommandLine(argc, argv);
    } catch (...) {
        const QByteArray text = QStringLiteral("Es ist ein Fehler aufgetreten: %1\n")
                                    .arg(exceptionText(std::current_exception()))
                                    .toLocal8Bit();
        std::fputs(text.constData(), stderr);
        return 1;
    }
}

namespace {

// Every option of the command line, in the order the help lists them.
struct CommandLineOptions {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Zeigt die Programmversion.")};
    QCommandLineOption makeVersion{QStringLiteral("make-version"),
                                   QStringLiteral("Legt die nächste Version des Projektordners an, mit den "
                                                  "Einstellungen aus backup.ini.")};
    QCommandLineOption listVersions{QStringLiteral("list-versions"),
                                    QStringLiteral("Listet die Versionen des Projektordners, die neueste "
                                                   "zuerst: Nummer, Benutzer, Kommentar, Datum.")};
    QCommandLineOption comment{QStringLiteral("comment"), QStringLiteral("Kommentar der neuen Version."),
                               QStringLiteral("TEXT")};
    QCommandLineOption changedOnly{QStringLiteral("changed-only"),
                                   QStringLiteral("Nur Dateien, deren Datum sich seit der letzten Version "
                                                  "geändert hat.")};
    QCommandLineOption completeVersion{QStringLiteral("complete-version"),
                                       QStringLiteral("Vervollständigt die Version NNN des Projektordners, "
                                                      "die abgebrochen oder unvollständig ist."),
                                       QStringLiteral("NNN")};
    QCommandLineOption status{
        QStringLiteral("status"),
        QStringLiteral("Zeigt die neueste vollständige Version mit ihrem Alter, die nicht vollständigen und die bei "
                       "ihrer letzten Prüfung verändert gefundenen. Exit-Code 0: jünger als --max-age Tage, 1: "
                       "älter, keine oder bei ihrer letzten Prüfung verändert, 2: Repository nicht lesbar.")};
    QCommandLineOption verify{QStringLiteral("verify"),
                              QStringLiteral("Prüft die Version NNN des Projektordners: liest jede Datei und "
                                             "vergleicht sie mit dem Inhaltsverzeichnis der Version. Exit-Code "
                                             "0: alles wie gesichert, 1: Abweichungen (jede auf stderr), 2: nicht "
                                             "prüfbar."),
                              QStringLiteral("NNN")};
    QCommandLineOption verifyAll{QStringLiteral("verify-all"),
                                 QStringLiteral("Prüft jede Version des Projektordners, die ein "
                                                "Inhaltsverzeichnis hat, wie --verify; eine Zeile je Version "
                                                "auf stdout.")};
    QCommandLineOption maxAge{QStringLiteral("max-age"),
                              QStringLiteral("Höchstalter der neuesten Version für --status, in Tagen "
                                             "(Vorgabe 1)."),
                              QStringLiteral("TAGE"), QStringLiteral("1")};
    StateOptions state;
    QCommandLineOption noClone = noCloneOption();
    QueryOptions queries;
    // The settings the command line may turn on for one run, from the settings table.
    std::vector<std::pair<const SettingEntry *, QCommandLineOption>> settingSwitches;

    CommandLineOptions()
    {
        for (const SettingEntry &entry : kSettingsTable) {
            if (entry.commandLineSwitch[0] != '\0')
                settingSwitches.emplace_back(&entry, QCommandLineOption(QString::fromLatin1(entry.commandLineSwitch),
                                                                        QString::fromUtf8(entry.meaning)));
        }
    }

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("Ablagor legt nummerierte Versionen eines Projektordners im Repository an.\n"
                           "Ohne Optionen öffnet sich das Fenster für den angegebenen Projektordner."));
        for (const QCommandLineOption &o :
             {help, version, makeVersion, listVersions, state.state, state.into, completeVersion, status, maxAge,
              verify, verifyAll, comment, changedOnly, noClone, queries.history, queries.find})
            parser.addOption(o);
        for (const auto &[entry, option] : settingSwitches)
            parser.addOption(option);
        parser.addPositionalArgument(QStringLiteral("PROJEKTORDNER"), QStringLiteral("Der Projektordner."));
    }
};

// --help and --version, answered on stdout (nullopt: neither was asked).
std::optional<int> answerHelpOrVersion(const QCommandLineParser &parser, const CommandLineOptions &options)
{
    if (parser.isSet(options.help)) {
        printOutput(parser.helpText().trimmed());
        return 0;
    }
    if (parser.isSet(options.version)) {
        printOutput(QStringLiteral("Ablagor 1.01"));
        printOutput(FoundationTexts::licenceLine());
        return 0;
    }
    return std::nullopt;
}

// Whether the options go together: exactly one command, and the options
// that belong to one command only with it. False after the reason was said.
bool optionsFitTogether(const QCommandLineParser &parser, const CommandLineOptions &options)
{
    int commands = 0;
    for (const QCommandLineOption *o :
         {&options.makeVersion, &options.listVersions, &options.queries.history, &options.queries.find,
          &options.state.state, &options.completeVersion, &options.status, &options.verify, &options.verifyAll})
        commands += int(parser.isSet(*o));
    if (commands != 1) {
        printLine(stderr, QStringLiteral("Bitte genau eine der Optionen --make-version, --list-versions, --history, "
                                         "--find, --state, --complete-version, --status, --verify oder --verify-all "
                                         "angeben (siehe --help)."));
        return false;
    }
    if (parser.isSet(options.state.into) && !parser.isSet(options.state.state)) {
        printLine(stderr, QStringLiteral("--into gilt nur mit --state."));
        return false;
    }
    if (parser.isSet(options.maxAge) && !parser.isSet(options.status)) {
        printLine(stderr, QStringLiteral("--max-age gilt nur mit --status."));
        return false;
    }
    QStringList runOnly{QStringLiteral("--comment"), QStringLiteral("--changed-only"), QStringLiteral("--no-clone")};
    bool runOnlySet =
        parser.isSet(options.comment) || parser.isSet(options.changedOnly) || parser.isSet(options.noClone);
    for (const auto &[entry, option] : options.settingSwitches) {
        runOnly << QStringLiteral("--") + option.names().constFirst();
        runOnlySet = runOnlySet || parser.isSet(option);
    }
    if (!parser.isSet(options.makeVersion) && runOnlySet) {
        const QString last = runOnly.takeLast();
        printLine(
            stderr,
            QStringLiteral("%1 und %2 gelten nur mit --make-version.").arg(runOnly.join(QStringLiteral(", ")), last));
        return false;
    }
    return true;
}

// --list-versions: one line per version on stdout.
int runListVersions(FileSystem &fs, const StoredSettings &settings, const QString &folder)
{
    const Result<QStringList> lines = versionLines(fs, settings, folder);
    if (!lines) {
        printLine(stderr, lines.error());
        return int(ExitRefused);
    }
    printOutputLines(*lines);
    return 0;
}

// --make-version: the run, with the switches of this one run applied to the settings.
int runMakeVersion(FileSystem &fs, StoredSettings settings, const QCommandLineParser &parser,
                   const CommandLineOptions &options, const QString &folder)
{
    // A signal is a stop, as the window's "Abbrechen": the handler sets this flag.
    static std::atomic<bool> stop{false};
    TerminationSignals::setStopFlag(&stop);
    TerminationSignals::install();
    ScriptedRunOptions run;
    run.projectFolder = folder;
    run.comment = parser.value(options.comment);
    run.changedOnly = parser.isSet(options.changedOnly);
    // A switch turns its setting on for this run; the stored value stays as it is.
    for (const auto &[entry, option] : options.settingSwitches) {
        if (parser.isSet(option))
            settings.*entry->flag = true;
    }
    applyNoClone(parser, options.noClone, settings);
    run.stop = &stop;
    run.tell = [](const QString &text) { printLine(stderr, text); };
    const CopyProgressCallback progress = terminalProgress();
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, loginName(), run, progress);
    return reportOutcome(outcome, bool(progress));
}

// The commands on one project folder that read the settings: each one's exit code.
int runFolderCommand(const QCommandLineParser &parser, const CommandLineOptions &options, const QString &folder)
{
    PosixFileSystem fs;
    const std::optional<StoredSettings> loaded = loadSettings(fs);
    if (!loaded)
        return int(ExitRefused);
    const StoredSettings &settings = *loaded;
    if (parser.isSet(options.status))
        return runStatus(fs, settings, folder, parser.value(options.maxAge));
    if (parser.isSet(options.completeVersion))
        return runCompletion(fs, settings, folder, parser.value(options.completeVersion));
    if (parser.isSet(options.verify) || parser.isSet(options.verifyAll))
        return runVerify(fs, settings, folder, parser.value(options.verify), parser.isSet(options.verifyAll));
    if (parser.isSet(options.listVersions))
        return runListVersions(fs, settings, folder);
    return runMakeVersion(fs, settings, parser, options, folder);
}

}  // namespace

std::optional<int> runCommandLine(int argc, char *argv[])
{
    // Options only when the first argument is one; a folder whose name starts
    // with "-" is still reached as ./-name.
    if (argc < 2 || argv[1][0] != '-')
        return std::nullopt;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ablagor"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.01"));
    // Before parsing, so the help and every parser message are German.
    installGermanQtTranslations(app);

    QCommandLineParser parser;
    const CommandLineOptions options;
    options.addTo(parser);
    if (!parser.parse(rawArguments(argc, argv))) {
        printLine(stderr, parser.errorText());
        return int(ExitRefused);
    }
    if (const std::optional<int> answered = answerHelpOrVersion(parser, options))
        return answered;
    if (!optionsFitTogether(parser, options))
        return int(ExitRefused);
    if (parser.isSet(options.queries.history) || parser.isSet(options.queries.find))
        return runQuery(parser, options.queries);
    // Blanks join the parts, as without options, so an unquoted path is still whole.
    const QString folder = trimTrailingSeparators(absoluteFolder(parser.positionalArguments().join(QLatin1Char(' '))));
    if (folder.isEmpty()) {
        printLine(stderr, QStringLiteral("Bitte den Projektordner angeben."));
        return int(ExitRefused);
    }
    if (parser.isSet(options.state.state))
        return runStateOption(parser, options.state, folder);
    return runFolderCommand(parser, options, folder);
}

namespace {

int runStateOption(const QCommandLineParser &parser, const StateOptions &options, const QString &folder)
{
    const QString numberText = parser.value(options.state);
    const std::optional<int> number = versionNumberArgument(numberText);
    if (!number) {
        printLine(stderr, RunTexts::notAVersionNumber().arg(QStringLiteral("--state"), displayText(numberText)));
        return int(ExitRefused);
    }
    const QString into = trimTrailingSeparators(absoluteFolder(parser.value(options.into)));
    if (into.isEmpty()) {
        printLine(stderr, QStringLiteral("Bitte mit --into den neuen Ordner für den Projektstand angeben."));
        return int(ExitRefused);
    }
    PosixFileSystem fs;
    const std::optional<StoredSettings> settings = loadSettings(fs);
    if (!settings)
        return int(ExitRefused);
    // A signal is a stop, as the window's "Abbrechen": the files being written are finished.
    static std::atomic<bool> stop{false};
    TerminationSignals::setStopFlag(&stop);
    TerminationSignals::install();
    ScriptedStateOptions state;
    state.projectFolder = folder;
    state.number = *number;
    state.into = into;
    state.stop = &stop;
    const CopyProgressCallback progress = terminalProgress();
    const ScriptedRunOutcome outcome = projectStateFromScript(fs, *settings, state, progress);
    return reportOutcome(outcome, bool(progress));
}

}  // namespace
