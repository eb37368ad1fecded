// SPDX-License-Identifier: GPL-3.0-or-later
// The trash of PosixFileSystem, laid out as file managers expect it: the home trash for files on the home's file
// system, the trash at the top of their own mount for all others, with an info file each; every name keeps its bytes.
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "testsupport/fixture.h"
#include "testsupport/verifyResult.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The names in a folder, by their bytes, sorted.
QList<QByteArray> rawNames(const QByteArray &folder)
{
    // A folder that cannot be opened gives the same empty list as an empty one, so an empty answer
    // does not prove that the folder exists.
    QList<QByteArray> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (struct dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    // readdir promises no order, so only the sorted list can be compared with a fixed one. The
    // order is by byte value: "notiz.txt.2.trashinfo" comes before "notiz.txt.trashinfo" because
    // '2' is less than 't'.
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readRaw(const QByteArray &path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, qsizetype(n));
    ::close(fd);
    return content;
}

bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure too; close stands first in the return so that the
    // descriptor is closed either way.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

// The two lines of an info file, the date checked for its form and taken out.
QByteArray withoutDate(const QByteArray &info)
{
    // The pattern begins with the newline that ends the Path line, so taking the match out leaves
    // no newline at the end: "[Trash Info]\nPath=x\nDeletionDate=...\n" becomes "[Trash
    // Info]\nPath=x". The expected texts below are written that way.
    static const QRegularExpression date(QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
    QString text = QString::fromLatin1(info);
    if (!text.contains(date))
        return "(no date) " + info;
    return text.remove(date).toLatin1();
}

// Runs work in a child with a mount namespace of its own, a fresh tmpfs
// mounted on top (so nothing of it is seen outside); gives what work returns,
// or "(...)" when the child could not get that far.
QByteArray inPrivateMount(const QByteArray &top, const std::function<QByteArray()> &work)
{
    // The child's memory is lost to the parent, so the answer travels as text on stdout and comes
    // back in printed. For the same reason work reports trouble in its text and makes no QtTest
    // checks.
    return runInChildCatching([&] {
               QByteArray said;
               // Made private first: a new namespace still passes mounts on to the old one where
               // the mount tree is shared, and the tmpfs would then appear outside.
               if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                   said = "(no mount namespace)";
               else if (::mount("tmpfs", top.constData(), "tmpfs", 0, "mode=0755") != 0)
                   said = "(no tmpfs)";
               else
                   said = work();
               std::fwrite(said.constData(), 1, size_t(said.size()), stdout);
           })
        .printed;
}

}  // namespace

class TestTrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void homeTrashKeepsTheBytes();
    void sameNameTwiceIsKeptTwice();
    void missingFileIsToldInGerman();
    void otherMountUsesItsOwnTrash_data();
    void otherMountUsesItsOwnTrash();

private:
    std::unique_ptr<TempTree> m_tree;
    std::unique_ptr<QTemporaryDir> m_data;
    QByteArray m_oldDataHome;
    PosixFileSystem m_fs;
};

void TestTrash::init()
{
    m_tree = std::make_unique<TempTree>();
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid() && m_data->isValid());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    // The home trash is looked for below this variable, so the tests fill m_data and not the real
    // user's trash. m_fs already exists by now, so the value has to be read when a file is moved.
    qputenv("XDG_DATA_HOME", toNativePath(m_data->path()));
}

void TestTrash::cleanup()
{
    qputenv("XDG_DATA_HOME", m_oldDataHome);
    // Removed by bytes: a name such as "Caf\xe9 neu.txt" is not valid UTF-8 and would not survive
    // Qt's decoding.
    for (const QString &folder : {m_data->path(), m_tree->path()})
        removeTreeRaw(AT_FDCWD, toNativePath(folder).constData());
}

