// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/StateCopy.h"

#include "foundation/TextHelpers.h"
#include "run/CopyCheckedItems.h"
#include "run/RevisionRun.h"
#include "run/RunTexts.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kTaskBytes = 32 << 20;  // a folder's files from one version are split above this
constexpr auto kProgressInterval = std::chrono::milliseconds(20);

// "a/b/c.txt" gives "a/b"; a name without a slash gives the empty string, which stands for the top
// folder.
QString parentOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

QString nameOf(const QString &relative)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

// The top folder is the empty relative path and must give root itself, with nothing joined to it.
QString below(const QString &root, const QString &relative)
{
    return relative.isEmpty() ? root : joinPath(root, relative);
}

// The files of one folder that come from one version, copied by one worker
// through one folder copy.
struct Task {
    QString folder;  // relative
    int source = 0;
    std::vector<int> files;  // indexes into plan.files
    qint64 bytes = 0;
};

// Groups the plan's files by folder and source version in one pass, keeping their order within a
// task. The size is checked before a file is added, so a task may exceed the limit by its last
// file: of 20, 20 and 5 MiB in one folder, the first two share a task of 40 MiB and the third
// opens a new one.
std::vector<Task> planTasks(const ProjectStatePlan &plan)
{
    std::vector<Task> tasks;
    QHash<QString, int> open;  // folder + source -> task still taking files
    for (int i = 0; i < int(plan.files.size()); ++i) {
        const StateFile &file = plan.files[size_t(i)];
        const QString folder = parentOf(file.relative);
        // The NUL between the parts keeps folder "a1" with source 2 apart from folder "a" with
        // source 12.
        const QString key = folder + QLatin1Char('\0') + QString::number(file.source);
        auto it = open.find(key);
        if (it == open.end() || tasks[size_t(*it)].bytes >= kTaskBytes) {
            // Replaces the entry of a full task, so later files of this key go to the new one. The
            // index is the one push_back is about to fill.
            it = open.insert(key, int(tasks.size()));
            tasks.push_back({folder, file.source, {}, 0});
        }
        tasks[size_t(*it)].files.push_back(i);
        tasks[size_t(*it)].bytes += file.size;
    }
    return tasks;
}

class StateWriter {
public:
    StateWriter(const ProjectStatePlan &plan, HeldFolder &target, const std::atomic<bool> *stop)
        : m_plan(plan), m_target(target), m_stop(stop)
    {
    }

    StateCopyReport run(const CopyProgressCallback &progress, int workerLimit)
    {
        CopyProgress state;
        state.filesTotal = int(m_plan.files.size());
        state.itemsTotal = int(m_plan.folders.size()) + state.filesTotal;
        state.bytesTotal = m_plan.bytes;
        const auto tell = [&] {
            if (!progress)
                return;
            state.filesDone = m_filesDone.load();
            state.bytesDone = m_bytesDone.load();
            state.itemsDone = int(m_report.foldersMade) + state.filesDone;
            progress(state);
        };

        makeFolders();
        tell();

        const std::vector<Task> tasks = planTasks(m_plan);
        const int workers = std::min(workerLimit > 0 ? workerLimit : copyWorkerCount(), std::max(int(tasks.size()), 1));
        std::atomic<size_t> next{0};
        std::atomic<int> running{workers};
        {
            std::vector<std::jthread> threads;
            for (int w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    for (size_t t; (t = next.fetch_add(1)) < tasks.size();)
                        copyTask(tasks[t]);
                    running.fetch_sub(1);
                });
            }
            while (running.load() > 0) {
                std::this_thread::sleep_for(kProgressInterval);
                tell();
            }
        }
        m_report.filesWritten = m_filesDone.load();
        m_report.notWritten = m_notWritten.load();
        // A stop that came when every file was taken changed nothing.
        m_report.stopped = m_report.notWritten > 0;
        // A version folder that could not be read may have held more.
        for (const QString &folder : m_plan.unreadable)
            fail(folder, RunTexts::stateVersionFolderUnreadable());
        setFolderAttributes();
        if (const Result<void> flushed = m_target.flushToDisk(); !flushed)
            m_report.finishError = flushed.error();
        state.syncing = true;
        tell();
        return std::move(m_report);
    }

