// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Completes a version that a run left incomplete and that no run goes on
// with: copies into it what the run's choice included and it does not hold
// whole, with the checks, progress, stop and write-out of a run, removes the
// leftover temporary files, and takes the marker away once everything is
// saved. A file the version holds whole is never replaced, and only files
// that did not change since the run began are copied. The marker is
// another program's (another user's) file: what it says only unticks nodes
// of the project's own tree; every path written to is a tree node's path
// below the version folder, reached through real folders only.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/ProjectContext.h"
#include "repository/VersionRecord.h"
#include "run/RevisionRun.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

struct CompletionReport {
    CopyReport copy;
    int temporariesRemoved = 0;
    int stagingFoldersRemoved = 0;  // the hidden folders a share's copy fills before it renames them
    // Not taken over: made or changed after the run began (each fails with
    // that reason, and the version stays marked with it).
    QStringList changedSinceRun;
    bool nothingToDo() const { return copy.filesCopied == 0 && copy.foldersMade == 0; }
};

class RunInventory;

class VersionCompletion {
public:
    VersionCompletion(FileSystem &fs, const ProjectContext &context, QString versionPath);
    ~VersionCompletion();

    // Why the version cannot be completed ("Vervollständigen nicht möglich"
    // with its German reason), none when it can.
    std::optional<RunSummary> refusal();
    // The question the window asks before it starts, after refusal() found
    // none: "Version NNN jetzt vervollständigen? …".
    QString questionText() const;

    // Takes the version over (its marker names this process from now on),
    // builds the project's tree, applies the run's choice and copies what is
    // missing. Refused again at once if another program took it first.
    CompletionReport complete(const CopyProgressCallback &progress);

    // May be called from any thread; the copy stops before its next item.
    void requestStop() { m_stopFlag->store(true); }
    std::atomic<bool> &stopFlag() { return *m_stopFlag; }
    void useStopFlag(std::atomic<bool> *flag) { m_stopFlag = flag ? flag : &m_stop; }

    QString versionPath() const { return m_version; }
    QString versionText() const;  // the version's number as written

    RunFacts identity;  // who completes: this process, as for a run
    int workerCount = 0;
    int markerRefreshMs = kMarkerRefreshSeconds * 1000;
    // How long the marker of a run of another computer must stay unchanged
    // before the completion takes it over (see complete()).
    int unchangedForMs = (kMarkerRefreshSeconds + 5) * 1000;

    // The box at the end (its lists cut to their first items).
    static RunSummary summarize(const CompletionReport &report, const QString &version);
    // The same for stderr, every item named.
    static ItemMessage scriptMessage(const CompletionReport &report, const QString &version);

private:
    // The box's severity and title, and its text with every item or the first ones.
    static RunSummary summarizeInto(const CompletionReport &report, const QString &version, bool everyItem,
                                    ItemMessage *text);
    Result<void> claim(const RunFacts &mine);
    QString liveText() const;  // why a version whose run goes on is not completed
    QString temporaryMarker(const RunFacts &mine) const;
    // Gives every folder of the claimed version its owner's bits back (a
    // killed run may have sealed some) and removes the temporary files; the
    // staging folders it removes count in *folders.
    int unsealAndRemoveTemporaries(HeldFolder &folder, int *folders, int depth = 0);
    // The version whole now: its inventory, written by reading it as it lies.
    Result<void> writeInventory(const RunFacts &original, qint64 startedAt);
    // Every folder of the version without its write bits, deepest first.
    void sealFolders();
    std::vector<char> presentNodes(const FileTree &tree, const QSet<QString> &missing, qint64 runStartedAt);
    // Whether the project's file of the node changed (or was made) since the run began.
    bool changedSinceRun(const FileTree &tree, int node, qint64 runStartedAt);
    Result<void> writeNote(const CompletionReport &report, qint64 at);

    FileSystem &m_fs;
    ProjectContext m_context;
    QString m_version;
    std::unique_ptr<HeldFolder> m_held;  // the version folder, held while it is completed
    std::unique_ptr<RunInventory> m_inventory;
    QStringList m_folders;  // the version's folders as its inventory lists them, parents first
    bool m_seal = true;     // the target keeps permission bits
    VersionMarker m_found;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> *m_stopFlag = &m_stop;
};
