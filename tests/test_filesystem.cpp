// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"
#include "testsupport/verifyResult.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
// Far enough in the past that a file written during the test cannot have this time by itself;
// finding it on a copy means that it was carried over.
constexpr qint64 kDate2001 = 978307200;  // 2001-01-01 00:00:00 UTC

// The result is a temporary where it is used as native(path).constData(): the pointer lasts until
// the end of that full expression and must not be stored.
QByteArray native(const QString &path)
{
    return toNativePath(path);
}

// Looks at a link itself, not at what it points to. If lstat fails, the zeroed struct comes back,
// so size, mode and times all read 0.
struct stat statOf(const QString &path)
{
    struct stat st;
    std::memset(&st, 0, sizeof st);
    ::lstat(native(path).constData(), &st);
    return st;
}

// Sets access and modification time alike. AT_SYMLINK_NOFOLLOW gives a link its own time and
// leaves the file behind it alone.
bool setTimes(const QString &path, qint64 sec, long nsec)
{
    struct timespec t[2];
    t[0].tv_sec = time_t(sec);
    t[0].tv_nsec = nsec;
    t[1] = t[0];
    return ::utimensat(AT_FDCWD, native(path).constData(), t, AT_SYMLINK_NOFOLLOW) == 0;
}

// Raw names of a folder, so that left-over temporary files show up.
QList<QByteArray> rawEntries(const QString &folder)
{
    // A folder that cannot be opened gives the same empty list as an empty one.
    QList<QByteArray> names;
    DIR *d = ::opendir(native(folder).constData());
    if (!d)
        return names;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    }
    ::closedir(d);
    // readdir hands names out in no fixed order, while the tests compare with literal lists. The
    // order here is by bytes, so those lists must be written that way.
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of the entries, since the order is what the listing tests compare.
QStringList names(const std::vector<DirEntry> &entries)
{
    QStringList result;
    for (const DirEntry &e : entries)
        result.append(e.name);
    return result;
}

