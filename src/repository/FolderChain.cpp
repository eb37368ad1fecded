// SPDX-License-Identifier: GPL-3.0-or-later
#include "repository/FolderChain.h"

#include <QStringList>

QString cutUpToSeparator(QString &text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    // Without a separator the whole text is the last segment.
    const qsizetype length = at < 0 ? text.size() : at + 1;
    const QString head = text.left(length);
    text.remove(0, length);
    return head;
}

int createNestedFolders(FileSystem &fs, const QString &path, const QString &likeParentBelow, QStringList *made)
{
    const QChar separator = QLatin1Char('/');
    if (path.isEmpty())
        return 0;
    QString rest = path;
    if (!rest.endsWith(separator))
        rest += separator;

    QString prefix;
#ifdef Q_OS_WIN
    // A drive root such as D:/ is never made on its own.
    if (rest.contains(QLatin1Char(':')))
        prefix = cutUpToSeparator(rest, separator);
#endif
    QStringList segments;
    while (!rest.isEmpty())
        segments.append(cutUpToSeparator(rest, separator));
    if (segments.isEmpty())
        return 0;
    segments.first().prepend(prefix);

    // Most upper folders exist already; a failure here is found out by the copy.
    QString inheritPrefix;
    if (!likeParentBelow.isEmpty())
        inheritPrefix = likeParentBelow.endsWith(separator) ? likeParentBelow : likeParentBelow + separator;
    QString cumulative;
    for (const QString &segment : std::as_const(segments)) {
        cumulative += segment;
        bool ok = false;
        if (!inheritPrefix.isEmpty() && cumulative.size() > inheritPrefix.size()
            && cumulative.startsWith(inheritPrefix))
            ok = fs.makeFolderLikeParent(cumulative.chopped(1)).ok();
        else
            ok = fs.makeFolder(cumulative).ok();
        if (ok && made)
            made->append(cumulative.size() > 1 ? cumulative.chopped(1) : cumulative);
    }
    return int(segments.size());
}
