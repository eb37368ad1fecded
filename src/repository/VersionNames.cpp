// SPDX-License-Identifier: GPL-3.0-or-later
// The version folder's name, the program's own names in and beside a
// version, and the pending marks' names.
#include "repository/VersionRecord.h"

#include "foundation/TemporaryNames.h"
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cstring>

// --- the version folder's name

namespace {

// Only blanks go, as the comment is read back from a folder name.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// A whole number of ASCII digits up to kMaxVersionNumber; no sign, no blanks.
std::optional<int> parseVersionNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > kMaxVersionNumber)
            return std::nullopt;
    }
    return int(value);
}

}  // namespace

std::optional<VersionNameParts> splitVersionName(const QString &folderName)
{
    const QStringList parts = folderName.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() < 2 || !parseVersionNumber(parts.at(0)))
        return std::nullopt;
    VersionNameParts result;
    result.version = parts.at(0);
    result.user = parts.at(1);
    QString comment;
    for (qsizetype i = 2; i < parts.size(); ++i)
        comment += QLatin1Char(' ') + parts.at(i);
    result.comment = capitalizeFirst(trimBlanks(comment));
    // A login with "_" moves the comment on by a field: any field may be its first.
    for (qsizetype i = 1; i < parts.size() && !result.partial; ++i)
        result.partial = parts.at(i).startsWith(RepositoryTexts::partialBackupWord(), Qt::CaseInsensitive);
    return result;
}

std::optional<int> versionNumberOf(const QString &folderName)
{
    const qsizetype underscore = folderName.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return std::nullopt;
    return parseVersionNumber(QStringView(folderName).left(underscore));
}

std::vector<QString> versionFolderNames(FileSystem &fs, const QString &folder, const FolderListing &listing)
{
    std::vector<QString> names;
    names.reserve(listing.folders.size());
    for (const DirEntry &entry : listing.folders)
        names.push_back(entry.name);
    for (const DirEntry &entry : listing.files) {
        // The listing already followed the link once to see what it points to.
        if (entry.kind == EntryKind::Symlink && entry.targetKind == EntryKind::Folder && versionNumberOf(entry.name))
            names.push_back(entry.name);
    }
    return names;
}

// --- the program's own names

namespace {

constexpr char16_t kProbePrefix[] = u".ablagor-probe-";
const char kStateTag[] = ".ablagor-state-";
constexpr qsizetype kStateTagLength = sizeof kStateTag - 1;
constexpr qsizetype kTaggedRandomLength = 6;

// ".NAME.ablagor-state-XXXXXX": the hidden folder a project state is written into.
bool isStateFolderName(const QString &name)
{
    const QByteArray native = toNativePath(name);
    const qsizetype n = native.size();
    const qsizetype tagAt = n - kTaggedRandomLength - kStateTagLength;
    if (tagAt < 2 || native[0] != '.' || std::memcmp(native.constData() + tagAt, kStateTag, kStateTagLength) != 0)
        return false;
    for (qsizetype i = n - kTaggedRandomLength; i < n; ++i) {
        const char c = native[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

bool isBookkeepingName(QStringView name, bool atVersionTop)
{
    // Every one of them is hidden: most names are done with at the first character.
    if (name.isEmpty() || name.front() != QLatin1Char('.'))
        return false;
    if (name.startsWith(kProbePrefix))
        return true;
    if (atVersionTop
        && (name.startsWith(kIncompleteMarkerName) || name == QStringView(kCompletionNoteName)
            || name == QStringView(kInventoryName) || name.startsWith(kCheckRecordPrefix)))
        return true;
    if (!name.contains(u".ablagor-"))
        return false;
    const QString text = name.toString();
    return isAblagorTemporaryName(text) || isStateFolderName(text);
}

bool isBookkeepingPath(QStringView relative)
{
    // Each of the names holds this: most paths are done with in one pass.
    if (!relative.contains(u".ablagor-"))
        return false;
    bool top = true;
    for (const QStringView part : relative.split(QLatin1Char('/'))) {
        if (isBookkeepingName(part, top))
            return true;
        top = false;
    }
    return false;
}

// --- pending marks

namespace {

const QString kPendingMarkPrefix = QString::fromUtf16(kIncompleteMarkerName) + QLatin1Char('-');
constexpr int kPendingKeyLength = 16;
constexpr int kPendingRandomLength = 6;

}  // namespace

QString pendingMarkKey(const QString &versionName)
{
    const QByteArray digest = QCryptographicHash::hash(toNativePath(versionName), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(kPendingKeyLength));
}

QString newPendingMarkName(const QString &versionName)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < kPendingRandomLength; ++i)
        random += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    return kPendingMarkPrefix + pendingMarkKey(versionName) + QLatin1Char('-') + random;
}

QString pendingMarkKeyOf(const QString &fileName)
{
    if (fileName.size() != kPendingMarkPrefix.size() + kPendingKeyLength + 1 + kPendingRandomLength
        || !fileName.startsWith(kPendingMarkPrefix)
        || fileName.at(kPendingMarkPrefix.size() + kPendingKeyLength) != QLatin1Char('-'))
        return QString();
    return fileName.mid(kPendingMarkPrefix.size(), kPendingKeyLength);
}
