#include "run/RevisionRun.h"

#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/FolderChain.h"
#include "tree/FileSelection.h"

#include <QDir>

namespace {

void addFailure(CopyReport &report, const QString &relative, const QString &reason)
{
    if (int(report.failed.size()) < kReportedFailures)
        report.failed.push_back({relative, reason});
    ++report.failedCount;
}

}  // namespace

CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop)
{
    CopyReport report;
    // The copy changes copy states, never ticks, so inclusion is fixed for the run.
    const std::vector<char> included = includedFlags(tree);
    CopyProgress state;
    for (int i = 0, n = tree.count(); i < n; ++i) {
        if (!included[size_t(i)])
            continue;
        ++state.itemsTotal;
        if (tree.node(i).tag == NodeTag::Size)
            state.bytesTotal += tree.node(i).size;
    }
    auto tell = [&](int id, CopyState copyState) {
        tree.setCopyState(id, copyState);
        if (progress) {
            state.node = id;
            state.state = copyState;
            progress(state);
        }
    };

    const QString sourcePrefix = source + QLatin1Char('/');
    const QString targetPrefix = target + QLatin1Char('/');
    std::vector<int> madeFolders;
    for (int i = 0, n = tree.count(); i < n; ++i) {
        if (!included[size_t(i)])
            continue;
        if (stop && stop->load()) {
            report.stopped = true;
            break;
        }
        const QString relative = tree.fullPath(i);
        tell(i, CopyState::Busy);
        if (tree.isFolderNode(i)) {
            // A folder gone from the project since the tree was read is not
            // made in the version: it would claim content that is not there.
            Result<void> made = fs.folderExists(sourcePrefix + relative)
                                    ? tryMakeFolder(fs, targetPrefix + relative)
                                    : Result<void>(failure(QStringLiteral("Der Ordner fehlt im Projekt.")));
            if (made) {
                ++report.foldersMade;
                // Private while it fills; its own permission bits come at the end.
                fs.restrictFolder(targetPrefix + relative);
                madeFolders.push_back(i);
            }
            ++state.itemsDone;
            // A folder that could not be listed would end up empty in the
            // version without anybody noticing: it counts as failed.
            if (made && !tree.node(i).readError) {
                tell(i, CopyState::Done);
            } else {
                addFailure(report, relative,
                           made ? QStringLiteral("Der Ordner konnte nicht vollständig gelesen werden.") : made.error());
                tree.setCopyState(i, CopyState::Failed);
            }
        } else {
            const QString from = sourcePrefix + relative;
            const QString to = targetPrefix + relative;
            Result<void> copied;
            if (tree.node(i).isLink) {
                QString error;
                if (!fs.copySymlink(from, to, &error))
                    copied = failure(error);
            } else {
                copied = tryCopyFile(fs, from, to);
            }
            ++state.itemsDone;
            state.bytesDone += tree.node(i).size;
            if (copied) {
                ++report.filesCopied;
                tell(i, CopyState::Done);
            } else {
                addFailure(report, relative, copied.error());
                tree.setCopyState(i, CopyState::Failed);
            }
        }
    }
    // Deepest first, so that a folder that ends up closed to its owner does not
    // keep the attributes of its subfolders from being set.
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
        const QString relative = tree.fullPath(*it);
        QString error;
        if (!fs.copyFolderAttributes(sourcePrefix + relative, targetPrefix + relative, true, &error)) {
            tree.setCopyState(*it, CopyState::Failed);
            addFailure(report, relative, error);
        }
    }
    return report;
}

RevisionRun::RevisionRun(FileSystem &fs, const ProjectContext &context) : m_fs(fs), m_context(context) {}

QString RevisionRun::sourcePath() const
{
    return getSourcePath(m_context);
}

QString RevisionRun::repositoryPath() const
{
    return getRepositoryPath(m_context);
}

QString RevisionRun::versionText(int number)
{
    return padLeft(QString::number(number), 3, QLatin1Char('0'));
}

bool RevisionRun::mayCreateRoot() const
{
    return m_mayCreateRoot || Settings::isDefaultRevisionRoot(m_context.pathRevisionRoot);
}

std::optional<RunSummary> RevisionRun::refusal(int madeThisSession) const
{
    bool rootMissing = false;
    return firstRefusal(madeThisSession, &rootMissing);
}

bool RevisionRun::needsRootQuestion(int madeThisSession) const
{
    bool rootMissing = false;
    return firstRefusal(madeThisSession, &rootMissing) && rootMissing && !mayCreateRoot();
}

QString RevisionRun::rootQuestionText() const
{
    return QStringLiteral("Der Revision-root „%1“ existiert nicht. Ist das Netzlaufwerk verbunden? Soll der Ordner "
                          "angelegt werden?")
        .arg(displayText(m_context.pathRevisionRoot));
}

