// SPDX-License-Identifier: GPL-3.0-or-later
// The staged copy of a whole tree (copyCheckedItems onto a share), and what
// the collection learns of each staged folder.
#include "run/StagedCopy.h"

void settleStagedFolder(StagedCopy &copy, int job, int node, FolderPhase &phase, std::vector<char> &unreached)
{
    FolderIdentity identity = 0;
    QString reason;
    switch (copy.fate(job, &identity, &reason)) {
    case StagedCopy::Fate::Made: {
        phase.made[size_t(node)] = 1;
        MadeFolder made{node, identity, true, 0, 0};
        copy.madeFacts(job, &made.mode, &made.mtimeNs);
        phase.madeFolders.push_back(made);
        break;
    }
    case StagedCopy::Fate::Failed:
        if (!reason.isEmpty())
            phase.errors[node] = reason;
        break;
    case StagedCopy::Fate::NotReached: unreached[size_t(node)] = 1; break;
    case StagedCopy::Fate::Pending: break;
    }
}

StagedTreeCopy::StagedTreeCopy(const FileTree &tree, FileSystem &fs, const CopyPlan &plan, const QString &source,
                               HeldFolder &target, std::function<bool()> stopAsked, int workerCount,
                               CloneSources *clones, FolderPhase &phase, CopyAsks asks)
    : m_copy(fs, source, target, clones, std::move(stopAsked), workerCount, 0, asks), m_phase(phase),
      m_jobOf(size_t(tree.count()), -1), m_fileAt(size_t(tree.count()), -1), m_unreached(size_t(tree.count()), 0)
{
    phase.made.assign(size_t(tree.count()), 0);
    struct Files {
        QStringList names;
        std::vector<TaskFile> files;
        std::vector<qint64> sizes;
    };
    std::vector<Files> byJob(1);
    // Parents come before their children: a folder's job is there before its entries'.
    for (const int i : IncludedNodes(plan.included)) {
        const int parent = tree.node(i).parent;
        const int parentJob = parent < 0 ? StagedCopy::kVersionJob : m_jobOf[size_t(parent)];
        if (tree.isFolderNode(i)) {
            // Below a folder that is not made nothing is; a name the target
            // cannot store is not made, with everything below it.
            if (parentJob < 0)
                continue;
            if (QString unstorable = tree.unstorableReason(i); !unstorable.isEmpty()) {
                phase.errors[i] = std::move(unstorable);
                continue;
            }
            m_jobOf[size_t(i)] = m_copy.addFolder(parentJob, tree.fullPath(i));
            byJob.resize(size_t(m_jobOf[size_t(i)]) + 1);
            continue;
        }
        if (plan.included[size_t(i)] == kNeverCopied) {
            m_texts.set(i, tree.unstorableReason(i));
            continue;
        }
        if (parentJob < 0 || plan.included[size_t(i)] != kToCopy)
            continue;
        Files &files = byJob[size_t(parentJob)];
        m_jobOf[size_t(i)] = parentJob;
        m_fileAt[size_t(i)] = int(files.names.size());
        files.names << tree.name(i);
        files.files.push_back({tree.identityOf(i), tree.linkOf(i)});
        files.sizes.push_back(tree.node(i).size);
    }
    for (size_t job = 0; job < byJob.size(); ++job) {
        m_copy.fill(int(job), byJob[job].names, byJob[job].files, byJob[job].sizes);
        byJob[job] = Files();
    }
    m_copy.close();
}

unsigned StagedTreeCopy::outcome(int node)
{
    const int at = m_fileAt[size_t(node)];
    return at >= 0 ? m_copy.outcome(m_jobOf[size_t(node)], at) : unsigned(kDone);
}

QString StagedTreeCopy::takeText(int node)
{
    const int at = m_fileAt[size_t(node)];
    return at >= 0 ? m_copy.takeText(m_jobOf[size_t(node)], at) : m_texts.take(node);
}

std::optional<SavedItem> StagedTreeCopy::takeSaved(int node)
{
    const int at = m_fileAt[size_t(node)];
    return at >= 0 ? m_copy.takeSaved(m_jobOf[size_t(node)], at) : std::nullopt;
}

unsigned StagedTreeCopy::finalOutcome(int node) const
{
    const int at = m_fileAt[size_t(node)];
    return at >= 0 ? m_copy.finalOutcome(m_jobOf[size_t(node)], at) : unsigned(kDone);
}

void StagedTreeCopy::settleFolder(int folder)
{
    if (const int job = m_jobOf[size_t(folder)]; job >= 0)
        settleStagedFolder(m_copy, job, folder, m_phase, m_unreached);
}
