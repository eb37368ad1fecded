// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a version's last check, beside the version in the project's
// repository folder: ".ablagor-geprueft-KEY-WHO", KEY as the pending marks',
// WHO the same kind of key of the checker's login. Each checker keeps a
// record of their own, since in a sticky repository folder no one may
// replace another's file; the newest of them is the version's last check. It
// is UTF-8 text, one "KEY TAB VALUE" a line, names percent-encoded:
//   Ablagor-Pruefung     1 (the format)
//   Version              the version folder's name
//   Inhaltsverzeichnis   the run start of its inventory, ns (0: its header was not readable)
//   Zeitpunkt            when, seconds since the epoch
//   Anmeldename, Rechner who checked, where
//   Ergebnis             in-ordnung | abweichungen | beschaedigt | unvollstaendig
//   Eintraege, Bytes     what was compared and read
//   one line per kind of finding with its count (Geaendert, Fehlt, …)
// A reader takes what it knows and leaves other keys alone.
#include "foundation/TextHelpers.h"
#include "repository/RepositoryTexts.h"
#include "repository/VersionCheck.h"

#include <QByteArrayList>
#include <QHash>

namespace {

constexpr char kTitle[] = "Ablagor-Pruefung";
constexpr int kFormat = 1;
constexpr qsizetype kMaxRecordBytes = 64 * 1024;
constexpr uint kRecordMode = 0644;
constexpr uint kOthersWrite = 0022;

struct StateWord {
    CheckState state;
    const char *word;
};
constexpr StateWord kStateWords[] = {
    {CheckState::Sound, "in-ordnung"},
    {CheckState::Deviations, "abweichungen"},
    {CheckState::InventoryDamaged, "beschaedigt"},
    {CheckState::Incomplete, "unvollstaendig"},
};

// The key of each kind's count, in the order of CheckFindingKind.
constexpr const char *kKindKeys[kCheckFindingKinds] = {
    "Geaendert", "Fehlt", "Hinzugefuegt", "Art", "Rechte", "Schreibbar", "Verknuepfung", "Datum", "Unlesbar",
};

QByteArray encoded(const QString &text)
{
    return toNativePath(text).toPercentEncoding();
}

QString decoded(const QByteArray &field)
{
    return fromNativePath(QByteArray::fromPercentEncoding(field));
}

}  // namespace

int CheckRecord::deviations() const
{
    int n = 0;
    for (size_t k = 0; k < kCheckFindingKinds; ++k) {
        if (CheckFindingKind(k) != CheckFindingKind::Unreadable)
            n += counts[k];
    }
    return n;
}

QString CheckRecord::checkedBy() const
{
    return owner != kUnknownOwner ? ownerName(owner) : login;
}

std::optional<CheckRecord> checkRecordOf(const VersionFolder &version, const VersionCheck &check, const QString &login,
                                         const QString &host, qint64 now)
{
    // A stop or an impossible check proves nothing; a change found before a stop does.
    if (check.state == CheckState::NotPossible || (check.stopped && check.state != CheckState::Deviations))
        return std::nullopt;
    CheckRecord record;
    record.versionName = version.name;
    record.inventoryStartedNs = version.facts.inventory ? version.facts.inventory->startedNs : 0;
    record.at = now;
    record.login = login;
    record.host = host;
    record.state = check.state;
    record.counts = check.counts;
    record.items = check.itemsChecked;
    record.bytes = check.bytesRead;
    return record;
}

QString checkRecordPath(const VersionFolder &version, const QString &login)
{
    const qsizetype slash = version.path.lastIndexOf(QLatin1Char('/'));
    return version.path.left(slash + 1) + checkRecordStem(version) + pendingMarkKey(login);
}

QString checkRecordStem(const VersionFolder &version)
{
    return QString::fromUtf16(kCheckRecordPrefix) + pendingMarkKey(version.name) + QLatin1Char('-');
}

QByteArray checkRecordText(const CheckRecord &record)
{
    QByteArray text;
    const auto line = [&](const char *key, const QByteArray &value) {
        text += key;
        text += '\t';
        text += value;
        text += '\n';
    };
    line(kTitle, QByteArray::number(kFormat));
    line("Version", encoded(record.versionName));
    line("Inhaltsverzeichnis", QByteArray::number(record.inventoryStartedNs));
    line("Zeitpunkt", QByteArray::number(record.at));
    line("Anmeldename", encoded(record.login));
    line("Rechner", encoded(record.host));
    for (const StateWord &w : kStateWords) {
        if (w.state == record.state)
            line("Ergebnis", w.word);
    }
    line("Eintraege", QByteArray::number(record.items));
    line("Bytes", QByteArray::number(record.bytes));
    for (size_t k = 0; k < kCheckFindingKinds; ++k)
        line(kKindKeys[k], QByteArray::number(record.counts[k]));
    return text;
}