// The pointer leads into the vector passed in, so the listing has to stay alive while it is used.
// nullptr means that no entry has exactly this name.
const DirEntry *findEntry(const std::vector<DirEntry> &entries, const QString &name)
{
    for (const DirEntry &e : entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

// Runs work in a child process and gives its exit code, or -1 when it did not
// end within the time (it is killed then): a call that blocks fails the test
// instead of hanging it.
int runInChild(const std::function<int()> &work, int timeoutMs = 5000)
{
    // Besides the child's own exit code there are three negative results: -1 for a child killed at
    // the deadline, -2 when fork failed, -3 when a signal ended it. An exit code is 0 to 255, so
    // they cannot be confused.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -2;
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited;
    // with exit, output buffered before the fork could appear twice.
    if (pid == 0)
        ::_exit(work());
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once with 0 while the child still runs, which is what lets the loop
        // look at the deadline every 5 ms.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Inside a child: become the user nobody.
bool dropToNobody()
{
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Setting the real, effective and saved ids together leaves no way back to root, so
    // this belongs in a child process.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0
           && ::setresuid(65534, 65534, 65534) == 0;
}

// bind creates the socket's entry in the folder, and close leaves it there, which is all the tests
// need.
bool makeSocket(const QString &path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const QByteArray p = native(path);
    // A path that fills sun_path leaves no room for the closing zero, so it is refused here
    // instead of being cut short.
    if (size_t(p.size()) >= sizeof addr.sun_path) {
        ::close(s);
        return false;
    }
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const bool ok = ::bind(s, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

// An xorshift sequence from a fixed non-zero start: the same size gives the same bytes in every
// run, and a shorter result is the beginning of a longer one. Blocks that a copy swaps, repeats or
// leaves out change the content, which a single repeated byte would not show.
QByteArray patternBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

}  // namespace

// One object serves all tests, with m_fs shared and m_tree replaced for each row. Tests that fork
// use a PosixFileSystem of their own, made just before the fork.
class TestFileSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pathEncodingRoundTrip_data();
    void pathEncodingRoundTrip();
    void pathDecoding_data();
    void pathDecoding();
    void unencodableSurrogateNamesNoRealFile();
    void embeddedNulNamesNothing();

    void listingOrder_data();
    void listingOrder();
    void listingOrderOfEscapedBytes();
    void listingKindsAndSizes();
    void listingLeavesOutSpecialFiles();
    void listingRefusesLinkAndMissing_data();
    void listingRefusesLinkAndMissing();
    void undecodableNameIsReachable();

    void kindOf_data();
    void kindOf();
    void sizesAbove4GiB();
    void folderTotalSizeIgnoresLinks();
    void modifiedTimeDropsSubSeconds();
    void createdTimeIsPlausible();

    void makeAndRemoveFolder();

    void copyKeepsContentTimeAndMode_data();
    void copyKeepsContentTimeAndMode();
    void copyReplacesExistingTarget();
    void copyAcrossFileSystems();
    void copyKeepsHolesOfSparseFile();
    void copyRefusesNonRegularSource_data();
    void copyRefusesNonRegularSource();
    void copyFailureLeavesNothing_data();
    void copyFailureLeavesNothing();
    void copyIntoReadOnlyFolderFails();
    void copyFailingMidwayLeavesNothing();

    void copySymlinkKeepsTextAndTime();
    void linkTarget();

    void openForReadingReadsAll();
    void openForReadingRefuses_data();
    void openForReadingRefuses();
    void listingOfFolderThatCannotBeEntered();

private:
    // Owned here and empty between cleanup() and the next init().
    std::unique_ptr<TempTree> m_tree;
    PosixFileSystem m_fs;
};

// Qt Test calls this before every test function and every data row. If the check fails, the test
// itself is not run.
void TestFileSystem::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
}

// Runs after failed and skipped rows as well. The tree is removed by its native bytes, because
// some tests leave names in it that are not valid UTF-8.
void TestFileSystem::cleanup()
{
    if (m_tree)
        removeTreeRaw(AT_FDCWD, native(m_tree->path()).constData());
    m_tree.reset();
}

// ---------------------------------------------------------------------------

void TestFileSystem::pathEncodingRoundTrip_data()
{
    // In these literals a hex escape takes in every hex digit that follows it, so a digit or a
    // letter from a to f placed right after one would change the byte.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QByteArray("/home/user/a.txt");
    QTest::newRow("valid two-byte") << QByteArray("caf\xc3\xa9");
    QTest::newRow("valid three-byte") << QByteArray("\xe2\x82\xac uro");
    QTest::newRow("valid four-byte") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.txt");
    QTest::newRow("lone continuation") << QByteArray("a\x80z");
    QTest::newRow("truncated sequence at end") << QByteArray("ab\xe2\x82");
    QTest::newRow("truncated sequence inside") << QByteArray("\xe2\x82x");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    // These six bytes are the halves D800 and DC00 encoded one by one, which UTF-8 does not allow.
    // Taken as a pair they would be encoded again as four other bytes.
    QTest::newRow("encoded surrogate pair") << QByteArray("\xed\xa0\x80\xed\xb0\x80");
    // The bytes are U+DC80 written out, the very unit that stands for a stray 0x80. Decoded as
    // that unit they would come back as one byte instead of three, so each has to be escaped by
    // itself.
    QTest::newRow("escape range itself, encoded") << QByteArray("\xed\xb2\x80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("0xFF and 0xFE") << QByteArray("\xff\xfe");
    // U+10080 is the pair D800 DC80, and a stray 0x80 follows it, which becomes DC80 too. Going
    // back, the first DC80 has to stay part of its pair and the second has to become a single
    // byte.
    QTest::newRow("valid pair whose low half looks escaped") << QByteArray("\xf0\x90\x82\x80\x80");
    QTest::newRow("mixed") << QByteArray("\xc3\xa4\xe4/\xf0\x9f\x98\x80\xf0\x9f");
}

void TestFileSystem::pathEncodingRoundTrip()
{
    // The round trip must give the same bytes for any input, since a file is found again only
    // under its exact name.
    QFETCH(QByteArray, bytes);
    const QString text = fromNativePath(bytes);
    QCOMPARE(toNativePath(text), bytes);
    // Valid UTF-8 decodes as Qt does; anything else differs from the lossy decode.
    const bool valid = QString::fromUtf8(bytes).toUtf8() == bytes;
    const QString shown = displayText(text);
    if (valid) {
        QCOMPARE(text, QString::fromUtf8(bytes));
        QCOMPARE(shown, text);
    } else {
        // The lossy decode turns bad bytes into U+FFFD and cannot be reversed, so the internal
        // text has to differ from it. The shown text, on the other hand, must contain that mark.
        QVERIFY(text != QString::fromUtf8(bytes));
        QVERIFY(shown.contains(QChar(0xFFFD)));
    }
    // What is shown is well-formed: no lone surrogate is left.
    QCOMPARE(QString::fromUtf8(shown.toUtf8()), shown);
    // displayText replaces unit for unit: "caf" with a stray byte has four units before and after.
    QCOMPARE(shown.size(), text.size());
}

void TestFileSystem::pathDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // An undecodable byte becomes the unit 0xDC00 plus its value, so E9 gives DCE9, and it is
    // shown as U+FFFD.
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xe9") << QStringLiteral("caf") + QChar(0xDCE9)
                                     << QStringLiteral("caf\uFFFD");
    // E2 82 begins a three-byte character that x cuts off. Both bytes are escaped, giving two
    // units and two marks, since a single mark for both would lose a byte.
    QTest::newRow("each bad byte on its own")
        << QByteArray("\xe2\x82x") << QString(QChar(0xDCE2)) + QChar(0xDC82) + u'x' << QStringLiteral("\uFFFD\uFFFDx");
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString(QChar(0xDCC0)) + QChar(0xDCAF)
                              << QStringLiteral("\uFFFD\uFFFD");
    // Its low half, DC80, looks like an escaped byte but belongs to a pair, so the shown text must
    // keep the character.
    QTest::newRow("U+10080 stays a real character")
        << QByteArray("\xf0\x90\x82\x80") << QString::fromUtf8("\xf0\x90\x82\x80")
        << QString::fromUtf8("\xf0\x90\x82\x80");
}

void TestFileSystem::pathDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(fromNativePath(bytes), text);
    QCOMPARE(displayText(fromNativePath(bytes)), shown);
}

void TestFileSystem::unencodableSurrogateNamesNoRealFile()
{
    // A lone high surrogate is not an escaped byte; it must not vanish and
    // turn "a?b" into the existing "ab".
    m_tree->createFile(QStringLiteral("ab"), "x");
    // D800 lies outside the range DC80 to DCFF that stands for bytes, and no low half follows it.
    // toNativePath writes EF BF BD, the encoding of U+FFFD, so the name looked up is one that does
    // not exist.
    const QString odd = m_tree->path(QStringLiteral("a")) + QChar(0xD800) + u'b';
    QCOMPARE(m_fs.kindOf(odd), EntryKind::Missing);
    QCOMPARE(toNativePath(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

void TestFileSystem::embeddedNulNamesNothing()
{
    const QString file = m_tree->createFile(QStringLiteral("real"), "data");
    // A system call reads a path up to the first zero byte. Handed on as it is, this one would
    // mean the existing file "real".
    const QString withNul = file + QChar(0) + QStringLiteral("/../other");
    QCOMPARE(m_fs.kindOf(withNul), EntryKind::Missing);
    QVERIFY(!m_fs.fileSize(withNul));
    QVERIFY_FAILURE(m_fs.copyFile(withNul, m_tree->path(QStringLiteral("copy"))));
    // Here the zero is in the target; cut at that point, the copy would land at "copy". The raw
    // listing afterwards shows that nothing was created.
    QVERIFY(!m_fs.copyFile(file, m_tree->path(QStringLiteral("copy")) + QChar(0) + QStringLiteral("x")));
    QCOMPARE(rawEntries(m_tree->path()), QList<QByteArray>{"real"});
}

// ---------------------------------------------------------------------------

void TestFileSystem::listingOrder_data()
{
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("case-insensitive") << QStringList{"b", "A", "C"} << QStringList{"A", "b", "C"};
    QTest::newRow("ties case-sensitive") << QStringList{"a", "B", "A", "b"} << QStringList{"A", "a", "B", "b"};
    QTest::newRow("prefix first") << QStringList{"abc", "ab", "Abd"} << QStringList{"ab", "abc", "Abd"};
    QTest::newRow("punctuation, then digits by value, then letters")
        << QStringList{"z", "10", "9", "_x"} << QStringList{"_x", "9", "10", "z"};
    QTest::newRow("umlaut beside its letter") << QStringList{"src", "Ärger", "apfel", "zeta", "Öl", "ober"}
                                              << QStringList{"apfel", "Ärger", "ober", "Öl", "src", "zeta"};
    QTest::newRow("numbers by value") << QStringList{"datei10", "datei2", "Datei1", "datei1a"}
                                      << QStringList{"Datei1", "datei1a", "datei2", "datei10"};
    // All three numbers have the value 2, so the code units decide: after "datei0" a 0 comes
    // before a 2, which puts datei002 first, and datei02 comes before datei2 for the same reason.
    QTest::newRow("equal by value, then by units")
        << QStringList{"datei2", "datei02", "datei002"} << QStringList{"datei002", "datei02", "datei2"};
    QTest::newRow("dot files") << QStringList{"b", ".hidden", "A"} << QStringList{".hidden", "A", "b"};
}

// The same names are created once as files and once as folders, in separate places, because a
// listing returns the two in separate lists and both have to be sorted.
void TestFileSystem::listingOrder()
{
    QFETCH(QStringList, created);
    QFETCH(QStringList, expected);
    for (const QString &name : created) {
        m_tree->createFile(QStringLiteral("files/") + name, "x");
        m_tree->createDir(QStringLiteral("dirs/") + name);
    }
    const auto files = m_fs.listFolder(m_tree->path(QStringLiteral("files")));
    QVERIFY(files);
    QCOMPARE(names(files->files), expected);
    QVERIFY(files->folders.empty());
    const auto dirs = m_fs.listFolder(m_tree->path(QStringLiteral("dirs")));
    QVERIFY(dirs);
    QCOMPARE(names(dirs->folders), expected);
    QVERIFY(dirs->files.empty());
}

void TestFileSystem::listingOrderOfEscapedBytes()
{
    // Names with bytes that are not UTF-8 sort the same at every listing,
    // each once, whatever order the folder hands them out in.
    const QString a = QStringLiteral("a");
    const QStringList created{a + QChar(0xDCE5),
                              QStringLiteral("b"),
                              a + QChar(0xDCE4),
                              a,
                              QString(QChar(0xDCFF)),
                              QStringLiteral("ä"),
                              a + QChar(0xDCE4) + QStringLiteral("x")};
    for (const QString &name : created)
        m_tree->createFile(QStringLiteral("one/") + name, "x");
    // The second folder gets the names in reverse, so that the two folders are likely to hand them
    // out differently.
    for (auto it = created.crbegin(); it != created.crend(); ++it)
        m_tree->createFile(QStringLiteral("two/") + *it, "x");
    const auto one = m_fs.listFolder(m_tree->path(QStringLiteral("one")));
    const auto two = m_fs.listFolder(m_tree->path(QStringLiteral("two")));
    QVERIFY(one && two);
    const QStringList order = names(one->files);
    QCOMPARE(order.size(), created.size());
    // Equal sizes of list and set mean that no name occurs twice. Names that are shown alike, such
    // as those ending in DCE4 and DCE5, must stay two entries.
    QCOMPARE(QSet<QString>(order.begin(), order.end()).size(), created.size());
    QCOMPARE(names(two->files), order);
    QCOMPARE(names(m_fs.listFolder(m_tree->path(QStringLiteral("one")))->files), order);
    QCOMPARE(order.first(), a);
}

void TestFileSystem::listingKindsAndSizes()
{
    m_tree->createFile(QStringLiteral("p/file.txt"), QByteArray(1234, 'x'));
    m_tree->createFile(QStringLiteral("p/sub/inner.txt"), "inner");
    const QString p = m_tree->path(QStringLiteral("p"));
    // The texts are relative, so each link resolves from the folder it lies in: file.txt and sub
    // beside it, the third to nothing.
    QCOMPARE(::symlink("file.txt", native(p + "/toFile").constData()), 0);
    QCOMPARE(::symlink("sub", native(p + "/toFolder").constData()), 0);
    QCOMPARE(::symlink("nowhere/at/all", native(p + "/dangling").constData()), 0);
    QCOMPARE(::symlink("..", native(p + "/sub/loop").constData()), 0);  // a link to its own parent

    const auto listing = m_fs.listFolder(p);
    QVERIFY(listing);
    QCOMPARE(names(listing->folders), QStringList{"sub"});
    // A link to a folder stands among the files. Whoever walks the folders of a listing therefore
    // does not enter it and cannot get caught in a loop such as sub/loop.
    QCOMPARE(names(listing->files), (QStringList{"dangling", "file.txt", "toFile", "toFolder"}));
    QCOMPARE(listing->specialCount, 0);

    const DirEntry *file = findEntry(listing->files, QStringLiteral("file.txt"));
    QCOMPARE(file->kind, EntryKind::File);
    QCOMPARE(file->size, qint64(1234));
    // Links are never followed: each is a Symlink with its own (lstat) size, the length of its text.
    for (const auto &[name, size] : {std::pair{"toFile", 8}, std::pair{"toFolder", 3}, std::pair{"dangling", 14}}) {
        const DirEntry *link = findEntry(listing->files, QString::fromLatin1(name));
        QVERIFY(link);
        QCOMPARE(link->kind, EntryKind::Symlink);
        QCOMPARE(link->size, qint64(size));
    }

    const auto sub = m_fs.listFolder(p + "/sub");
    QVERIFY(sub);
    QVERIFY(sub->folders.empty());
    QCOMPARE(names(sub->files), (QStringList{"inner.txt", "loop"}));
    QCOMPARE(findEntry(sub->files, QStringLiteral("loop"))->kind, EntryKind::Symlink);
}

void TestFileSystem::listingLeavesOutSpecialFiles()
{
    m_tree->createFile(QStringLiteral("p/a.txt"), "a");
    const QString p = m_tree->path(QStringLiteral("p"));
    QCOMPARE(::mkfifo(native(p + "/fifo").constData(), 0644), 0);
    QVERIFY(makeSocket(p + "/sock"));
    const auto listing = m_fs.listFolder(p);
    QVERIFY(listing);
    QCOMPARE(names(listing->files), QStringList{"a.txt"});
    // The fifo and the socket are missing from both lists but counted, so a caller can still
    // report that something was left out.
    QCOMPARE(listing->specialCount, 2);
    QCOMPARE(m_fs.kindOf(p + "/fifo"), EntryKind::Special);
    QCOMPARE(m_fs.kindOf(p + "/sock"), EntryKind::Special);
}

void TestFileSystem::listingRefusesLinkAndMissing_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file") << "real/f.txt";
}

// Whatever does not lead to a folder must be refused with an error and not come back as an empty
// listing, which would look like a folder without files.
void TestFileSystem::listingRefusesLinkAndMissing()
{
    QFETCH(QString, relative);
    m_tree->createFile(QStringLiteral("real/f.txt"), "x");
    QCOMPARE(::symlink("real", native(m_tree->path(QStringLiteral("link"))).constData()), 0);
    QCOMPARE(::symlink("nowhere", native(m_tree->path(QStringLiteral("dangling"))).constData()), 0);
    QVERIFY_FAILURE(m_fs.listFolder(m_tree->path(relative)));
    QVERIFY(m_fs.listFolder(m_tree->path(QStringLiteral("real/"))));
    // A folder the caller names through a link (a mounted share) is listed.
    for (const char *viaLink : {"link", "link/"}) {
        const auto listing = m_fs.listFolder(m_tree->path(QString::fromLatin1(viaLink)));
        QVERIFY(listing);
        QCOMPARE(listing->files.size(), size_t(1));
        QCOMPARE(listing->files[0].name, QStringLiteral("f.txt"));
    }
}

void TestFileSystem::undecodableNameIsReachable()
{
    // The names are made with raw bytes and from then on reached only through what listFolder
    // returns, the way the program comes by them.
    const QByteArray rawFolder = native(m_tree->path()) + "/caf\xe9";
    QCOMPARE(::mkdir(rawFolder.constData(), 0755), 0);
    const QByteArray rawFile = rawFolder + "/r\xe9sum\xe9.txt";
    const int fd = ::open(rawFile.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "12345", 5), ssize_t(5));
    ::close(fd);

    const auto top = m_fs.listFolder(m_tree->path());
    QVERIFY(top);
    QCOMPARE(top->folders.size(), size_t(1));
    const QString folderName = top->folders[0].name;
    QCOMPARE(displayText(folderName), QStringLiteral("caf\uFFFD"));

    // The path is joined from the internal name. The shown one has U+FFFD where the byte was, and
    // that names a different entry.
    const QString folder = joinPath(m_tree->path(), folderName);
    const auto inner = m_fs.listFolder(folder);
    QVERIFY(inner);
    QCOMPARE(inner->files.size(), size_t(1));
    const QString file = joinPath(folder, inner->files[0].name);
    QCOMPARE(displayText(inner->files[0].name), QStringLiteral("r\uFFFDsum\uFFFD.txt"));
    QCOMPARE(inner->files[0].size, qint64(5));
    QCOMPARE(m_fs.fileSize(file), std::optional<qint64>(5));
    QCOMPARE(m_fs.kindOf(file), EntryKind::File);

    // The copy lands under the same raw bytes, not under a U+FFFD name.
    const QString target = joinPath(folder, QStringLiteral("copy-") + inner->files[0].name);
    QVERIFY_RESULT(m_fs.copyFile(file, target));
    struct stat st;
    QCOMPARE(::stat((rawFolder + "/copy-r\xe9sum\xe9.txt").constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), qint64(5));
    QCOMPARE(rawEntries(folder), (QList<QByteArray>{"copy-r\xe9sum\xe9.txt", "r\xe9sum\xe9.txt"}));
}

// ---------------------------------------------------------------------------

void TestFileSystem::kindOf_data()
{
    // followed is what kindOf gives through a link and by default, notFollowed what it gives for
    // the entry itself. The two columns differ only in the three link rows.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<EntryKind>("followed");
    QTest::addColumn<EntryKind>("notFollowed");
    QTest::newRow("file") << "f.txt" << EntryKind::File << EntryKind::File;
    QTest::newRow("folder") << "dir" << EntryKind::Folder << EntryKind::Folder;
    QTest::newRow("link to file") << "linkFile" << EntryKind::File << EntryKind::Symlink;
    QTest::newRow("link to folder") << "linkDir" << EntryKind::Folder << EntryKind::Symlink;
    QTest::newRow("dangling link") << "dangling" << EntryKind::Missing << EntryKind::Symlink;
    QTest::newRow("fifo") << "fifo" << EntryKind::Special << EntryKind::Special;
    QTest::newRow("missing") << "nothing" << EntryKind::Missing << EntryKind::Missing;
    // Here the system reports that a part of the path is not a folder, a different error from a
    // missing entry, yet the answer has to be Missing as well.
    QTest::newRow("below a file") << "f.txt/x" << EntryKind::Missing << EntryKind::Missing;
}

void TestFileSystem::kindOf()
{
    QFETCH(QString, relative);
    QFETCH(EntryKind, followed);
    QFETCH(EntryKind, notFollowed);
    m_tree->createFile(QStringLiteral("f.txt"), "x");
    m_tree->createDir(QStringLiteral("dir"));
    ::symlink("f.txt", native(m_tree->path(QStringLiteral("linkFile"))).constData());
    ::symlink("dir", native(m_tree->path(QStringLiteral("linkDir"))).constData());
    ::symlink("gone", native(m_tree->path(QStringLiteral("dangling"))).constData());
    ::mkfifo(native(m_tree->path(QStringLiteral("fifo"))).constData(), 0644);
    const QString path = m_tree->path(relative);
    QCOMPARE(m_fs.kindOf(path), followed);
    QCOMPARE(m_fs.kindOf(path, true), followed);
    QCOMPARE(m_fs.kindOf(path, false), notFollowed);
    // Both shortcuts follow links: linkFile counts as an existing file and linkDir as an existing
    // folder, while a dangling link and a fifo are neither.
    QCOMPARE(m_fs.fileExists(path), followed == EntryKind::File);
    QCOMPARE(m_fs.folderExists(path), followed == EntryKind::Folder);
}

void TestFileSystem::sizesAbove4GiB()
{
    // Sparse: takes no disk space, but its size needs 64 bits.
    const qint64 big = 5 * kGiB + 7;
    const QString file = m_tree->createFile(QStringLiteral("data/big.bin"));
    QCOMPARE(::truncate(native(file).constData(), off_t(big)), 0);
    m_tree->createFile(QStringLiteral("data/sub/small.txt"), QByteArray(100, 'x'));
    // 3221225472 still fits an unsigned 32-bit number but not a signed one, so it catches a sign
    // error that the larger size might miss.
    const qint64 threeGiB = 3 * kGiB;
    const QString three = m_tree->createFile(QStringLiteral("data/sub/three.bin"));
    QCOMPARE(::truncate(native(three).constData(), off_t(threeGiB)), 0);

    QCOMPARE(m_fs.fileSize(file), std::optional<qint64>(big));
    QCOMPARE(m_fs.fileSize(three), std::optional<qint64>(threeGiB));
    const auto listing = m_fs.listFolder(m_tree->path(QStringLiteral("data")));
    QVERIFY(listing);
    QCOMPARE(listing->files.at(0).size, big);
    // The sum is 8589934699 bytes: 5 GiB + 7, 3 GiB and 100. It is above 4 GiB and includes the
    // subfolder.
    QCOMPARE(m_fs.folderTotalSize(m_tree->path(QStringLiteral("data"))), std::optional<qint64>(big + threeGiB + 100));
    // 3221225472 / 1024 = 3145728.
    QCOMPARE(formatSize(*m_fs.fileSize(three)), QStringLiteral("3145728 KB"));
}

void TestFileSystem::folderTotalSizeIgnoresLinks()
{
    m_tree->createFile(QStringLiteral("outside/huge.bin"), QByteArray(50000, 'h'));
    m_tree->createFile(QStringLiteral("v/a.txt"), QByteArray(10, 'a'));
    m_tree->createFile(QStringLiteral("v/A/B/b.txt"), QByteArray(20, 'b'));
    m_tree->createFile(QStringLiteral("v/C/c.txt"), QByteArray(30, 'c'));
    m_tree->createDir(QStringLiteral("v/empty"));
    const QString v = m_tree->path(QStringLiteral("v"));
    // This link and linkDir lead to the 50000 bytes outside, and loop leads back up to v/A.
    // Following any of them would spoil the sum or keep it from ending.
    QCOMPARE(::symlink("../../outside/huge.bin", native(v + "/C/link.bin").constData()), 0);
    QCOMPARE(::symlink("../outside", native(v + "/linkDir").constData()), 0);
    QCOMPARE(::symlink("..", native(v + "/A/B/loop").constData()), 0);
    QCOMPARE(::mkfifo(native(v + "/fifo").constData(), 0644), 0);

    // 10 + 20 + 30. Neither the links' own lengths nor the folders' own sizes are added.
    QCOMPARE(m_fs.folderTotalSize(v), std::optional<qint64>(60));
    QCOMPARE(m_fs.folderTotalSize(v + "/"), std::optional<qint64>(60));
    QCOMPARE(m_fs.folderTotalSize(v + "/empty"), std::optional<qint64>(0));
    // A missing folder is a failure and not a size of 0, which is the answer for an empty one.
    QVERIFY(!m_fs.folderTotalSize(v + "/missing"));
    // A folder named through a link is measured; the links inside it are not followed.
    QCOMPARE(m_fs.folderTotalSize(v + "/linkDir"), std::optional<qint64>(50000));
}

void TestFileSystem::modifiedTimeDropsSubSeconds()
{
    const QString file = m_tree->createFile(QStringLiteral("f.txt"), "x");
    // One nanosecond before the next second: rounding would give kDate2001 + 1, cutting off gives
    // kDate2001.
    QVERIFY(setTimes(file, kDate2001, 999999999));
    QCOMPARE(m_fs.modifiedTime(file), std::optional<qint64>(kDate2001));

    const QString link = m_tree->path(QStringLiteral("link"));
    QCOMPARE(::symlink("f.txt", native(link).constData()), 0);
    // The link's own time differs from the file's by an hour, so the two calls below show which of
    // the two was read.
    QVERIFY(setTimes(link, kDate2001 + 3600, 500000000));
    QCOMPARE(m_fs.modifiedTime(link), std::optional<qint64>(kDate2001));
    QCOMPARE(m_fs.modifiedTime(link, false), std::optional<qint64>(kDate2001 + 3600));

    QVERIFY(!m_fs.modifiedTime(m_tree->path(QStringLiteral("missing"))));
}

void TestFileSystem::createdTimeIsPlausible()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString dir = m_tree->createDir(QStringLiteral("version"));
    // Moving the modification time to 2001 keeps the two possible answers apart: a birth time lies
    // within five seconds of now, the fallback is exactly kDate2001.
    QVERIFY(TempTree::setMtime(dir, kDate2001));
    const Result<qint64> created = m_fs.createdTime(dir);
    QVERIFY(created);
    // Birth time where the file system keeps one, the modification time otherwise.
    const bool isBirth = *created >= before - 5 && *created <= QDateTime::currentSecsSinceEpoch() + 5;
    QVERIFY2(isBirth || *created == kDate2001, qPrintable(QString::number(*created)));
    QVERIFY(!m_fs.createdTime(m_tree->path(QStringLiteral("missing"))));
}

void TestFileSystem::makeAndRemoveFolder()
{
    const QString a = m_tree->path(QStringLiteral("a"));
    QVERIFY_RESULT(m_fs.makeFolder(a));
    QCOMPARE(m_fs.kindOf(a), EntryKind::Folder);
    QVERIFY_FAILURE(m_fs.makeFolder(a));
    QVERIFY_FAILURE(m_fs.makeFolder(m_tree->path(QStringLiteral("x/y"))));  // one level only
    // The path is taken by a file. That must be a failure too, since the caller would otherwise go
    // on as if it had a folder.
    QVERIFY(!m_fs.makeFolder(m_tree->createFile(QStringLiteral("file"))));

    m_tree->createFile(QStringLiteral("a/inside"), "x");
    // A folder that still holds something must stay, as with rmdir. After the plain unlink it can
    // go, and a second removal fails because nothing is left.
    QVERIFY(!m_fs.removeFolder(a));
    QVERIFY(::unlink(native(a + "/inside").constData()) == 0);
    QVERIFY(m_fs.removeFolder(a));
    QCOMPARE(m_fs.kindOf(a), EntryKind::Missing);
    QVERIFY(!m_fs.removeFolder(a));
}

// ---------------------------------------------------------------------------

void TestFileSystem::copyKeepsContentTimeAndMode_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("mode");
    QTest::newRow("empty") << qint64(0) << 0644;
    QTest::newRow("one byte, executable") << qint64(1) << 0755;
    QTest::newRow("private") << qint64(4096) << 0600;
    // 3145745 bytes; the odd 17 at the end make the last block a partial one.
    QTest::newRow("3 MiB, several buffers") << qint64(3 << 20) + 17 << 0750;
}

