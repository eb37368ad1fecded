#include "repository/Restore.h"

#include "repository/FileComparison.h"

#include <QFile>

namespace {

bool isFileKind(EntryKind kind)
{
    return kind == EntryKind::File || kind == EntryKind::Symlink;
}

struct Planner {
    FileSystem &fs;
    RestorePlan &plan;

    void addFile(const QString &relative, EntryKind versionKind)
    {
        const QString from = plan.versionPath + QLatin1Char('/') + relative;
        const QString to = plan.projectPath + QLatin1Char('/') + relative;
        RestoreItem item;
        item.relative = relative;
        item.isLink = versionKind == EntryKind::Symlink;
        item.versionTime = fs.modifiedTime(from, false).value_or(0);
        item.versionSize = item.isLink ? 0 : fs.fileSize(from).value_or(0);
        const EntryKind projectKind = fs.kindOf(to, false);
        if (projectKind == EntryKind::Missing) {
            plan.items.push_back(item);
            return;
        }
        if (!isFileKind(projectKind)) {
            plan.blocked << relative;
            return;
        }
        item.replaces = true;
        item.projectTime = fs.modifiedTime(to, false).value_or(0);
        item.projectSize = projectKind == EntryKind::Symlink ? 0 : fs.fileSize(to).value_or(0);
        if (projectKind == versionKind && item.projectTime == item.versionTime && same(from, to, versionKind)) {
            ++plan.unchanged;
            return;
        }
        plan.items.push_back(item);
    }

    bool same(const QString &from, const QString &to, EntryKind kind)
    {
        if (kind == EntryKind::Symlink)
            return fs.linkTarget(from) == fs.linkTarget(to);
        return compareFiles(fs, from, to) == CompareResult::Equal;
    }

    Result<void> addFolder(const QString &relative)
    {
        const QString from = relative.isEmpty() ? plan.versionPath : plan.versionPath + QLatin1Char('/') + relative;
        if (!relative.isEmpty()) {
            const EntryKind projectKind = fs.kindOf(plan.projectPath + QLatin1Char('/') + relative, false);
            if (projectKind != EntryKind::Missing && projectKind != EntryKind::Folder) {
                plan.blocked << relative;
                return {};
            }
        }
        QString error;
        const std::optional<FolderListing> listing = fs.listFolder(from, &error);
        if (!listing)
            return failure(QStringLiteral("Der Ordner „%1“ der Version konnte nicht gelesen werden: %2")
                               .arg(displayText(from), error));
        const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        for (const DirEntry &e : listing->files)
            addFile(prefix + e.name, e.kind);
        for (const DirEntry &e : listing->folders) {
            const Result<void> done = addFolder(prefix + e.name);
            if (!done)
                return done;
        }
        return {};
    }
};

// Makes the folders of the project that lead to relative's parent.
Result<void> makeParents(FileSystem &fs, const QString &projectPath, const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString path = projectPath;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const EntryKind kind = fs.kindOf(path, false);
        if (kind == EntryKind::Folder)
            continue;
        QString error;
        if (kind != EntryKind::Missing || !fs.makeFolder(path, &error))
            return failure(error.isEmpty() ? QStringLiteral("Der Ordner kann nicht angelegt werden.") : error);
    }
    return {};
}

}  // namespace

int RestorePlan::replacing() const
{
    return int(std::count_if(items.begin(), items.end(), [](const RestoreItem &i) { return i.replaces; }));
}

int RestorePlan::adding() const
{
    return int(items.size()) - replacing();
}

Result<RestorePlan> planRestore(FileSystem &fs, const QString &versionPath, const QString &projectPath,
                                const QString &relative)
{
    // The project must not be the version itself or lie inside it: a restore writes only into the project.
    if (projectPath == versionPath || projectPath.startsWith(versionPath + QLatin1Char('/'))
        || versionPath.startsWith(projectPath + QLatin1Char('/')))
        return failure(
            QStringLiteral("Projektordner und Version überschneiden sich; es wird nichts wiederhergestellt."));
    RestorePlan plan;
    plan.versionPath = versionPath;
    plan.projectPath = projectPath;
    Planner planner{fs, plan};
    const QString inVersion = relative.isEmpty() ? versionPath : versionPath + QLatin1Char('/') + relative;
    const EntryKind kind = fs.kindOf(inVersion, false);
    if (kind == EntryKind::Folder) {
        const Result<void> done = planner.addFolder(relative);
        if (!done)
            return failure(done.error());
    } else if (isFileKind(kind) && !relative.isEmpty()) {
        planner.addFile(relative, kind);
    } else {
        return failure(QStringLiteral("„%1“ gibt es in dieser Version nicht.").arg(displayText(relative)));
    }
    return plan;
}

Result<void> moveToTrash(const QString &path)
{
    // QFile takes the name in the locale's encoding; a name that would not
    // survive that could end up naming another file.
    if (QFile::encodeName(path) != toNativePath(path))
        return failure(QStringLiteral("Der Dateiname lässt sich nicht in den Papierkorb übergeben."));
    QFile file(path);
    if (!file.moveToTrash())
        return failure(
            QStringLiteral("Die Datei konnte nicht in den Papierkorb verschoben werden: %1").arg(file.errorString()));
    return {};
}

RestoreReport executeRestore(FileSystem &fs, const RestorePlan &plan, const TrashFunction &trash)
{
    RestoreReport report;
    for (const RestoreItem &item : plan.items) {
        const QString from = plan.versionPath + QLatin1Char('/') + item.relative;
        const QString to = plan.projectPath + QLatin1Char('/') + item.relative;
        const Result<void> parents = makeParents(fs, plan.projectPath, item.relative);
        if (!parents) {
            report.failed.push_back({item.relative, parents.error()});
            continue;
        }
        if (fs.kindOf(to, false) != EntryKind::Missing) {
            // Replaced files are kept in the trash, never deleted.
            const Result<void> trashed = trash(to);
            if (!trashed) {
                report.failed.push_back({item.relative, trashed.error()});
                continue;
            }
        }
        QString error;
        const bool copied = item.isLink ? fs.copySymlink(from, to, &error) : fs.copyFile(from, to, &error);
        if (!copied) {
            if (item.replaces)
                error += QStringLiteral(" (die bisherige Datei liegt im Papierkorb)");
            report.failed.push_back({item.relative, error});
            continue;
        }
        ++(item.replaces ? report.replaced : report.added);
    }
    return report;
}

QString restoreSummaryText(const RestoreReport &report)
{
    QString text =
        QStringLiteral("%1 Datei(en) ersetzt, %2 Datei(en) hinzugefügt.").arg(report.replaced).arg(report.added);
    if (report.replaced > 0)
        text += QStringLiteral(" Die ersetzten Dateien liegen im Papierkorb.");
    if (!report.failed.empty()) {
        text += QStringLiteral("\n\nNicht wiederhergestellt:");
        for (const RestoreFailure &f : report.failed)
            text += QStringLiteral("\n  %1: %2").arg(displayText(f.path), f.reason);
    }
    return text;
}
