#include "run/RevisionRun.h"

#include "foundation/Settings.h"
#include "foundation/TextHelpers.h"
#include "repository/FolderChain.h"
#include "repository/VersionScan.h"
#include "run/ProgressText.h"
#include "tree/FileSelection.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

void addFailure(CopyReport &report, const QString &relative, const QString &reason)
{
    if (int(report.failed.size()) < kReportedFailures)
        report.failed.push_back({relative, reason});
    report.allFailures.push_back({relative, reason});
    ++report.failedCount;
}

bool isMarkerNode(const FileTree &tree, int id)
{
    return tree.node(id).parent < 0 && tree.name(id) == QStringView(kIncompleteMarkerName);
}

// Some of one folder's files, copied by one worker through one FolderCopy:
// all of them, unless they are large enough to be worth several workers.
struct FolderTask {
    int folder = -1;     // node id, -1 for the top level
    int firstFile = -1;  // node id of the task's first file
    int files = 0;       // included files from there on, among the folder's children
    qint64 bytes = 0;
};
// A folder's files are split into tasks of about this many bytes, so that a
// few large files are copied side by side; small files stay one task per folder.
constexpr qint64 kTaskBytes = 32 << 20;

// What a worker found for one file, as bits of one word per file (the run
// holds one for every file, so it stays small); the run reads it once kDone is set.
enum OutcomeBit : unsigned {
    kDone = 1,
    kCopied = 2,
    kNotReached = 4,  // a stop came before a worker took it
    kNameLost = 8,    // copied, but the target holds no entry of that name
    kNoModes = 16,    // the target keeps no permission bits
    kWarned = 32,     // copied with a shortcoming, in the texts
};

// The few texts of a run's outcomes (a failure's reason, a warning), by item.
class OutcomeTexts {
public:
    void put(size_t item, QString text)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_texts[item] = std::move(text);
    }
    QString get(size_t item)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_texts.find(item);
        return it == m_texts.end() ? QString() : it->second;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<size_t, QString> m_texts;
};

// The topmost of the nodes not reached: a folder whose every file was not
// reached stands for its contents.
QStringList topmostOf(const FileTree &tree, const std::vector<int> &order, std::vector<char> &notReached)
{
    // Children come after their folder: walking back, a folder learns of its
    // files first. A folder counts when it holds something and all of it was missed.
    std::vector<int> missed(notReached.size(), 0), held(notReached.size(), 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int i = *it;
        if (tree.isFolderNode(i) && held[size_t(i)] > 0 && missed[size_t(i)] == held[size_t(i)])
            notReached[size_t(i)] = 1;
        const int parent = tree.node(i).parent;
        if (parent >= 0) {
            ++held[size_t(parent)];
            missed[size_t(parent)] += notReached[size_t(i)] ? 1 : 0;
        }
    }
    QStringList topmost;
    for (int i : order) {
        const int parent = tree.node(i).parent;
        if (notReached[size_t(i)] && (parent < 0 || !notReached[size_t(parent)]))
            topmost << tree.fullPath(i);
    }
    return topmost;
}

const QString kNameNotStored = QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden");

// What making the version's folders did, by node id.
struct FolderPhase {
    std::vector<char> made;                   // made under its own name
    std::unordered_map<int, QString> errors;  // why a folder was not made
    std::vector<int> blockedBy;               // the topmost folder above that was not made, or -1
    std::vector<int> madeFolders;             // in tree order

    QString reason(const FileTree &tree, int id) const
    {
        const int blocker = blockedBy[size_t(id)];
        if (blocker < 0) {
            const auto it = errors.find(id);
            return it == errors.end() ? QString() : it->second;
        }
        return QStringLiteral("Der übergeordnete Ordner „%1“ konnte nicht angelegt werden")
            .arg(displayText(tree.fullPath(blocker)));
    }
};

