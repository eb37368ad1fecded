// ablagor-integrate: adds the Ablagor folder action for the current user to
// Nautilus and Thunar (and to Dolphin where its service menu is installed
// outside the system's data folders), or takes out again what it added.
#include "foundation/GermanQt.h"
#include "thunarActions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// File name of the packaged Nautilus script and of the link to it. add() builds the link and its
// target from it and remove() the tail it knows the link by, so after a change here remove() no
// longer finds links made under the old name.
const QString kScriptName = QStringLiteral("Mit Ablagor versionieren");
// Path below a data folder, the same for the installed menu and for the user's link; it also
// serves as the tail by which remove() knows that link.
const QString kServiceMenu = QStringLiteral("kio/servicemenus/ablagor.desktop");
const QString kTool = QStringLiteral("ablagor-integrate");

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// An XDG base folder from the environment; unset, empty or relative means the default.
QString xdgHome(const char *variable, const QString &fallback)
{
    // isAbsolutePath() is false for an empty string too, so unset, empty and relative values take
    // the same branch. With XDG_DATA_HOME unset and the home folder /home/u, the fallback
    // .local/share gives /home/u/.local/share.
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QLatin1Char('/') + fallback;
}

// The absolute entries of a colon-separated search path, cleaned and in their order, which
// mergeIntoFile() takes as the order of precedence. Blank and relative entries are dropped, and
// the fallback stands in only when nothing is left: "rel::/opt//share" gives just /opt/share.
QStringList xdgDirs(const char *variable, const QStringList &fallback)
{
    QStringList dirs;
    for (const QString &dir : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs.append(QDir::cleanPath(dir));
    return dirs.isEmpty() ? fallback : dirs;
}

QString nautilusLink()
{
    return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/nautilus/scripts/")
           + kScriptName;
}

QString dolphinLink()
{
    return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kServiceMenu;
}

QString thunarFile()
{
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Thunar/uca.xml");
}

// A link of ours: a symlink to a file of that name in an installed share/ablagor
// or kio folder, whatever prefix it was installed to (and even when that
// file is gone with its package).
bool isOurLink(const QString &link, const QString &targetTail)
{
    const QFileInfo info(link);
    // The slash before the tail makes the match start at a whole folder name:
    // /opt/share/ablagor/nautilus/... counts, /opt/share/myablagor/nautilus/... does not.
    return info.isSymLink() && info.symLinkTarget().endsWith(QLatin1Char('/') + targetTail);
}

// Links target under link, like ln -sf: what stands under our name is replaced.
// Returns whether a new link was made (false: it was there already).
Result<bool> placeLink(const QString &target, const QString &link)
{
    const QFileInfo existing(link);
    // Only a link to exactly this target is left alone; one to another prefix, say from an earlier
    // install, is replaced below.
    if (existing.isSymLink() && existing.symLinkTarget() == target)
        return false;
    const QString folder = existing.absolutePath();
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder));
    // exists() follows a symlink and is false when its target is gone, so isSymLink() is asked as
    // well; otherwise a dangling link would stay and QFile::link(), which does not overwrite,
    // would fail. A folder under this name ends in the error, because QFile::remove() deletes no
    // folders.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(link))
        return failure(QStringLiteral("%1 kann nicht ersetzt werden.").arg(link));
    if (!QFile::link(target, link))
        return failure(QStringLiteral("Der Link %1 kann nicht angelegt werden.").arg(link));
    return true;
}

// Carries out one add() or remove() and keeps its output streams and its result. A failed step
// reports through fail(), which sets m_failed; later steps may still run, and the exit code is
// taken from m_failed at the end.
class Integration {
public:
    Integration() : m_out(stdout), m_err(stderr) {}