void TestTrash::homeTrashKeepsTheBytes()
{
    // A Latin-1 name (not UTF-8), a blank and a percent sign in its folder.
    const QByteArray folder = toNativePath(m_tree->createDir(QStringLiteral("50% Projekt")));
    const QByteArray name("Caf\xe9 neu.txt");
    QVERIFY(writeRaw(folder + '/' + name, "alt"));
    QVERIFY_RESULT(m_fs.moveToTrash(fromNativePath(folder + '/' + name)));

    const QByteArray trash = toNativePath(m_data->path()) + "/Trash";
    QCOMPARE(rawNames(folder), QList<QByteArray>());
    QCOMPARE(rawNames(trash + "/files"), QList<QByteArray>{name});
    QCOMPARE(readRaw(trash + "/files/" + name), QByteArray("alt"));
    // Only the info file: no temporary file beside it.
    QCOMPARE(rawNames(trash + "/info"), QList<QByteArray>{name + ".trashinfo"});
    // The info file holds the path with links resolved, and the temporary folder may itself lie
    // behind one. realpath allocates the buffer, so it is copied before it is freed.
    char *real = ::realpath(folder.constData(), nullptr);
    const QByteArray original = QByteArray(real) + '/' + name;
    std::free(real);
    // The slash is exempt from the encoding, blanks and percent signs are not: the folder "50%
    // Projekt" is written as "50%25%20Projekt".
    QCOMPARE(withoutDate(readRaw(trash + "/info/" + name + ".trashinfo")),
             "[Trash Info]\nPath=" + original.toPercentEncoding("/"));
    // Spelled out once by hand, so that the check does not rest on Qt's encoder alone: byte 0xE9
    // must appear as %E9.
    QVERIFY(withoutDate(readRaw(trash + "/info/" + name + ".trashinfo")).contains("Caf%E9%20neu.txt"));
}

void TestTrash::sameNameTwiceIsKeptTwice()
{
    const QString first = m_tree->createFile(QStringLiteral("a/notiz.txt"), "eins");
    const QString second = m_tree->createFile(QStringLiteral("b/notiz.txt"), "zwei");
    QVERIFY_RESULT(m_fs.moveToTrash(first));
    QVERIFY_RESULT(m_fs.moveToTrash(second));
    const QByteArray trash = toNativePath(m_data->path()) + "/Trash";
    // The order of the moves decides: the first file keeps its name, the second gets ".2" at the
    // end, before ".trashinfo" in its info file.
    QCOMPARE(rawNames(trash + "/files"), (QList<QByteArray>{"notiz.txt", "notiz.txt.2"}));
    QCOMPARE(rawNames(trash + "/info"), (QList<QByteArray>{"notiz.txt.2.trashinfo", "notiz.txt.trashinfo"}));
    QCOMPARE(readRaw(trash + "/files/notiz.txt.2"), QByteArray("zwei"));
    // Path keeps the name the file had; the newline in the searched text rules out a ".2" behind
    // it.
    QVERIFY(readRaw(trash + "/info/notiz.txt.2.trashinfo").contains("/b/notiz.txt\n"));
}

void TestTrash::missingFileIsToldInGerman()
{
    const Result<void> missing = m_fs.moveToTrash(m_tree->path(QStringLiteral("gibt-es-nicht.txt")));
    QVERIFY(!missing);
    QCOMPARE(missing.error(), QStringLiteral("Datei oder Ordner nicht vorhanden"));
    QCOMPARE(rawNames(toNativePath(m_data->path())), QList<QByteArray>());  // no trash made for nothing
}

void TestTrash::otherMountUsesItsOwnTrash_data()
{
    QTest::addColumn<QString>("prepared");  // what is at the top of the mount before
    QTest::addColumn<QString>("trash");     // where the file goes, "" when it is refused
    QTest::addColumn<QString>("reason");
    const QString own = QStringLiteral(".Trash-%1").arg(::getuid());
    const QString shared = QStringLiteral(".Trash/%1").arg(::getuid());
    QTest::newRow("nothing there") << "" << own << "";
    QTest::newRow("an administrator's sticky .Trash") << "sticky" << shared << "";
    QTest::newRow(".Trash without the sticky bit") << "plain" << own << "";
    QTest::newRow(".Trash a link to a sticky folder") << "link" << own << "";
    // From here on the trash column is empty: a bad folder of the user's own leads to a refusal,
    // whereas a bad .Trash above only leads to the user's own folder.
    QTest::newRow("the user's trash is a link") << "own link"
                                                << ""
                                                << "kein Ordner";
    QTest::newRow("the user's trash belongs to another") << "own foreign"
                                                         << ""
                                                         << "Zugriff verweigert";
}

