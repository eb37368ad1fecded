#pragma once
// The three settings kept between runs, the built-in defaults and the title rule.
#include "foundation/Result.h"

#include <QString>

class FileSystem;

struct StoredSettings {
    QString revisionRoot;
    QString sourceRoot;
    bool excludeUnderscore = false;
};

namespace Settings {

// The built-in defaults with a leading "~" expanded.
QString defaultRevisionRoot();
QString defaultSourceRoot();
QString defaultSourcePath();
// True when path is the built-in revision root (so it may be made on first use).
bool isDefaultRevisionRoot(const QString &path);

// $XDG_CONFIG_HOME/backup.ini, or ~/.config/backup.ini.
QString filePath();

// The stored values; a missing key or an empty text gives the default. The
// file is read and written through fs.
StoredSettings load(FileSystem &fs);
Result<void> save(FileSystem &fs, const StoredSettings &values);

}  // namespace Settings

// The window title: the project folder's name, first letter upper-cased, "_"
// as blanks, then " - Ablagor".
QString windowTitleFor(const QString &projectPath);