void TestFileSystem::copyKeepsContentTimeAndMode()
{
    QFETCH(qint64, size);
    QFETCH(int, mode);
    const QByteArray content = patternBytes(size);
    const QString source = m_tree->createFile(QStringLiteral("src/file.bin"), content);
    QCOMPARE(::chmod(native(source).constData(), mode_t(mode)), 0);
    // The time is set last, after content and mode are in place, because writing to the file would
    // move it.
    QVERIFY(setTimes(source, kDate2001, 123456789));
    m_tree->createDir(QStringLiteral("dst"));
    const QString target = m_tree->path(QStringLiteral("dst/file.bin"));
    QVERIFY_RESULT(m_fs.copyFile(source, target));
    QCOMPARE(TempTree::readAll(target), content);
    const struct stat st = statOf(target);
    // The mask keeps the permission bits together with setuid, setgid and sticky, so a bit added
    // by mistake is noticed as well.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(qint64(st.st_mtim.tv_sec), kDate2001);
    // The copy keeps the nanoseconds even though modifiedTime() gives whole seconds.
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(123456789));
    QCOMPARE(m_fs.modifiedTime(target), std::optional<qint64>(kDate2001));
    // The raw listing would also show a temporary file left beside the target.
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("dst"))), QList<QByteArray>{"file.bin"});
}