void TestTrash::otherMountUsesItsOwnTrash()
{
    QFETCH(QString, prepared);
    QFETCH(QString, trash);
    QFETCH(QString, reason);
    if (!runningAsRoot())
        QSKIP("needs root to mount a second file system in a mount namespace of its own");
    const QByteArray top = toNativePath(m_tree->createDir(QStringLiteral("mount")));
    const QByteArray own = ".Trash-" + QByteArray::number(::getuid());
    const QByteArray said = inPrivateMount(top, [&]() -> QByteArray {
        QByteArray steps;
        const auto fail = [&](const char *what) { return QByteArray("(") + what + ')'; };
        if (::mkdir(top + "/projekt", 0755) != 0 || !writeRaw(top + "/projekt/bericht.txt", "neu"))
            return fail("no project");
        // mkdir's mode is cut by the umask, so chmod sets the wanted bits exactly; the sticky bit
        // is all that separates this case from the plain one.
        if (prepared == u"sticky" && (::mkdir(top + "/.Trash", 0777) != 0 || ::chmod(top + "/.Trash", 01777) != 0))
            return fail("no .Trash");
        if (prepared == u"plain" && (::mkdir(top + "/.Trash", 0777) != 0 || ::chmod(top + "/.Trash", 0777) != 0))
            return fail("no .Trash");
        // The target has the sticky bit and open access itself, so being a link is the one thing
        // that rules this .Trash out.
        if (prepared == u"link"
            && (::mkdir(top + "/elsewhere", 01777) != 0 || ::chmod(top + "/elsewhere", 01777) != 0
                || ::symlink("elsewhere", top + "/.Trash") != 0))
            return fail("no link");
        if (prepared == u"own link"
            && (::mkdir(top + "/elsewhere", 0700) != 0 || ::symlink("elsewhere", top + '/' + own) != 0))
            return fail("no link");
        if (prepared == u"own foreign"
            && (::mkdir(top + '/' + own, 0700) != 0 || ::chown(top + '/' + own, 65534, 65534) != 0))
            return fail("no foreign trash");
        const Result<void> moved = PosixFileSystem().moveToTrash(fromNativePath(top + "/projekt/bericht.txt"));
        // A refusal must leave the file where it was, so its content is read back: "left: neu", or
        // "left: (missing)" if it had gone.
        if (!moved)
            return "refused: " + moved.error().toUtf8() + "; left: " + readRaw(top + "/projekt/bericht.txt");
        const QByteArray place = top + '/' + toNativePath(trash);
        // Everything is read here because the tmpfs is visible to the child alone.
        return "files: " + rawNames(place + "/files").join(',') + "; content: " + readRaw(place + "/files/bericht.txt")
               + "; info: " + withoutDate(readRaw(place + "/info/bericht.txt.trashinfo"))
               + "; home: " + rawNames(toNativePath(m_data->path())).join(',');
    });
    // Only these two answers mean that the machine cannot run the test; the others in brackets,
    // such as "(no project)", go on to the comparison and fail there.
    if (said == "(no mount namespace)" || said == "(no tmpfs)")
        QSKIP(said.constData());
    if (trash.isEmpty()) {
        QCOMPARE(QString::fromUtf8(said), QStringLiteral("refused: ") + reason + QStringLiteral("; left: neu"));
        return;
    }
    // Named from the top of its mount; the home's trash is not touched.
    QCOMPARE(said,
             QByteArray("files: bericht.txt; content: neu; info: [Trash Info]\nPath=projekt/bericht.txt; home: "));
}

QTEST_GUILESS_MAIN(TestTrash)
#include "test_trash.moc"
