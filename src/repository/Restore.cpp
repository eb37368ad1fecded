// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/Restore.h"

#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/FileComparison.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionRecord.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace {

// Links count as files here because they are restored as links, by copying the link itself.
// Missing entries and folders do not count.
bool isFileKind(EntryKind kind)
{
    return kind == EntryKind::File || kind == EntryKind::Symlink;
}

struct Planner {
    FileSystem &fs;
    RestorePlan &plan;

    // Ends in one of four ways: nothing in the project gives an item to add, a folder or the like
    // is blocked, an identical file is only counted, and the rest become items that replace.
    void addFile(const QString &relative, EntryKind versionKind)
    {
        const QString from = plan.versionPath + QLatin1Char('/') + relative;
        const QString to = plan.projectPath + QLatin1Char('/') + relative;
        RestoreItem item;
        item.relative = relative;
        item.isLink = versionKind == EntryKind::Symlink;
        // A time that cannot be read becomes 0. If neither side's time can be read, the two count
        // as equal and the content decides.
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
        // The cheap checks come first, so content is read only when kind and time agree. Times
        // 1000 and 1002 already make the file an item, even with equal content, and restoring it
        // brings the version's time back.
        if (projectKind == versionKind && item.projectTime == item.versionTime && same(from, to, versionKind)) {
            ++plan.unchanged;
            return;
        }
        plan.items.push_back(item);
    }

    bool same(const QString &from, const QString &to, EntryKind kind)
    {
        if (kind == EntryKind::Symlink) {
            const Result<QString> a = fs.linkTarget(from);
            const Result<QString> b = fs.linkTarget(to);
            // If neither target can be read the links count as the same, if only one can they
            // differ. Checking ok() on both first makes sure that *b is read only when it holds a
            // value.
            return a.ok() == b.ok() && (!a || *a == *b);
        }
        // Any result other than Equal counts as a difference, so the file is planned for
        // replacement and not passed over as unchanged.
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
        const Result<FolderListing> listing = fs.listFolder(from);
        if (!listing)
            return failure(RepositoryTexts::versionFolderUnreadable().arg(displayName(from), listing.error()));
        const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        // The version's own files are never brought into the project.
        for (const DirEntry &e : listing->files) {
            if (!isBookkeepingName(e.name, relative.isEmpty()))
                addFile(prefix + e.name, e.kind);
        }
        for (const DirEntry &e : listing->folders) {
            if (isBookkeepingName(e.name, relative.isEmpty()))
                continue;
            const Result<void> done = addFolder(prefix + e.name);
            if (!done)
                return done;
        }
        return {};
    }
};

}  // namespace

int RestorePlan::replacing() const
{
    return int(std::count_if(items.begin(), items.end(), [](const RestoreItem &i) { return i.replaces; }));
}

// An item either replaces or adds, so the rest after replacing() are the additions.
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
        return failure(RepositoryTexts::projectAndVersionOverlap());
    RestorePlan plan;
    plan.versionPath = versionPath;
    plan.projectPath = projectPath;
    Planner planner{fs, plan};
    const QString inVersion = relative.isEmpty() ? versionPath : versionPath + QLatin1Char('/') + relative;
    const EntryKind kind = isBookkeepingPath(relative) ? EntryKind::Missing : fs.kindOf(inVersion, false);
    if (kind == EntryKind::Folder) {
        const Result<void> done = planner.addFolder(relative);
        if (!done)
            return done.failed();
    } else if (isFileKind(kind) && !relative.isEmpty()) {
        planner.addFile(relative, kind);
    } else {
        return failure(RepositoryTexts::notInThisVersion().arg(displayName(relative)));
    }
    // The bits to give back: what the version's inventory records, for the
    // files and for every folder that may be made on their way.
    const VersionFolder version = readVersionFolder(fs, versionPath);
    if (inventoryCounts(version)) {
        QSet<QString> paths;
        for (const RestoreItem &item : plan.items) {
            paths.insert(item.relative);
            for (qsizetype slash = item.relative.indexOf(QLatin1Char('/')); slash >= 0;
                 slash = item.relative.indexOf(QLatin1Char('/'), slash + 1))
                paths.insert(item.relative.left(slash));
        }
        const QHash<QString, uint> modes = recordedModes(fs, version, paths);
        for (RestoreItem &item : plan.items) {
            if (const auto it = modes.constFind(item.relative); it != modes.cend() && !item.isLink)
                item.mode = *it;
        }
        for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
            if (fs.kindOf(joinPath(versionPath, it.key()), false) == EntryKind::Folder)
                plan.folderModes.insert(it.key(), it.value());
        }
    }
    return plan;
}