void TestFileSystem::copyReplacesExistingTarget()
{
    const QString source = m_tree->createFile(QStringLiteral("new.txt"), "short", kDate2001);
    // The old file is far longer than the new one and gets read-only below: no old tail may remain
    // after the five bytes of "short", and the missing write permission must not stop the
    // replacement.
    const QString target = m_tree->createFile(QStringLiteral("old.txt"), QByteArray(10000, 'o'));
    QCOMPARE(::chmod(native(target).constData(), 0444), 0);
    QVERIFY_RESULT(m_fs.copyFile(source, target));
    QCOMPARE(TempTree::readAll(target), QByteArray("short"));
    QCOMPARE(TempTree::mtimeOf(target), kDate2001);
    // The mode must not be the 0444 of the file that was replaced.
    QCOMPARE(int(statOf(target).st_mode & 07777), 0644);

    // A link at the target is replaced, not written through.
    const QString victim = m_tree->createFile(QStringLiteral("victim.txt"), "keep me");
    const QString linkTarget = m_tree->path(QStringLiteral("link.txt"));
    QCOMPARE(::symlink("victim.txt", native(linkTarget).constData()), 0);
    QVERIFY_RESULT(m_fs.copyFile(source, linkTarget));
    QCOMPARE(TempTree::readAll(victim), QByteArray("keep me"));
    // Asked without following, so a link that was still there would show up as Symlink.
    QCOMPARE(m_fs.kindOf(linkTarget, false), EntryKind::File);
    QCOMPARE(rawEntries(m_tree->path()), (QList<QByteArray>{"link.txt", "new.txt", "old.txt", "victim.txt"}));
}