// Makes the included folders, each through a folder copy of its parent and
// private to its owner while it fills. A folder that could not be made under
// its own name (the target ignores case and holds its twin, or stores another
// name) stands for everything below it: nothing there is made or copied,
// since by its path it would land in the other folder.
FolderPhase makeFolders(const FileTree &tree, FileSystem &fs, const std::vector<char> &included, const QString &source,
                        const QString &target)
{
    FolderPhase phase;
    phase.made.assign(size_t(tree.count()), 0);
    phase.blockedBy.assign(size_t(tree.count()), -1);
    const auto pathOf = [&](const QString &root, int id) { return id < 0 ? root : joinPath(root, tree.fullPath(id)); };
    std::vector<int> pending{-1};  // made folders whose subfolders are still to be made; -1 the version
    std::vector<int> subfolders;
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        subfolders.clear();
        for (const int child : tree.children(parent)) {
            if (included[size_t(child)] && tree.isFolderNode(child))
                subfolders.push_back(child);
        }
        if (subfolders.empty())
            continue;
        const QString targetFolder = pathOf(target, parent);
        const Result<std::unique_ptr<FolderCopy>> copy = fs.openFolderCopy(pathOf(source, parent), targetFolder);
        bool anyMade = false;
        for (const int child : subfolders) {
            // A folder gone from the project since the tree was read is not made
            // in the version: it would claim content that is not there.
            Result<void> made = failure(copy ? QStringLiteral("Der Ordner fehlt im Projekt.") : copy.error());
            if (copy && fs.folderExists(pathOf(source, child)))
                made = (*copy)->makeFolder(tree.name(child).toString());
            if (made) {
                phase.made[size_t(child)] = 1;
                anyMade = true;
            } else {
                phase.errors[child] = made.error();
            }
        }
        // A target may store a name other than the one asked for and still
        // say yes: one look at what the folder really holds tells. The folder
        // is still empty, so it goes again.
        if (anyMade) {
            if (const Result<QStringList> stored = fs.listNames(targetFolder)) {
                const QSet<QString> names(stored->begin(), stored->end());
                for (const int child : subfolders) {
                    if (phase.made[size_t(child)] && !names.contains(tree.name(child).toString())) {
                        phase.made[size_t(child)] = 0;
                        phase.errors[child] = kNameNotStored;
                        (void)fs.removeFolder(pathOf(target, child));
                    }
                }
            }
        }
        for (const int child : subfolders) {
            if (phase.made[size_t(child)]) {
                pending.push_back(child);
                phase.madeFolders.push_back(child);
            }
        }
    }
    std::sort(phase.madeFolders.begin(), phase.madeFolders.end());
    // Parents come before their children.
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const int parent = tree.node(i).parent;
        if (parent < 0 || !included[size_t(i)])
            continue;
        const int above = phase.blockedBy[size_t(parent)];
        phase.blockedBy[size_t(i)] = above >= 0 ? above : phase.made[size_t(parent)] ? -1 : parent;
    }
    return phase;
}

QString outsideLinkText(const QString &target)
{
    return QStringLiteral("Die Verknüpfung zeigt aus dem Projekt hinaus: ") + displayText(target);
}

}  // namespace

QByteArray incompleteMarkerText(const QString &user, qint64 startedAt, const CopyReport *report)
{
    QStringList lines{
        QStringLiteral("Diese Version ist unvollständig."),
        QStringLiteral("Ablagor legt diese Datei an, bevor es etwas in die Version kopiert, und entfernt sie erst, "
                       "wenn alles gesichert ist. Ist sie noch da, wurde die Revisionierung abgebrochen, ist "
                       "fehlgeschlagen oder das Programm wurde mittendrin beendet."),
        QStringLiteral("Die Version kann versteckte temporäre Dateien enthalten (Namen wie „.NAME.ablagor-…“): Reste "
                       "von Kopien, die nicht fertig wurden. Sie gehören nicht zur Version; alle anderen Dateien "
                       "sind vollständig."),
        QStringLiteral("Begonnen: %1 von %2").arg(formatDateTime(startedAt), incompleteMarkerLine(user)),
    };
    if (!report) {
        lines << QStringLiteral("Was nicht gesichert wurde, steht erst am Ende der Revisionierung fest.");
    } else {
        if (!report->runError.isEmpty())
            lines << QStringLiteral("Fehler: ") + incompleteMarkerLine(report->runError);
        if (!report->finishError.isEmpty())
            lines << QStringLiteral("Fehler am Ende: ") + incompleteMarkerLine(report->finishError);
        if (!report->allFailures.empty()) {
            lines << QStringLiteral("Nicht gesichert (%1):").arg(report->failedCount);
            for (const CopyFailure &f : report->allFailures)
                lines << incompleteMarkerLine(f.path)
                             + (f.reason.isEmpty() ? QString()
                                                   : QStringLiteral(" — ") + incompleteMarkerLine(f.reason));
        }
        if (report->stopped) {
            lines << QStringLiteral("Nicht erreicht, da abgebrochen (%1):").arg(report->notReachedCount);
            for (const QString &path : report->notReached)
                lines << incompleteMarkerLine(path);
        }
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

int copyWorkerCount()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 2, 8);
}

CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop, int workerLimit)
{
    CopyReport report;
    // The copy changes copy states, never ticks, so inclusion is fixed for the run.
    std::vector<char> included = includedFlags(tree);
    CopyProgress state;
    std::vector<int> order;  // the included nodes in tree order
    order.reserve(size_t(std::count(included.begin(), included.end(), char(1))));
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const int parent = tree.node(i).parent;
        if (tree.node(i).special && (parent < 0 || included[size_t(parent)]))
            ++report.specialsLeftOut;
        if (!included[size_t(i)])
            continue;
        // A marker in the project (a version copied back, say) would make
        // this version look incomplete for good: it is never copied.
        if (isMarkerNode(tree, i)) {
            included[size_t(i)] = 0;
            continue;
        }
        order.push_back(i);
        if (!tree.isFolderNode(i))
            ++state.filesTotal;
        if (tree.node(i).tag == NodeTag::Size)
            state.bytesTotal += tree.node(i).size;
    }
    state.itemsTotal = int(order.size());
    // Set when the caller's callback failed: the run then ends as on a stop.
    std::atomic<bool> broken{false};
    auto tell = [&](int id, CopyState copyState) {
        tree.setCopyState(id, copyState);
        if (!progress || broken.load())
            return;
        state.node = id;
        state.state = copyState;
        try {
            progress(state);
        } catch (const std::exception &e) {
            report.runError = QString::fromLocal8Bit(e.what());
            broken = true;
        } catch (...) {
            report.runError = QStringLiteral("unbekannter Fehler");
            broken = true;
        }
    };
    const auto stopAsked = [stop, &broken] { return (stop && stop->load()) || broken.load(); };
    const QString sourcePrefix = source + QLatin1Char('/');
    const QString targetPrefix = target + QLatin1Char('/');

    // The folders first, on this thread; then the files of the folders made.
    const FolderPhase folders = makeFolders(tree, fs, included, source, target);
    const std::vector<int> &madeFolders = folders.madeFolders;
    // Every item is counted and listed once, with the first reason found.
    std::vector<char> reported(size_t(tree.count()), 0);
    const auto fail = [&](int id, const QString &reason) {
        if (!std::exchange(reported[size_t(id)], char(1)))
            addFailure(report, tree.fullPath(id), reason);
    };

    // Then each folder's files are one task. Workers copy ahead; this thread
    // takes their results in tree order, so colours and counts come as before.
    // A task names its files by where they start among the folder's children,
    // so that a run of 100,000 files holds no list of them.
    std::vector<FolderTask> tasks;
    {
        std::vector<int> taskOfFolder(size_t(tree.count()) + 1, -1);  // by parent id + 1
        for (const int i : order) {
            if (tree.isFolderNode(i) || folders.blockedBy[size_t(i)] >= 0)
                continue;
            const int parent = tree.node(i).parent;
            int &task = taskOfFolder[size_t(parent + 1)];
            if (task < 0 || tasks[size_t(task)].bytes >= kTaskBytes) {
                task = int(tasks.size());
                tasks.push_back({parent, i, 0, 0});
            }
            ++tasks[size_t(task)].files;
            tasks[size_t(task)].bytes += tree.node(i).size;
        }
    }
    // By node id: the words of the files, and the texts of the few that have one.
    std::vector<std::atomic<unsigned>> outcomes(size_t(tree.count()));
    OutcomeTexts texts;
    // A file below a folder that was not made is never opened by its path,
    // which on a target that ignores case would lead into the folder's twin.
    for (const int i : order) {
        if (!tree.isFolderNode(i) && folders.blockedBy[size_t(i)] >= 0)
            outcomes[size_t(i)].store(kDone, std::memory_order_relaxed);
    }
    const auto filesOf = [&](const FolderTask &task, const auto &visit) {
        int left = task.files;
        for (int i = task.firstFile; left > 0 && i >= 0; i = tree.nextSibling(i)) {
            if (included[size_t(i)] && !tree.isFolderNode(i)) {
                visit(i);
                --left;
            }
        }
    };
    std::atomic<size_t> nextTask{0};
    auto work = [&](size_t &t) {
        for (;;) {
            t = nextTask.fetch_add(1);
            if (t >= tasks.size())
                return;
            const FolderTask &task = tasks[t];
            const QString folderPath = task.folder < 0 ? QString() : tree.fullPath(task.folder);
            const QString sourceFolder = task.folder < 0 ? source : sourcePrefix + folderPath;
            const QString targetFolder = task.folder < 0 ? target : targetPrefix + folderPath;
            auto publish = [&](int k, unsigned bits) {
                outcomes[size_t(k)].store(bits | kDone, std::memory_order_release);
                outcomes[size_t(k)].notify_one();
            };
            // A stop hands out no more files; what a worker holds is finished.
            if (stopAsked()) {
                filesOf(task, [&](int k) { publish(k, kNotReached); });
                continue;
            }
            Result<std::unique_ptr<FolderCopy>> folder = fs.openFolderCopy(sourceFolder, targetFolder);
            filesOf(task, [&](int k) {
                if (!folder) {
                    texts.put(size_t(k), folder.error());
                    publish(k, 0);
                } else if (stopAsked()) {
                    publish(k, kNotReached);
                } else if (const Result<CopyInfo> copied = tryCopyFile(**folder, tree.name(k).toString()); !copied) {
                    texts.put(size_t(k), copied.error());
                    publish(k, 0);
                } else {
                    unsigned bits = kCopied | (copied->noPermissionBits ? kNoModes : 0u);
                    if (!copied->warning.isEmpty()) {
                        texts.put(size_t(k), copied->warning);
                        bits |= kWarned;
                    }
                    publish(k, bits);
                }
            });
            // A target may store a name other than the one asked for (a share
            // that cuts "what?.txt" to "what", or makes 8.3 names) and still
            // say yes: one look at what the folder really holds tells.
            if (folder) {
                if (const Result<QStringList> stored = fs.listNames(targetFolder)) {
                    const QSet<QString> names(stored->begin(), stored->end());
                    filesOf(task, [&](int k) {
                        if (!names.contains(tree.name(k).toString()))
                            outcomes[size_t(k)].fetch_or(kNameLost, std::memory_order_relaxed);
                    });
                }
            }
        }
    };
    // A worker that throws (out of memory) still gives every file of its task
    // an outcome, or this thread would wait for it forever.
    auto guardedWork = [&] {
        size_t t = 0;
        for (;;) {
            try {
                work(t);
                return;
            } catch (...) {
                filesOf(tasks[t], [&](int k) {
                    if (!(outcomes[size_t(k)].load(std::memory_order_acquire) & kDone)) {
                        outcomes[size_t(k)].store(kDone, std::memory_order_release);
                        outcomes[size_t(k)].notify_one();
                    }
                });
            }
        }
    };
    // However this function is left, no worker is still running: the pool
    // hands out nothing more and joins them (they use the locals above).
    struct Workers {
        std::atomic<bool> &abandon;
        std::vector<std::jthread> threads;
        ~Workers()
        {
            abandon = true;
            threads.clear();
        }
    } workers{broken, {}};
    const int workerCount = std::min(workerLimit > 0 ? workerLimit : copyWorkerCount(), int(tasks.size()));
    for (int w = 0; w < workerCount; ++w)
        workers.threads.emplace_back(guardedWork);

    // After a stop the rest is still walked: what the workers had finished
    // counts as saved, what they never started as not reached.
    std::vector<char> notReached(size_t(tree.count()), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        tell(i, CopyState::Busy);
        if (tree.isFolderNode(i)) {
            ++state.itemsDone;
            // A folder that could not be listed would end up empty in the
            // version without anybody noticing: it counts as failed.
            const bool made = folders.made[size_t(i)];
            if (made)
                ++report.foldersMade;
            if (made && !tree.node(i).readError) {
                tell(i, CopyState::Done);
            } else {
                fail(i, made ? QStringLiteral("Der Ordner konnte nicht vollständig gelesen werden.")
                             : folders.reason(tree, i));
                tell(i, CopyState::Failed);
            }
            continue;
        }
        unsigned bits = outcomes[size_t(i)].load(std::memory_order_acquire);
        while (!(bits & kDone)) {
            outcomes[size_t(i)].wait(bits, std::memory_order_acquire);
            bits = outcomes[size_t(i)].load(std::memory_order_acquire);
        }
        ++state.itemsDone;
        ++state.filesDone;
        state.bytesDone += tree.node(i).size;
        if (bits & kNotReached) {
            notReached[size_t(i)] = 1;
            ++report.notReachedCount;
            tell(i, CopyState::None);
        } else if (bits & kCopied) {
            ++report.filesCopied;
            report.noPermissionBits |= bool(bits & kNoModes);
            if ((bits & kWarned) && int(report.warnings.size()) < kReportedFailures)
                report.warnings.push_back({tree.fullPath(i), texts.get(size_t(i))});
            if (tree.node(i).linksOutside && int(report.warnings.size()) < kReportedFailures)
                report.warnings.push_back({tree.fullPath(i), outsideLinkText(tree.outsideTarget(i))});
            tell(i, CopyState::Done);
        } else {
            fail(i, folders.blockedBy[size_t(i)] >= 0 ? folders.reason(tree, i) : texts.get(size_t(i)));
            tell(i, CopyState::Failed);
        }
    }
    for (std::jthread &worker : workers.threads)
        worker.join();
    // Saved under a name the target changed: not saved as far as anybody can find it.
    for (size_t k = 0; k < order.size(); ++k) {
        const unsigned bits = outcomes[size_t(order[k])].load(std::memory_order_relaxed);
        if (!(bits & kNameLost) || !(bits & kCopied))
            continue;
        --report.filesCopied;
        fail(order[k], kNameNotStored);
        tree.setCopyState(order[k], CopyState::Failed);
    }
    // A stop that came when every file was taken changed nothing: the
    // version is whole.
    report.stopped = report.notReachedCount > 0;
    if (report.notReachedCount > 0)
        report.notReached = topmostOf(tree, order, notReached);

    // Deepest first, so that a folder that ends up closed to its owner does not
    // keep the attributes of its subfolders from being set.
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
        const QString relative = tree.fullPath(*it);
        const Result<FolderInfo> set = fs.copyFolderAttributes(sourcePrefix + relative, targetPrefix + relative, true);
        if (set) {
            report.noPermissionBits |= set->noPermissionBits;
        } else {
            fail(*it, set.error());
            tree.setCopyState(*it, CopyState::Failed);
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
    if (!isAbsolutePath(c.pathRevisionRoot)) {
        // A relative root would put the version wherever the program was started.
        return refuse(QStringLiteral("Der Revision-root „%1“ ist kein vollständiger Pfad. Es wurde nichts angelegt.\n\n"
                                     "Bitte tragen Sie auf der Karte „Optionen“ einen Pfad ein, der mit „/“ beginnt.")
                          .arg(displayText(c.pathRevisionRoot)));
    }
    if (hasProjectRepository(c) && repositoryInsideProject(m_fs, c)) {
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
    // The whole name as it goes to the file system, against the limit of the
    // one that will hold it (a share may allow less than a local disk).
    const qint64 nameMax = m_fs.nameMax(repositoryPath());
    if (toNativePath(c.pathRevision).size() > nameMax) {
        return refuse(QStringLiteral("Der Kommentar ist zu lang: Ein Ordnername darf höchstens %1 Zeichen haben. "
                                     "Bitte kürzen Sie den Kommentar.")
                          .arg(nameMax));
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
    m_madeOnTheWay.clear();
    createNestedFolders(m_fs, repository, root, &m_madeOnTheWay);
    Result<VersionReservation> reserved =
        reserveVersionFolder(m_fs, repository, wanted, m_context.user, m_context.comment);
    if (!reserved) {
        // Nothing of this run stays: the project's first number is still 1.
        removeFoldersMadeOnTheWay();
        return reserved;
    }
    m_reservation = *reserved;
    m_reservedAt = QDateTime::currentSecsSinceEpoch();
    return reserved;
}

void RevisionRun::removeFoldersMadeOnTheWay()
{
    for (auto it = m_madeOnTheWay.crbegin(); it != m_madeOnTheWay.crend(); ++it) {
        // One that holds something (another run's version) stays.
        retryForAMoment([&] {
            if (m_fs.removeFolder(*it))
                return true;
            const Result<QStringList> held = m_fs.listNames(*it);
            return held && !held->isEmpty();
        });
    }
    m_madeOnTheWay.clear();
}

Result<void> RevisionRun::writeMarker(const QString &marker, const QByteArray &content)
{
    // Only this run writes into its version, so the temporary name can be fixed.
    const QString temporary = marker + QStringLiteral(".neu");
    Result<void> done = m_fs.writeFile(temporary, content);
    if (done)
        done = m_fs.renameFile(temporary, marker);
    if (!done)
        (void)m_fs.removeFile(temporary);
    return done;
}

CopyReport RevisionRun::copy(FileTree &tree, const CopyProgressCallback &progress)
{
    const QString source = sourcePath();
    const QString version = m_reservation.path;
    const QString marker = joinPath(version, QString::fromUtf16(kIncompleteMarkerName));
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    CopyReport report;
    // Marked before anything goes in, so that a run killed at any point
    // leaves a version that every later listing shows as incomplete.
    if (const Result<void> marked = writeMarker(marker, incompleteMarkerText(m_context.user, startedAt, nullptr));
        !marked) {
        report.startError = marked.error();
        // Only our own, still empty folder goes, and then what marked it
        // beside; the number is not reused by us.
        if (m_fs.removeFolder(version)) {
            (void)m_fs.removeFile(m_reservation.pendingMark);
            removeFoldersMadeOnTheWay();
        }
        return report;
    }
    // The marker inside now tells; the pending marks of this name go (one of
    // a run killed before its mkdir as well: this run holds the name).
    removePendingMarks();

    try {
        // The sync is told with the counts where the copy left them.
        CopyProgress syncing;
        const CopyProgressCallback told = [&](const CopyProgress &p) {
            syncing = p;
            progress(p);
        };
        report = copyCheckedItems(tree, m_fs, source, version, progress ? told : progress, m_stopFlag, workerCount);
        if (progress && report.runError.isEmpty()) {
            syncing.node = -1;
            syncing.syncing = true;
            progress(syncing);
        }
    } catch (const std::exception &e) {
        report.runError = QString::fromLocal8Bit(e.what());
    } catch (...) {
        report.runError = QStringLiteral("unbekannter Fehler");
    }
    // Success is claimed only for data that has left the page cache.
    if (const Result<void> synced = m_fs.flushToDisk(version); !synced)
        report.finishError =
            QStringLiteral("Die Daten konnten nicht sicher auf den Datenträger geschrieben werden: ") + synced.error();
    if (report.complete()) {
        if (const Result<void> removed = m_fs.removeFile(marker); !removed)
            report.finishError = QStringLiteral("Die Markierung „%1“ konnte nicht entfernt werden: %2")
                                     .arg(QString::fromUtf16(kIncompleteMarkerName), removed.error());
    }
    if (!report.complete()) {
        // Now it is known what is missing; a failed rewrite keeps the first text whole.
        (void)writeMarker(marker, incompleteMarkerText(m_context.user, startedAt, &report));
    }
    // The version folder is the project folder's copy: same permission bits.
    // Its time is when the run began, since it dates the version where the
    // file system keeps no birth time (a share): the copy may take minutes.
    const Result<FolderInfo> bits = m_fs.copyFolderAttributes(source, version, false);
    if (bits)
        report.noPermissionBits |= bits->noPermissionBits;
    (void)m_fs.setModifiedTime(version, m_reservedAt);
    return report;
}

void RevisionRun::removePendingMarks()
{
    (void)m_fs.removeFile(m_reservation.pendingMark);
    const QString repository = repositoryPath();
    const QString key = pendingMarkKey(m_reservation.name);
    if (const Result<QStringList> names = m_fs.listNames(repository)) {
        for (const QString &name : *names) {
            if (pendingMarkKeyOf(name) == key)
                (void)m_fs.removeFile(joinPath(repository, name));
        }
    }
}

QString RevisionRun::reservationFailedText(const QString &reason)
{
    return QStringLiteral("Der Versionsordner konnte nicht angelegt werden. Es wurde nichts kopiert.\n\n%1")
        .arg(reason);
}

QString RevisionRun::hintsText(const CopyReport &report)
{
    QString hints;
    if (!report.warnings.empty()) {
        hints += QStringLiteral("\n\nHinweise:");
        for (const CopyFailure &w : report.warnings)
            hints += QStringLiteral("\n  ") + displayText(w.path) + QStringLiteral(": ") + w.reason;
    }
    if (report.specialsLeftOut > 0)
        hints += QStringLiteral("\n\n%1 ausgelassen: FIFOs, Sockets und Geräte enthalten keine Daten, die eine "
                                "Version aufnehmen kann.")
                     .arg(report.specialsLeftOut == 1
                              ? QStringLiteral("Ein besonderer Eintrag wurde")
                              : QStringLiteral("%1 besondere Einträge wurden").arg(report.specialsLeftOut));
    if (report.noPermissionBits)
        hints += QStringLiteral("\n\nDas Ziel speichert keine Zugriffsrechte; die gesicherten Dateien haben dort "
                                "die Rechte der Freigabe.");
    return hints;
}

RunSummary RevisionRun::summarize(const CopyReport &report, int number, const Result<void> &listed)
{
    const QString version = versionText(number);
    const QString hints = hintsText(report);
    if (!report.startError.isEmpty()) {
        return {
            Severity::Critical, QStringLiteral("Backup gestoppt"),
            QStringLiteral("Die Version %1 konnte nicht als begonnen markiert werden. Es wurde nichts kopiert.\n\n%2")
                .arg(version, report.startError)};
    }
    const QString missing = report.missingCount() == 1
                                ? QStringLiteral("1 Element fehlt")
                                : QStringLiteral("%1 Elemente fehlen").arg(germanCount(report.missingCount()));
    if (!report.runError.isEmpty()) {
        return {Severity::Critical, QStringLiteral("Backup unvollständig"),
                QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1\n\nDie Version %2 ist in der "
                               "Versionsliste als „unvollständig“ markiert%3.")
                    .arg(report.runError, version,
                         report.missingCount() > 0 ? QStringLiteral(" (%1)").arg(missing) : QString())};
    }
    if (report.stopped) {
        return {Severity::Warning, QStringLiteral("Backup abgebrochen"),
                QStringLiteral("Die Revisionierung wurde abgebrochen. Die Version %1 bleibt unvollständig: %2. "
                               "Sie ist in der Versionsliste als „unvollständig“ markiert.")
                    .arg(version, missing)};
    }
    if (!report.finishError.isEmpty() && report.failedCount == 0) {
        return {Severity::Critical, QStringLiteral("Backup unvollständig"),
                QStringLiteral("Die Version %1 wurde kopiert, gilt aber als unvollständig: %2")
                    .arg(version, report.finishError)};
    }
    if (report.complete() && listed.ok())
        return {report.warnings.empty() ? Severity::Information : Severity::Warning, QStringLiteral("Backup"),
                QStringLiteral("Backup wurde durchgeführt.") + hints};
    if (report.complete()) {
        return {Severity::Warning, QStringLiteral("Backup"),
                QStringLiteral("Die Version %1 wurde vollständig angelegt, aber die Versionsliste konnte danach "
                               "nicht gelesen werden.\n\n%2")
                        .arg(version, listed.error())
                    + hints};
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
    QString text = QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:\n\n%3\n\nDie "
                                  "betroffenen Einträge bleiben in der Dateiliste orange markiert; die Version ist in "
                                  "der Versionsliste als „unvollständig“ markiert.")
                       .arg(version, what, lines.join(QLatin1Char('\n')));
    if (!report.finishError.isEmpty())
        text += QStringLiteral("\n\n") + report.finishError;
    return {Severity::Warning, QStringLiteral("Backup unvollständig"), text + hints};
}
