// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/SelectionFilters.h"

#include "tree/TreeTexts.h"

#include <QLocale>

namespace {

// Unticking stays at the node itself; ticking climbs the parent ids until a negative one ends the
// chain.
void setMatch(FileTree &tree, int id, bool select)
{
    tree.setChecked(id, select, false);
    if (!select)
        return;
    // All the way up: a ticked folder may still lie in an unticked one.
    for (int cur = tree.node(id).parent; cur >= 0; cur = tree.node(cur).parent)
        tree.setChecked(cur, true, false);
}

}  // namespace

Result<SizeFilter> parseSizeFilter(const QString &comparison, const QString &number, const QString &unit)
{
    SizeFilter filter;
    const QString how = comparison.trimmed();
    if (how.compare(TreeTexts::above(), Qt::CaseInsensitive) == 0)
        filter.comparison = SizeComparison::Above;
    else if (how.compare(TreeTexts::below(), Qt::CaseInsensitive) == 0)
        filter.comparison = SizeComparison::Below;
    else
        return failure(TreeTexts::chooseComparison());

    // German users write 1,5; the C locale's 1.5 is taken as well.
    const QString text = number.trimmed();
    bool ok = false;
    // German goes first, so "1.500" is 1500 with a grouping point; "1.5" is no valid German
    // grouping and falls through to the C locale.
    double value = QLocale(QLocale::German).toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    // The finite test is needed besides the sign test, because NaN compares false with 0.
    if (!ok || value < 0 || !qIsFinite(value))
        return failure(TreeTexts::notASize().arg(text));

    const QString name = unit.trimmed();
    qint64 factor = 0;
    if (name.compare(TreeTexts::unitByte(), Qt::CaseInsensitive) == 0)
        factor = 1;
    else if (name.compare(TreeTexts::unitKilobyte(), Qt::CaseInsensitive) == 0)
        factor = 1024;
    else if (name.compare(TreeTexts::unitMegabyte(), Qt::CaseInsensitive) == 0)
        factor = 1024 * 1024;
    else
        return failure(TreeTexts::chooseUnit());

    const double bytes = value * double(factor);
    // 9.0e18 lies below the qint64 limit of about 9.22e18, so the cast below stays in range. It
    // cuts fractions: 1,5 Kilobyte gives 1536, 0,3 Byte gives 0.
    if (bytes > 9.0e18)
        return failure(TreeTexts::sizeTooLarge().arg(text));
    filter.bytes = qint64(bytes);
    return filter;
}

int checkBySize(FileTree &tree, const SizeFilter &filter, bool select)
{
    int matched = 0;
    for (int i = 0, n = tree.count(); i < n; ++i) {
        const FileNode &node = tree.node(i);
        if (node.tag != NodeTag::Size)
            continue;
        // Both comparisons are strict: a file of exactly the threshold size matches neither.
        const bool hit =
            filter.comparison == SizeComparison::Above ? node.size > filter.bytes : node.size < filter.bytes;
        if (!hit)
            continue;
        setMatch(tree, i, select);
        ++matched;
    }
    tree.notifyAllChanged();
    return matched;
}

Result<int> checkByName(FileTree &tree, const QString &text, bool select)
{
    // Every name contains the empty text, so without this test the whole tree would match.
    if (text.isEmpty())
        return failure(TreeTexts::enterNamePart());
    int matched = 0;
    for (int i = 0, n = tree.count(); i < n; ++i) {
        if (!tree.name(i).contains(text, Qt::CaseInsensitive))
            continue;
        setMatch(tree, i, select);
        ++matched;
    }
    tree.notifyAllChanged();
    return matched;
}