void TestFileSystem::copyAcrossFileSystems()
{
    // Between two file systems the kernel copy may be refused; the fallback must copy all the same.
    QTemporaryDir shm(QStringLiteral("/dev/shm/test_filesystem-XXXXXX"));
    if (!shm.isValid())
        QSKIP("no /dev/shm");
    struct stat a, b;
    // The device numbers decide: where both folders lie on the same file system, the test would
    // not cross anything and is skipped.
    if (::stat("/dev/shm", &a) != 0 || ::stat(native(m_tree->path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("/dev/shm is not another file system here");
    const QByteArray content = patternBytes((5 << 20) + 3);
    const QString source = shm.path() + QStringLiteral("/x.bin");
    {
        // The block closes the file before its time is set. Bytes still in QFile's buffer would
        // otherwise be missing from the copy, or be written later and change the time.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
    }
    QCOMPARE(::chmod(native(source).constData(), 0751), 0);
    QVERIFY(setTimes(source, kDate2001, 42));
    const QString target = m_tree->path(QStringLiteral("x.bin"));
    QVERIFY_RESULT(m_fs.copyFile(source, target));
    QCOMPARE(TempTree::readAll(target), content);
    QCOMPARE(qint64(statOf(target).st_mtim.tv_sec), kDate2001);
    QCOMPARE(int(statOf(target).st_mode & 07777), 0751);
}

void TestFileSystem::copyKeepsHolesOfSparseFile()
{
    // 3 GiB and a bit, with data at the start, in the middle and at the end:
    // offsets beyond 32 bits, and a copy that must not write the holes out.
    const QString source = m_tree->createFile(QStringLiteral("sparse.img"));
    // 3221237765 bytes, of which about 70 KB are written; everything between the three pieces is
    // left as a hole.
    const qint64 size = 3 * kGiB + 4096 * 3 + 5;
    const int fd = ::open(native(source).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    const QByteArray head = patternBytes(70000);
    QCOMPARE(::pwrite(fd, head.constData(), size_t(head.size()), 0), ssize_t(head.size()));
    // This offset is 2147483649, just past what a signed 32-bit number holds.
    QCOMPARE(::pwrite(fd, "middle", 6, off_t(2 * kGiB + 1)), ssize_t(6));
    QCOMPARE(::pwrite(fd, "tail!", 5, off_t(size - 5)), ssize_t(5));
    ::close(fd);
    QVERIFY(TempTree::setMtime(source, kDate2001));
    // st_blocks counts units of 512 bytes. Where the source already takes up its full size there
    // are no holes to keep, and the check on the copy would mean nothing.
    if (statOf(source).st_blocks * 512 >= size)
        QSKIP("this file system keeps no holes");

    const QString target = m_tree->path(QStringLiteral("copy.img"));
    QVERIFY_RESULT(m_fs.copyFile(source, target));
    const struct stat st = statOf(target);
    QCOMPARE(qint64(st.st_size), size);
    // The limit is generous, because a file system may allocate more than the written 70 KB, and
    // still far below the 3 GiB that filled holes would take.
    QVERIFY2(qint64(st.st_blocks) * 512 < 64 * 1024 * 1024, "the holes were written out");
    QCOMPARE(qint64(st.st_mtim.tv_sec), kDate2001);

    const int in = ::open(native(target).constData(), O_RDONLY);
    QVERIFY(in >= 0);
    QByteArray buffer(70000, Qt::Uninitialized);
    QCOMPARE(::pread(in, buffer.data(), 70000, 0), ssize_t(70000));
    QCOMPARE(buffer, head);
    char probe[8] = {};
    // Reads one byte before "middle" and one after it, so a piece that was shifted or a hole not
    // read as zeros shows up.
    QCOMPARE(::pread(in, probe, 8, off_t(2 * kGiB)), ssize_t(8));
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end.
    QCOMPARE(QByteArray(probe, 8), QByteArray("\0middle\0", 8));
    QCOMPARE(::pread(in, probe, 8, off_t(size - 8)), ssize_t(8));
    QCOMPARE(QByteArray(probe, 8), QByteArray("\0\0\0tail!", 8));
    ::close(in);
}

void TestFileSystem::copyRefusesNonRegularSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("fifo") << "fifo";
    // The link is followed to the fifo, so a check of the link alone would not be enough.
    QTest::newRow("link to fifo") << "fifoLink";
    QTest::newRow("socket") << "sock";
    QTest::newRow("endless device") << "/dev/zero";
    // Reading this device ends at once, so without a check of the kind the copy would succeed as
    // an empty file.
    QTest::newRow("character device") << "/dev/null";
    QTest::newRow("folder") << "dir";
}

void TestFileSystem::copyRefusesNonRegularSource()
{
    QFETCH(QString, source);
    ::mkfifo(native(m_tree->path(QStringLiteral("fifo"))).constData(), 0644);
    ::symlink("fifo", native(m_tree->path(QStringLiteral("fifoLink"))).constData());
    makeSocket(m_tree->path(QStringLiteral("sock")));
    m_tree->createDir(QStringLiteral("dir"));
    m_tree->createDir(QStringLiteral("out"));
    // The two devices are given by absolute path, everything else by its name inside the tree.
    const QString from = source.startsWith(u'/') ? source : m_tree->path(source);
    const QString target = m_tree->path(QStringLiteral("out/copy"));

    // A blocking open or an endless read would hang; the child is killed then.
    PosixFileSystem fs;
    const int rc = runInChild([&] {
        // Exit code 0 means refused with a message, 1 that a copy was made, 2 a failure without a
        // message. A child that had to be killed gives -1, so a hang fails the comparison as well.
        const auto copied = fs.copyFile(from, target);
        return copied ? 1 : copied.error().isEmpty() ? 2 : 0;
    });
    QCOMPARE(rc, 0);
    // The child works on the same disk, so the parent sees whatever it left behind.
    QVERIFY(rawEntries(m_tree->path(QStringLiteral("out"))).isEmpty());
}

void TestFileSystem::copyFailureLeavesNothing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("missing source") << "src/missing.txt"
                                    << "out/missing.txt";
    QTest::newRow("missing target folder") << "src/a.txt"
                                           << "out/none/a.txt";
    // Here the copy can get as far as putting the finished file in place and fail only then. The
    // folder and its content must stay as they were.
    QTest::newRow("target is a folder") << "src/a.txt"
                                        << "out/taken";
    QTest::newRow("target below a file") << "src/a.txt"
                                         << "src/a.txt/b";
}

void TestFileSystem::copyFailureLeavesNothing()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    m_tree->createFile(QStringLiteral("src/a.txt"), "content");
    m_tree->createFile(QStringLiteral("out/taken/inside.txt"), "x");
    // Both folders are recorded before the attempt and compared afterwards, so a leftover is found
    // beside the source as well as beside the target.
    const QList<QByteArray> srcBefore = rawEntries(m_tree->path(QStringLiteral("src")));
    const QList<QByteArray> outBefore = rawEntries(m_tree->path(QStringLiteral("out")));

    QVERIFY_FAILURE(m_fs.copyFile(m_tree->path(source), m_tree->path(target)));
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("src"))), srcBefore);
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("out"))), outBefore);
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("out/taken"))), QList<QByteArray>{"inside.txt"});
}

