// SPDX-License-Identifier: GPL-3.0-or-later
// ablagor-integrate: adds the Ablagor folder action for the current user to
// Nautilus and Thunar (and to Dolphin where its service menu is installed
// outside the system's data folders), or takes out again what it added: its
// links, its action, and the folders and the uca.xml it made, which it
// writes down when it makes them.
#include "foundation/FoundationTexts.h"
#include "foundation/GermanQt.h"
#include "thunarActions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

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

QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// What the tool made in the user's home, so that --remove takes out that and
// nothing else: the folders it made (each goes again once it is empty) and a
// uca.xml that it made, with what the file held besides our action (it goes
// again when it holds no more than that). Kept as lines of tab-separated,
// percent-encoded fields in $XDG_STATE_HOME/ablagor-integrate.made.
struct MadeRecord {
    QStringList folders;  // outermost first
    QString uca;          // empty: the user's uca.xml was there before
    QByteArray ucaStart;  // the digest of that file without our action, as made
    bool ucaFromNothing = false;

    static QString path()
    {
        return xdgHome("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/ablagor-integrate.made");
    }
    bool isEmpty() const { return folders.isEmpty() && uca.isEmpty(); }

    static MadeRecord load()
    {
        MadeRecord record;
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return record;
        const auto field = [](const QByteArray &f) { return QString::fromUtf8(QByteArray::fromPercentEncoding(f)); };
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 2 && f[0] == "folder") {
                record.folders << field(f[1]);
            } else if (f.size() == 4 && f[0] == "uca") {
                record.uca = field(f[1]);
                record.ucaStart = f[2];
                record.ucaFromNothing = f[3] == "empty";
            }
        }
        return record;
    }

    Result<void> save() const
    {
        QByteArray text = "# ablagor-integrate: what it made, for --remove\n";
        for (const QString &folder : folders)
            text += "folder\t" + QUrl::toPercentEncoding(folder, "/") + '\n';
        if (!uca.isEmpty())
            text += "uca\t" + QUrl::toPercentEncoding(uca, "/") + '\t' + ucaStart + '\t'
                    + (ucaFromNothing ? "empty" : "system") + '\n';
        QSaveFile file(path());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            return failure(QStringLiteral("%1 kann nicht geschrieben werden: %2").arg(path(), file.errorString()));
        return {};
    }

    // Makes the folder and the missing ones above it, and writes each down.
    Result<void> makeFolders(const QString &folder)
    {
        QStringList missing;
        for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f) && !QFileInfo(f).isSymLink();
             f = QFileInfo(f).path()) {
            missing.prepend(f);
            if (QFileInfo(f).path() == f)
                break;
        }
        for (const QString &f : missing) {
            if (!QDir().mkdir(f))
                return failure(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(f));
            if (!folders.contains(f))
                folders << f;
        }
        return {};
    }
};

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
Result<bool> placeLink(const QString &target, const QString &link, MadeRecord &made)
{
    const QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() == target)
        return false;
    if (const Result<void> folder = made.makeFolders(existing.absolutePath()); !folder)
        return failure(folder.error());
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(link))
        return failure(QStringLiteral("%1 kann nicht ersetzt werden.").arg(link));
    if (!QFile::link(target, link))
        return failure(QStringLiteral("Der Link %1 kann nicht angelegt werden.").arg(link));
    return true;
}

class Integration {
public:
    Integration() : m_out(stdout), m_err(stderr) {}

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

        m_made = MadeRecord::load();
        const Result<bool> nautilus = placeLink(script, nautilusLink(), m_made);
        if (!nautilus)
            return fail(nautilus.error());
        say(QStringLiteral("Nautilus: ")
            + (*nautilus ? QStringLiteral("Skript eingerichtet: %1")
                         : QStringLiteral("Skript ist schon eingerichtet: %1"))
                  .arg(nautilusLink()));

