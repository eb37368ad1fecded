// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/VersionFileActions.h"

#include "dialogs/RestoreDialog.h"
#include "foundation/TextHelpers.h"
#include "repository/FileComparison.h"
#include "repository/VersionComparison.h"
#include "ui/MessageBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A file URL from the exact bytes of the path, so names that are not UTF-8 still open.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + toNativePath(path).toPercentEncoding("/"));
}

}  // namespace

QString viewingFolder()
{
    // Removed when the program ends; a viewer still showing a copy keeps it open until then.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ablagor-ansicht-XXXXXX"));
    return folder.path();
}

Result<QString> viewingCopy(FileSystem &fs, const VersionFolder &version, const QString &relative)
{
    if (viewingFolder().isEmpty())
        return failure(QStringLiteral("Es kann kein temporärer Ordner angelegt werden."));
    // One folder per version, the copy at its place below it: two copies of
    // the same name never meet, and each keeps its name for the viewer.
    const QString target = viewingFolder() + QLatin1Char('/') + version.numberText + QLatin1Char('/') + relative;
    const QString folder = target.left(target.lastIndexOf(QLatin1Char('/')));
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden.").arg(displayText(folder)));
    if (QFile::exists(target)) {
        // Made before: the same copy of the same version.
        return target;
    }
    // Read-only, with the bits its version's inventory records (a sealed
    // copy's would do as well, but an older version has none).
    CopyOptions options;
    options.mode = recordedModeOf(fs, version, relative);
    const Result<CopyInfo> copied = fs.copyFile(joinPath(version.path, relative), target, options);
    if (!copied)
        return failure(copied.error());
    if (options.mode)
        QFile::setPermissions(target, QFile::permissions(target)
                                          & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser
                                              | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    else
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return target;
}

void openVersionCopy(QWidget *parent, FileSystem &fs, const VersionFolder &version, const QString &relative)
{
    const Result<QString> copy = viewingCopy(fs, version, relative);
    if (!copy) {
        showMessage(parent, MsgIcon::Warning, QString(),
                    QStringLiteral("Die Fassung von „%1“ aus Version %2 kann nicht geöffnet werden: %3")
                        .arg(displayText(relative), version.numberText, copy.error()));
        return;
    }
    openProjectFile(parent, *copy);
}

void openProjectFile(QWidget *parent, const QString &path)
{
    if (!QDesktopServices::openUrl(fileUrl(path)))
        showMessage(parent, MsgIcon::Warning, QString(),
                    QStringLiteral("Die Datei „%1“ konnte nicht geöffnet werden: Es ist kein Programm eingerichtet, "
                                   "das Dateien öffnet.")
                        .arg(displayText(path)));
}

bool startDiffProgram(const QString &left, const QString &right)
{
    const QString program = findDiffProgram();
    // The paths go as separate arguments to the program itself, never through a shell.
    return !program.isEmpty() && QProcess::startDetached(program, {left, right});
}

QString compareWithProject(QWidget *parent, FileSystem &fs, const VersionFolder &version, const QString &relative,
                           const QString &projectFile)
{
    const QString text =
        describeDifference(fs, joinPath(version.path, relative), projectFile, [parent](const QString &error) {
            showMessage(parent, MsgIcon::None, QString(), displayText(error));
        });
    if (const Result<QString> copy = viewingCopy(fs, version, relative); copy)
        startDiffProgram(*copy, projectFile);
    return displayText(text);
}

QString compareTwoCopies(QWidget *parent, FileSystem &fs, const VersionFolder &older, const VersionFolder &newer,
                         const QString &relative)
{
    const QString text = describeTwoCopies(
        fs, joinPath(older.path, relative), older.numberText, joinPath(newer.path, relative), newer.numberText,
        [parent](const QString &error) { showMessage(parent, MsgIcon::None, QString(), displayText(error)); });
    const Result<QString> left = viewingCopy(fs, older, relative);
    const Result<QString> right = viewingCopy(fs, newer, relative);
    if (left && right)
        startDiffProgram(*left, *right);
    return text;
}

bool restoreFromVersion(QWidget *parent, FileSystem &fs, const std::vector<VersionFolder> &versions, int version,
                        const QString &projectPath, const QString &relative)
{
    RestoreDialog dialog(fs, RestoreDialog::sourcesOf(versions), projectPath, relative, parent);
    dialog.chooseVersion(version);
    return dialog.exec() == QDialog::Accepted;
}