void TestFileSystem::copyIntoReadOnlyFolderFails()
{
    // Only root can create the files and then change to another user, and root itself is not held
    // back by the folder's permissions.
    if (!runningAsRoot())
        QSKIP("needs root to drop to the user nobody");
    // The user nobody has to pass through the tree's own folder; otherwise the copy would already
    // fail at the source and prove nothing about the target.
    QCOMPARE(::chmod(native(m_tree->path()).constData(), 0755), 0);
    const QString source = m_tree->createFile(QStringLiteral("src/a.txt"), "new");
    const QString target = m_tree->createFile(QStringLiteral("locked/a.txt"), "old");
    QCOMPARE(::chmod(native(m_tree->path(QStringLiteral("locked"))).constData(), 0755), 0);  // owned by root

    PosixFileSystem fs;
    const int rc = runInChild([&] {
        if (!dropToNobody())
            return 3;
        const auto copied = fs.copyFile(source, target);
        return copied ? 1 : copied.error().isEmpty() ? 2 : 0;
    });
    QCOMPARE(rc, 0);
    // The old file must survive the failed attempt unchanged; a copy that emptied the target first
    // would lose it.
    QCOMPARE(TempTree::readAll(target), QByteArray("old"));
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("locked"))), QList<QByteArray>{"a.txt"});
}

