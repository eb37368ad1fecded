#include "foundation/Settings.h"

#include "foundation/FileSystem.h"
#include "foundation/TextHelpers.h"
#include "foundation/defaultPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace {

const QString kGroup = QStringLiteral("settings");
const QString kKeyRevisionRoot = QStringLiteral("pathRevisionRoot");
const QString kKeySourceRoot = QStringLiteral("pathSourceRoot");
const QString kKeyExcludeFolder = QStringLiteral("excludeFolder");

QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

}  // namespace

namespace Settings {

QString defaultRevisionRoot()
{
    return expandHome(QString::fromUtf8(kDefaultRevisionRoot));
}
QString defaultSourceRoot()
{
    return expandHome(QString::fromUtf8(kDefaultSourceRoot));
}
QString defaultSourcePath()
{
    return expandHome(QString::fromUtf8(kDefaultSourcePath));
}

bool isDefaultRevisionRoot(const QString &path)
{
    return trimTrailingSeparators(path) == trimTrailingSeparators(defaultRevisionRoot());
}

QString filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/backup.ini");
}

StoredSettings load()
{
    QSettings store(filePath(), QSettings::IniFormat);
    store.beginGroup(kGroup);
    auto read = [&store](const QString &key, const QString &fallback) {
        if (!store.contains(key))
            return fallback;
        // A hand-written value with a comma reads back as a list.
        const QVariant value = store.value(key);
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                        : value.toString();
    };
    StoredSettings values;
    values.revisionRoot = read(kKeyRevisionRoot, defaultRevisionRoot());
    values.sourceRoot = read(kKeySourceRoot, defaultSourceRoot());
    // Any non-zero integer ticks the box; a text that is no integer leaves it unticked.
    bool isNumber = false;
    const int exclude = read(kKeyExcludeFolder, QStringLiteral("0")).trimmed().toShort(&isNumber);
    values.excludeUnderscore = isNumber && exclude != 0;
    if (values.revisionRoot.isEmpty())
        values.revisionRoot = defaultRevisionRoot();
    if (values.sourceRoot.isEmpty())
        values.sourceRoot = defaultSourceRoot();
    return values;
}

Result<void> save(const StoredSettings &values)
{
    const QString file = filePath();
    QDir().mkpath(QFileInfo(file).path());
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(kGroup);
    store.setValue(kKeyRevisionRoot, values.revisionRoot);
    store.setValue(kKeySourceRoot, values.sourceRoot);
    store.setValue(kKeyExcludeFolder, QString::number(values.excludeUnderscore ? 1 : 0));
    store.endGroup();
    store.sync();
    if (store.status() != QSettings::NoError)
        return failure(QStringLiteral("Die Einstellungen konnten nicht in „%1“ geschrieben werden.").arg(file));
    return {};
}

}  // namespace Settings

QString windowTitleFor(const QString &projectPath)
{
    QString name = capitalizeFirst(displayText(getFolderName(projectPath)));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name + QStringLiteral(" - Ablagor");
}
