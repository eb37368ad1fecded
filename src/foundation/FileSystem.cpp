#include "foundation/FileSystem.h"

#include "foundation/TextHelpers.h"

#include <QFile>
#include <QList>
#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Path encoding: UTF-8 with undecodable bytes carried as U+DC80..U+DCFF.

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

bool isEscapedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool allAscii(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there
// are not a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF are not well-formed).
int validSequenceLength(const unsigned char *p, qsizetype available, char32_t *codePoint)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    auto cont = [&](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < available && p[i] >= low && p[i] <= high;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1))
            return 0;
        *codePoint = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (!cont(1, low, high) || !cont(2))
            return 0;
        *codePoint = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, low, high) || !cont(2) || !cont(3))
            return 0;
        *codePoint =
            char32_t(b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

QByteArray toNativePath(const QString &path)
{
    const qsizetype n = path.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(path.constData());
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = units[i] < 0x80;
    if (ascii)
        return path.toLatin1();

    QByteArray out;
    out.resize(n * 3);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), units[++i]);
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (isEscapedByte(char16_t(c))) {
            *o++ = char(c - kEscapeBase);
            continue;
        }
        // Any other lone surrogate names no file; it must not turn into a
        // different real name, so it goes out as U+FFFD.
        if (QChar::isSurrogate(c))
            c = kReplacement;
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    out.truncate(o - out.constData());
    return out;
}

QString fromNativePath(const char *bytes, qsizetype length)
{
    if (allAscii(bytes, length))
        return QString::fromLatin1(bytes, length);

    // Every byte gives at most one UTF-16 unit (4 bytes give a pair).
    QString out(length, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    char16_t *const start = o;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < length) {
        char32_t c = 0;
        const int len = validSequenceLength(p + i, length - i, &c);
        if (len == 0) {
            *o++ = char16_t(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        } else {
            *o++ = char16_t(c);
        }
        i += len;
    }
    out.truncate(o - start);
    return out;
}

QString displayText(const QString &text)
{
    QString result = text;
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < n && result.at(i + 1).isLowSurrogate()) {
            ++i;  // a real character outside the BMP
            continue;
        }
        if (isEscapedByte(c.unicode()))
            result[i] = QChar(kReplacement);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Helpers for the POSIX calls.

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool failErrno(QString *error, const char *step, int err)
{
    Q_UNUSED(step)  // the step helps when reading the code; the user needs the reason
    return fail(error, errnoText(err));
}

// The native form of a path, or false when the text cannot name a file: an
// embedded NUL would silently cut the path short and name something else.
bool nativeOf(const QString &path, QByteArray *native)
{
    if (path.contains(QChar(0))) {
        errno = EINVAL;
        return false;
    }
    *native = toNativePath(path);
    return true;
}

class FdGuard {
public:
    explicit FdGuard(int fd = -1) : m_fd(fd) {}
    ~FdGuard() { reset(); }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Special;
}

bool isSpecialDirType(unsigned char type)
{
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens a folder for reading without following a link at its last component.
int openFolderNoFollow(int dirFd, const char *path)
{
    return ::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The order of the user's file manager: German rules (Ärger beside Apfel, not
// after z), case ignored, runs of digits by value (datei2 before datei10).
// Built once per thread; a collator is not to be shared between threads.
const QCollator &nameCollator()
{
    thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::German, QLocale::Germany)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// Sorts by the collator, names it finds equal (datei02 and datei2, or
// escaped bytes it cannot tell apart) by their UTF-16 units, so the order is
// always the same. One sort key per name rather than a collation per
// comparison: a folder of 100,000 entries sorts several times faster.
void sortByName(std::vector<DirEntry> &entries)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    const QCollator &collator = nameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const DirEntry &entry : entries)
        keys.push_back(collator.sortKey(entry.name));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = keys[a].compare(keys[b]);
        if (c != 0)
            return c < 0;
        return entries[a].name < entries[b].name;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(n);
    for (const size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

// Sum of the regular files below an open folder; takes ownership of dirFd.
bool addFolderSize(int dirFd, qint64 *total)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    std::vector<QByteArray> subFolders;
    bool ok = true;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        const unsigned char type = e->d_type;
        if (type == DT_DIR) {
            subFolders.emplace_back(e->d_name);
            continue;
        }
        if (type == DT_LNK || isSpecialDirType(type))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // removed while we read the folder
            ok = false;
            break;
        }
        if (S_ISREG(st.st_mode))
            *total += qint64(st.st_size);
        else if (S_ISDIR(st.st_mode))
            subFolders.emplace_back(e->d_name);
        errno = 0;
    }
    if (ok && errno != 0)
        ok = false;
    // Subfolders are walked after the folder is read, one open folder per level.
    for (const QByteArray &name : subFolders) {
        if (!ok)
            break;
        const int subFd = openFolderNoFollow(::dirfd(dir), name.constData());
        if (subFd < 0) {
            if (errno == ENOENT)
                continue;
            ok = false;
            break;
        }
        ok = addFolderSize(subFd, total);
    }
    ::closedir(dir);
    return ok;
}

// Folder part and last component of a path ("" folder means ".").
void splitPath(const QString &path, QString *folder, QString *name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        *folder = QStringLiteral(".");
        *name = path;
    } else {
        *folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        *name = path.mid(slash + 1);
    }
}