std::optional<CheckRecord> parseCheckRecord(const QByteArray &text)
{
    if (text.size() > kMaxRecordBytes || !text.endsWith('\n'))
        return std::nullopt;
    CheckRecord record;
    bool titled = false, named = false, dated = false, stated = false;
    const QByteArrayList lines = text.chopped(1).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype tab = lines[i].indexOf('\t');
        if (tab <= 0)
            return std::nullopt;
        const QByteArray key = lines[i].left(tab);
        const QByteArray value = lines[i].mid(tab + 1);
        if (i == 0) {
            if (key != kTitle || value != QByteArray::number(kFormat))
                return std::nullopt;
            titled = true;
            continue;
        }
        bool ok = true;
        if (key == "Version") {
            record.versionName = decoded(value);
            named = true;
        } else if (key == "Inhaltsverzeichnis") {
            record.inventoryStartedNs = value.toLongLong(&ok);
        } else if (key == "Zeitpunkt") {
            record.at = value.toLongLong(&ok);
            dated = ok;
        } else if (key == "Anmeldename") {
            record.login = decoded(value);
        } else if (key == "Rechner") {
            record.host = decoded(value);
        } else if (key == "Ergebnis") {
            for (const StateWord &w : kStateWords) {
                if (value == w.word) {
                    record.state = w.state;
                    stated = true;
                }
            }
            ok = stated;
        } else if (key == "Eintraege") {
            record.items = value.toLongLong(&ok);
        } else if (key == "Bytes") {
            record.bytes = value.toLongLong(&ok);
        } else {
            for (size_t k = 0; k < kCheckFindingKinds; ++k) {
                if (key == kKindKeys[k])
                    record.counts[k] = value.toInt(&ok);
            }
        }
        if (!ok)
            return std::nullopt;
    }
    if (!titled || !named || !dated || !stated)
        return std::nullopt;
    return record;
}

Result<void> writeCheckRecord(FileSystem &fs, const VersionFolder &version, const CheckRecord &record)
{
    const QString path = checkRecordPath(version, record.login);
    if (Result<void> written = fs.replaceFile(path, checkRecordText(record)); !written)
        return written;
    // Only its writer may change it (a replacement keeps these bits): in a
    // repository the group may write to, a record the group could write
    // would tell whatever anyone of the group wanted. A target without
    // permission bits takes none, and the record still counts.
    (void)fs.setPermissionBits(path, kRecordMode);
    return {};
}

namespace {

// One record file, when it is whole, of this very version, and may be changed by its owner alone.
std::optional<CheckRecord> readRecordFile(FileSystem &fs, const QString &path, const VersionFolder &version)
{
    Result<OpenedEntry> opened = fs.openEntry(path);
    if (!opened || !opened->reader || opened->status.size > kMaxRecordBytes)
        return std::nullopt;
    // A record someone besides its owner may change says nothing of its owner's check.
    if (opened->modeKnown && (opened->status.mode & kOthersWrite) != 0)
        return std::nullopt;
    QByteArray text(qsizetype(opened->status.size) + 1, '\0');
    qsizetype have = 0;
    for (;;) {
        const Result<qint64> n = opened->reader->read(text.data() + have, qint64(text.size() - have));
        if (!n)
            return std::nullopt;
        if (*n == 0)
            break;
        have += qsizetype(*n);
        if (have == text.size())
            return std::nullopt;  // grown since it was looked at
    }
    text.truncate(have);
    std::optional<CheckRecord> record = parseCheckRecord(text);
    // Another version of the same name (made after this one's namesake was deleted) has another inventory.
    const qint64 started = version.facts.inventory ? version.facts.inventory->startedNs : 0;
    if (!record || record->versionName != version.name || record->inventoryStartedNs != started)
        return std::nullopt;
    record->owner = opened->status.owner;
    return record;
}

// The newest of the version's records among names, its repository folder's.
std::optional<CheckRecord> newestRecord(FileSystem &fs, const VersionFolder &version, const QString &folder,
                                        const QStringList &names)
{
    const QString stem = checkRecordStem(version);
    std::optional<CheckRecord> newest;
    for (const QString &name : names) {
        if (!name.startsWith(stem))
            continue;
        std::optional<CheckRecord> record = readRecordFile(fs, folder + QLatin1Char('/') + name, version);
        if (record && (!newest || record->at > newest->at))
            newest = std::move(record);
    }
    return newest;
}

QString folderOf(const VersionFolder &version)
{
    return version.path.left(version.path.lastIndexOf(QLatin1Char('/')));
}

}  // namespace

std::optional<CheckRecord> readCheckRecord(FileSystem &fs, const VersionFolder &version)
{
    const QString folder = folderOf(version);
    const Result<QStringList> names = fs.listNames(folder);
    if (!names)
        return std::nullopt;
    return newestRecord(fs, version, folder, *names);
}

std::vector<std::optional<CheckRecord>> readCheckRecords(FileSystem &fs, const std::vector<VersionFolder> &versions)
{
    std::vector<std::optional<CheckRecord>> records(versions.size());
    // One listing of each repository folder tells which records there are.
    QHash<QString, QStringList> present;
    for (size_t i = 0; i < versions.size(); ++i) {
        const QString folder = folderOf(versions[i]);
        auto at = present.find(folder);
        if (at == present.end()) {
            QStringList names;
            if (const Result<QStringList> listed = fs.listNames(folder)) {
                for (const QString &name : *listed) {
                    if (name.startsWith(QStringView(kCheckRecordPrefix)))
                        names << name;
                }
            }
            at = present.insert(folder, names);
        }
        records[i] = newestRecord(fs, versions[i], folder, *at);
    }
    return records;
}

QString lastCheckText(const CheckRecord &record)
{
    return RepositoryTexts::lastCheck().arg(
        formatDateTime(record.at), displayText(record.checkedBy()),
        checkStateWords(record.state, record.deviations(), record.count(CheckFindingKind::Unreadable)));
}