// The time is written without colons, which Windows does not allow in file names.
QString keptBesideSuffix(const QDateTime &at)
{
    return QStringLiteral(".vor-Wiederherstellung-") + at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace {

QString trashQuestion(const QString &relative, const QString &reason, const QString &suffix)
{
    const QString name = relative.section(QLatin1Char('/'), -1);
    return RepositoryTexts::trashRefusedQuestion().arg(displayName(relative), reason, suffix,
                                                       displayName(name + suffix));
}

// One restore's walk over the plan. Everything is written through the project
// folder held open: each file's folder is reached from it with no link
// followed (a folder made on the way is opened as the one made), so a link
// put in the place of a project folder is never written through.
class Restorer {
public:
    Restorer(FileSystem &fs, const RestorePlan &plan, const RestoreCallbacks &callbacks)
        : m_fs(fs), m_plan(plan), m_callbacks(callbacks)
    {
        // Set once for the run, so all files kept beside their place share one suffix even if the
        // restore takes minutes.
        m_report.keptSuffix =
            keptBesideSuffix(callbacks.startedAt.isValid() ? callbacks.startedAt : QDateTime::currentDateTime());
    }

    RestoreReport run()
    {
        const int total = int(m_plan.items.size());
        Result<std::unique_ptr<HeldFolder>> project = m_fs.holdFolder(m_plan.projectPath, HoldCheck::Existing);
        if (!project) {
            for (const RestoreItem &item : m_plan.items)
                fail(item, project.error());
            return m_report;
        }
        m_project = std::move(*project);
        for (int k = 0; k < total && !m_report.stopped; ++k) {
            if (m_callbacks.progress && !m_callbacks.progress(k, total))
                m_report.stopped = true;
            else
                restore(m_plan.items[size_t(k)]);
            if (m_report.stopped)
                m_report.notRestored = total - k;
        }
        // What was restored went into the folder held; one that no longer
        // stands at the project's path is not where anybody looks for it.
        if (total > 0 && !m_project->stillAtPath())
            m_report.failed.push_back(
                {m_plan.projectPath, RepositoryTexts::projectFolderReplaced().arg(displayText(m_plan.projectPath))});
        return m_report;
    }

private:
    void fail(const RestoreItem &item, const QString &reason) { m_report.failed.push_back({item.relative, reason}); }

    // The project's folder that holds relative's entry, each folder on the way
    // made where it is missing, with the bits of the version's folder.
    Result<std::unique_ptr<HeldFolder>> folderOf(const QString &relative)
    {
        const QStringList parts = relative.split(QLatin1Char('/'));
        Result<std::unique_ptr<HeldFolder>> at = m_project->openFolder(QString());
        QString inVersion = m_plan.versionPath;
        for (qsizetype i = 0; at && i + 1 < parts.size(); ++i) {
            const QString &part = parts[i];
            const EntryKind kind = (*at)->kindOf(part);
            FolderIdentity made = 0;
            if (kind == EntryKind::Missing) {
                Result<std::unique_ptr<FolderCopy>> copy = (*at)->openFolderCopy(inVersion);
                Result<FolderMade> folder = copy ? (*copy)->makeFolder(part) : Result<FolderMade>(copy.failed());
                if (!folder)
                    return failure(folder.error().isEmpty() ? RepositoryTexts::restoreFolderNotMade() : folder.error());
                made = folder->identity;
                // The bits the inventory records, as an unsealed version's folder
                // gives them (its owner's kept).
                const QString madeRelative = parts.mid(0, i + 1).join(QLatin1Char('/'));
                if (const auto mode = m_plan.folderModes.constFind(madeRelative); mode != m_plan.folderModes.cend()) {
                    if (Result<std::unique_ptr<FolderCopy>> bits =
                            (*at)->openFolderCopy(inVersion + QLatin1Char('/') + part, part, made)) {
                        FolderAttributes attributes;
                        attributes.mode = *mode | 0700u;
                        (void)(*bits)->giveFolderAttributes(attributes);
                    }
                }
            } else if (kind != EntryKind::Folder) {
                return failure(RepositoryTexts::restoreFolderNotMade());
            }
            at = (*at)->openFolder(part, made);
            inVersion += QLatin1Char('/') + part;
        }
        return at;
    }

    Result<void> copyIn(FolderCopy &copy, const RestoreItem &item, const QString &name, const QString &as)
    {
        // A name that appeared since the plan is never written over.
        CopyOptions options;
        options.replaceExisting = false;
        options.mode = item.mode;
        const Result<CopyInfo> copied =
            item.isLink ? copy.copyLinkAs(name, as, options) : copy.copyFileAs(name, as, options);
        if (!copied)
            return failure(copied.error().isEmpty() ? RepositoryTexts::fileNotCopied() : copied.error());
        return {};
    }

    // Takes the old file out of the way: nullopt when done (trashed tells
    // where it went), else the reason. A stop asked for sets m_report.stopped.
    std::optional<QString> moveAside(HeldFolder &folder, const RestoreItem &item, const QString &name, bool *trashed)
    {
        *trashed = false;
        if (!m_keepBeside) {
            const Result<void> moved = folder.moveToTrash(name);
            if (moved) {
                *trashed = true;
                return std::nullopt;
            }
            if (m_asked || !m_callbacks.keepBesideInstead)
                return moved.error();
            m_asked = true;
            m_keepBeside =
                m_callbacks.keepBesideInstead(trashQuestion(item.relative, moved.error(), m_report.keptSuffix));
            if (!m_keepBeside) {
                m_report.stopped = true;
                return moved.error();
            }
        }
        const Result<void> kept = folder.renameWithoutReplacing(name, name + m_report.keptSuffix);
        if (!kept)
            return RepositoryTexts::previousFileNotRenamed().arg(kept.error());
        return std::nullopt;
    }

    void restore(const RestoreItem &item)
    {
        Result<std::unique_ptr<HeldFolder>> folder = folderOf(item.relative);
        if (!folder)
            return fail(item, folder.error());
        HeldFolder &in = **folder;
        const qsizetype slash = item.relative.lastIndexOf(QLatin1Char('/'));
        const QString name = item.relative.mid(slash + 1);
        const QString from =
            slash < 0 ? m_plan.versionPath : m_plan.versionPath + QLatin1Char('/') + item.relative.left(slash);
        Result<std::unique_ptr<FolderCopy>> copy = in.openFolderCopy(from);
        if (!copy)
            return fail(item, copy.error());
        if (in.kindOf(name) == EntryKind::Missing) {
            if (const Result<void> copied = copyIn(**copy, item, name, name); !copied)
                return fail(item, copied.error());
            ++m_report.added;
            return;
        }
        // The version's copy goes beside the file first: if that fails, the
        // file stays as it was.
        const QString temp = temporaryNameFor(name);
        if (const Result<void> copied = copyIn(**copy, item, name, temp); !copied)
            return fail(item, copied.error());
        bool trashed = false;
        if (const std::optional<QString> problem = moveAside(in, item, name, &trashed)) {
            (void)in.removeFile(temp);
            if (!m_report.stopped)
                fail(item, *problem);
            return;
        }
        if (const Result<void> placed = in.renameWithoutReplacing(temp, name); !placed) {
            (void)in.removeFile(temp);
            if (trashed)
                return fail(item, placed.error() + RepositoryTexts::previousFileInTrash());
            (void)in.renameWithoutReplacing(name + m_report.keptSuffix, name);
            return fail(item, placed.error());
        }
        ++m_report.replaced;
        if (!trashed)
            ++m_report.keptBeside;
    }

    FileSystem &m_fs;
    const RestorePlan &m_plan;
    const RestoreCallbacks &m_callbacks;
    RestoreReport m_report;
    std::unique_ptr<HeldFolder> m_project;
    bool m_asked = false;       // the trash question was put
    bool m_keepBeside = false;  // the answer: replaced files stay beside their place
};

}  // namespace

RestoreReport executeRestore(FileSystem &fs, const RestorePlan &plan, const RestoreCallbacks &callbacks)
{
    return Restorer(fs, plan, callbacks).run();
}

QString restoreSummaryText(const RestoreReport &report)
{
    QString text = RepositoryTexts::restoreCounts().arg(report.replaced).arg(report.added);
    const int trashed = report.replaced - report.keptBeside;
    if (trashed > 0 && report.keptBeside == 0)
        text += RepositoryTexts::replacedInTrash();
    else if (trashed == 0 && report.keptBeside > 0)
        text += RepositoryTexts::replacedBeside().arg(report.keptSuffix);
    else if (trashed > 0)
        text += RepositoryTexts::replacedInTrashAndBeside().arg(trashed).arg(report.keptBeside).arg(report.keptSuffix);
    if (report.stopped)
        text += RepositoryTexts::restoreStopped().arg(report.notRestored);
    if (!report.failed.empty()) {
        text += RepositoryTexts::notRestored().arg(report.failed.size());
        const int listed = std::min(int(report.failed.size()), kListedRestoreFailures);
        for (int i = 0; i < listed; ++i)
            text += QStringLiteral("\n  %1: %2")
                        .arg(displayName(report.failed[size_t(i)].path), report.failed[size_t(i)].reason);
        if (int(report.failed.size()) > listed)
            text += RepositoryTexts::andMore().arg(int(report.failed.size()) - listed);
    }
    return text;
}
