#include "run/CopyWorkers.h"

#include "foundation/TextHelpers.h"
#include "repository/Repository.h"

#include <QSet>

#include <algorithm>

CopyWorkers::CopyWorkers(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const FolderPhase &folders,
                         std::vector<FolderTask> tasks, const QString &source, const QString &target,
                         std::function<bool()> stopAsked, int workerCount, CloneSources *clones)
    : m_tree(tree), m_fs(fs), m_included(plan.included), m_tasks(std::move(tasks)),
      m_sourcePrefix(source + QLatin1Char('/')), m_targetPrefix(target + QLatin1Char('/')), m_source(source),
      m_target(target), m_stopAsked(std::move(stopAsked)), m_clones(clones), m_outcomes(size_t(tree.count()))
{
    for (const int i : IncludedNodes(plan.included)) {
        if (tree.isFolderNode(i))
            continue;
        if (folders.blockedBy(tree, i) >= 0) {
            m_outcomes[size_t(i)].store(kDone, std::memory_order_relaxed);
        } else if (plan.included[size_t(i)] == kNeverCopied) {
            // A name the target cannot store: settled at once, with its reason.
            m_texts[i] = tree.unstorableReason(i);
            m_outcomes[size_t(i)].store(kDone, std::memory_order_relaxed);
        }
    }
    const int count = std::min(workerCount, int(m_tasks.size()));
    m_threads.reserve(size_t(std::max(count, 0)));
    for (int w = 0; w < count; ++w)
        m_threads.emplace_back([this] { work(); });
}

CopyWorkers::~CopyWorkers()
{
    // The workers use the members above: none of them is left running.
    m_abandon = true;
    m_threads.clear();
}