void TestFileSystem::copyFailingMidwayLeavesNothing()
{
    // The write limit makes the copy fail after the temporary file exists.
    const QByteArray content = patternBytes(3 << 20);
    const QString source = m_tree->createFile(QStringLiteral("big.bin"), content);
    const QString target = m_tree->createFile(QStringLiteral("out/big.bin"), "previous");
    PosixFileSystem fs;
    const int rc = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 1 MiB against a file of 3 MiB. By default the signal for crossing the limit ends the
        // process; with it ignored, the write returns an error that copyFile has to handle. Both
        // settings end with the child.
        const struct rlimit limit = {1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        const auto copied = fs.copyFile(source, target);
        return copied ? 1 : copied.error().isEmpty() ? 2 : 0;
    });
    QCOMPARE(rc, 0);
    // The earlier version is intact, so an interrupted copy does not cost the user the file that
    // was there.
    QCOMPARE(TempTree::readAll(target), QByteArray("previous"));
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("out"))), QList<QByteArray>{"big.bin"});
}

// ---------------------------------------------------------------------------

void TestFileSystem::copySymlinkKeepsTextAndTime()
{
    m_tree->createDir(QStringLiteral("out"));
    const QString link = m_tree->path(QStringLiteral("link"));
    // The link points nowhere, which shows that its text is copied without looking at a target.
    QCOMPARE(::symlink("../some/where", native(link).constData()), 0);
    QVERIFY(setTimes(link, kDate2001, 250000000));
    const QString target = m_tree->path(QStringLiteral("out/link"));
    // A plain file already has the target's name, so copyLink has to replace it.
    m_tree->createFile(QStringLiteral("out/link"), "an old file in the way");

    QVERIFY_RESULT(m_fs.copyLink(link, target));
    QCOMPARE(m_fs.kindOf(target, false), EntryKind::Symlink);
    QCOMPARE(m_fs.linkTarget(target).value_or(QString()), QStringLiteral("../some/where"));
    QCOMPARE(m_fs.modifiedTime(target, false).value_or(0), kDate2001);
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("out"))), QList<QByteArray>{"link"});

    // A plain file is no link and must be refused. The raw listing below shows that neither this
    // attempt nor the one into a missing folder left anything in out.
    QVERIFY(!m_fs.copyLink(m_tree->createFile(QStringLiteral("plain")), m_tree->path("out/plain")));
    QVERIFY(!m_fs.copyLink(link, m_tree->path(QStringLiteral("none/link"))));
    QCOMPARE(rawEntries(m_tree->path(QStringLiteral("out"))), QList<QByteArray>{"link"});
}

