// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/ProjectState.h"

#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/Repository.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionScan.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int kListingsInFlight = 8;

// One folder of the state, with the versions that hold it, newest first.
struct Holder {
    // Index into the plan's sources, where a higher index is never a newer version.
    int source;
    QString path;
};

class Resolver {
public:
    Resolver(FileSystem &fs, ProjectStatePlan &plan, const std::atomic<bool> *stop)
        : m_fs(fs), m_plan(plan), m_stop(stop), m_missing(plan.sources.size())
    {
        for (size_t s = 0; s < plan.sources.size(); ++s)
            m_missing[s] = MissingCopies::of(fs, plan.sources[s].version);
    }

    // False when stopped.
    bool walk(const QString &relative, const std::vector<Holder> &holders)
    {
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return false;
        enum class Kind { File, Folder };
        struct Decided {
            Kind kind;
            int fileIndex = -1;         // into files, for a file
            std::vector<Holder> below;  // for a folder: the versions that hold it
        };
        QHash<QString, Decided> decided;
        std::vector<QString> order;  // names as first seen, newest version first
        std::vector<StateFile> files;
        const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        for (const Holder &holder : holders) {
            const Result<FolderListing> listing = listingOf(holder, relative);
            if (!listing) {
                m_plan.unreadable << holder.path;
                continue;
            }
            const MissingCopies &missing = m_missing[size_t(holder.source)];
            const auto skipped = [&](const QString &name) {
                return isBookkeepingName(name, relative.isEmpty()) || missing.contains(prefix + name);
            };
            for (const DirEntry &e : listing->files) {
                if (skipped(e.name) || decided.contains(e.name))
                    continue;
                StateFile file;
                file.relative = prefix + e.name;
                file.source = holder.source;
                file.isLink = e.kind == EntryKind::Symlink;
                file.size = e.size;
                file.mtime = e.mtime;
                decided.insert(e.name, Decided{Kind::File, int(files.size()), {}});
                files.push_back(std::move(file));
                order.push_back(e.name);
            }
            for (const DirEntry &e : listing->folders) {
                if (skipped(e.name))
                    continue;
                auto it = decided.find(e.name);
                if (it == decided.end()) {
                    it = decided.insert(e.name, Decided{Kind::Folder, -1, {}});
                    order.push_back(e.name);
                }
                // A newer version's file of that name wins over an older one's folder.
                if (it->kind == Kind::Folder)
                    it->below.push_back({holder.source, joinPath(holder.path, e.name)});
            }
        }
        // Files first, then the folders, each in name order.
        std::sort(order.begin(), order.end());
        for (const QString &name : order) {
            const Decided &d = decided[name];
            if (d.kind != Kind::File)
                continue;
            StateFile &file = files[size_t(d.fileIndex)];
            StateSource &source = m_plan.sources[size_t(file.source)];
            ++source.files;
            source.bytes += file.size;
            m_plan.bytes += file.size;
            m_plan.files.push_back(std::move(file));
        }
        for (const QString &name : order) {
            const Decided &d = decided[name];
            if (d.kind != Kind::Folder)
                continue;
            m_plan.folders.push_back({prefix + name, d.below.front().source});
            if (!walk(prefix + name, d.below))
                return false;
        }
        return true;
    }

    // Lists every folder of every version taking part, each once, with a few
    // listings in flight (on a share each is a round trip); walk() then
    // works from memory. A folder its marker names as missing is not entered.
    void prefetch(int workers)
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<int, QString>> queue;  // source, relative folder
        int busy = 0;
        for (size_t s = 0; s < m_plan.sources.size(); ++s)
            queue.emplace_back(int(s), QString());
        m_listings.resize(m_plan.sources.size());
        const auto work = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty() || (m_stop && m_stop->load(std::memory_order_relaxed))) {
                    queue.clear();
                    wake.notify_all();
                    return;
                }
                const auto [source, relative] = queue.front();
                queue.pop_front();
                ++busy;
                lock.unlock();
                const QString &root = m_plan.sources[size_t(source)].version.path;
                Result<FolderListing> listing = m_fs.listFolder(relative.isEmpty() ? root : joinPath(root, relative));
                QStringList below;
                if (listing) {
                    const MissingCopies &missing = m_missing[size_t(source)];
                    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
                    for (const DirEntry &e : listing->folders) {
                        if (!isBookkeepingName(e.name, relative.isEmpty()) && !missing.contains(prefix + e.name))
                            below << prefix + e.name;
                    }
                }
                lock.lock();
                m_listings[size_t(source)].insert(relative, std::move(listing));
                for (const QString &folder : below)
                    queue.emplace_back(source, folder);
                --busy;
                wake.notify_all();
            }
        };
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back(work);
        for (std::thread &t : threads)
            t.join();
    }

