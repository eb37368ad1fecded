// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/NameCheck.h"

#include "foundation/NativePath.h"
#include "foundation/TextHelpers.h"
#include "run/RunTexts.h"
#include "tree/FileSelection.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int kListed = 10;

// Without a dot, indexOf gives -1 and left returns the whole name. So "nul.tar.gz" and "con .txt"
// both count as device names, while "console" does not.
bool isReservedDeviceName(QStringView name)
{
    // Windows looks at the part before the first dot, and ignores blanks before it.
    QStringView base = name.left(name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    static const QStringList kFixed{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                    QStringLiteral("NUL")};
    for (const QString &fixed : kFixed) {
        if (base.compare(fixed, Qt::CaseInsensitive) == 0)
            return true;
    }
    // The size must be exactly 4, so "com1.txt" matches, but "COM0" and "COM10" do not.
    if (base.size() == 4 && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9')) {
        const QStringView stem = base.left(3);
        return stem.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0
               || stem.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

}  // namespace

QString windowsNameProblem(QStringView name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return RunTexts::nameHasControlCharacter();
        if (QStringView(u"\\:*?\"<>|").contains(c))
            return RunTexts::nameHasWindowsCharacter().arg(c);
    }
    if (name.endsWith(QLatin1Char('.')))
        return RunTexts::nameEndsWithDot();
    if (name.endsWith(QLatin1Char(' ')))
        return RunTexts::nameEndsWithBlank();
    // The text names the device rather than the file: "con .txt" is reported as CON.
    if (isReservedDeviceName(name))
        return RunTexts::nameIsDeviceName().arg(
            name.left(name.indexOf(QLatin1Char('.'))).trimmed().toString().toUpper());
    return QString();
}

NameRules::NameRules(const TargetFacts &facts, const QString &versionPath)
    : m_facts(facts), m_windows(facts.windowsNameRules()), m_twins(facts.ignoresCase || facts.share),
      m_prefix(versionPath.size() + 1)
{
}

QString NameRules::problem(const QString &name, qsizetype relativeLength, QHash<QString, QString> &firsts,
                           const QString &formKey) const
{
    QString reason = m_windows ? windowsNameProblem(name) : QString();
    if (reason.isEmpty()) {
        const qint64 bytes = toNativePath(name).size();
        if (bytes > m_facts.nameMax)
            reason = RunTexts::nameTooLong().arg(bytes).arg(m_facts.nameMax);
    }
    if (reason.isEmpty() && m_twins) {
        const QString key = formKey + name.toCaseFolded();
        const auto it = firsts.constFind(key);
        if (it == firsts.constEnd())
            firsts.insert(key, name);
        else
            reason = RunTexts::nameDiffersInCaseOnly().arg(displayName(*it));
    }
    if (reason.isEmpty() && m_windows) {
        const qsizetype length = m_prefix + relativeLength;
        if (length > kWindowsPathMax)
            reason = RunTexts::pathTooLongForWindows().arg(length).arg(kWindowsPathMax);
    }
    return reason;
}

std::vector<UnstorableName> findUnstorableNames(const FileTree &tree, const TargetFacts &facts,
                                                const QString &versionPath)
{
    std::vector<UnstorableName> found;
    const std::vector<char> included = includedFlags(tree);
    const NameRules rules(facts, versionPath);
    // By node: left out, itself or by a folder above it.
    std::vector<char> out(size_t(tree.count()), 0);
    // The first name of each case-folded form in a folder: "parent/form" -> name.
    QHash<QString, QString> firstOfForm;
    // One pass is enough because node ids are in tree order: a folder's entry in out is set before
    // its children are looked at.
    for (int i = 0, n = tree.count(); i < n; ++i) {
        if (!included[size_t(i)] || tree.node(i).special)
            continue;
        const int parent = tree.node(i).parent;
        // Only the topmost folder is reported. Everything below it is left out with it, without an
        // entry of its own and without entering the table of forms.
        if (parent >= 0 && out[size_t(parent)]) {
            out[size_t(i)] = 1;
            continue;
        }
        const QString name = tree.name(i);
        // The full path and the folder key are built only where the rules ask for them, which
        // spares two strings per node on other targets.
        const QString reason =
            rules.problem(name, rules.needsLength() ? tree.fullPath(i).size() : 0, firstOfForm,
                          rules.needsForms() ? QString::number(parent) + QLatin1Char('/') : QString());
        if (!reason.isEmpty()) {
            out[size_t(i)] = 1;
            found.push_back({i, reason});
        }
    }
    return found;
}

QString unstorableIntro(int count)
{
    return count == 1 ? RunTexts::oneNameUnstorable() : RunTexts::namesUnstorable().arg(count);
}

ItemMessage unstorableItems(const FileTree &tree, const std::vector<UnstorableName> &names, bool everyItem)
{
    const size_t listed = everyItem ? names.size() : std::min(names.size(), size_t(kListed));
    std::vector<CopyFailure> items;
    items.reserve(listed);
    for (size_t k = 0; k < listed; ++k)
        items.push_back({tree.fullPath(names[k].node), names[k].reason});
    ItemMessage lines;
    lines.appendItems(std::move(items), qsizetype(names.size()));
    return lines;
}

QString unstorableList(const FileTree &tree, const std::vector<UnstorableName> &names)
{
    return unstorableItems(tree, names, false).toString();
}
