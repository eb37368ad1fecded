// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings kept between runs in backup.ini, the built-in defaults and the
// title rule. One table, ABLAGOR_SETTINGS, names every setting: loading and
// saving, the command line and the Optionen tab all go by it, so a new
// setting is one row there, plus its control on the Optionen tab if it has one.
#include "foundation/Result.h"

#include <QString>

class FileSystem;

namespace Settings {

// The built-in defaults with a leading "~" expanded.
QString defaultRevisionRoot();
QString defaultSourceRoot();
QString defaultSourcePath();

}  // namespace Settings

enum class SettingType {
    Path,  // a text (a folder's path); an empty one gives the default, as a missing key does
    Flag,  // "1" or "0" in the file; any other integer counts as on, a text that is none as off
};

// Every setting, in the order a new backup.ini gets them:
//   X(key, type, default, control, switch, meaning, note)
// key      its key in the [settings] group, and its member of StoredSettings
//          (and so of ProjectContext)
// type     a SettingType
// default  for a missing key: a function giving the text (Path), true or false (Flag)
// control  the objectName of its control on the Optionen tab, "" for none: a
//          line edit for a Path, a check box for a Flag
// switch   a command-line option (without "--") that turns a Flag on for one
//          --make-version run, not stored; "" where the command line may not
// meaning  German, what it does; a switch's help text and its line in the
//          manual page
// note     English, what it does, for the README's table of settings (the
//          manual page, the README and the bash completion are checked
//          against this table by tests/test_settings_docs.cpp)
#define ABLAGOR_SETTINGS(X)                                                                                            \
    X(pathRevisionRoot, Path, Settings::defaultRevisionRoot, "txtPathRevisionRoot", "",                                \
      "Der Ordner des Repositorys, in dem jedes Projekt seine Versionen hat.",                                         \
      "the repository's root folder, in which each project has its versions")                                          \
    X(pathSourceRoot, Path, Settings::defaultSourceRoot, "txtPathSourceRoot", "",                                      \
      "Der Ordner, unter dem alle Projekte liegen; der Pfad darunter benennt das Projekt im Repository.",              \
      "the folder below which all projects lie; the path below it names the project in the repository")                \
    X(excludeFolder, Flag, false, "chkExcludeFolder", "exclude-underscore",                                            \
      "Ordner, die mit „_“ beginnen, auslassen.", "`1`: leave out top-level folders whose name begins with `_`")       \
    X(cloneUnchanged, Flag, true, "chkCloneUnchanged", "",                                                             \
      "Unveränderte Dateien aus der letzten Version übernehmen (spart Platz und Zeit).",                               \
      "`1`: take unchanged files over from the last version instead of reading them from the project")

template <SettingType> struct SettingValue;
template <> struct SettingValue<SettingType::Path> {
    using Type = QString;
};
template <> struct SettingValue<SettingType::Flag> {
    using Type = bool;
};

// The values, one member per setting, named as its key.
struct StoredSettings {
#define ABLAGOR_SETTING_MEMBER(key, type, ...) SettingValue<SettingType::type>::Type key{};
    ABLAGOR_SETTINGS(ABLAGOR_SETTING_MEMBER)
#undef ABLAGOR_SETTING_MEMBER
};

// One row of the table as the code that goes by it sees it.
struct SettingEntry {
    constexpr SettingEntry(const char *name, QString StoredSettings::*member, QString (*byDefault)(),
                           const char *controlName, const char *option, const char *text, const char *english)
        : key(name), type(SettingType::Path), path(member), defaultPath(byDefault), control(controlName),
          commandLineSwitch(option), meaning(text), note(english)
    {
    }
    constexpr SettingEntry(const char *name, bool StoredSettings::*member, bool byDefault, const char *controlName,
                           const char *option, const char *text, const char *english)
        : key(name), type(SettingType::Flag), flag(member), defaultOn(byDefault), control(controlName),
          commandLineSwitch(option), meaning(text), note(english)
    {
    }

    const char *key;
    SettingType type;
    QString StoredSettings::*path = nullptr;  // a Path's member
    QString (*defaultPath)() = nullptr;
    bool StoredSettings::*flag = nullptr;  // a Flag's member
    bool defaultOn = false;
    const char *control;
    const char *commandLineSwitch;
    const char *meaning;  // UTF-8
    const char *note;
};

inline constexpr SettingEntry kSettingsTable[] = {
#define ABLAGOR_SETTING_ENTRY(key, type, byDefault, control, option, meaning, note)                                    \
    SettingEntry{#key, &StoredSettings::key, byDefault, control, option, meaning, note},
    ABLAGOR_SETTINGS(ABLAGOR_SETTING_ENTRY)
#undef ABLAGOR_SETTING_ENTRY
};

constexpr bool onlyFlagsHaveSwitches()
{
    for (const SettingEntry &entry : kSettingsTable) {
        if (entry.commandLineSwitch[0] != '\0' && entry.type != SettingType::Flag)
            return false;
    }
    return true;
}
static_assert(onlyFlagsHaveSwitches(), "a command-line switch can only turn a Flag setting on");

namespace Settings {

// True when path is the built-in revision root and that lies in the user's
// home folder (the built-in "~/Revisionen"): the first run makes it, so while
// it is missing the project has no versions yet. A built-in root elsewhere is
// a site's server mount, which is never made on the local disk unasked.
bool isHomeRevisionRoot(const QString &path);
// The same rule for a built-in root written as builtIn ("~/…" or a full path).
bool isHomeRevisionRoot(const QString &path, const QString &builtIn);

// $XDG_CONFIG_HOME/backup.ini, or ~/.config/backup.ini.
QString filePath();

// Every setting as stored, or its default (see SettingType); the built-in
// defaults where there is no file. Fails, with a German reason that names the
// file, when the file is there but cannot be read or parsed: a NUL byte; before
// any group or in [settings] a line that is no setting, a comment or a group;
// a group without "]"; a quote left open in [settings]; a setting's key in
// another group. Nothing may then take the defaults for the user's values
// unasked. The file is read and written through fs.
Result<StoredSettings> load(FileSystem &fs);
// The built-in defaults, for a window that goes on without the file.
StoredSettings defaults();
// Saving keeps every line it does not own, and never replaces a file that
// cannot be read or parsed (load's failures): it stays as it is.
Result<void> save(FileSystem &fs, const StoredSettings &values);

}  // namespace Settings

// The window title: the project folder's name, first letter upper-cased, "_"
// as blanks, then " - Ablagor".
QString windowTitleFor(const QString &projectPath);