private:
    // Without a flag the run cannot be stopped. Relaxed order is enough, since the flag guards no
    // other data.
    bool stopping() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

    void fail(const QString &relative, const QString &reason)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (int(m_report.failed.size()) < kReportedFailures)
            m_report.failed.push_back({relative, reason});
        m_report.allFailures.push_back({relative, reason});
        ++m_report.failedCount;
    }

    // The topmost folder above (or at) relative that was not made, or "".
    QString blockedBy(const QString &relative) const
    {
        for (QString folder = relative; !folder.isEmpty(); folder = parentOf(folder)) {
            if (m_notMade.contains(folder)) {
                // Goes on upwards so that the message names the root cause: with "a" and "a/b"
                // both not made, a file in "a/b" is reported with "a".
                QString top = folder;
                for (QString up = parentOf(folder); !up.isEmpty(); up = parentOf(up)) {
                    if (m_notMade.contains(up))
                        top = up;
                }
                return top;
            }
        }
        return QString();
    }

    // Top down, on this thread. A folder that could not be made stands for
    // everything below it: on a target that ignores case its path would lead
    // into a twin.
    void makeFolders()
    {
        for (const StateFolder &folder : m_plan.folders) {
            if (const QString blocker = blockedBy(parentOf(folder.relative)); !blocker.isEmpty()) {
                m_notMade.insert(folder.relative);
                fail(folder.relative, parentText(blocker));
                continue;
            }
            // Each folder is made in its parent as that was made, reached
            // from the held target without a link on the way; private while
            // it is filled (its bits come at the end).
            const QString parent = parentOf(folder.relative);
            Result<FolderMade> made = failure(QString());
            if (Result<std::unique_ptr<HeldFolder>> in = m_target.openFolder(parent, m_identities.value(parent)))
                made = (*in)->makeFolder(nameOf(folder.relative), 0700);
            else
                made = in.failed();
            if (made) {
                ++m_report.foldersMade;
                m_made.push_back(&folder);
                m_identities.insert(folder.relative, made->identity);
            } else {
                m_notMade.insert(folder.relative);
                fail(folder.relative, made.error());
            }
        }
    }

    static QString parentText(const QString &folder)
    {
        return RunTexts::parentFolderNotMade().arg(displayName(folder));
    }

    void copyTask(const Task &task)
    {
        if (const QString blocker = blockedBy(task.folder); !blocker.isEmpty()) {
            for (const int i : task.files)
                fail(m_plan.files[size_t(i)].relative, parentText(blocker));
            return;
        }
        if (stopping()) {
            m_notWritten.fetch_add(int(task.files.size()));
            return;
        }
        const QString sourceFolder = below(m_plan.sources[size_t(task.source)].version.path, task.folder);
        const Result<std::unique_ptr<FolderCopy>> copy =
            m_target.openFolderCopy(sourceFolder, task.folder, m_identities.value(task.folder));
        CopyOptions options;
        options.replaceExisting = false;  // the folder is new: a name there is not ours
        for (const int i : task.files) {
            const StateFile &file = m_plan.files[size_t(i)];
            if (!copy) {
                fail(file.relative, copy.error());
                continue;
            }
            if (stopping()) {
                m_notWritten.fetch_add(1);
                continue;
            }
            const QString name = nameOf(file.relative);
            // The bits its version's inventory records, not those a seal left.
            CopyOptions withMode = options;
            withMode.mode = file.mode;
            const Result<CopyInfo> copied =
                file.isLink ? (*copy)->copyLinkAs(name, name, options) : (*copy)->copyFileAs(name, name, withMode);
            if (!copied) {
                fail(file.relative, copied.error().isEmpty() ? RunTexts::stateFileNotCopied() : copied.error());
                continue;
            }
            if (copied->noPermissionBits)
                m_noModes = true;
            m_filesDone.fetch_add(1);
            m_bytesDone.fetch_add(file.size);
        }
    }

    // Deepest first: a folder's time is set after everything inside it is written.
    void setFolderAttributes()
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            const StateFolder &folder = **it;
            const Result<FolderInfo> set =
                attributesOf(joinPath(m_plan.sources[size_t(folder.source)].version.path, folder.relative),
                             folder.relative, true, folder.mode);
            if (!set)
                fail(folder.relative, set.error());
            else if (set->noPermissionBits)
                m_noModes = true;
        }
        // The top folder takes the bits the version folder kept of the project folder.
        if (!m_plan.sources.empty()) {
            const Result<FolderInfo> set =
                attributesOf(m_plan.sources.front().version.path, QString(), false, m_plan.topMode);
            if (set && set->noPermissionBits)
                m_noModes = true;
        }
        m_report.noPermissionBits = m_noModes.load();
    }

    Result<FolderInfo> attributesOf(const QString &source, const QString &relative, bool withTime,
                                    const std::optional<uint> &mode)
    {
        Result<std::unique_ptr<FolderCopy>> copy =
            m_target.openFolderCopy(source, relative, m_identities.value(relative));
        if (!copy)
            return copy.failed();
        FolderAttributes attributes;
        attributes.withTime = withTime;
        attributes.mode = mode;
        return (*copy)->giveFolderAttributes(attributes);
    }

    const ProjectStatePlan &m_plan;
    HeldFolder &m_target;
    const std::atomic<bool> *m_stop;
    StateCopyReport m_report;  // failed and failedCount under m_mutex while the workers run
    std::mutex m_mutex;
    QSet<QString> m_notMade;                      // written before the workers start, only read by them
    QHash<QString, FolderIdentity> m_identities;  // of the folders made, likewise
    std::vector<const StateFolder *> m_made;
    // The workers add to these counters while the calling thread reads them for progress, hence
    // atomic.
    std::atomic<int> m_filesDone{0};
    std::atomic<int> m_notWritten{0};
    std::atomic<qint64> m_bytesDone{0};
    std::atomic<bool> m_noModes{false};
};

}  // namespace