const char kTemporaryTag[] = ".ablagor-tmp-";
constexpr qsizetype kTemporaryTagLength = sizeof kTemporaryTag - 1;
constexpr int kTemporaryRandomLength = 6;
constexpr qsizetype kTemporaryNameKeep = 200;
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool isAlphabetChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ".NAME.ablagor-tmp-XXXXXX" with six random letters; NAME cut on a UTF-8
// boundary so that the whole name stays within NAME_MAX and decodes.
QByteArray temporaryName(const QByteArray &name)
{
    QByteArray base = name;
    if (base.size() > kTemporaryNameKeep) {
        qsizetype cut = kTemporaryNameKeep;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    QByteArray out;
    out.reserve(base.size() + 1 + kTemporaryTagLength + kTemporaryRandomLength);
    out += '.';
    out += base;
    out += kTemporaryTag;
    quint64 random = QRandomGenerator::global()->generate64();
    for (int i = 0; i < kTemporaryRandomLength; ++i) {
        out += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return out;
}

// A single name inside a folder: no separator, no NUL, not "." or "..".
bool nativeName(const QString &name, QByteArray *native)
{
    if (name.isEmpty() || name.contains(QChar(0)) || name.contains(u'/') || name == u"." || name == u"..")
        return false;
    *native = toNativePath(name);
    return true;
}

// A file system that keeps no Unix permission bits refuses them with one of these.
bool keepsNoModes(int err)
{
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}
bool keepsNoLinks(int err)
{
    return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}
bool noReplaceUnsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}
bool hardLinkUnsupported(int err)
{
    return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == EINVAL;
}

const QString kChangedWhileCopied = QStringLiteral("wurde während des Kopierens geändert");
const QString kDanglingLink = QStringLiteral("Die Verknüpfung zeigt ins Leere");
const QString kNoLinks = QStringLiteral("Das Ziel kann keine Verknüpfungen speichern");
const QString kTimeNotKept = QStringLiteral("Das Änderungsdatum konnte nicht gesetzt werden");
const QString kInvalidName = QStringLiteral("ungültiger Name");
const QString kNotRegular = QStringLiteral("keine gewöhnliche Datei");

// FAT keeps every second second only; a network file system may round too.
bool closeEnough(const struct timespec &got, const struct timespec &want)
{
    const qint64 diff = qint64(got.tv_sec) - qint64(want.tv_sec);
    return diff >= -2 && diff <= 2;
}

bool sameSource(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool unsupportedCopy(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP;
}

// Where a rename may reset the time: SMB, CIFS, SMB2 and FUSE (smbnetfs, say).
bool fileSystemResetsTimes(int fd)
{
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0)
        return false;
    switch (quint32(sf.f_type)) {
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
        return true;
    default: return false;
    }
}

// The file system type of a mount as /proc/self/mountinfo names it ("fuse.smbnetfs"), by device.
QByteArray mountTypeOf(dev_t device)
{
    static std::mutex mutex;
    static std::map<dev_t, QByteArray> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = known.find(device);
    if (it != known.end())
        return it->second;
    QByteArray type;
    if (FILE *f = std::fopen("/proc/self/mountinfo", "re")) {
        const QByteArray id = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
        char *line = nullptr;
        size_t capacity = 0;
        while (::getline(&line, &capacity, f) > 0) {
            const QList<QByteArray> fields = QByteArray(line).trimmed().split(' ');
            if (fields.size() < 3 || fields.at(2) != id)
                continue;
            const qsizetype dash = fields.indexOf(QByteArray("-"));
            if (dash >= 0 && dash + 1 < fields.size())
                type = fields.at(dash + 1);
            break;
        }
        std::free(line);
        std::fclose(f);
    }
    known.emplace(device, type);
    return type;
}

// A character the smbnetfs client drops or rewrites: it builds smb:// URLs,
// so "?" ends the name, "%41" turns into "A", and what Windows forbids is refused.
bool alteredByUrlShare(const QByteArray &name)
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr)
            return true;
        if (c == '%' && i + 2 < n && std::isxdigit(static_cast<unsigned char>(name[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(name[i + 2])))
            return true;
    }
    return n > 0 && (name.endsWith('.') || name.endsWith(' '));
}

enum class CopyMethod { Kernel, SendFile, ReadWrite };

class PosixFileReader final : public FileReader {
public:
    explicit PosixFileReader(int fd) : m_fd(fd) {}
    ~PosixFileReader() override { ::close(m_fd); }
    qint64 read(char *buffer, qint64 maxSize) override
    {
        if (maxSize <= 0)
            return 0;
        const size_t want = size_t(std::min<qint64>(maxSize, qint64(1) << 30));
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, want);
            if (n >= 0)
                return qint64(n);
            if (errno != EINTR)
                return -1;
        }
    }

private:
    int m_fd;
};

// Opens a regular file for reading. stat comes first so that a FIFO or a
// device is never opened at all; fstat afterwards closes the race.
int openRegularForReading(const QByteArray &path, struct stat *st, QString *error)
{
    if (::stat(path.constData(), st) != 0) {
        failErrno(error, "stat", errno);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        fail(error, QStringLiteral("keine gewöhnliche Datei"));
        return -1;
    }
    FdGuard fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        failErrno(error, "open", errno);
        return -1;
    }
    if (::fstat(fd.get(), st) != 0) {
        failErrno(error, "fstat", errno);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        fail(error, QStringLiteral("keine gewöhnliche Datei"));
        return -1;
    }
    return fd.release();
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<QStringList> FileSystem::listNames(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (!isDotOrDotDot(e->d_name))
            names.append(fromNativePath(e->d_name, qsizetype(std::strlen(e->d_name))));
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return names;
}

