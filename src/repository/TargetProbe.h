// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The facts of a repository's target, found once per repository and run of
// the program: the first caller probes (on its own thread), later ones get
// the answer, and a caller that comes while the probe runs waits for it.
#include "foundation/FileSystem.h"
#include "foundation/TargetFacts.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>

class TargetProbe {
public:
    // The facts of where the versions of repositoryPath go: probed in that
    // folder, or where it does not exist yet, in the nearest one above it.
    TargetFacts factsFor(FileSystem &fs, const QString &repositoryPath);
    // The facts when they are known already; never probes, never waits.
    std::optional<TargetFacts> known(const QString &repositoryPath) const;

private:
    std::mutex m_probing;  // held while a probe runs
    mutable std::mutex m_mutex;
    std::map<QString, TargetFacts> m_known;
};

// The folder a probe for repositoryPath works in: the repository folder or its nearest existing ancestor.
QString probeFolderFor(FileSystem &fs, const QString &repositoryPath);
