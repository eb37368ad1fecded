#pragma once
// One revision run without any widget: the checks that refuse it, the first
// number, the repository folders, the atomic reservation, the copy of the
// included nodes, the folder attributes and the result. The window, the
// command line and the tests all drive this one class.
#include "foundation/FileSystem.h"
#include "foundation/FileTree.h"
#include "foundation/Notice.h"
#include "foundation/ProjectContext.h"
#include "foundation/Result.h"
#include "repository/Repository.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <functional>
#include <vector>

struct CopyFailure {
    QString path;    // relative to the project folder ("" for the version folder itself)
    QString reason;  // German, may be empty when the cause is unknown
};

struct CopyReport {
    int foldersMade = 0;
    int filesCopied = 0;
    int failedCount = 0;
    std::vector<CopyFailure> failed;  // the first ones, at most kReportedFailures
    bool stopped = false;             // a stop was asked for and the run ended early
    bool complete() const { return failedCount == 0 && !stopped; }
    QStringList failedPaths() const
    {
        QStringList paths;
        for (const CopyFailure &f : failed)
            paths << f.path;
        return paths;
    }
};
inline constexpr int kReportedFailures = 10;

// What the run tells its caller after each change of a node's state.
struct CopyProgress {
    int node = -1;
    CopyState state = CopyState::None;
    int itemsDone = 0;
    int itemsTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};
using CopyProgressCallback = std::function<void(const CopyProgress &)>;

// Copies every included node from source into target, in tree order, then
// gives the made folders their attributes, deepest first. progress is called
// after every state change; the caller coalesces its repaints. A set stop
// flag ends the run before the next item.
CopyReport copyCheckedItems(FileTree &tree, FileSystem &fs, const QString &source, const QString &target,
                            const CopyProgressCallback &progress, const std::atomic<bool> *stop = nullptr);

using RunSummary = Notice;

class RevisionRun {
public:
    RevisionRun(FileSystem &fs, const ProjectContext &context);

    // The checks that refuse a run, in order; the first that fails gives the
    // box to show ("Backup gestoppt" with its German reason), none when the
    // run may start. madeThisSession: the number this program already made, or 0.
    std::optional<RunSummary> refusal(int madeThisSession = 0) const;

    // True when the only thing that keeps the run from starting is a missing
    // revision root that the user may have made: a configured one, which may
    // be an unmounted share. The built-in default in the home folder is made
    // without asking.
    bool needsRootQuestion(int madeThisSession = 0) const;
    // The user said yes: refusal() lets the run go on and reserve() makes the root.
    void allowRootCreation() { m_mayCreateRoot = true; }
    // The question for needsRootQuestion, with Ja and Nein.
    QString rootQuestionText() const;

    // Takes the next free number below the project's repository folder,
    // making the folders that lead there.
    Result<VersionReservation> reserve();

    // Copies the tree's included nodes into the reserved folder and gives the
    // version folder the project folder's permission bits.
    CopyReport copy(FileTree &tree, const CopyProgressCallback &progress);

    // May be called from any thread; the copy stops before its next item.
    void requestStop() { m_stop.store(true); }

    const VersionReservation &reservation() const { return m_reservation; }
    QString sourcePath() const;
    QString repositoryPath() const;

    // The box shown at the end: listed is the result of reading the version list afterwards.
    static RunSummary summarize(const CopyReport &report, int number, const Result<void> &listed);
    // The box shown when the reservation failed.
    static QString reservationFailedText(const QString &reason);
    // Three digits, as in the folder name.
    static QString versionText(int number);

private:
    // The first refusing check; rootMissing tells whether it was the missing root.
    std::optional<RunSummary> firstRefusal(int madeThisSession, bool *rootMissing) const;
    bool mayCreateRoot() const;

    FileSystem &m_fs;
    ProjectContext m_context;
    VersionReservation m_reservation;
    std::atomic<bool> m_stop{false};
    bool m_mayCreateRoot = false;
};