std::optional<FolderListing> FileSystem::listFolder(const QString &path, QString *error)
{
    QByteArray native;
    if (!nativeOf(path, &native)) {
        failErrno(error, "open", errno);
        return std::nullopt;
    }
    // The folder the caller names may be reached through a link (a mounted
    // share, say); what it holds is never followed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failErrno(error, "open", errno == ELOOP ? ENOTDIR : errno);
        return std::nullopt;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        failErrno(error, "opendir", err);
        return std::nullopt;
    }

    FolderListing listing;
    const int dfd = ::dirfd(dir);
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (isDotOrDotDot(name))
            continue;
        const unsigned char type = e->d_type;
        DirEntry entry;
        if (isSpecialDirType(type)) {
            entry.kind = EntryKind::Special;
        } else if (type == DT_DIR) {
            entry.kind = EntryKind::Folder;
        } else {
            // Files and links need their size; an unknown type needs the stat anyway.
            struct stat st;
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    errno = 0;
                    continue;  // gone since the folder was read
                }
                // A folder that can be read but not entered: its files cannot be
                // reached, so the listing must not look complete.
                const int err = errno;
                ::closedir(dir);
                failErrno(error, "stat", err);
                return std::nullopt;
            }
            entry.kind = kindOfMode(st.st_mode);
            if (entry.kind != EntryKind::Folder) {
                entry.size = qint64(st.st_size);
                entry.mtime = qint64(st.st_mtim.tv_sec);
            }
            if (entry.kind == EntryKind::Symlink) {
                // What the link points to: a link to a file counts as that file.
                struct stat target;
                if (::fstatat(dfd, name, &target, 0) == 0) {
                    entry.targetKind = kindOfMode(target.st_mode);
                    entry.targetSize = qint64(target.st_size);
                    entry.targetMtime = qint64(target.st_mtim.tv_sec);
                }
            }
        }
        entry.name = fromNativePath(name, qsizetype(std::strlen(name)));
        if (entry.kind == EntryKind::Folder)
            listing.folders.push_back(std::move(entry));
        else if (entry.kind == EntryKind::Special)
            listing.specials.push_back(std::move(entry));
        else
            listing.files.push_back(std::move(entry));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        failErrno(error, "readdir", readError);
        return std::nullopt;
    }
    sortByName(listing.folders);
    sortByName(listing.files);
    sortByName(listing.specials);
    listing.specialCount = int(listing.specials.size());
    return listing;
}

EntryKind FileSystem::kindOf(const QString &path, bool followLinks)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return EntryKind::Missing;
    struct stat st;
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

std::optional<qint64> FileSystem::fileSize(const QString &path)
{
    QByteArray native;
    struct stat st;
    if (!nativeOf(path, &native) || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

std::optional<qint64> FileSystem::modifiedTime(const QString &path, bool followLinks)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    struct stat st;
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0)
        return std::nullopt;
    // tv_sec is the whole second at or before the time; the sub-second part is dropped.
    return qint64(st.st_mtim.tv_sec);
}

std::optional<qint64> FileSystem::createdTime(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    struct statx stx;
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        if (stx.stx_mask & STATX_BTIME)
            return qint64(stx.stx_btime.tv_sec);
        if (stx.stx_mask & STATX_MTIME)
            return qint64(stx.stx_mtime.tv_sec);
    }
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_mtim.tv_sec);
}

std::optional<qint64> FileSystem::folderTotalSize(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    qint64 total = 0;
    if (!addFolderSize(fd, &total))
        return std::nullopt;
    return total;
}

bool FileSystem::makeFolder(const QString &path, QString *error)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return failErrno(error, "mkdir", errno);
    if (::mkdir(native.constData(), 0777) != 0)
        return failErrno(error, "mkdir", errno);
    return true;
}

bool FileSystem::removeFolder(const QString &path)
{
    QByteArray native;
    return nativeOf(path, &native) && ::rmdir(native.constData()) == 0;
}

bool FileSystem::restrictFolder(const QString &path)
{
    QByteArray native;
    return nativeOf(path, &native) && ::chmod(native.constData(), 0700) == 0;
}

bool isAblagorTemporaryName(const QString &name)
{
    const QByteArray native = toNativePath(name);
    const qsizetype n = native.size();
    const qsizetype tagAt = n - kTemporaryRandomLength - kTemporaryTagLength;
    // "." and at least one byte of the name in front of the tag.
    if (tagAt < 2 || native[0] != '.'
        || std::memcmp(native.constData() + tagAt, kTemporaryTag, kTemporaryTagLength) != 0)
        return false;
    for (qsizetype i = n - kTemporaryRandomLength; i < n; ++i) {
        if (!isAlphabetChar(native[i]))
            return false;
    }
    return true;
}

QString temporaryNameFor(const QString &name)
{
    return fromNativePath(temporaryName(toNativePath(name)));
}

Result<FolderInfo> FileSystem::copyFolderAttributesInfo(const QString &source, const QString &target, bool withTime)
{
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(source, target);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFolderAttributes(withTime);
}

bool FileSystem::copyFolderAttributes(const QString &source, const QString &target, bool withTime, QString *error)
{
    const Result<FolderInfo> result = copyFolderAttributesInfo(source, target, withTime);
    return result ? true : fail(error, result.error());
}