void TestFileSystem::linkTarget()
{
    // 305 bytes, one of them not valid UTF-8: the text must come back whole, not cut at some
    // buffer size, and turn into the same bytes again.
    const QByteArray rawText = QByteArray("caf\xe9/") + QByteArray(300, 'x');
    const QString link = m_tree->path(QStringLiteral("link"));
    QCOMPARE(::symlink(rawText.constData(), native(link).constData()), 0);
    const Result<QString> text = m_fs.linkTarget(link);
    QVERIFY(text);
    QCOMPARE(toNativePath(*text), rawText);
    QVERIFY(!m_fs.linkTarget(m_tree->createFile(QStringLiteral("plain"))));
    QVERIFY(!m_fs.linkTarget(m_tree->path(QStringLiteral("missing"))));
}

void TestFileSystem::openForReadingReadsAll()
{
    const QByteArray content = patternBytes(100000);
    const QString file = m_tree->createFile(QStringLiteral("f.bin"), content);
    Result<std::unique_ptr<FileReader>> reader = m_fs.openForReading(file);
    QVERIFY_RESULT(reader);
    QByteArray got;
    char buffer[4096];
    Result<qint64> n = 0;
    // The assignment keeps the last result, and the loop ends on an error as well as on 0. With
    // 100000 bytes and a buffer of 4096, full reads take 25 rounds, the last one of 1696 bytes.
    while ((n = (*reader)->read(buffer, sizeof buffer)) && *n > 0)
        got.append(buffer, *n);
    // value_or(-1) tells the two endings apart: an error gives -1 and fails, the end of the file
    // gives 0.
    QCOMPARE(n.value_or(-1), qint64(0));
    QCOMPARE(got, content);
    // Reading again after the end must give 0 once more and not an error.
    QCOMPARE((*reader)->read(buffer, sizeof buffer).value_or(-1), qint64(0));
}

void TestFileSystem::openForReadingRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("folder") << "dir";
    QTest::newRow("missing") << "missing";
    QTest::newRow("device") << "/dev/zero";
}

// Opening a fifo for reading normally waits until someone writes, so the attempt runs in a child
// that can be killed.
void TestFileSystem::openForReadingRefuses()
{
    QFETCH(QString, path);
    ::mkfifo(native(m_tree->path(QStringLiteral("fifo"))).constData(), 0644);
    m_tree->createDir(QStringLiteral("dir"));
    const QString full = path.startsWith(u'/') ? path : m_tree->path(path);
    PosixFileSystem fs;
    const int rc = runInChild([&] {
        const auto opened = fs.openForReading(full);
        // The codes mean the same as in the copy tests: 0 refused with a message, 1 opened, 2 no
        // message.
        return opened ? 1 : opened.error().isEmpty() ? 2 : 0;
    });
    QCOMPARE(rc, 0);
}

void TestFileSystem::listingOfFolderThatCannotBeEntered()
{
    if (!runningAsRoot())
        QSKIP("needs root to drop to the user nobody");
    // Readable but not searchable: names can be read, the files behind them cannot.
    m_tree->createFile(QStringLiteral("locked/file.txt"), "x");
    m_tree->createDir(QStringLiteral("locked/sub"));
    const QString locked = m_tree->path(QStringLiteral("locked"));
    // 0744 leaves other users the right to read the folder but not to enter it: readdir works,
    // while lstat on an entry is refused.
    QCOMPARE(::chmod(native(locked).constData(), 0744), 0);
    QCOMPARE(::chmod(native(m_tree->path()).constData(), 0755), 0);
    PosixFileSystem fs;
    const int rc = runInChild([&] {
        if (!dropToNobody())
            return 3;
        // Dropping file.txt silently would let a backup miss it.
        const auto listed = fs.listFolder(locked);
        // Only a failure with a message gives 0; a listing that came back short would count as
        // success and give 1.
        return listed ? 1 : listed.error().isEmpty() ? 2 : 0;
    });
    ::chmod(native(locked).constData(), 0755);
    // Compared only after the mode is put back, so a failing check does not leave the folder
    // locked.
    QCOMPARE(rc, 0);
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "test_filesystem.moc"
