// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The marker a run leaves in a version that is not whole: its text, its
// rewrite, its removal at the end, and its refresh while the run goes on.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/Result.h"
#include "repository/VersionRecord.h"
#include "run/CopyReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The text of the marker that a run leaves in a version that is not whole
// (markerText): the run's facts, its state ("begonnen" while it runs, then
// "abgebrochen" or "beendet") and, with a report, what is missing.
QByteArray incompleteMarkerText(const RunFacts &facts, const CopyReport *report);
// Writes a marker (a name in the held version) under the temporary name and
// renames it into place, so that a failed rewrite leaves the one before whole.
Result<void> replaceMarker(HeldFolder &version, const QString &marker, const QString &temporary,
                           const QByteArray &content);
// The end of a copy into a marked, held version: the data written out, then
// the marker taken away when everything is saved, else rewritten (through
// temporary) with what is missing. A version folder whose path no longer
// leads to the held one was replaced while the run went on: that is said as
// replacedText (%1 its path) in report.finishError, and the version is not
// whole. Failures go into report.finishError.
void finishMarkedCopy(HeldFolder &version, const QString &marker, const QString &temporary, const RunFacts &facts,
                      CopyReport &report, const QString &replacedText);

// The topmost nodes the run leaves out (an unticked folder stands for what
// is below it), each in the form of incompleteMarkerLine.
QStringList leftOutPaths(const FileTree &tree);
// The same, each path as it is (for the inventory).
QStringList leftOutItems(const FileTree &tree);

// Refreshes a marker's time every interval on a thread of its own, until
// destroyed, so that other programs see the run is alive. Waits for nothing
// but its own refresh when destroyed.
class MarkerRefresher {
public:
    // marker: a name in the held folder, which must outlive the refresher.
    MarkerRefresher(HeldFolder &folder, QString marker, int intervalMs = kMarkerRefreshSeconds * 1000);
    ~MarkerRefresher();
    MarkerRefresher(const MarkerRefresher &) = delete;
    MarkerRefresher &operator=(const MarkerRefresher &) = delete;
    int refreshes() const { return m_refreshes.load(); }

private:
    HeldFolder &m_folder;
    const QString m_marker;
    std::atomic<int> m_refreshes{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_thread;
};