Result<FolderInfo> FileSystem::makeFolderLikeParent(const QString &path)
{
    QString folder, name;
    splitPath(path, &folder, &name);
    QByteArray nativeFolder, nativeLeaf;
    if (!nativeOf(folder, &nativeFolder) || !nativeName(name, &nativeLeaf))
        return failure(kInvalidName);
    FdGuard parent(::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return failure(errnoText(errno));
    struct stat st;
    if (::fstat(parent.get(), &st) != 0)
        return failure(errnoText(errno));
    const mode_t mode = st.st_mode & 07777;
    if (::mkdirat(parent.get(), nativeLeaf.constData(), mode & 0777) != 0)
        return failure(errnoText(errno));
    // mkdir leaves out what the umask takes away; the explicit mode restores it.
    FolderInfo info;
    if (setModeAt(parent.get(), nativeLeaf.constData(), mode) != 0) {
        const int err = errno;
        if (!keepsNoModes(err)) {
            ::unlinkat(parent.get(), nativeLeaf.constData(), AT_REMOVEDIR);
            return failure(errnoText(err));
        }
        info.noPermissionBits = true;
    } else if (::fstatat(parent.get(), nativeLeaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && (st.st_mode & 07777) != mode) {
        info.noPermissionBits = true;  // accepted and dropped, as some shares do
    }
    return info;
}

Result<std::unique_ptr<FolderCopy>> FileSystem::openFolderCopy(const QString &sourceFolder, const QString &targetFolder)
{
    QByteArray from, to;
    if (!nativeOf(sourceFolder, &from) || !nativeOf(targetFolder, &to))
        return failure(kInvalidName);
    FdGuard source(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (source.get() < 0)
        return failure(errnoText(errno));
    FdGuard target(::open(to.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.get() < 0)
        return failure(errnoText(errno));
    const int s = source.release();
    return std::make_unique<FolderCopy>(s, target.release());
}

Result<CopyInfo> FileSystem::copyFileWithInfo(const QString &source, const QString &target, const CopyOptions &options)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return failure(copy.error());
    return (*copy)->copyFileAs(sourceName, targetName, options);
}

bool FileSystem::copyFile(const QString &source, const QString &target, QString *error)
{
    const Result<CopyInfo> result = copyFileWithInfo(source, target);
    return result ? true : fail(error, result.error());
}

bool FileSystem::copySymlink(const QString &source, const QString &target, QString *error)
{
    QString sourceFolder, sourceName, targetFolder, targetName;
    splitPath(source, &sourceFolder, &sourceName);
    splitPath(target, &targetFolder, &targetName);
    Result<std::unique_ptr<FolderCopy>> copy = openFolderCopy(sourceFolder, targetFolder);
    if (!copy)
        return fail(error, copy.error());
    const Result<CopyInfo> result = (*copy)->copyLinkAs(sourceName, targetName);
    return result ? true : fail(error, result.error());
}

namespace {

// fsync of every file and folder below an open folder; takes ownership of fd.
bool syncTree(FileSystem &fs, int fd, const std::function<int(int)> &syncOne, int *err)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        *err = errno;
        ::close(fd);
        return false;
    }
    bool ok = true;
    errno = 0;
    while (struct dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name) || e->d_type == DT_LNK || isSpecialDirType(e->d_type))
            continue;
        const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child < 0) {
            if (errno == ELOOP || errno == ENXIO)
                continue;  // a link or a socket: nothing of ours to write
            *err = errno;
            ok = false;
            break;
        }
        struct stat st;
        if (::fstat(child, &st) != 0) {
            *err = errno;
            ::close(child);
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = syncTree(fs, child, syncOne, err);
        } else {
            if (S_ISREG(st.st_mode) && syncOne(child) != 0) {
                *err = errno;
                ok = false;
            }
            ::close(child);
        }
        if (!ok)
            break;
        errno = 0;
    }
    if (ok && errno != 0) {
        *err = errno;
        ok = false;
    }
    if (ok && syncOne(::dirfd(dir)) != 0) {
        *err = errno;
        ok = false;
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

Result<void> FileSystem::setModifiedTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    if (::utimensat(AT_FDCWD, toNativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(QStringLiteral("Das Änderungsdatum von „%1“ konnte nicht gesetzt werden: %2")
                           .arg(displayText(path), errnoText(errno)));
    return {};
}

Result<void> FileSystem::flushToDisk(const QString &folder)
{
    const auto failed = [](int err) {
        return failure(
            QStringLiteral("Die Daten konnten nicht auf den Datenträger geschrieben werden: %1").arg(errnoText(err)));
    };
    QByteArray native;
    if (!nativeOf(folder, &native))
        return failed(EINVAL);
    FdGuard fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(errno);
    if (syncFileSystem(fd.get()) == 0)
        return {};
    if (errno != ENOSYS)
        return failed(errno);
    int err = 0;
    if (!syncTree(
            *this, fd.release(), [this](int one) { return syncFile(one); }, &err))
        return failed(err);
    return {};
}

int FileSystem::setModeAt(int folderFd, const char *name, unsigned mode)
{
    return ::fchmodat(folderFd, name, mode_t(mode), 0);
}

int FileSystem::syncFileSystem(int fd)
{
    return ::syncfs(fd);
}

int FileSystem::syncFile(int fd)
{
    return ::fsync(fd);
}

// ---------------------------------------------------------------------------
// The folder copy.

FolderCopy::FolderCopy(int sourceFolderFd, int targetFolderFd) : m_sourceFd(sourceFolderFd), m_targetFd(targetFolderFd)
{
}

FolderCopy::~FolderCopy()
{
    if (m_sourceFd >= 0)
        ::close(m_sourceFd);
    if (m_targetFd >= 0)
        ::close(m_targetFd);
}

qint64 FolderCopy::copyRange(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length)
{
    off_t inPos = off_t(inOffset), outPos = off_t(outOffset);
    return qint64(::copy_file_range(in, &inPos, out, &outPos, size_t(length), 0));
}

int FolderCopy::setMode(int fd, unsigned mode)
{
    return ::fchmod(fd, mode_t(mode));
}

int FolderCopy::setTimes(int fd, const struct timespec times[2])
{
    return ::futimens(fd, times);
}

int FolderCopy::setTimesByName(const char *name, const struct timespec times[2], int flags)
{
    return ::utimensat(m_targetFd, name, times, flags);
}

int FolderCopy::renameFile(const char *from, const char *to, bool noReplace)
{
    if (!noReplace)
        return ::renameat(m_targetFd, from, m_targetFd, to);
    return ::renameat2(m_targetFd, from, m_targetFd, to, RENAME_NOREPLACE);
}

int FolderCopy::linkFile(const char *from, const char *to)
{
    return ::linkat(m_targetFd, from, m_targetFd, to, 0);
}

int FolderCopy::makeLink(const char *text, const char *name)
{
    return ::symlinkat(text, m_targetFd, name);
}

int FolderCopy::makeFolderAt(const char *name, unsigned mode)
{
    return ::mkdirat(m_targetFd, name, mode_t(mode));
}

bool FolderCopy::renameMayResetTimes()
{
    return fileSystemResetsTimes(m_targetFd);
}

bool FolderCopy::targetAltersOddNames()
{
    if (!fileSystemResetsTimes(m_targetFd))
        return false;
    struct stat st;
    if (::fstat(m_targetFd, &st) != 0)
        return false;
    const QByteArray type = mountTypeOf(st.st_dev);
    return type.startsWith("fuse") && type.contains("smb");
}

class FolderCopy::Engine {
public:
    enum class Step { Done, Failed, Changed };

    static bool resetsTimes(FolderCopy &self)
    {
        if (self.m_resetsTimes < 0)
            self.m_resetsTimes = self.renameMayResetTimes() ? 1 : 0;
        return self.m_resetsTimes == 1;
    }

    static bool refusesName(FolderCopy &self, const QByteArray &name)
    {
        if (self.m_altersNames < 0)
            self.m_altersNames = self.targetAltersOddNames() ? 1 : 0;
        return self.m_altersNames == 1 && alteredByUrlShare(name);
    }

    static QString oddNameText() { return QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden"); }

    // Copies [offset, offset + length) to the same place; stops early at the end of the source.
    static bool copySpan(FolderCopy &self, int in, int out, qint64 offset, qint64 length, CopyMethod *method,
                         qint64 *done, int *err)
    {
        constexpr qint64 kChunk = qint64(1) << 30;
        constexpr qint64 kBufferSize = qint64(1) << 20;
        std::unique_ptr<char[]> buffer;
        qint64 pos = offset;
        qint64 remaining = length;
        while (remaining > 0) {
            const qint64 want = std::min(remaining, kChunk);
            qint64 n = -1;
            switch (*method) {
            case CopyMethod::Kernel:
                n = self.copyRange(in, pos, out, pos, want);
                if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                    *method = CopyMethod::SendFile;
                    continue;
                }
                break;
            case CopyMethod::SendFile: {
                if (::lseek(out, off_t(pos), SEEK_SET) < 0) {
                    *err = errno;
                    return false;
                }
                off_t inPos = off_t(pos);
                n = ::sendfile(out, in, &inPos, size_t(std::min<qint64>(want, 0x7ffff000)));
                if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                    *method = CopyMethod::ReadWrite;
                    continue;
                }
                break;
            }
            case CopyMethod::ReadWrite:
                if (!buffer)
                    buffer.reset(new char[size_t(kBufferSize)]);
                n = ::pread(in, buffer.get(), size_t(std::min(want, kBufferSize)), off_t(pos));
                for (qint64 written = 0; n > 0 && written < n;) {
                    const ssize_t w = ::pwrite(out, buffer.get() + written, size_t(n - written), off_t(pos + written));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        *err = w < 0 ? errno : EIO;
                        return false;
                    }
                    written += w;
                }
                break;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *err = errno;
                return false;
            }
            if (n == 0)
                break;  // the source got shorter; the check afterwards sees it
            pos += n;
            *done += n;
            remaining -= n;
        }
        return true;
    }

    // The bytes of the source as its stat gave its size; a file with holes keeps them.
    static bool copyContents(FolderCopy &self, int in, int out, const struct stat &st, qint64 *done, int *err)
    {
        CopyMethod method = CopyMethod::Kernel;
        const qint64 size = qint64(st.st_size);
        if (qint64(st.st_blocks) * 512 >= size)
            return copySpan(self, in, out, 0, size, &method, done, err);
        qint64 pos = 0;
        while (pos < size) {
            const off_t data = ::lseek(in, off_t(pos), SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break;  // only a hole is left
                // No hole support after all: copy the rest whole.
                if (!copySpan(self, in, out, pos, size - pos, &method, done, err))
                    return false;
                pos = size;
                break;
            }
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0 || qint64(hole) > size)
                hole = off_t(size);
            if (!copySpan(self, in, out, qint64(data), qint64(hole) - qint64(data), &method, done, err))
                return false;
            *done += qint64(data) - pos;  // the hole before counts as copied
            pos = qint64(hole);
        }
        *done += size - pos;
        if (::ftruncate(out, off_t(size)) != 0) {
            *err = errno;
            return false;
        }
        return true;
    }

    // Creates a new temporary file beside the target, with the given mode.
    static int createTemporary(FolderCopy &self, const QByteArray &target, mode_t mode, QByteArray *temp)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            *temp = temporaryName(target);
            const int fd = ::openat(self.m_targetFd, temp->constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        errno = EEXIST;
        return -1;
    }

    // The reason for a name that is there already, naming the entry as the target lists it.
    static QString collisionText(FolderCopy &self, const QByteArray &name)
    {
        const QString wanted = fromNativePath(name);
        QString sameButCase;
        bool exact = false;
        const int fd = ::openat(self.m_targetFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
            while (struct dirent *e = ::readdir(dir)) {
                if (name == e->d_name) {
                    exact = true;
                    continue;
                }
                const QString listed = fromNativePath(e->d_name, qsizetype(std::strlen(e->d_name)));
                if (sameButCase.isEmpty() && listed.compare(wanted, Qt::CaseInsensitive) == 0)
                    sameButCase = listed;
            }
            ::closedir(dir);
        } else if (fd >= 0) {
            ::close(fd);
        }
        if (exact)
            return QStringLiteral("Der Name ist auf dem Ziel schon vorhanden");
        if (!sameButCase.isEmpty())
            return QStringLiteral("Der Name kollidiert auf dem Ziel mit „%1“ (Groß-/Kleinschreibung)")
                .arg(displayText(sameButCase));
        return QStringLiteral("Der Name kollidiert auf dem Ziel mit einem vorhandenen Namen");
    }

    // Moves the temporary into place; without replaceExisting an existing name
    // stays untouched, by the best means the target has.
    static bool place(FolderCopy &self, const QByteArray &temp, const QByteArray &name, const CopyOptions &options,
                      QString *error)
    {
        if (options.replaceExisting) {
            if (self.renameFile(temp.constData(), name.constData(), false) == 0)
                return true;
            *error = errnoText(errno);
            return false;
        }
        for (;;) {
            switch (self.m_noReplaceMethod) {
            case 0:
                if (self.renameFile(temp.constData(), name.constData(), true) == 0)
                    return true;
                if (errno == EEXIST || errno == ENOTEMPTY)
                    break;
                if (noReplaceUnsupported(errno)) {
                    self.m_noReplaceMethod = 1;
                    continue;
                }
                *error = errnoText(errno);
                return false;
            case 1:
                if (self.linkFile(temp.constData(), name.constData()) == 0) {
                    ::unlinkat(self.m_targetFd, temp.constData(), 0);
                    return true;
                }
                if (errno == EEXIST)
                    break;
                if (hardLinkUnsupported(errno)) {
                    self.m_noReplaceMethod = 2;
                    continue;
                }
                *error = errnoText(errno);
                return false;
            default: {
                // Neither call is there: look first. Only this run writes into its version.
                struct stat st;
                if (::fstatat(self.m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    break;
                if (errno != ENOENT) {
                    *error = errnoText(errno);
                    return false;
                }
                if (self.renameFile(temp.constData(), name.constData(), false) == 0)
                    return true;
                *error = errnoText(errno);
                return false;
            }
            }
            *error = collisionText(self, name);
            return false;
        }
    }

    // Checks the time on the final name, and sets it there once more when it
    // is not kept; lookFirst = false sets it at once (a target whose rename
    // resets it, where the look would only cost a round trip).
    static bool timeKeptByName(FolderCopy &self, const QByteArray &name, const struct timespec times[2], bool lookFirst)
    {
        struct stat st;
        if (lookFirst && ::fstatat(self.m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && closeEnough(st.st_mtim, times[1]))
            return true;
        if (self.setTimesByName(name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        return ::fstatat(self.m_targetFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && closeEnough(st.st_mtim, times[1]);
    }

    // One attempt. `before` is the source's stat from just before it was
    // opened: with the inode compared, it stands for an fstat of the open file.
    static Step copyOnce(FolderCopy &self, const QByteArray &from, const QByteArray &to, bool viaLink,
                         const struct stat &before, const CopyOptions &options, CopyInfo *info, QString *error,
                         struct stat *now)
    {
        const int openFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (viaLink ? 0 : O_NOFOLLOW);
        FdGuard in(::openat(self.m_sourceFd, from.constData(), openFlags));
        if (in.get() < 0) {
            if (errno == ELOOP || errno == ENOENT)
                return Step::Changed;  // replaced or removed since the stat
            *error = errnoText(errno);
            return Step::Failed;
        }
        QByteArray temp;
        FdGuard out(createTemporary(self, to, before.st_mode & 0777, &temp));
        if (out.get() < 0) {
            *error = errnoText(errno);
            return Step::Failed;
        }
        const auto dropTemporary = [&] {
            out.reset();
            ::unlinkat(self.m_targetFd, temp.constData(), 0);
        };

        qint64 done = 0;
        int err = 0;
        const bool copied = copyContents(self, in.get(), out.get(), before, &done, &err);
        if (::fstat(in.get(), now) != 0) {
            *error = errnoText(errno);
            dropTemporary();
            return Step::Failed;
        }
        if (!S_ISREG(now->st_mode) || !sameSource(before, *now)) {
            dropTemporary();
            return Step::Changed;
        }
        if (!copied || done != qint64(before.st_size)) {
            *error =
                copied ? QStringLiteral("unvollständig kopiert (%1 von %2 Bytes)").arg(done).arg(qint64(before.st_size))
                       : errnoText(err);
            dropTemporary();
            return Step::Failed;
        }
        in.reset();

        // The time goes on the open file after the last write; one fstat checks
        // time and mode. Where the rename resets it anyway, it goes on the final
        // name alone: each call there is a round trip to the server.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        const bool timeAfterRename = resetsTimes(self);
        bool timeKept = !timeAfterRename && self.setTimes(out.get(), times) == 0;
        struct stat written;
        if (::fstat(out.get(), &written) != 0) {
            *error = errnoText(errno);
            dropTemporary();
            return Step::Failed;
        }
        timeKept = timeKept && closeEnough(written.st_mtim, before.st_mtim);
        const mode_t mode = before.st_mode & 07777;
        if ((written.st_mode & 07777) != mode) {
            if (self.m_keepsNoModes) {
                info->noPermissionBits = true;
            } else if (self.setMode(out.get(), mode) != 0) {
                if (!keepsNoModes(errno)) {
                    *error = errnoText(errno);
                    dropTemporary();
                    return Step::Failed;
                }
                self.m_keepsNoModes = true;
                info->noPermissionBits = true;
            } else if (::fstat(out.get(), &written) == 0 && (written.st_mode & 07777) != mode) {
                self.m_keepsNoModes = true;  // accepted and dropped
                info->noPermissionBits = true;
            }
        }
        if (::close(out.release()) != 0) {
            *error = errnoText(errno);
            ::unlinkat(self.m_targetFd, temp.constData(), 0);
            return Step::Failed;
        }
        if (!place(self, temp, to, options, error)) {
            ::unlinkat(self.m_targetFd, temp.constData(), 0);
            return Step::Failed;
        }
        if ((!timeKept || timeAfterRename) && !timeKeptByName(self, to, times, !timeAfterRename))
            info->warning = kTimeNotKept;
        info->made = EntryKind::File;
        info->size = done;
        info->mtime = qint64(before.st_mtim.tv_sec);
        return Step::Done;
    }
};

Result<CopyInfo> FolderCopy::copyFileAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options)
{
    QByteArray from, to;
    if (!nativeName(sourceName, &from) || !nativeName(targetName, &to))
        return failure(kInvalidName);
    struct stat st;
    if (::fstatat(m_sourceFd, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errnoText(errno));
    bool viaLink = false;
    if (S_ISLNK(st.st_mode)) {
        // A link to a file counts as the file; a link to a folder stays a link.
        if (::fstatat(m_sourceFd, from.constData(), &st, 0) != 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                return failure(kDanglingLink);
            return failure(errnoText(errno));
        }
        if (S_ISDIR(st.st_mode))
            return copyLinkAs(sourceName, targetName, options);
        viaLink = true;
    }
    if (S_ISDIR(st.st_mode))
        return failure(errnoText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return failure(kNotRegular);
    if (Engine::refusesName(*this, to))
        return failure(Engine::oddNameText());

    constexpr int kAttempts = 3;
    CopyInfo info;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        info.attempts = attempt;
        QString error;
        struct stat now;
        switch (Engine::copyOnce(*this, from, to, viaLink, st, options, &info, &error, &now)) {
        case Engine::Step::Done: return info;
        case Engine::Step::Failed: return failure(error);
        case Engine::Step::Changed: break;
        }
        if (::fstatat(m_sourceFd, from.constData(), &st, viaLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ELOOP)
                return failure(kChangedWhileCopied);
            return failure(errnoText(errno));
        }
        if (!S_ISREG(st.st_mode))
            return failure(kChangedWhileCopied);
    }
    return failure(kChangedWhileCopied);
}

Result<CopyInfo> FolderCopy::copyLinkAs(const QString &sourceName, const QString &targetName,
                                        const CopyOptions &options)
{
    QByteArray from, to;
    if (!nativeName(sourceName, &from) || !nativeName(targetName, &to))
        return failure(kInvalidName);
    struct stat st;
    if (::fstatat(m_sourceFd, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errnoText(errno));
    if (!S_ISLNK(st.st_mode))
        return failure(QStringLiteral("keine Verknüpfung"));
    QByteArray text(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(m_sourceFd, from.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return failure(errnoText(errno));
        if (n < text.size()) {
            text.truncate(n);
            break;
        }
        if (text.size() >= (qsizetype(1) << 20))
            return failure(errnoText(ENAMETOOLONG));
        text.resize(text.size() * 2);
    }
    if (Engine::refusesName(*this, to))
        return failure(Engine::oddNameText());

    QByteArray temp;
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        temp = temporaryName(to);
        if (makeLink(text.constData(), temp.constData()) == 0)
            made = true;
        else if (keepsNoLinks(errno))
            return failure(kNoLinks);
        else if (errno != EEXIST)
            return failure(errnoText(errno));
    }
    if (!made)
        return failure(errnoText(EEXIST));

    CopyInfo info;
    info.made = EntryKind::Symlink;
    info.size = qint64(st.st_size);
    info.mtime = qint64(st.st_mtim.tv_sec);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    setTimesByName(temp.constData(), times, AT_SYMLINK_NOFOLLOW);
    QString error;
    if (!Engine::place(*this, temp, to, options, &error)) {
        ::unlinkat(m_targetFd, temp.constData(), 0);
        return failure(error);
    }
    struct stat now;
    const bool kept =
        ::fstatat(m_targetFd, to.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && closeEnough(now.st_mtim, st.st_mtim);
    if (!kept && !Engine::timeKeptByName(*this, to, times, true))
        info.warning = kTimeNotKept;
    return info;
}

Result<void> FolderCopy::makeFolder(const QString &name)
{
    QByteArray native;
    if (!nativeName(name, &native))
        return failure(kInvalidName);
    if (Engine::refusesName(*this, native))
        return failure(Engine::oddNameText());
    if (makeFolderAt(native.constData(), 0700) != 0) {
        // As for a file: the name there, or its twin on a target that ignores case.
        if (errno == EEXIST)
            return failure(Engine::collisionText(*this, native));
        return failure(errnoText(errno));
    }
    return {};
}

Result<FolderInfo> FolderCopy::copyFolderAttributes(bool withTime)
{
    struct stat st;
    if (::fstat(m_sourceFd, &st) != 0)
        return failure(errnoText(errno));
    FolderInfo info;
    const mode_t mode = st.st_mode & 07777;
    if (setMode(m_targetFd, mode) != 0) {
        if (!keepsNoModes(errno))
            return failure(errnoText(errno));
        info.noPermissionBits = true;
    } else {
        struct stat now;
        if (::fstat(m_targetFd, &now) == 0 && (now.st_mode & 07777) != mode)
            info.noPermissionBits = true;
    }
    if (withTime) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // A folder's time is shown, never compared: a share that drops it is no failure.
        setTimes(m_targetFd, times);
    }
    return info;
}
std::optional<QString> FileSystem::linkTarget(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return std::nullopt;
        if (n < buffer.size())
            return fromNativePath(buffer.constData(), qsizetype(n));
        if (buffer.size() >= (qsizetype(1) << 20)) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<QString> FileSystem::canonicalPath(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return std::nullopt;
    char *resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = fromNativePath(resolved, qsizetype(std::strlen(resolved)));
    std::free(resolved);
    return result;
}

Result<void> FileSystem::renameWithoutReplacing(const QString &from, const QString &to)
{
    QByteArray source, target;
    if (!nativeOf(from, &source) || !nativeOf(to, &target))
        return failure(kInvalidName);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (!noReplaceUnsupported(errno))
        return failure(errnoText(errno));
    // Where the file system has no such rename (some shares): look first.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        return failure(errnoText(EEXIST));
    if (errno != ENOENT)
        return failure(errnoText(errno));
    if (::rename(source.constData(), target.constData()) != 0)
        return failure(errnoText(errno));
    return {};
}

namespace {

// QFile words its reasons as the system does, in English; the number behind
// the words gives the German reason.
QString germanReasonFor(const QString &systemText)
{
    for (int err = 1; err < 200; ++err) {
        if (qt_error_string(err) == systemText)
            return errnoText(err);
    }
    return QStringLiteral("Der Papierkorb hat die Datei nicht angenommen");
}

}  // namespace

Result<void> FileSystem::moveToTrash(const QString &path)
{
    // QFile takes the name in the locale's encoding; a name that would not
    // survive that could end up naming another file.
    if (QFile::encodeName(path) != toNativePath(path))
        return failure(QStringLiteral("Der Dateiname lässt sich nicht in den Papierkorb übergeben"));
    QFile file(path);
    if (!file.moveToTrash())
        return failure(germanReasonFor(file.errorString()));
    return {};
}

std::unique_ptr<FileReader> FileSystem::openForReading(const QString &path, QString *error)
{
    QByteArray native;
    if (!nativeOf(path, &native)) {
        failErrno(error, "open", errno);
        return nullptr;
    }
    struct stat st;
    const int fd = openRegularForReading(native, &st, error);
    if (fd < 0)
        return nullptr;
    // Opened without blocking only to be safe; reads should block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixFileReader>(fd);
}

namespace {

// SMB, CIFS, SMB2 and FUSE may pass on a limit of the client (smbnetfs says
// 4096) while the server behind them keeps names of 255 at most.
bool isShareFileSystem(const QByteArray &native)
{
    struct statfs sf;
    if (::statfs(native.constData(), &sf) != 0)
        return false;
    switch (quint32(sf.f_type)) {
    case 0x517Bu:
    case 0xFF534D42u:
    case 0xFE534D42u:
    case 0x65735546u: return true;
    default: return false;
    }
}

}  // namespace

qint64 FileSystem::nameMax(const QString &path)
{
    constexpr qint64 kUsualNameMax = 255;
    QByteArray native;
    if (!nativeOf(path, &native))
        return kUsualNameMax;
    // A folder not made yet lies on the file system of its nearest existing ancestor.
    for (;;) {
        errno = 0;
        const long limit = ::pathconf(native.constData(), _PC_NAME_MAX);
        if (limit > 0)
            return isShareFileSystem(native) ? std::min<qint64>(limit, kUsualNameMax) : limit;
        // errno 0: the file system sets no limit.
        if (errno != ENOENT && errno != ENOTDIR)
            return kUsualNameMax;
        const qsizetype slash = native.lastIndexOf('/');
        if (slash < 0 || native == "/")
            return kUsualNameMax;
        native.truncate(slash > 0 ? slash : 1);
    }
}

Result<void> FileSystem::writeFile(const QString &path, const QByteArray &content)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return failure(errnoText(errno));
    FdGuard fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return failure(errnoText(errno));
    for (qint64 written = 0; written < content.size();) {
        const ssize_t n = ::write(fd.get(), content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failure(errnoText(n < 0 ? errno : EIO));
        written += n;
    }
    if (::close(fd.release()) != 0)
        return failure(errnoText(errno));
    return {};
}

Result<void> FileSystem::removeFile(const QString &path)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return failure(errnoText(errno));
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return failure(errnoText(errno));
    return {};
}

Result<void> FileSystem::renameFile(const QString &from, const QString &to)
{
    QByteArray nativeFrom, nativeTo;
    if (!nativeOf(from, &nativeFrom) || !nativeOf(to, &nativeTo))
        return failure(errnoText(errno));
    if (::rename(nativeFrom.constData(), nativeTo.constData()) != 0)
        return failure(errnoText(errno));
    return {};
}

Result<void> FileSystem::replaceFile(const QString &path, const QByteArray &content)
{
    QByteArray native;
    if (!nativeOf(path, &native))
        return failure(errnoText(errno));
    const qsizetype slash = native.lastIndexOf('/');
    struct stat replaced;
    const bool replaces = ::stat(native.constData(), &replaced) == 0;
    QByteArray temporary;
    FdGuard fd;
    for (int attempt = 0; fd.get() < 0; ++attempt) {
        temporary = native.left(slash + 1) + temporaryName(native.mid(slash + 1));
        // Private until it takes the bits of the file it replaces.
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        replaces ? 0600 : 0666));
        if (fd.get() < 0 && (errno != EEXIST || attempt == 9))
            return failure(errnoText(errno));
    }
    const auto giveUp = [&](int err) {
        fd.reset();
        ::unlink(temporary.constData());
        return failure(errnoText(err));
    };
    for (qint64 written = 0; written < content.size();) {
        const ssize_t n = ::write(fd.get(), content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return giveUp(n < 0 ? errno : EIO);
        written += n;
    }
    // A share may keep no permission bits; the content still counts.
    if (replaces)
        (void)::fchmod(fd.get(), replaced.st_mode & 07777);
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return giveUp(errno);
    if (::close(fd.release()) != 0)
        return giveUp(errno);
    if (::rename(temporary.constData(), native.constData()) != 0)
        return giveUp(errno);
    return {};
}