private:
    Result<FolderListing> listingOf(const Holder &holder, const QString &relative)
    {
        if (size_t(holder.source) < m_listings.size()) {
            const auto it = m_listings[size_t(holder.source)].constFind(relative);
            if (it != m_listings[size_t(holder.source)].cend())
                return *it;
        }
        // For a folder that prefetch did not store.
        return m_fs.listFolder(holder.path);
    }

    FileSystem &m_fs;
    ProjectStatePlan &m_plan;
    const std::atomic<bool> *m_stop;
    std::vector<MissingCopies> m_missing;                           // by source
    std::vector<QHash<QString, Result<FolderListing>>> m_listings;  // by source, by relative folder
};

// What the sources' inventories record of the items each gives the state.
void takeRecordedModes(FileSystem &fs, ProjectStatePlan &plan)
{
    if (!plan.sources.empty()) {
        const VersionFolder &newest = plan.sources.front().version;
        if (inventoryCounts(newest) && newest.facts.inventory)
            plan.topMode = newest.facts.inventory->folderMode;
    }
    for (size_t s = 0; s < plan.sources.size(); ++s) {
        const VersionFolder &version = plan.sources[s].version;
        if (!inventoryCounts(version))
            continue;
        QSet<QString> paths;
        for (const StateFile &file : plan.files) {
            if (file.source == int(s))
                paths.insert(file.relative);
        }
        for (const StateFolder &folder : plan.folders) {
            if (folder.source == int(s))
                paths.insert(folder.relative);
        }
        const QHash<QString, uint> modes = recordedModes(fs, version, paths);
        for (StateFile &file : plan.files) {
            if (file.source == int(s) && !file.isLink) {
                if (const auto it = modes.constFind(file.relative); it != modes.cend())
                    file.mode = *it;
            }
        }
        for (StateFolder &folder : plan.folders) {
            if (folder.source == int(s)) {
                if (const auto it = modes.constFind(folder.relative); it != modes.cend())
                    folder.mode = *it;
            }
        }
    }
}

QString threeDigits(int number)
{
    // 7 becomes "007", and 1234 stays as it is.
    return padLeft(QString::number(number), 3, QLatin1Char('0'));
}

}  // namespace

Result<ProjectStatePlan> planProjectState(FileSystem &fs, std::vector<VersionFolder> versions, int number,
                                          const std::atomic<bool> *stop)
{
    if (std::none_of(versions.begin(), versions.end(), [&](const VersionFolder &v) { return v.number == number; }))
        return failure(RepositoryTexts::noSuchVersion().arg(threeDigits(number)));
    // Newest first; of two folders with one number, the list's order stays.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const VersionFolder &a, const VersionFolder &b) { return a.number > b.number; });
    ProjectStatePlan plan;
    plan.number = number;
    for (VersionFolder &v : versions) {
        if (v.number > number)
            continue;
        const bool whole = !v.partial() && !v.incomplete();
        plan.sources.push_back({std::move(v), 0, 0});
        // Nothing older than the base takes part: what it did not hold was gone.
        if (whole) {
            plan.base = int(plan.sources.size()) - 1;
            break;
        }
    }
    std::vector<Holder> top;
    for (size_t s = 0; s < plan.sources.size(); ++s)
        top.push_back({int(s), plan.sources[s].version.path});
    Resolver resolver(fs, plan, stop);
    resolver.prefetch(kListingsInFlight);
    plan.finished = resolver.walk(QString(), top);
    takeRecordedModes(fs, plan);
    return plan;
}

