#include "app/CommandLine.h"

#include "app/TerminationSignals.h"
#include "foundation/GermanQt.h"
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "run/ScriptedRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Each argument as the exact bytes it came in (names need not be UTF-8).
QStringList rawArguments(int argc, char *argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << fromNativePath(QByteArray(argv[i]));
    return list;
}

CopyProgressCallback terminalProgress()
{
    if (!::isatty(STDERR_FILENO))
        return {};
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer](const CopyProgress &p) {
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

}  // namespace

QString absoluteFolder(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path.isEmpty() ? path : QDir::cleanPath(path);
    // getcwd's bytes, not QDir::currentPath(), so a folder whose name is not UTF-8 is kept exactly.
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE)
            return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.truncate(qsizetype(std::strlen(cwd.constData())));
    return QDir::cleanPath(fromNativePath(cwd) + QLatin1Char('/') + path);
}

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
    parser.setApplicationDescription(
        QStringLiteral("Ablagor legt nummerierte Versionen eines Projektordners im Repository an.\n"
                       "Ohne Optionen öffnet sich das Fenster für den angegebenen Projektordner."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Programmversion."));
    const QCommandLineOption makeVersion(QStringLiteral("make-version"),
                                         QStringLiteral("Legt die nächste Version des Projektordners an, mit den "
                                                        "Einstellungen aus backup.ini."));
    const QCommandLineOption listVersions(QStringLiteral("list-versions"),
                                          QStringLiteral("Listet die Versionen des Projektordners, die neueste "
                                                         "zuerst: Nummer, Benutzer, Kommentar, Datum."));
    const QCommandLineOption comment(QStringLiteral("comment"), QStringLiteral("Kommentar der neuen Version."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption changedOnly(QStringLiteral("changed-only"),
                                         QStringLiteral("Nur Dateien, deren Datum sich seit der letzten Version "
                                                        "geändert hat."));
    for (const QCommandLineOption &o : {help, version, makeVersion, listVersions, comment, changedOnly})
        parser.addOption(o);
    // The settings the command line may turn on for one run, from the settings table.
    std::vector<std::pair<const SettingEntry *, QCommandLineOption>> settingSwitches;
    for (const SettingEntry &entry : kSettingsTable) {
        if (entry.commandLineSwitch[0] == '\0')
            continue;
        settingSwitches.emplace_back(
            &entry, QCommandLineOption(QString::fromLatin1(entry.commandLineSwitch), QString::fromUtf8(entry.meaning)));
        parser.addOption(settingSwitches.back().second);
    }
    parser.addPositionalArgument(QStringLiteral("PROJEKTORDNER"), QStringLiteral("Der Projektordner."));

    if (!parser.parse(rawArguments(argc, argv))) {
        printLine(stderr, parser.errorText());
        return int(ExitRefused);
    }
    if (parser.isSet(help)) {
        printLine(stdout, parser.helpText().trimmed());
        return 0;
    }
    if (parser.isSet(version)) {
        printLine(stdout, QStringLiteral("Ablagor 1.01"));
        return 0;
    }
    const bool make = parser.isSet(makeVersion);
    const bool list = parser.isSet(listVersions);
    if (make == list) {
        printLine(stderr, QStringLiteral("Bitte genau eine der Optionen --make-version oder --list-versions angeben "
                                         "(siehe --help)."));
        return int(ExitRefused);
    }
    QStringList runOnly{QStringLiteral("--comment"), QStringLiteral("--changed-only")};
    bool runOnlySet = parser.isSet(comment) || parser.isSet(changedOnly);
    for (const auto &[entry, option] : settingSwitches) {
        runOnly << QStringLiteral("--") + option.names().constFirst();
        runOnlySet = runOnlySet || parser.isSet(option);
    }
    if (!make && runOnlySet) {
        const QString last = runOnly.takeLast();
        printLine(
            stderr,
            QStringLiteral("%1 und %2 gelten nur mit --make-version.").arg(runOnly.join(QStringLiteral(", ")), last));
        return int(ExitRefused);
    }
    // Blanks join the parts, as without options, so an unquoted path is still whole.
    const QString folder = trimTrailingSeparators(absoluteFolder(parser.positionalArguments().join(QLatin1Char(' '))));
    if (folder.isEmpty()) {
        printLine(stderr, QStringLiteral("Bitte den Projektordner angeben."));
        return int(ExitRefused);
    }

    PosixFileSystem fs;
    StoredSettings settings = Settings::load(fs);
    if (list) {
        const Result<QStringList> lines = versionLines(fs, settings, folder);
        if (!lines) {
            printLine(stderr, lines.error());
            return int(ExitRefused);
        }
        for (const QString &line : *lines)
            printLine(stdout, line);
        return 0;
    }

    // A signal is a stop, as the window's "Abbrechen": the handler sets this flag.
    static std::atomic<bool> stop{false};
    TerminationSignals::setStopFlag(&stop);
    TerminationSignals::install();
    ScriptedRunOptions options;
    options.projectFolder = folder;
    options.comment = parser.value(comment);
    options.changedOnly = parser.isSet(changedOnly);
    // A switch turns its setting on for this run; the stored value stays as it is.
    for (const auto &[entry, option] : settingSwitches) {
        if (parser.isSet(option))
            settings.*entry->flag = true;
    }
    options.stop = &stop;
    options.tell = [](const QString &text) { printLine(stderr, text); };
    const CopyProgressCallback progress = terminalProgress();
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, loginName(), options, progress);
    if (progress)
        std::fputc('\n', stderr);
    if (!outcome.versionPath.isEmpty())
        printLine(stdout, displayText(outcome.versionPath));
    if (const int signal = TerminationSignals::lastSignal(); signal != 0 && outcome.exitCode != ExitComplete)
        printLine(
            stderr,
            QStringLiteral("Abgebrochen durch das Signal %1.").arg(QLatin1String(TerminationSignals::nameOf(signal))));
    if (!outcome.message.isEmpty())
        printLine(stderr, outcome.message);
    return outcome.exitCode;
}
