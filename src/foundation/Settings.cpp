// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Settings.h"

#include "foundation/FileSystem.h"
#include "foundation/FoundationTexts.h"
#include "foundation/TextHelpers.h"
#include "foundation/defaultPaths.h"

#include <QDir>

#include <optional>
#include <vector>

namespace {

const QByteArray kGroup = QByteArrayLiteral("settings");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// backup.ini is read and written here, not through QSettings: the paths are
// file names, which are bytes, and must come back byte for byte also when
// they are not UTF-8; and a line this program does not know (another
// program's group, whatever it holds, a comment, a key of its own) must stay
// as it is. A file it cannot parse is not read at all (see load). Values are
// read in the INI form QSettings writes (quotes, backslash escapes, a leading "@").

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value as QSettings would read it, except that bytes written as they are
// keep their exact value (the escaped-byte form of FileSystem.h) and that an
// unquoted comma is a comma, not a list separator.
QString decodeValue(const QByteArray &raw)
{
    QString out;
    QByteArray plain;  // bytes taken as written, decoded together
    const auto flush = [&] {
        out += fromNativePath(plain);
        plain.clear();
    };
    bool inQuotes = false;
    bool quoted = false;
    qsizetype keep = 0;  // trailing blanks before this length are part of the value
    qsizetype i = 0;
    const qsizetype n = raw.size();
    while (i < n && isBlank(raw.at(i)))
        ++i;
    while (i < n) {
        const char c = raw.at(i);
        if (c == '\\') {
            flush();
            if (++i >= n)
                break;
            const char e = raw.at(i++);
            static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                               {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                               {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool known = false;
            for (const auto &escape : kEscapes) {
                if (e == escape[0]) {
                    out += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (!known && e == 'x') {
                char16_t code = 0;
                bool any = false;
                while (i < n && hexValue(raw.at(i)) >= 0) {
                    code = char16_t(code * 16 + hexValue(raw.at(i++)));
                    any = true;
                }
                if (any)
                    out += QChar(code);
            } else if (!known && e >= '0' && e <= '7') {
                char16_t code = char16_t(e - '0');
                while (i < n && raw.at(i) >= '0' && raw.at(i) <= '7')
                    code = char16_t(code * 8 + (raw.at(i++) - '0'));
                out += QChar(code);
            }
            keep = out.size();
            continue;
        }
        if (c == '"') {
            flush();
            inQuotes = !inQuotes;
            quoted = true;
            ++i;
            if (!inQuotes) {
                while (i < n && isBlank(raw.at(i)))
                    ++i;
            }
            keep = out.size();
            continue;
        }
        if (c == ';' && !inQuotes)
            break;  // the rest of the line is a comment
        plain += c;
        ++i;
    }
    flush();
    if (!quoted) {
        qsizetype end = out.size();
        while (end > keep && (out.at(end - 1) == QLatin1Char(' ') || out.at(end - 1) == QLatin1Char('\t')))
            --end;
        out.truncate(end);
    }
    // The forms QSettings gives a text that starts with "@" or holds a NUL.
    if (out.startsWith(QLatin1String("@@")))
        return out.mid(1);
    if (out == QLatin1String("@Invalid()"))
        return QString();
    if (out.endsWith(QLatin1Char(')'))) {
        if (out.startsWith(QLatin1String("@String(")))
            return out.mid(8, out.size() - 9);
        if (out.startsWith(QLatin1String("@ByteArray(")))
            return fromNativePath(out.mid(11, out.size() - 12).toLatin1());
    }
    return out;
}

// The value in the form decodeValue (and QSettings) reads back; nullopt when
// the text cannot be stored exactly (a NUL, or a lone surrogate that is no
// escaped byte).
std::optional<QByteArray> encodeValue(const QString &value)
{
    const QByteArray bytes = toNativePath(value);
    if (value.contains(QChar(0)) || fromNativePath(bytes) != value)
        return std::nullopt;
    QByteArray out;
    if (value.startsWith(QLatin1Char('@')))
        out += '@';
    bool needsQuotes = false;
    bool afterHexEscape = false;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // A hex escape takes every hex digit after it, so one that follows goes escaped too.
        if (afterHexEscape && hexValue(c) >= 0) {
            out += "\\x" + QByteArray::number(u, 16);
            continue;
        }
        afterHexEscape = false;
        switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (u < 0x20) {
                out += "\\x" + QByteArray::number(u, 16);
                afterHexEscape = true;
            } else {
                out += c;  // bytes above 0x7F as they are: UTF-8 or not
            }
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

// One line of the file, as far as this program reads it.
struct ParsedLine {
    bool section = false;
    QByteArray name;   // the section's name, or the key
    QByteArray value;  // the raw text after "=" (a key line)
    bool keyLine = false;
};

ParsedLine parseLine(QByteArray line)
{
    ParsedLine parsed;
    if (line.endsWith('\r'))
        line.chop(1);
    line = trimmedBlanks(line);
    if (line.startsWith('[')) {
        const qsizetype close = line.indexOf(']');
        parsed.section = true;
        parsed.name = trimmedBlanks(line.mid(1, close < 0 ? -1 : close - 1));
        return parsed;
    }
    if (line.startsWith(';'))
        return parsed;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes) {
            parsed.keyLine = true;
            parsed.name = trimmedBlanks(line.left(i));
            parsed.value = line.mid(i + 1);
            return parsed;
        }
    }
    return parsed;
}

// The file as lines; the keys of the settings group found by their last line,
// as QSettings takes the last of several.
struct IniFile {
    QByteArray bytes;  // as read
    QByteArray bom;
    std::vector<QByteArray> lines;
    std::vector<int> settingsLines;  // indexes of lines inside a [settings] group, headers included

    int lastLineOf(const QByteArray &key) const
    {
        for (auto it = settingsLines.rbegin(); it != settingsLines.rend(); ++it) {
            const ParsedLine parsed = parseLine(lines[size_t(*it)]);
            if (parsed.keyLine && parsed.name == key)
                return *it;
        }
        return -1;
    }
    std::optional<QString> value(const QByteArray &key) const
    {
        const int line = lastLineOf(key);
        if (line < 0)
            return std::nullopt;
        return decodeValue(parseLine(lines[size_t(line)]).value);
    }
};

IniFile parseIni(QByteArray data)
{
    IniFile ini;
    if (data.startsWith(kUtf8Bom)) {
        ini.bom = kUtf8Bom;
        data.remove(0, kUtf8Bom.size());
    }
    if (data.isEmpty())
        return ini;
    if (data.endsWith('\n'))
        data.chop(1);
    bool inSettings = false;
    for (const QByteArray &line : data.split('\n')) {
        const ParsedLine parsed = parseLine(line);
        if (parsed.section)
            inSettings = parsed.name == kGroup;
        if (inSettings)
            ini.settingsLines.push_back(int(ini.lines.size()));
        ini.lines.push_back(line);
    }
    return ini;
}

// The file's bytes; an empty text for a file that is not there, the reason
// when it is there (or its folder cannot be looked at) but cannot be read.
Result<QByteArray> readFileBytes(FileSystem &fs, const QString &path)
{
    const Result<DirEntry> entry = fs.entryAt(path);
    if (!entry)
        return entry.failed();
    if (entry->kind == EntryKind::Missing)
        return QByteArray();
    return fs.readFile(path);
}

bool isSettingKey(const QByteArray &name)
{
    for (const SettingEntry &entry : kSettingsTable) {
        if (name == entry.key)
            return true;
    }
    return false;
}

// Whether a value's text leaves a quote open (a backslash escapes the next
// character; an unquoted ";" starts a comment), as decodeValue reads it.
bool quoteLeftOpen(const QByteArray &value)
{
    bool inQuotes = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\\')
            ++i;
        else if (c == '"')
            inQuotes = !inQuotes;
        else if (c == ';' && !inQuotes)
            break;
    }
    return inQuotes;
}

// Why the file's bytes are no settings this program can read, "" when they
// are. Strict where its own values are (before any group and in [settings]):
// there a line it cannot read would silently mean a default. Another
// program's group is left as it is, whatever it holds.
QString unreadableReason(const QByteArray &data)
{
    if (data.contains('\0'))
        return FoundationTexts::settingsHasNulBytes();
    QByteArray group;
    bool inGroup = false;
    int number = 0;
    for (const QByteArray &raw : data.split('\n')) {
        ++number;
        QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        line = trimmedBlanks(line);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (line.indexOf(']') < 0)
                return FoundationTexts::settingsGroupNotClosed().arg(number);
            group = parseLine(line).name;
            inGroup = true;
            continue;
        }
        const bool ours = group == kGroup;
        const ParsedLine parsed = parseLine(line);
        if (!parsed.keyLine) {
            if (ours || !inGroup)
                return FoundationTexts::settingsLineNoSetting().arg(number);
            continue;
        }
        if (!ours && isSettingKey(parsed.name))
            return FoundationTexts::settingsKeyOutsideGroup().arg(number).arg(QString::fromUtf8(parsed.name));
        if (ours && quoteLeftOpen(parsed.value))
            return FoundationTexts::settingsQuoteNotClosed().arg(number);
    }
    return QString();
}

// The file as this program reads it, or why it cannot (the reason, German).
Result<IniFile> readIni(FileSystem &fs, const QString &path)
{
    const Result<QByteArray> bytes = readFileBytes(fs, path);
    if (!bytes)
        return bytes.failed();
    QByteArray text = *bytes;
    if (text.startsWith(kUtf8Bom))
        text.remove(0, kUtf8Bom.size());
    if (const QString reason = unreadableReason(text); !reason.isEmpty())
        return failure(reason);
    IniFile ini = parseIni(*bytes);
    ini.bytes = *bytes;
    return ini;
}

// The folders down to folder, made where missing, as QDir::mkpath does.
void makeFolders(FileSystem &fs, const QString &folder)
{
    if (folder.isEmpty() || fs.folderExists(folder))
        return;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        makeFolders(fs, folder.left(slash));
    (void)fs.makeFolder(folder);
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

bool isHomeRevisionRoot(const QString &path)
{
    return isHomeRevisionRoot(path, QString::fromUtf8(kDefaultRevisionRoot));
}

bool isHomeRevisionRoot(const QString &path, const QString &builtIn)
{
    if (builtIn != QLatin1String("~") && !builtIn.startsWith(QLatin1String("~/")))
        return false;
    return trimTrailingSeparators(path) == trimTrailingSeparators(expandHome(builtIn));
}

QString filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/backup.ini");
}

StoredSettings defaults()
{
    StoredSettings values;
    for (const SettingEntry &entry : kSettingsTable) {
        switch (entry.type) {
        case SettingType::Path: values.*entry.path = entry.defaultPath(); break;
        case SettingType::Flag: values.*entry.flag = entry.defaultOn; break;
        }
    }
    return values;
}

Result<StoredSettings> load(FileSystem &fs)
{
    const QString file = filePath();
    const Result<IniFile> read = readIni(fs, file);
    if (!read)
        return failure(FoundationTexts::settingsUnreadable().arg(displayName(file), read.error()));
    const IniFile &ini = *read;
    StoredSettings values;
    for (const SettingEntry &entry : kSettingsTable) {
        const std::optional<QString> stored = ini.value(QByteArray(entry.key));
        switch (entry.type) {
        case SettingType::Path:
            values.*entry.path = stored && !stored->isEmpty() ? *stored : entry.defaultPath();
            break;
        case SettingType::Flag:
            if (!stored) {
                values.*entry.flag = entry.defaultOn;
            } else {
                // Any non-zero integer is on; a text that is no integer is off.
                bool isNumber = false;
                const short number = stored->trimmed().toShort(&isNumber);
                values.*entry.flag = isNumber && number != 0;
            }
            break;
        }
    }
    return values;
}

Result<void> save(FileSystem &fs, const StoredSettings &values)
{
    const QString file = filePath();
    const auto failed = [&file] { return failure(FoundationTexts::settingsNotWritten().arg(displayName(file))); };
    // A file that is there but cannot be read or parsed is not replaced: the
    // user's settings in it would be lost.
    Result<IniFile> read = readIni(fs, file);
    if (!read)
        return failure(FoundationTexts::settingsNotWrittenBecause().arg(displayName(file), read.error()));
    IniFile &ini = *read;

    std::vector<QByteArray> added;
    const auto put = [&](const QByteArray &key, const QString &value) {
        // A value that cannot be written exactly leaves the stored one as it is.
        const std::optional<QByteArray> encoded = encodeValue(value);
        if (!encoded)
            return;
        QByteArray line = key + '=' + *encoded;
        const int at = ini.lastLineOf(key);
        if (at < 0) {
            added.push_back(line);
            return;
        }
        if (ini.lines[size_t(at)].endsWith('\r'))
            line += '\r';
        ini.lines[size_t(at)] = line;
    };
    // Every key, whether or not its value changed.
    for (const SettingEntry &entry : kSettingsTable) {
        switch (entry.type) {
        case SettingType::Path: put(QByteArray(entry.key), values.*entry.path); break;
        case SettingType::Flag:
            put(QByteArray(entry.key), values.*entry.flag ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        }
    }
    if (!added.empty()) {
        if (ini.settingsLines.empty()) {
            if (!ini.lines.empty() && !trimmedBlanks(ini.lines.back()).isEmpty())
                ini.lines.emplace_back();
            ini.lines.push_back('[' + kGroup + ']');
            ini.lines.insert(ini.lines.end(), added.begin(), added.end());
        } else {
            // After the group's last line that is not blank.
            int at = ini.settingsLines.back();
            while (at > ini.settingsLines.front() && trimmedBlanks(ini.lines[size_t(at)]).isEmpty())
                --at;
            ini.lines.insert(ini.lines.begin() + at + 1, added.begin(), added.end());
        }
    }

    QByteArray after = ini.bom;
    for (const QByteArray &line : ini.lines)
        after += line + '\n';
    if (after == ini.bytes)
        return {};
    // Where backup.ini is a link (kept with other dotfiles, say), the file it
    // leads to is replaced and the link stays.
    const QString target = fs.canonicalPath(file).value_or(file);
    makeFolders(fs, target.left(target.lastIndexOf(QLatin1Char('/'))));
    if (!fs.replaceFile(target, after))
        return failed();
    return {};
}

}  // namespace Settings

QString windowTitleFor(const QString &projectPath)
{
    QString name = capitalizeFirst(displayText(getFolderName(projectPath)));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name + FoundationTexts::windowTitleSuffix();
}
