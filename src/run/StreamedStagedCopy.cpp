// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed copy onto a share (StagedCopy): each folder's files go to the
// workers as soon as it is listed, and the results are taken by the nodes the
// read gave them.
#include "run/RunInventory.h"
#include "run/StagedCopy.h"
#include "run/StreamedCopy.h"

#include <algorithm>

void StreamedCopy::filesListed(int folder, const std::vector<const DirEntry *> &files)
{
    if (!m_staged)
        return;
    // On a share the folder's files go to the workers now, before its
    // subfolders are read: a folder is put in place once it holds them, and
    // its subfolders are made in it after that.
    Reading &reading = m_reading.back();
    reading.slots.assign(files.size(), -1);
    QStringList names;
    std::vector<TaskFile> read;
    std::vector<qint64> sizes;
    for (size_t k = 0; k < files.size(); ++k) {
        const DirEntry &entry = *files[k];
        if (!reading.out) {
            if (QString reason = m_rules->problem(entry.name, lengthOf(reading, entry.name), reading.forms);
                !reason.isEmpty()) {
                reading.unstorableFiles.push_back({k, std::move(reason)});
                continue;
            }
        }
        if (reading.job < 0 || isBookkeepingName(entry.name, folder < 0))
            continue;
        const LinkKind link = linkKindOf(entry);
        reading.slots[k] = int(names.size());
        names << entry.name;
        read.push_back({entry.identity, link});
        sizes.push_back(link == LinkKind::ToFile ? entry.targetSize : entry.size);
    }
    if (reading.job >= 0)
        m_staged->fill(reading.job, names, read, sizes);
}

void StreamedCopy::subfolderUnreadable(int id)
{
    // Made empty, and reported as read in part, as a folder made before it was read.
    if (const auto job = m_folderJob.find(id); m_staged && job != m_folderJob.end()) {
        m_staged->fill(job->second, {}, {}, {});
        m_staged->allChildrenAdded(job->second);
    }
}

// The file nodes of a folder whose files went to the workers when it was listed.
void StreamedCopy::stagedFolderFilled(int folder, Reading &reading)
{
    StagedFiles staged;
    staged.job = reading.job;
    size_t fileAt = 0;
    auto unstorable = reading.unstorableFiles.cbegin();
    for (const int k : m_tree.children(folder)) {
        const FileNode &node = m_tree.node(k);
        if (node.tag == NodeTag::Folder || node.special)
            continue;
        const size_t at = fileAt++;
        if (unstorable != reading.unstorableFiles.cend() && unstorable->first == at) {
            m_tree.setUnstorable(k, unstorable->second);
            m_unstorable.push_back(k);
            ++unstorable;
        }
        const int slot = at < reading.slots.size() ? reading.slots[at] : -1;
        if (slot < 0)
            continue;
        if (staged.slots.empty())
            staged.firstNode = k;
        staged.slots.resize(size_t(k - staged.firstNode), -1);
        staged.slots.push_back(slot);
    }
    if (!staged.slots.empty()) {
        m_stagedFiles.push_back(std::move(staged));
        listStagedFiles(m_stagedFiles.size() - 1);
    }
    if (reading.job >= 0)
        m_staged->allChildrenAdded(reading.job);
    drainInventory(false);
}

// The outcomes of a staged copy, by the nodes the read gave its files.
class StreamedCopy::StagedOutcomes : public CopyOutcomes {
public:
    explicit StagedOutcomes(StreamedCopy &copy) : m_copy(copy) {}
    unsigned outcome(int node) override
    {
        int job = -1;
        const int slot = locate(node, &job);
        const unsigned bits = slot >= 0 ? m_copy.m_staged->outcome(job, slot) : unsigned(kDone);
        m_copy.drainInventory(false);
        return bits;
    }
    QString takeText(int node) override
    {
        int job = -1;
        const int slot = locate(node, &job);
        return slot >= 0 ? m_copy.m_staged->takeText(job, slot) : m_copy.m_stagedTexts.take(node);
    }
    void finish() override
    {
        m_copy.m_staged->finish();
        m_copy.drainInventory(true);
    }
    unsigned finalOutcome(int node) const override
    {
        int job = -1;
        const int slot = locate(node, &job);
        return slot >= 0 ? m_copy.m_staged->finalOutcome(job, slot) : unsigned(kDone);
    }
    bool leftUnread(int folder) const override { return m_copy.m_unreached[size_t(folder)] != 0; }
    void settleFolder(int folder) override
    {
        if (const auto job = m_copy.m_folderJob.find(folder); job != m_copy.m_folderJob.end())
            settleStagedFolder(*m_copy.m_staged, job->second, folder, m_copy.m_folders, m_copy.m_unreached);
    }

private:
    int locate(int node, int *job) const
    {
        const std::vector<StagedFiles> &files = m_copy.m_stagedFiles;
        const auto after = std::upper_bound(files.begin(), files.end(), node,
                                            [](int id, const StagedFiles &f) { return id < f.firstNode; });
        if (after == files.begin())
            return -1;
        const StagedFiles &in = *(after - 1);
        const size_t offset = size_t(node - in.firstNode);
        if (offset >= in.slots.size())
            return -1;
        *job = in.job;
        return in.slots[offset];
    }
    StreamedCopy &m_copy;
};

CopyReport StreamedCopy::collectStaged(const CopyProgressCallback &progress)
{
    m_staged->close();
    grow();
    m_unreached.assign(size_t(m_tree.count()), 0);
    const CopyPlan plan = planCopy(m_tree);
    for (const int id : m_unstorable) {
        if (!m_tree.isFolderNode(id))
            m_stagedTexts.set(id, m_tree.unstorableReason(id));
    }
    StagedOutcomes outcomes(*this);
    CopyReport report = collectCopy(m_tree, m_fs, m_source, *m_target, plan, m_folders, outcomes, progress, m_broken,
                                    m_clones, nullptr, IntoVersion{m_into.seal, nullptr});
    if (m_into.inventory && !report.complete())
        m_into.inventory->spoil();
    return report;
}

