// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/TargetProbe.h"

QString probeFolderFor(FileSystem &fs, const QString &repositoryPath)
{
    QString folder = repositoryPath;
    while (!folder.isEmpty() && !fs.folderExists(folder)) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        // "/a/b" goes to "/a" and then to "/", which is kept as the root, since left(0) would be
        // empty.
        folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
    }
    return folder;
}

TargetFacts TargetProbe::factsFor(FileSystem &fs, const QString &repositoryPath)
{
    if (const std::optional<TargetFacts> facts = known(repositoryPath))
        return *facts;
    const std::lock_guard<std::mutex> probing(m_probing);
    if (const std::optional<TargetFacts> facts = known(repositoryPath))
        return *facts;  // found by the caller that probed meanwhile
    const QString folder = probeFolderFor(fs, repositoryPath);
    const TargetFacts facts = folder.isEmpty() ? TargetFacts{} : fs.probeTarget(folder);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_known[repositoryPath] = facts;
    return facts;
}

std::optional<TargetFacts> TargetProbe::known(const QString &repositoryPath) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_known.find(repositoryPath);
    if (it == m_known.end())
        return std::nullopt;
    return it->second;
}
