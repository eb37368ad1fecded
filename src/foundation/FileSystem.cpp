#include "foundation/FileSystem.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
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

// The reason in the interface's language; the rarer ones as the system words them.
QString errnoText(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("Datei oder Ordner nicht vorhanden");
    case EACCES:
    case EPERM: return QStringLiteral("Zugriff verweigert");
    case ENOTDIR: return QStringLiteral("kein Ordner");
    case EISDIR: return QStringLiteral("ist ein Ordner");
    case EEXIST: return QStringLiteral("existiert bereits");
    case ENOSPC: return QStringLiteral("kein Speicherplatz mehr frei");
    case EDQUOT: return QStringLiteral("Speicherkontingent überschritten");
    case EROFS: return QStringLiteral("Dateisystem ist schreibgeschützt");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler");
    case ENAMETOOLONG: return QStringLiteral("Name zu lang");
    case ELOOP: return QStringLiteral("zu viele Verknüpfungen hintereinander");
    case ENOTEMPTY: return QStringLiteral("Ordner ist nicht leer");
    case EFBIG: return QStringLiteral("Datei zu groß");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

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

// Folder part and last component of a native path ("" folder means ".").
void splitNative(const QByteArray &path, QByteArray *folder, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        *folder = QByteArray(".");
        *name = path;
    } else {
        *folder = slash == 0 ? QByteArray("/") : path.left(slash);
        *name = path.mid(slash + 1);
    }
}

// Hidden temporary name beside the target: ".NAME.ablagor-" and six X for mkostemp.
QByteArray temporaryTemplate(const QByteArray &target, const char *tag)
{
    QByteArray folder, name;
    splitNative(target, &folder, &name);
    // Keep the name within NAME_MAX (255) together with the added parts.
    if (name.size() > 200)
        name.truncate(200);
    QByteArray result = folder;
    if (!result.endsWith('/'))
        result += '/';
    result += '.';
    result += name;
    result += ".ablagor-";
    result += tag;
    result += "XXXXXX";
    return result;
}

enum class CopyMethod { CopyFileRange, SendFile, ReadWrite };

bool unsupportedCopy(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP;
}

// Copies bytes from offset onwards, to the same offset in out, until length
// bytes are done (length < 0: until the end of the file). *done counts the
// bytes copied. The kernel paths go first; the buffer loop only when neither
// is supported between these two files.
bool copyRange(int in, int out, off_t offset, qint64 length, CopyMethod *method, qint64 *done, int *err)
{
    constexpr qint64 kChunk = qint64(1) << 30;
    constexpr size_t kBufferSize = size_t(1) << 20;
    std::unique_ptr<char[]> buffer;
    off_t pos = offset;
    qint64 remaining = length;
    while (remaining != 0) {
        const size_t want = size_t(remaining < 0 ? kChunk : std::min(remaining, kChunk));
        ssize_t n = -1;
        switch (*method) {
        case CopyMethod::CopyFileRange: {
            off_t inPos = pos, outPos = pos;
            n = ::copy_file_range(in, &inPos, out, &outPos, want, 0);
            if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                *method = CopyMethod::SendFile;
                continue;
            }
            break;
        }
        case CopyMethod::SendFile: {
            if (::lseek(out, pos, SEEK_SET) < 0) {
                *err = errno;
                return false;
            }
            off_t inPos = pos;
            n = ::sendfile(out, in, &inPos, std::min(want, size_t(0x7ffff000)));
            if (n < 0 && errno != EINTR && unsupportedCopy(errno)) {
                *method = CopyMethod::ReadWrite;
                continue;
            }
            break;
        }
        case CopyMethod::ReadWrite: {
            if (!buffer)
                buffer.reset(new char[kBufferSize]);
            n = ::pread(in, buffer.get(), std::min(want, kBufferSize), pos);
            if (n > 0) {
                ssize_t written = 0;
                while (written < n) {
                    const ssize_t w = ::pwrite(out, buffer.get() + written, size_t(n - written), pos + written);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        *err = w < 0 ? errno : EIO;
                        return false;
                    }
                    written += w;
                }
            }
            break;
        }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0)
            break;  // end of the source
        pos += n;
        *done += n;
        if (remaining > 0)
            remaining -= n;
    }
    return true;
}

// Copies the contents; a file with holes keeps them (only its data is copied).
bool copyContents(int in, int out, const struct stat &st, QString *error)
{
    CopyMethod method = CopyMethod::CopyFileRange;
    int err = 0;
    qint64 done = 0;
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (!sparse) {
        if (!copyRange(in, out, 0, -1, &method, &done, &err))
            return failErrno(error, "copy", err);
    } else {
        off_t pos = 0;
        const off_t size = st.st_size;
        while (pos < size) {
            const off_t data = ::lseek(in, pos, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break;  // only a hole is left
                // No hole support after all: copy the rest whole.
                if (!copyRange(in, out, pos, -1, &method, &done, &err))
                    return failErrno(error, "copy", err);
                break;
            }
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                hole = size;
            qint64 segment = 0;
            if (!copyRange(in, out, data, qint64(hole - data), &method, &segment, &err))
                return failErrno(error, "copy", err);
            if (segment != qint64(hole - data))
                return fail(error, QStringLiteral("die Datei wurde während des Kopierens verändert"));
            pos = hole;
        }
        if (::ftruncate(out, size) != 0)
            return failErrno(error, "ftruncate", errno);
        done = size;
    }

    struct stat inNow, outNow;
    if (::fstat(in, &inNow) != 0)
        return failErrno(error, "fstat", errno);
    if (::fstat(out, &outNow) != 0)
        return failErrno(error, "fstat", errno);
    if (done != qint64(inNow.st_size) || qint64(outNow.st_size) != qint64(inNow.st_size))
        return fail(error,
                    QStringLiteral("unvollständig kopiert (%1 von %2 Bytes)").arg(done).arg(qint64(inNow.st_size)));
    return true;
}

