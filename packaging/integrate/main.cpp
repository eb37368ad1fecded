// ablagor-integrate: adds the Ablagor folder action for the current user to
// Nautilus and Thunar (Dolphin and the application menu need nothing per user).
#include "thunarActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

const QString kScriptName = QStringLiteral("Mit Ablagor versionieren");

// An XDG base folder from the environment; unset, empty or relative means the default.
QString xdgHome(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QLatin1Char('/') + fallback;
}

QStringList xdgConfigDirs()
{
    QStringList dirs;
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    return dirs.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")} : dirs;
}

Result<QString> linkNautilusScript(const QString &share)
{
    const QString script = share + QStringLiteral("/nautilus/") + kScriptName;
    if (!QFileInfo(script).isFile())
        return failure(QStringLiteral("Das Nautilus-Skript %1 fehlt.").arg(script));
    const QString folder =
        xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/nautilus/scripts");
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder));
    const QString link = folder + QLatin1Char('/') + kScriptName;
    const QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() == script)
        return link;
    // Like ln -sf: what stands under our name is replaced.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(link))
        return failure(QStringLiteral("%1 kann nicht ersetzt werden.").arg(link));
    if (!QFile::link(script, link))
        return failure(QStringLiteral("Der Link %1 kann nicht angelegt werden.").arg(link));
    return link;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString share = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ablagor"));

    // Read our action first, so a broken install changes nothing.
    QFile packaged(share + QStringLiteral("/thunar/thunar-uca-ablagor.xml"));
    if (!packaged.open(QIODevice::ReadOnly)) {
        err << "ablagor-integrate: " << packaged.fileName() << ": " << packaged.errorString() << Qt::endl;
        return 1;
    }
    const Result<thunar::Action> ours = thunar::readOwnAction(packaged.readAll());
    if (!ours) {
        err << "ablagor-integrate: " << packaged.fileName() << ": " << ours.error() << Qt::endl;
        return 1;
    }

    const Result<QString> link = linkNautilusScript(share);
    if (!link) {
        err << "ablagor-integrate: " << link.error() << Qt::endl;
        return 1;
    }
    out << "Nautilus: " << link.value() << Qt::endl;

    const QString uca = xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Thunar/uca.xml");
    const Result<thunar::MergeReport> report = thunar::mergeIntoFile(uca, xdgConfigDirs(), *ours);
    if (!report) {
        err << "ablagor-integrate: " << report.error() << Qt::endl
            << "Thunar: " << uca << " left unchanged" << Qt::endl;
        return 1;
    }
    switch (report->outcome) {
    case thunar::Outcome::AlreadyThere:
        out << "Thunar: already in " << (report->startedFrom.isEmpty() ? uca : report->startedFrom) << Qt::endl;
        break;
    case thunar::Outcome::Added: out << "Thunar: added to " << uca << Qt::endl; break;
    case thunar::Outcome::Created:
        out << "Thunar: wrote " << uca;
        if (!report->startedFrom.isEmpty())
            out << " (with the actions of " << report->startedFrom << ")";
        out << Qt::endl;
        break;
    }
    return 0;
}