    // share is the data folder that belongs to the running program. Once both packaged files are
    // found, the file managers are served in turn: a Nautilus failure ends the run, while a Thunar
    // failure is noted and Dolphin still gets its turn.
    int add(const QString &share)
    {
        // Read our action first, so a broken install changes nothing.
        QFile packaged(share + QStringLiteral("/ablagor/thunar/thunar-uca-ablagor.xml"));
        if (!packaged.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(packaged.fileName(), packaged.errorString()));
        const Result<thunar::Action> ours = thunar::readOwnAction(packaged.readAll());
        if (!ours)
            return fail(QStringLiteral("%1: %2").arg(packaged.fileName(), ours.error()));
        const QString script = share + QStringLiteral("/ablagor/nautilus/") + kScriptName;
        if (!QFileInfo(script).isFile())
            return fail(QStringLiteral("Das Nautilus-Skript %1 fehlt.").arg(script));

        const Result<bool> nautilus = placeLink(script, nautilusLink());
        if (!nautilus)
            return fail(nautilus.error());
        say(QStringLiteral("Nautilus: ")
            + (*nautilus ? QStringLiteral("Skript eingerichtet: %1")
                         : QStringLiteral("Skript ist schon eingerichtet: %1"))
                  .arg(nautilusLink()));

        const QString uca = thunarFile();
        const Result<thunar::MergeReport> report =
            thunar::mergeIntoFile(uca, xdgDirs("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")}), *ours);
        if (!report) {
            fail(report.error());
            m_err << "Thunar: " << uca << " bleibt unverändert." << Qt::endl;
        } else if (report->outcome == thunar::Outcome::AlreadyThere) {
            // startedFrom is empty when the action was found in the user's own file; otherwise it
            // names the system file that holds it, and no file was made for the user.
            say(QStringLiteral("Thunar: Aktion ist schon in %1")
                    .arg(report->startedFrom.isEmpty() ? report->writtenFile : report->startedFrom));
        } else if (report->outcome == thunar::Outcome::Created && !report->startedFrom.isEmpty()) {
            say(QStringLiteral("Thunar: %1 angelegt, mit den Aktionen aus %2").arg(uca, report->startedFrom));
        } else if (report->outcome == thunar::Outcome::Created) {
            say(QStringLiteral("Thunar: %1 angelegt").arg(uca));
        } else {
            say(QStringLiteral("Thunar: Aktion hinzugefügt zu %1").arg(report->writtenFile));
        }

        addDolphin(share);
        return m_failed ? ExitFailed : ExitOk;
    }

    // Looks at no packaged file: links are known by the tail of their target and the Thunar action
    // by its fixed id, so the share folder may already be gone. The three parts do not depend on
    // each other, and a failure in one does not stop the next.
    int remove()
    {
        removeLink(QStringLiteral("Nautilus"), QStringLiteral("Skript"), nautilusLink(),
                   QStringLiteral("ablagor/nautilus/") + kScriptName);

        const QString uca = thunarFile();
        const Result<thunar::MergeReport> report =
            thunar::removeFromFile(uca, QString::fromLatin1(thunar::kAblagorActionId));
        if (!report) {
            fail(report.error());
            m_err << "Thunar: " << uca << " bleibt unverändert." << Qt::endl;
        } else if (report->outcome == thunar::Outcome::Removed) {
            say(QStringLiteral("Thunar: Aktion entfernt aus %1, die anderen Aktionen bleiben")
                    .arg(report->writtenFile));
        } else {
            say(QStringLiteral("Thunar: keine Ablagor-Aktion in %1").arg(uca));
        }

        removeLink(QStringLiteral("Dolphin"), QStringLiteral("Dienstmenü"), dolphinLink(), kServiceMenu);
        return m_failed ? ExitFailed : ExitOk;
    }

