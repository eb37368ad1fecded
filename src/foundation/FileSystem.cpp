#include "foundation/FileSystem.h"

Result<CopyInfo> FileSystem::copyFile(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFileAs(sourceName, targetName, options);
}

Result<CopyInfo> FileSystem::copyLink(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyLinkAs(sourceName, targetName, options);
}

Result<FolderInfo> FileSystem::copyFolderAttributes(const QString &source, const QString &target, bool withTime)
{
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(source, target);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFolderAttributes(withTime);
}

Result<qint64> FileSystem::changedTime(const QString &)
{
    return failure(QStringLiteral("Der Zeitpunkt der letzten Statusänderung ist nicht bekannt."));
}

Result<bool> FileSystem::sharesBlocksWith(const QString &, const QString &)
{
    return failure(QStringLiteral("Das Dateisystem sagt nicht, welche Blöcke eine Datei belegt."));
}

Result<qint64> FileSystem::allocatedBytes(const QString &)
{
    return failure(QStringLiteral("Das Dateisystem sagt nicht, welche Blöcke eine Datei belegt."));
}