void CopyWorkers::finish()
{
    for (std::jthread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

unsigned CopyWorkers::outcome(int node)
{
    std::atomic<Outcome> &word = m_outcomes[size_t(node)];
    Outcome bits = word.load(std::memory_order_acquire);
    while (!(bits & kDone)) {
        word.wait(bits, std::memory_order_acquire);
        bits = word.load(std::memory_order_acquire);
    }
    return bits;
}

QString CopyWorkers::takeText(int node)
{
    const std::lock_guard<std::mutex> lock(m_textsMutex);
    const auto it = m_texts.find(node);
    if (it == m_texts.end())
        return QString();
    QString text = std::move(it->second);
    m_texts.erase(it);
    return text;
}

void CopyWorkers::publish(int node, unsigned bits)
{
    m_outcomes[size_t(node)].store(Outcome(bits | kDone), std::memory_order_release);
    m_outcomes[size_t(node)].notify_one();
}

// A worker that throws (out of memory) still gives every file of its task an
// outcome, or the run would wait for it forever.
void CopyWorkers::work()
{
    // Each worker looks the reference copies up on its own (the lookup keeps
    // what it learnt about the versions, unlocked).
    std::optional<ReferenceCopies> references;
    if (m_clones && m_clones->usable())
        references.emplace(m_fs, m_clones->folders, true);  // the clone looks at each copy itself
    for (;;) {
        const size_t t = m_nextTask.fetch_add(1);
        if (t >= m_tasks.size())
            return;
        try {
            copyTask(m_tasks[t], references ? &*references : nullptr);
        } catch (...) {
            // The reason is told where it can be; the outcome is given in any case.
            QString reason;
            try {
                reason = exceptionText(std::current_exception());
            } catch (...) {
            }
            forEachFileOf(m_tree, m_included, m_tasks[t], [&](int k) {
                if (m_outcomes[size_t(k)].load(std::memory_order_acquire) & kDone)
                    return;
                try {
                    setText(k, reason);
                } catch (...) {
                }
                publish(k, 0);
            });
        }
    }
}

void CopyWorkers::setText(int node, QString text)
{
    const std::lock_guard<std::mutex> lock(m_textsMutex);
    m_texts[node] = std::move(text);
}

std::vector<CloneSource> CopyWorkers::cloneSourcesOf(const FolderTask &task, const QString &folderPath,
                                                     ReferenceCopies *references, std::vector<int> *versionOf)
{
    std::vector<CloneSource> sources;
    if (!references || !m_clones->usable())
        return sources;
    QStringList names;
    names.reserve(task.files);
    forEachFileOf(m_tree, m_included, task, [&](int k) { names << m_tree.name(k); });
    const std::vector<std::optional<ReferenceCopy>> found = references->find(folderPath, names);
    sources.resize(found.size(), CloneSource{QString(), 0, 0});
    versionOf->assign(found.size(), -1);
    std::vector<QString> folderIn(m_clones->folders.size());  // the folder's path in each version, made once
    for (size_t i = 0; i < found.size(); ++i) {
        if (!found[i])
            continue;
        const size_t v = size_t(found[i]->version);
        const QString &root = m_clones->folders[v].path;
        if (folderIn[v].isEmpty())
            folderIn[v] = folderPath.isEmpty() ? root : joinPath(root, folderPath);
        const CloneVersion &version = m_clones->versions[v];
        sources[i] = {folderIn[v], version.projectUnchangedBefore, version.copyUnchangedAfter};
        (*versionOf)[i] = int(v);
    }
    return sources;
}

unsigned CopyWorkers::clonedBits(const CopyInfo &copied, int version)
{
    if (copied.clonesRefused)
        m_clones->refused.store(true, std::memory_order_relaxed);
    return copied.cloned ? kCloned | (unsigned(version) << kClonedShift) : 0u;
}

void CopyWorkers::copyTask(const FolderTask &task, ReferenceCopies *references)
{
    const auto put = [&](int k, QString text) { setText(k, std::move(text)); };
    // A stop hands out no more files; what a worker holds is finished.
    if (stopping()) {
        forEachFileOf(m_tree, m_included, task, [&](int k) { publish(k, kNotReached); });
        return;
    }
    const QString folderPath = task.folder < 0 ? QString() : m_tree.fullPath(task.folder);
    const QString sourceFolder = task.folder < 0 ? m_source : m_sourcePrefix + folderPath;
    const QString targetFolder = task.folder < 0 ? m_target : m_targetPrefix + folderPath;
    Result<std::unique_ptr<FolderCopy>> folder = m_fs.openFolderCopy(sourceFolder, targetFolder);
    std::vector<int> versionOf;
    const std::vector<CloneSource> clones =
        folder ? cloneSourcesOf(task, folderPath, references, &versionOf) : std::vector<CloneSource>();
    size_t index = 0;
    forEachFileOf(m_tree, m_included, task, [&](int k) {
        const size_t i = index++;
        const bool cloneable = i < versionOf.size() && versionOf[i] >= 0 && m_clones->usable();
        if (!folder) {
            put(k, folder.error());
            publish(k, 0);
        } else if (stopping()) {
            publish(k, kNotReached);
        } else if (const Result<CopyInfo> copied =
                       tryCopyFile(**folder, m_tree.name(k), cloneable ? &clones[i] : nullptr);
                   !copied) {
            put(k, copied.error());
            publish(k, 0);
        } else {
            unsigned bits = kCopied | (copied->noPermissionBits ? kNoModes : 0u);
            if (m_clones)
                bits |= clonedBits(*copied, cloneable ? versionOf[i] : 0);
            if (!copied->warning.isEmpty()) {
                put(k, copied->warning);
                bits |= kWarned;
            }
            publish(k, bits);
        }
    });
    // A target may store a name other than the one asked for (a share that
    // cuts "what?.txt" to "what", or makes 8.3 names) and still say yes: one
    // look at what the folder really holds tells.
    if (folder) {
        if (const Result<QStringList> stored = m_fs.listNames(targetFolder)) {
            const QSet<QString> names(stored->begin(), stored->end());
            forEachFileOf(m_tree, m_included, task, [&](int k) {
                if (!names.contains(m_tree.name(k)))
                    m_outcomes[size_t(k)].fetch_or(Outcome(kNameLost), std::memory_order_relaxed);
            });
        }
    }
}