StateCopyReport writeProjectState(HeldFolder &target, const ProjectStatePlan &plan,
                                  const CopyProgressCallback &progress, const std::atomic<bool> *stop, int workerLimit)
{
    return StateWriter(plan, target, stop).run(progress, workerLimit);
}

StateCopyReport writeProjectState(FileSystem &fs, const ProjectStatePlan &plan, const QString &target,
                                  const CopyProgressCallback &progress, const std::atomic<bool> *stop, int workerLimit)
{
    Result<std::unique_ptr<HeldFolder>> held = fs.holdFolder(target, HoldCheck::Existing);
    if (!held) {
        StateCopyReport report;
        report.finishError = held.error();
        return report;
    }
    return writeProjectState(**held, plan, progress, stop, workerLimit);
}

StateCopyReport writeStateInto(StateTarget &target, const ProjectStatePlan &plan, const CopyProgressCallback &progress,
                               const std::atomic<bool> *stop, int workerLimit)
{
    StateCopyReport report = writeProjectState(target.folder(), plan, progress, stop, workerLimit);
    if (report.stopped) {
        report.discarded = target.discard();
        return report;
    }
    if (const Result<void> placed = target.place(); !placed)
        report.placeError = placed.error();
    return report;
}

ItemMessage stateCopyMessage(const StateCopyReport &report, const ProjectStatePlan &plan, const QString &target,
                             bool everyItem)
{
    QString text;
    if (report.discarded) {
        // Nothing of it stays: the target is as it was.
        return RunTexts::stateStoppedNothingLeft().arg(RevisionRun::versionText(plan.number), displayText(target));
    }
    if (!report.placeError.isEmpty())
        return report.placeError;
    if (report.complete()) {
        text = RunTexts::stateWritten().arg(RevisionRun::versionText(plan.number), displayName(target),
                                            projectStateSummary(plan));
    } else {
        text = RunTexts::stateIncomplete()
                   .arg(RevisionRun::versionText(plan.number), displayName(target))
                   .arg(report.filesWritten)
                   .arg(plan.files.size());
    }
    if (report.stopped)
        text += RunTexts::stateStopped().arg(report.notWritten);
    ItemMessage message(text);
    if (report.failedCount > 0) {
        message.append(RunTexts::stateNotWritten().arg(report.failedCount));
        message.appendItems(everyItem ? report.allFailures : report.failed, report.failedCount);
    }
    if (!report.finishError.isEmpty())
        message.append(QStringLiteral("\n") + report.finishError);
    if (report.noPermissionBits)
        message.append(RunTexts::stateNoUnixModes());
    return message;
}

QString stateCopySummary(const StateCopyReport &report, const ProjectStatePlan &plan, const QString &target)
{
    return stateCopyMessage(report, plan, target, false).toString();
}