private:
    // Dolphin reads service menus from every data folder: only a prefix
    // outside them (an install to /opt, say) needs a link in the user's own.
    void addDolphin(const QString &share)
    {
        const QString menu = share + QLatin1Char('/') + kServiceMenu;
        if (!QFileInfo(menu).isFile())
            return;
        const QStringList system =
            xdgDirs("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
        // Canonical paths, so a data folder reached through a symlink still matches. A listed
        // folder that does not exist gives an empty path, which cannot match: canonicalShare is
        // not empty, as the menu was just found below it.
        const QString canonicalShare = QFileInfo(share).canonicalFilePath();
        for (const QString &dir : system) {
            if (QFileInfo(dir).canonicalFilePath() == canonicalShare) {
                say(QStringLiteral("Dolphin: Dienstmenü des Systems: %1").arg(menu));
                return;
            }
        }
        const Result<bool> linked = placeLink(menu, dolphinLink());
        if (!linked) {
            fail(linked.error());
            return;
        }
        say(QStringLiteral("Dolphin: ")
            + (*linked ? QStringLiteral("Dienstmenü eingerichtet: %1")
                       : QStringLiteral("Dienstmenü ist schon eingerichtet: %1"))
                  .arg(dolphinLink()));
    }

    // Takes away a link that we made; anything else under that name stays.
    void removeLink(const QString &program, const QString &what, const QString &link, const QString &targetTail)
    {
        const QFileInfo info(link);
        // A dangling link does not exist for exists(), yet it still has to go, so isSymLink()
        // decides as well.
        if (!info.exists() && !info.isSymLink()) {
            say(QStringLiteral("%1: kein %2 von Ablagor eingerichtet").arg(program, what));
        } else if (!isOurLink(link, targetTail)) {
            say(QStringLiteral("%1: %2 ist nicht von %3 und bleibt").arg(program, link, kTool));
        } else if (!QFile::remove(link)) {
            fail(QStringLiteral("%1 kann nicht entfernt werden.").arg(link));
        } else {
            say(QStringLiteral("%1: %2 entfernt: %3").arg(program, what, link));
        }
    }

    void say(const QString &line) { m_out << line << Qt::endl; }
    // Returns ExitFailed so that a caller can end with "return fail(...)"; one that goes on drops
    // the value and relies on m_failed.
    int fail(const QString &message)
    {
        m_err << kTool << ": " << message << Qt::endl;
        m_failed = true;
        return ExitFailed;
    }

    QTextStream m_out;
    QTextStream m_err;
    bool m_failed = false;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kTool);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.01"));
    // Before parsing, so the help and every parser message are German.
    installGermanQtTranslations(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Richtet für den angemeldeten Benutzer den Eintrag „Mit Ablagor versionieren“\n"
                       "im Ordnermenü von Nautilus und Thunar ein. Dolphin zeigt ihn auch ohne das;\n"
                       "nur wenn Ablagor außerhalb von XDG_DATA_DIRS installiert ist, wird er auch\n"
                       "für Dolphin eingerichtet. Mehrmals aufrufen schadet nicht."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Programmversion."));
    const QCommandLineOption remove(
        {QStringLiteral("r"), QStringLiteral("remove")},
        QStringLiteral("Nimmt genau das wieder heraus, was %1 eingerichtet hat; alle anderen Aktionen bleiben.")
            .arg(kTool));
    parser.addOptions({help, version, remove});

    QTextStream out(stdout);
    QTextStream err(stderr);
    // parse() only reports, where process() would print and exit by itself, so the exit codes are
    // set here. Bad options and stray arguments are checked first and give ExitUsage even beside
    // --help.
    if (!parser.parse(QCoreApplication::arguments())) {
        err << parser.errorText() << Qt::endl;
        return ExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << QStringLiteral("Unerwartetes Argument „%1“.").arg(parser.positionalArguments().first()) << Qt::endl;
        return ExitUsage;
    }
    if (parser.isSet(help)) {
        out << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(version)) {
        out << kTool << " 1.01" << Qt::endl;
        return ExitOk;
    }

    Integration integration;
    if (parser.isSet(remove))
        return integration.remove();
    // Found from the program's own place, so it works under other prefixes: /opt/ablagor/bin gives
    // /opt/ablagor/share. It is cleaned because it becomes the target of links, which placeLink()
    // and isOurLink() compare as text.
    return integration.add(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share")));
}