std::optional<RunSummary> RevisionRun::firstRefusal(int madeThisSession, bool *rootMissing) const
{
    const auto refuse = [](const QString &text, Severity severity = Severity::Critical) {
        return RunSummary{severity, QStringLiteral("Backup gestoppt"), text};
    };
    const ProjectContext &c = m_context;
    if (c.user.isEmpty() || c.pathRevisionRoot.isEmpty() || c.pathSource.isEmpty())
        return refuse(QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die ")
                      + QStringLiteral("Programm-Einstellungen."));
    if (madeThisSession > 0) {
        // A version is made once and never written into again.
        return refuse(QStringLiteral("In dieser Sitzung wurde bereits die Version %1 angelegt. Eine Version wird "
                                     "nachträglich nie verändert; für eine weitere Version starten Sie Ablagor bitte "
                                     "neu.")
                          .arg(versionText(madeThisSession)),
                      Severity::Information);
    }
    if (!QDir::isAbsolutePath(c.pathRevisionRoot)) {
        // A relative root would put the version wherever the program was started.
        return refuse(QStringLiteral("Der Revision-root „%1“ ist kein vollständiger Pfad. Es wurde nichts angelegt.\n\n"
                                     "Bitte tragen Sie auf der Karte „Optionen“ einen Pfad ein, der mit „/“ beginnt.")
                          .arg(displayText(c.pathRevisionRoot)));
    }
    if (hasProjectRepository(c) && repositoryInsideProject(c)) {
        return refuse(QStringLiteral("Der Ordner für die Versionen „%1“ liegt im Projektordner „%2“. Jede Version "
                                     "würde alle früheren mit sichern; es wurde nichts angelegt.\n\nBitte wählen "
                                     "Sie auf der Karte „Optionen“ einen Revision-root außerhalb des Projekts.")
                          .arg(displayText(repositoryPath()), displayText(sourcePath())));
    }
    if (!m_fs.folderExists(c.pathRevisionRoot)
        && (m_fs.kindOf(c.pathRevisionRoot, false) != EntryKind::Missing || !mayCreateRoot())) {
        // An unmounted share must not be recreated on the local disk unless
        // the user says so.
        *rootMissing = m_fs.kindOf(c.pathRevisionRoot, false) == EntryKind::Missing;
        return refuse(QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar. Ist das Netzlaufwerk verbunden? "
                                     "Es wurde nichts angelegt.\n\nBitte prüfen Sie den Pfad auf der Karte "
                                     "„Optionen“.")
                          .arg(displayText(c.pathRevisionRoot)));
    }
    if (!hasProjectRepository(c)) {
        return refuse(QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“. Damit lässt "
                                     "sich kein Platz im Repository bestimmen, und es wurde nichts angelegt.\n\nBitte "
                                     "prüfen Sie den Quell-root auf der Karte „Optionen“.")
                          .arg(displayText(c.pathSource), displayText(c.pathSourceRoot)));
    }
    if (toNativePath(c.pathRevision).size() > 250) {
        return refuse(QStringLiteral("Der Kommentar ist zu lang: Ein Ordnername darf höchstens 255 Zeichen haben. "
                                     "Bitte kürzen Sie den Kommentar."));
    }
    return std::nullopt;
}

Result<VersionReservation> RevisionRun::reserve()
{
    const QString repository = repositoryPath();
    // The first number comes from the repository as it is now, not from the
    // box, which may stem from another root or an older listing. The
    // reservation reads the folder and moves past its highest number; an
    // existing folder starts at 2, as the version list counts.
    const int wanted = m_fs.folderExists(repository) ? 2 : 1;
    const QString root = m_context.pathRevisionRoot;
    if (!m_fs.folderExists(root)) {
        if (!mayCreateRoot() || m_fs.kindOf(root, false) != EntryKind::Missing)
            return failure(QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar.").arg(displayText(root)));
        // The root's own parents are plain folders; below it the rights are inherited.
        createNestedFolders(m_fs, root);
    }
    createNestedFolders(m_fs, repository, root);
    Result<VersionReservation> reserved =
        reserveVersionFolder(m_fs, repository, wanted, m_context.user, m_context.comment);
    if (reserved)
        m_reservation = *reserved;
    return reserved;
}

CopyReport RevisionRun::copy(FileTree &tree, const CopyProgressCallback &progress)
{
    const QString source = sourcePath();
    CopyReport report = copyCheckedItems(tree, m_fs, source, m_reservation.path, progress, &m_stop);
    // The version folder is the project folder's copy: same permission bits.
    // Its time stays, since it dates the version where no birth time is kept.
    m_fs.copyFolderAttributes(source, m_reservation.path, false);
    return report;
}

QString RevisionRun::reservationFailedText(const QString &reason)
{
    return QStringLiteral("Der Versionsordner konnte nicht angelegt werden. Es wurde nichts kopiert.\n\n%1")
        .arg(reason);
}

RunSummary RevisionRun::summarize(const CopyReport &report, int number, const Result<void> &listed)
{
    const QString version = versionText(number);
    if (report.complete() && listed.ok())
        return {Severity::Information, QStringLiteral("Backup"), QStringLiteral("Backup wurde durchgeführt.")};
    if (report.complete()) {
        return {Severity::Warning, QStringLiteral("Backup"),
                QStringLiteral("Die Version %1 wurde vollständig angelegt, aber die Versionsliste konnte danach "
                               "nicht gelesen werden.\n\n%2")
                    .arg(version, listed.error())};
    }
    QStringList lines;
    for (const CopyFailure &f : report.failed) {
        QString line = QStringLiteral("  ") + displayText(f.path);
        if (!f.reason.isEmpty())
            line += QStringLiteral(": ") + f.reason;
        lines << line;
    }
    if (report.failedCount > int(report.failed.size()))
        lines << QStringLiteral("  … und %1 weitere").arg(report.failedCount - int(report.failed.size()));
    const QString what = report.failedCount == 1 ? QStringLiteral("1 Element konnte")
                                                 : QStringLiteral("%1 Elemente konnten").arg(report.failedCount);
    return {Severity::Warning, QStringLiteral("Backup unvollständig"),
            QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:\n\n%3\n\nDie "
                           "betroffenen Einträge bleiben in der Dateiliste orange markiert.")
                .arg(version, what, lines.join(QLatin1Char('\n')))};
}
