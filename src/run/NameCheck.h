// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "run/ItemMessage.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

struct UnstorableName {
    int node = -1;
    QString reason;  // German, one sentence
};

// The longest path in a version that Windows programs open.
inline constexpr int kWindowsPathMax = 260;

// The rules of one target for one name at a time, in tree order.
class NameRules {
public:
    NameRules(const TargetFacts &facts, const QString &versionPath);
    // Why the target cannot store name, or an empty text. relativeLength:
    // the length of its path in the project. firsts holds the first name of
    // each case-folded form met so far (keyed by formKey and the form): a
    // name whose twin is there is refused, the first one is added.
    QString problem(const QString &name, qsizetype relativeLength, QHash<QString, QString> &firsts,
                    const QString &formKey = QString()) const;
    bool needsLength() const { return m_windows; }
    bool needsForms() const { return m_twins; }

private:
    TargetFacts m_facts;
    bool m_windows;
    bool m_twins;
    qsizetype m_prefix;
};

// In tree order; a folder stands for everything below it, which is not looked at.
std::vector<UnstorableName> findUnstorableNames(const FileTree &tree, const TargetFacts &facts,
                                                const QString &versionPath);

// Why Windows cannot hold the name as it is, or an empty text.
QString windowsNameProblem(QStringView name);

// The list for a box: at most 10 lines "  path: reason", then "  … und N
// weitere"; everyItem (for stderr) names each.
ItemMessage unstorableItems(const FileTree &tree, const std::vector<UnstorableName> &names, bool everyItem);
QString unstorableList(const FileTree &tree, const std::vector<UnstorableName> &names);
// The box's (and stderr's) text before the list.
QString unstorableIntro(int count);
