// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/RunMarker.h"

#include "foundation/NativePath.h"
#include "repository/Repository.h"
#include "run/RunTexts.h"
#include "tree/FileSelection.h"

#include <chrono>
#include <utility>

QByteArray incompleteMarkerText(const RunFacts &facts, const CopyReport *report)
{
    if (!report)
        return markerText(facts, nullptr);
    MarkerEnd end;
    end.stopped = report->stopped;
    end.runError = report->runError;
    end.finishError = report->finishError;
    end.failedCount = report->failedCount;
    end.failures.reserve(report->allFailures.size());
    for (const CopyFailure &f : report->allFailures)
        end.failures.push_back({f.path, f.reason});
    end.notReachedCount = report->notReachedCount;
    end.notReached = report->notReached;
    return markerText(facts, &end);
}

QStringList leftOutItems(const FileTree &tree)
{
    QStringList paths;
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const FileNode &node = tree.node(i);
        // Never ticked whatever the choice (the revision root, a FIFO): no choice of the user's.
        if (node.checked || node.leftOut || node.special)
            continue;
        if (node.parent < 0 || isNodeIncluded(tree, node.parent))
            paths << tree.fullPath(i);
    }
    return paths;
}

QStringList leftOutPaths(const FileTree &tree)
{
    QStringList paths = leftOutItems(tree);
    for (QString &path : paths)
        path = incompleteMarkerLine(path);
    return paths;
}

MarkerRefresher::MarkerRefresher(HeldFolder &folder, QString marker, int intervalMs)
    : m_folder(folder), m_marker(std::move(marker))
{
    if (intervalMs <= 0)
        return;
    m_thread = std::thread([this, intervalMs] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return m_ending; })) {
            lock.unlock();
            // A failed refresh is tried again next time; the run goes on. The
            // file system's clock stamps it, as readers judge it by that clock.
            if (m_folder.setModifiedTimeToNow(m_marker))
                ++m_refreshes;
            lock.lock();
        }
    });
}

MarkerRefresher::~MarkerRefresher()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

Result<void> replaceMarker(HeldFolder &version, const QString &marker, const QString &temporary,
                           const QByteArray &content)
{
    Result<void> done = version.writeFile(temporary, content);
    if (done)
        done = version.renameFile(temporary, marker);
    if (!done)
        (void)version.removeFile(temporary);
    return done;
}

void finishMarkedCopy(HeldFolder &version, const QString &marker, const QString &temporary, const RunFacts &facts,
                      CopyReport &report, const QString &replacedText)
{
    // What was copied went into the held folder; whoever finds the version
    // by its path finds something else when it was replaced.
    const auto replaced = [&] {
        if (version.stillAtPath())
            return false;
        report.finishError = replacedText.arg(displayText(version.path()));
        report.versionReplaced = true;
        return true;
    };
    if (!replaced()) {
        // Success is claimed only for data that has left the page cache.
        if (const Result<void> synced = version.flushToDisk(); !synced)
            // The file system's reason is the whole sentence ("Die Daten konnten nicht …").
            report.finishError = synced.error();
    }
    if (report.complete()) {
        // A share client may refuse a call for a moment while it is busy
        // (smbnetfs, with many runs at once: EBUSY).
        Result<void> removed = version.removeFile(marker);
        if (!removed)
            retryForAMoment([&] { return (removed = version.removeFile(marker)).ok(); });
        if (!removed)
            report.finishError =
                RunTexts::markerNotRemoved().arg(QString::fromUtf16(kIncompleteMarkerName), removed.error());
        // Replaced just now: the folder is not where the version is looked for.
        else
            (void)replaced();
    }
    // Now it is known what is missing; a failed rewrite keeps the text before whole.
    if (!report.complete())
        (void)replaceMarker(version, marker, temporary, incompleteMarkerText(facts, &report));
}