QString projectStateSummary(const ProjectStatePlan &plan)
{
    QStringList from;
    for (const StateSource &s : plan.sources) {
        // Versions that took part but supplied no file are not named.
        if (s.files > 0)
            from << QStringLiteral("%1 (%2)").arg(displayText(threeDigits(s.version.number))).arg(s.files);
    }
    // The second call fills %2 and %3 together, so a percent sign in one of these texts is not
    // taken for a placeholder.
    QString text = QStringLiteral("%1 %2, %3")
                       .arg(plan.files.size())
                       .arg(plan.files.size() == 1 ? RepositoryTexts::stateFile() : RepositoryTexts::stateFiles(),
                            formatSize(plan.bytes));
    if (!from.isEmpty())
        text += (from.size() == 1 ? RepositoryTexts::fromVersion() : RepositoryTexts::fromVersions())
                + from.join(QStringLiteral(", "));
    return text;
}

Result<void> checkStateTarget(FileSystem &fs, const QString &target, const QStringList &forbiddenRoots)
{
    if (target.isEmpty() || !target.startsWith(QLatin1Char('/')))
        return failure(RepositoryTexts::targetNotAbsolute());
    for (const QString &root : forbiddenRoots) {
        if (root.isEmpty())
            continue;
        // Either way round: inside the repository, or a folder that holds it.
        if (pathBelow(fs, root, target) || pathBelow(fs, target, root))
            return failure(RepositoryTexts::targetInRepository().arg(displayName(target), displayName(root)));
    }
    const EntryKind kind = fs.kindOf(target, false);
    if (kind == EntryKind::Missing)
        return {};
    if (kind != EntryKind::Folder)
        return failure(RepositoryTexts::targetNotAFolder().arg(displayName(target)));
    const Result<QStringList> names = fs.listNames(target);
    if (!names)
        return failure(RepositoryTexts::versionFolderUnreadableBecause().arg(displayName(target), names.error()));
    if (!names->isEmpty())
        return failure(RepositoryTexts::targetNotEmpty().arg(displayName(target)));
    return {};
}

namespace {

// Makes the folders that lead to folder (folder itself too).
Result<void> makeFoldersTo(FileSystem &fs, const QString &folder)
{
    QString path;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (fs.folderExists(path))
            continue;
        const Result<void> made = fs.makeFolder(path);
        // Another program may have made it meanwhile; it is checked again later.
        if (!made && !fs.folderExists(path))
            return failure(RepositoryTexts::targetNotMade().arg(displayName(path), made.error()));
    }
    return {};
}

}  // namespace

Result<void> makeStateTarget(FileSystem &fs, const QString &target, const QStringList &forbiddenRoots)
{
    if (Result<void> checked = checkStateTarget(fs, target, forbiddenRoots); !checked)
        return checked;
    if (Result<void> made = makeFoldersTo(fs, target); !made)
        return made;
    // Made here, or made by someone else in the meantime: it must still be empty.
    return checkStateTarget(fs, target, forbiddenRoots);
}

namespace {

// Removes the folder name of parent with everything below it, reached
// through held folders only: a link in it is removed, never followed.
bool removeTree(HeldFolder &parent, const QString &name, FolderIdentity identity = 0, int depth = 0)
{
    constexpr int kMaxDepth = 256;
    Result<std::unique_ptr<HeldFolder>> folder = parent.openFolder(name, identity);
    if (!folder || depth > kMaxDepth)
        return false;
    const Result<FolderListing> listing = (*folder)->listFolder();
    if (!listing)
        return false;
    for (const auto *entries : {&listing->files, &listing->specials}) {
        for (const DirEntry &e : *entries)
            (void)(*folder)->removeFile(e.name);
    }
    for (const DirEntry &e : listing->folders)
        (void)removeTree(**folder, e.name, 0, depth + 1);
    return parent.removeFolder(name).ok();
}

}  // namespace

