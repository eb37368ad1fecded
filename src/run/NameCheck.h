#pragma once
// The check before anything is copied: every included name of the tree that
// the run's target cannot store as it is. Where case does not count there,
// the later of two names that differ only in case; where Windows rules apply
// (a share, or a target that ignores case), also names with \ : * ? " < > |
// or a control character, names that end in a dot or a blank, the reserved
// device names (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, with or without an
// extension), and paths in the version over 260 characters; everywhere, a
// name longer than the target keeps.
#include "foundation/FileTree.h"
#include "foundation/TargetFacts.h"

#include <QString>
#include <QStringView>

#include <vector>

struct UnstorableName {
    int node = -1;
    QString reason;  // German, one sentence
};

// The longest path in a version that Windows programs open.
inline constexpr int kWindowsPathMax = 260;

// In tree order; a folder stands for everything below it, which is not looked at.
std::vector<UnstorableName> findUnstorableNames(const FileTree &tree, const TargetFacts &facts,
                                                const QString &versionPath);

// Why Windows cannot hold the name as it is, or an empty text.
QString windowsNameProblem(QStringView name);

// The list for a box or for stderr: at most 10 lines "  path: reason", then
// "  … und N weitere".
QString unstorableList(const FileTree &tree, const std::vector<UnstorableName> &names);
// The box's (and stderr's) text before the list.
QString unstorableIntro(int count);