        const QString uca = thunarFile();
        const Result<void> ucaFolder = m_made.makeFolders(QFileInfo(uca).absolutePath());
        const Result<thunar::MergeReport> report =
            ucaFolder ? thunar::mergeIntoFile(uca, xdgDirs("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")}), *ours)
                      : Result<thunar::MergeReport>(failure(ucaFolder.error()));
        if (report && report->outcome == thunar::Outcome::Created)
            noteMadeUca(uca, report->startedFrom.isEmpty(), ours->uniqueId);
        if (!report) {
            fail(report.error());
            m_err << "Thunar: " << uca << " bleibt unverändert." << Qt::endl;
        } else if (report->outcome == thunar::Outcome::AlreadyThere) {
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
        saveRecord();
        return m_failed ? ExitFailed : ExitOk;
    }

    int remove()
    {
        m_made = MadeRecord::load();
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
        if (report)
            removeMadeUca(uca);

        removeLink(QStringLiteral("Dolphin"), QStringLiteral("Dienstmenü"), dolphinLink(), kServiceMenu);
        // After a failure the record stays, for the next --remove.
        if (!m_failed)
            removeMadeFolders();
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
        const QString canonicalShare = QFileInfo(share).canonicalFilePath();
        for (const QString &dir : system) {
            if (QFileInfo(dir).canonicalFilePath() == canonicalShare) {
                say(QStringLiteral("Dolphin: Dienstmenü des Systems: %1").arg(menu));
                return;
            }
        }
        const Result<bool> linked = placeLink(menu, dolphinLink(), m_made);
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

    // A uca.xml this run made (from nothing, or from the system's copy): what
    // it holds besides our action is written down, so that --remove knows it.
    void noteMadeUca(const QString &uca, bool fromNothing, const QString &ourId)
    {
        QFile file(uca);
        if (QFileInfo(uca).isSymLink() || !file.open(QIODevice::ReadOnly))
            return;
        const Result<QByteArray> start = thunar::removeAction(file.readAll(), ourId);
        if (!start)
            return;
        m_made.uca = uca;
        m_made.ucaStart = digestOf(*start);
        m_made.ucaFromNothing = fromNothing;
    }

    // The uca.xml this tool made goes again when it holds no more than it was
    // made with (nothing of the user's own); the user's own actions keep it.
    void removeMadeUca(const QString &uca)
    {
        if (m_made.uca.isEmpty() || m_made.uca != uca || QFileInfo(uca).isSymLink())
            return;
        QFile file(uca);
        if (!file.open(QIODevice::ReadOnly)) {
            m_made.uca.clear();  // gone already
            return;
        }
        const QByteArray now = file.readAll();
        file.close();
        const Result<QStringList> ids = thunar::actionIds(now);
        const bool nothingOfTheUsers =
            digestOf(now) == m_made.ucaStart || (m_made.ucaFromNothing && ids && ids->isEmpty());
        if (!nothingOfTheUsers) {
            say(QStringLiteral("Thunar: %1 bleibt, es enthält Aktionen des Benutzers").arg(uca));
        } else if (!QFile::remove(uca)) {
            fail(QStringLiteral("%1 kann nicht entfernt werden.").arg(uca));
            return;
        } else {
            say(QStringLiteral("Thunar: %1 entfernt (%2 hatte die Datei angelegt, seither ist sie unverändert)")
                    .arg(uca, kTool));
        }
        m_made.uca.clear();
    }

    // The record, and each folder it names that is empty now, innermost first.
    void removeMadeFolders()
    {
        if (QFileInfo::exists(MadeRecord::path()) && !QFile::remove(MadeRecord::path())) {
            fail(QStringLiteral("%1 kann nicht entfernt werden.").arg(MadeRecord::path()));
            return;
        }
        for (auto it = m_made.folders.crbegin(); it != m_made.folders.crend(); ++it) {
            const QDir folder(*it);
            if (folder.exists() && folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                && QDir().rmdir(*it))
                say(QStringLiteral("Ordner entfernt: %1").arg(*it));
        }
    }

    // Written only when this tool made something: a home it changed nothing in gets no record either.
    void saveRecord()
    {
        if (m_made.isEmpty())
            return;
        if (const Result<void> folder = m_made.makeFolders(QFileInfo(MadeRecord::path()).absolutePath()); !folder) {
            fail(folder.error());
            return;
        }
        if (const Result<void> saved = m_made.save(); !saved)
            fail(saved.error());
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
    MadeRecord m_made;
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
        out << kTool << " 1.01" << Qt::endl << FoundationTexts::licenceLine() << Qt::endl;
        return ExitOk;
    }

    Integration integration;
    if (parser.isSet(remove))
        return integration.remove();
    return integration.add(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share")));
}