bool sameSecond(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec;
}

// Some file systems keep only every second second of a modification time.
bool closeEnough(const struct timespec &got, const struct timespec &want)
{
    const qint64 diff = qint64(got.tv_sec) - qint64(want.tv_sec);
    return diff >= -2 && diff <= 2;
}

// Sets access and modification time and checks that the file really keeps
// the modification time: some network file systems drop a time set too early.
bool setAndCheckTimes(const QByteArray &path, const struct stat &from, int flags, QString *error)
{
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    struct stat now;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::utimensat(AT_FDCWD, path.constData(), times, flags) != 0)
            return failErrno(error, "utimensat", errno);
        if (::fstatat(AT_FDCWD, path.constData(), &now, flags) != 0)
            return failErrno(error, "stat", errno);
        if (sameSecond(now.st_mtim, from.st_mtim))
            return true;
    }
    if (closeEnough(now.st_mtim, from.st_mtim))
        return true;
    return fail(error, QStringLiteral("das Änderungsdatum wurde vom Ziel nicht übernommen"));
}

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
        unsigned char type = e->d_type;
        if (isSpecialDirType(type)) {
            ++listing.specialCount;
            continue;
        }
        DirEntry entry;
        if (type == DT_DIR) {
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
            if (entry.kind == EntryKind::Special) {
                ++listing.specialCount;
                errno = 0;
                continue;
            }
            if (entry.kind != EntryKind::Folder)
                entry.size = qint64(st.st_size);
        }
        entry.name = fromNativePath(name, qsizetype(std::strlen(name)));
        if (entry.kind == EntryKind::Folder)
            listing.folders.push_back(std::move(entry));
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

bool FileSystem::copyFolderAttributes(const QString &source, const QString &target, bool withTime, QString *error)
{
    QByteArray from, to;
    if (!nativeOf(source, &from) || !nativeOf(target, &to))
        return failErrno(error, "stat", errno);
    struct stat st;
    if (::stat(from.constData(), &st) != 0)
        return failErrno(error, "stat", errno);
    if (!S_ISDIR(st.st_mode))
        return failErrno(error, "stat", ENOTDIR);
    if (::chmod(to.constData(), st.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP)
        return failErrno(error, "chmod", errno);
    if (withTime) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // A folder's time is shown, never compared: a share that drops it is no failure.
        ::utimensat(AT_FDCWD, to.constData(), times, 0);
    }
    return true;
}

bool FileSystem::copyFile(const QString &source, const QString &target, QString *error)
{
    QByteArray src, tgt;
    if (!nativeOf(source, &src) || !nativeOf(target, &tgt))
        return failErrno(error, "copy", errno);

    struct stat st;
    FdGuard in(openRegularForReading(src, &st, error));
    if (in.get() < 0)
        return false;

    QByteArray temp = temporaryTemplate(tgt, "");
    FdGuard out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        return failErrno(error, "create", errno);

    bool ok = copyContents(in.get(), out.get(), st, error);
    in.reset();
    if (ok && ::fchmod(out.get(), st.st_mode & 07777) != 0) {
        // A file system without Unix permissions (FAT, some SMB mounts) refuses
        // the bits; the data and the time are what matter then.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
            ok = failErrno(error, "fchmod", errno);
    }
    const int fd = out.release();
    if (::close(fd) != 0 && ok)
        ok = failErrno(error, "close", errno);
    // The time is set after close: a network file system may otherwise
    // overwrite it when the last written data is flushed.
    if (ok)
        ok = setAndCheckTimes(temp, st, 0, error);
    if (ok && ::rename(temp.constData(), tgt.constData()) != 0)
        ok = failErrno(error, "rename", errno);
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

bool FileSystem::copySymlink(const QString &source, const QString &target, QString *error)
{
    QByteArray src, tgt;
    if (!nativeOf(source, &src) || !nativeOf(target, &tgt))
        return failErrno(error, "symlink", errno);
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return failErrno(error, "lstat", errno);
    if (!S_ISLNK(st.st_mode))
        return fail(error, QStringLiteral("keine Verknüpfung"));
    const std::optional<QString> text = linkTarget(source);
    if (!text)
        return failErrno(error, "readlink", errno);
    const QByteArray linkText = toNativePath(*text);

    const QByteArray pattern = temporaryTemplate(tgt, "link-");
    const QByteArray stem = pattern.left(pattern.size() - 6);
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray temp;
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        temp = stem;
        for (int i = 0; i < 6; ++i)
            temp += kAlphabet[QRandomGenerator::global()->bounded(int(sizeof(kAlphabet) - 1))];
        if (::symlink(linkText.constData(), temp.constData()) == 0)
            made = true;
        else if (errno != EEXIST)
            return failErrno(error, "symlink", errno);
    }
    if (!made)
        return failErrno(error, "symlink", EEXIST);

    bool ok = setAndCheckTimes(temp, st, AT_SYMLINK_NOFOLLOW, error);
    if (ok && ::rename(temp.constData(), tgt.constData()) != 0)
        ok = failErrno(error, "rename", errno);
    if (!ok)
        ::unlink(temp.constData());
    return ok;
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
            return limit;
        // errno 0: the file system sets no limit.
        if (errno != ENOENT && errno != ENOTDIR)
            return kUsualNameMax;
        const qsizetype slash = native.lastIndexOf('/');
        if (slash < 0 || native == "/")
            return kUsualNameMax;
        native.truncate(slash > 0 ? slash : 1);
    }
}