Result<std::unique_ptr<StateTarget>> StateTarget::begin(FileSystem &fs, const QString &target,
                                                        const QStringList &forbiddenRoots)
{
    if (Result<void> checked = checkStateTarget(fs, target, forbiddenRoots); !checked)
        return checked.failed();
    std::unique_ptr<StateTarget> state(new StateTarget);
    state->m_target = target;
    QString parentPath;
    splitPath(target, &parentPath, &state->m_name);
    if (parentPath.isEmpty())
        parentPath = QStringLiteral("/");
    if (Result<void> made = makeFoldersTo(fs, parentPath); !made)
        return made.failed();
    Result<std::unique_ptr<HeldFolder>> parent = fs.holdFolder(parentPath, HoldCheck::Existing);
    if (!parent)
        return failure(RepositoryTexts::targetNotMade().arg(displayText(target), parent.error()));
    state->m_parent = std::move(*parent);
    HeldFolder &at = *state->m_parent;
    // What a state into this target left when it died: only a folder of this
    // user with the name form of one is taken away.
    if (const Result<FolderListing> listing = at.listFolder()) {
        for (const DirEntry &e : listing->folders) {
            if (!isStateFolderNameFor(e.name, state->m_name))
                continue;
            if (Result<std::unique_ptr<HeldFolder>> left = at.openFolder(e.name); left && (*left)->ownedByCurrentUser())
                (void)removeTree(at, e.name, (*left)->identity());
        }
    }
    // Made here, or made by someone else in the meantime: it must still be empty.
    if (Result<void> checked = checkStateTarget(fs, target, forbiddenRoots); !checked)
        return checked.failed();
    if (at.kindOf(state->m_name) == EntryKind::Folder) {
        Result<std::unique_ptr<HeldFolder>> there = at.openFolder(state->m_name);
        if (!there)
            return failure(RepositoryTexts::targetNotMade().arg(displayText(target), there.error()));
        if ((*there)->fileSystem() != at.fileSystem()) {
            state->m_written = std::move(*there);
            return state;
        }
    }
    for (int attempt = 0; attempt < 10 && !state->m_written; ++attempt) {
        const QString hidden = stateFolderNameFor(state->m_name);
        const Result<FolderMade> made = at.makeFolder(hidden, 0700);
        if (!made) {
            // A name taken by chance (EEXIST says so) is tried again with another.
            if (made.errorKind() == ErrorKind::Exists || at.kindOf(hidden) != EntryKind::Missing)
                continue;
            return failure(
                RepositoryTexts::targetNotMade().arg(displayText(joinPath(parentPath, hidden)), made.error()));
        }
        Result<std::unique_ptr<HeldFolder>> written = at.openFolder(hidden, made->identity);
        if (!written)
            return failure(
                RepositoryTexts::targetNotMade().arg(displayText(joinPath(parentPath, hidden)), written.error()));
        state->m_hiddenName = hidden;
        state->m_hiddenIdentity = made->identity;
        state->m_written = std::move(*written);
    }
    if (!state->m_written)
        return failure(RepositoryTexts::targetNotMade().arg(displayText(target), errnoText(EEXIST)));
    return state;
}

StateTarget::~StateTarget() = default;

Result<void> StateTarget::place()
{
    if (m_hiddenName.isEmpty())
        return {};
    HeldFolder &at = *m_parent;
    const QString written = joinPath(at.path(), m_hiddenName);
    const auto notPlaced = [&](const QString &reason) {
        return failure(RepositoryTexts::stateNotPlaced().arg(displayText(written), displayText(m_target), reason));
    };
    // Only the folder written: never whatever may stand at its name now.
    if (Result<std::unique_ptr<HeldFolder>> still = at.openFolder(m_hiddenName, m_hiddenIdentity); !still)
        return notPlaced(still.error());
    Result<void> renamed = at.renameWithoutReplacing(m_hiddenName, m_name);
    // An empty folder of the target's name is replaced in the same step: the
    // name never stands empty-handed or free for another to take.
    if (!renamed && at.kindOf(m_name) == EntryKind::Folder)
        renamed = at.renameFile(m_hiddenName, m_name);
    if (!renamed)
        return notPlaced(renamed.error());
    m_hiddenName.clear();
    return {};
}

bool StateTarget::discard()
{
    if (m_hiddenName.isEmpty())
        return false;
    (void)removeTree(*m_parent, m_hiddenName, m_hiddenIdentity);
    m_hiddenName.clear();
    return true;
}

QString defaultStateFolder(const QString &home, const QString &projectPath, int number)
{
    // Project /x/site with number 7 gives a folder named site_007. A projectPath ending in "/"
    // would leave the part before the underscore empty.
    return joinPath(joinPath(home, RepositoryTexts::restoredWord()),
                    getLastPathPart(projectPath) + QLatin1Char('_') + threeDigits(number));
}
