// SPDX-License-Identifier: GPL-3.0-or-later
// Creating the folder chain of a new version and the guarded single-item operations.
#include "foundation/PosixFileSystem.h"
#include "repository/FolderChain.h"
#include "repository/Repository.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// Yields 0 when stat fails, so comparing the result with a non-zero mode also fails for a missing
// path. A symbolic link is followed, so the mode is that of the file it points to.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::stat(toNativePath(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type bits and keeps permissions plus setuid, setgid and sticky: a
    // regular file with st_mode 0100750 gives 0750.
    return st.st_mode & 07777;
}

// Folder names come before file names. A listing that fails gives the same empty list as a folder
// with nothing in it.
QStringList namesIn(const QString &folder)
{
    PosixFileSystem fs;
    QStringList names;
    if (const Result<FolderListing> listing = fs.listFolder(folder)) {
        for (const DirEntry &entry : listing->folders)
            names << entry.name;
        for (const DirEntry &entry : listing->files)
            names << entry.name;
    }
    return names;
}

// An environment variable that is unset or empty falls back to the folder of the test program.
// That lookup needs a running QCoreApplication, which QTEST_GUILESS_MAIN sets up.
QString helperPath(const QString &name)
{
    QString dir = qEnvironmentVariable("ABLAGOR_TEST_HELPERS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QLatin1Char('/') + name;
}

// Lies far in the past, so a copy stamped with the current time cannot match it by chance.
const qint64 kJanuaryFirst2001 = 978307200;  // 2001-01-01 00:00:00 UTC

}  // namespace

class TestFoldersCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cutSegment_data();
    void cutSegment();
    void creationCalls_data();
    void creationCalls();
    void createsWholeChain();
    void makeOneFolder();
    void copyKeepsTimeAndMode();
    void copyReplacesExistingTarget();
    void copyFailures_data();
    void copyFailures();
    void copyIntoReadOnlyFolder();

private:
    // Replaced by init() before each test function and each data row, so nothing a row creates is
    // there for the next one.
    std::unique_ptr<TempTree> m_tree;
};

void TestFoldersCopy::init()
{
    m_tree = std::make_unique<TempTree>();
    QVERIFY2(m_tree->isValid(), qPrintable(m_tree->errorString()));
}

void TestFoldersCopy::cutSegment_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("rest");

    QTest::newRow("first of two") << "Kunde/Web/"
                                  << "Kunde/"
                                  << "Web/";
    QTest::newRow("leading separator") << "/x/"
                                       << "/"
                                       << "x/";
    QTest::newRow("last segment") << "Web/"
                                  << "Web/"
                                  << "";
    QTest::newRow("separator only") << "/"
                                    << "/"
                                    << "";
    // Without a separator the whole text is the head and the rest becomes empty, so cutting until
    // nothing is left also ends for a path without a trailing slash.
    QTest::newRow("no separator: all of it") << "Web"
                                             << "Web"
                                             << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestFoldersCopy::cutSegment()
{
    QFETCH(QString, text);
    QFETCH(QString, head);
    QFETCH(QString, rest);
    // The call changes its argument: it returns the head including the separator and leaves the
    // remainder in text. "Kunde/Web/" returns "Kunde/" and leaves "Web/", so the rest can only be
    // compared after this line.
    QCOMPARE(cutUpToSeparator(text, QLatin1Char('/')), head);
    QCOMPARE(text, rest);
}

void TestFoldersCopy::creationCalls_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("calls");

    // Each expected call repeats the path so far plus one more segment, with the trailing slash
    // kept. The root counts as a segment of its own, giving six calls for five names.
    const QStringList absolute{
        "/", "/srv/", "/srv/rev/", "/srv/rev/Kunde/", "/srv/rev/Kunde/Web/", "/srv/rev/Kunde/Web/007_mmuster/"};
    QTest::newRow("absolute") << "/srv/rev/Kunde/Web/007_mmuster" << absolute;
    QTest::newRow("absolute with trailing /") << "/srv/rev/Kunde/Web/007_mmuster/" << absolute;
    QTest::newRow("relative") << "A/B" << QStringList{"A/", "A/B/"};
    QTest::newRow("relative with trailing /") << "A/B/" << QStringList{"A/", "A/B/"};
    // No drive letter handling: "D:/x" is walked like any relative path, so its first folder is
    // "D:/".
    QTest::newRow("colon is a name character") << "D:/x" << QStringList{"D:/", "D:/x/"};
    QTest::newRow("filesystem root") << "/" << QStringList{"/"};
    QTest::newRow("empty path") << "" << QStringList();
}

void TestFoldersCopy::creationCalls()
{
    QFETCH(QString, path);
    QFETCH(QStringList, calls);
    // Records every creation call and makes nothing: every call fails here,
    // and the walk goes on regardless.
    InjectingFs fs;
    QStringList made;
    // Operations other than MakeFolder get an empty string, meaning no fault; the non-empty text
    // makes the creation fail after its path was recorded.
    fs.fault = [&](FsOp op, const QString &folder) {
        if (op != FsOp::MakeFolder)
            return QString();
        made << folder;
        return QStringLiteral("not made");
    };
    // The result counts attempts, not successes: nothing is created here, yet "A/B" must give 2.
    // The cast is there because QCOMPARE wants both sides to have the same type.
    QCOMPARE(createNestedFolders(fs, path), int(calls.size()));
    QCOMPARE(made, calls);
}

void TestFoldersCopy::createsWholeChain()
{
    PosixFileSystem fs;
    m_tree->createDir(QStringLiteral("rev"));
    const QString target = m_tree->path(QStringLiteral("rev/Kunde/Web/007_mmuster"));
    // Holds for an absolute path without a trailing slash: "/a/b" has two slashes and two names,
    // plus the root makes 3. The slash for the second run is therefore added only in the call, not
    // in target.
    const int segments = int(target.count(QLatin1Char('/'))) + 1;  // "/" and one per name

    QCOMPARE(createNestedFolders(fs, target), segments);
    for (const char *relative : {"rev/Kunde", "rev/Kunde/Web", "rev/Kunde/Web/007_mmuster"})
        QVERIFY2(fs.folderExists(m_tree->path(QLatin1String(relative))), relative);

    // All of it exists now: every call fails, and the count stays the same.
    QCOMPARE(createNestedFolders(fs, target + QLatin1Char('/')), segments);
    QCOMPARE(namesIn(target), QStringList());
}

void TestFoldersCopy::makeOneFolder()
{
    PosixFileSystem fs;
    const QString fresh = m_tree->path(QStringLiteral("neu"));
    QVERIFY(tryMakeFolder(fs, fresh));
    QVERIFY(fs.folderExists(fresh));
    // A folder that already exists counts as failure here, whereas createNestedFolders carries on
    // past it.
    QVERIFY(!tryMakeFolder(fs, fresh));  // exists already

    const QString orphan = m_tree->path(QStringLiteral("fehlt/neu"));
    QVERIFY(!tryMakeFolder(fs, orphan));
    // The missing parent must not appear as a side effect; only the chain function creates
    // parents.
    QCOMPARE(fs.kindOf(m_tree->path(QStringLiteral("fehlt"))), EntryKind::Missing);

    const QString file = m_tree->createFile(QStringLiteral("datei"), "x");
    QVERIFY(!tryMakeFolder(fs, file));
    QVERIFY(fs.fileExists(file));
}

void TestFoldersCopy::copyKeepsTimeAndMode()
{
    PosixFileSystem fs;
    const QString source = m_tree->createFile(QStringLiteral("src/run.sh"), "#!/bin/sh\necho hallo\n");
    // With the common umask 022 a new file would get 0644 or 0755, so 0750 on the target shows
    // that the mode was carried over.
    QVERIFY(::chmod(toNativePath(source).constData(), 0750) == 0);
    QVERIFY(TempTree::setMtime(source, kJanuaryFirst2001));
    const QString target = m_tree->createDir(QStringLiteral("ziel")) + QStringLiteral("/run.sh");

    QVERIFY(tryCopyFile(fs, source, target));
    QCOMPARE(TempTree::readAll(target), TempTree::readAll(source));
    QCOMPARE(TempTree::mtimeOf(target), kJanuaryFirst2001);
    QCOMPARE(modeOf(target), mode_t(0750));
    // Exactly one name, so the copy may leave no temporary file beside the target.
    QCOMPARE(namesIn(m_tree->path(QStringLiteral("ziel"))), QStringList{"run.sh"});
}

void TestFoldersCopy::copyReplacesExistingTarget()
{
    PosixFileSystem fs;
    const QString source = m_tree->createFile(QStringLiteral("src/a.txt"), "neu", kJanuaryFirst2001);
    // The old content is longer on purpose. Overwriting without truncating would leave "neuer,
    // längerer Inhalt" instead of "neu".
    const QString target = m_tree->createFile(QStringLiteral("ziel/a.txt"), "alter, längerer Inhalt");
    QVERIFY(tryCopyFile(fs, source, target));
    QCOMPARE(TempTree::readAll(target), QByteArray("neu"));
    QCOMPARE(TempTree::mtimeOf(target), kJanuaryFirst2001);
    QCOMPARE(namesIn(m_tree->path(QStringLiteral("ziel"))), QStringList{"a.txt"});
}

void TestFoldersCopy::copyFailures_data()
{
    QTest::addColumn<QString>("source");  // relative to the tree
    QTest::addColumn<QString>("target");

    QTest::newRow("missing source") << "src/fehlt.txt"
                                    << "ziel/fehlt.txt";
    QTest::newRow("source is a folder") << "src/ordner"
                                        << "ziel/ordner";
    QTest::newRow("target folder missing") << "src/a.txt"
                                           << "ziel/fehlt/a.txt";
}

void TestFoldersCopy::copyFailures()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    m_tree->createFile(QStringLiteral("src/a.txt"), "inhalt");
    m_tree->createDir(QStringLiteral("src/ordner"));
    // Exists for all rows, so the first two fail because of their source and only the third
    // because of its target folder.
    m_tree->createDir(QStringLiteral("ziel"));

    PosixFileSystem fs;
    QVERIFY(!tryCopyFile(fs, m_tree->path(source), m_tree->path(target)));
    // A failed copy leaves no partial target, and the missing folder "fehlt" is not created
    // either.
    QCOMPARE(namesIn(m_tree->path(QStringLiteral("ziel"))), QStringList());
}

void TestFoldersCopy::copyIntoReadOnlyFolder()
{
    const QString source = m_tree->createFile(QStringLiteral("src/a.txt"), "inhalt");
    const QString folder = m_tree->createDir(QStringLiteral("ziel"));
    const QString target = folder + QStringLiteral("/a.txt");

    if (runningAsRoot()) {
        // Root writes anywhere; the copy runs as an unprivileged user instead.
        QVERIFY(::chmod(toNativePath(m_tree->path()).constData(), 0755) == 0);
        const QString helper = copyForNobody(helperPath(QStringLiteral("helper_trycopy")));
        QVERIFY2(QFile::exists(helper), qPrintable(helper));
        const auto copyAsNobody = [&helper, &source](const QString &to) {
            // The arg() overload with several strings substitutes in one pass, so a "%1" inside a
            // path is not replaced again.
            return runAsNobody(QStringLiteral("'%1' '%2' '%3'").arg(helper, source, to));
        };
        // The same copy into a folder anyone may write succeeds, so a failure below is the folder's.
        const QString open = m_tree->createDir(QStringLiteral("offen"));
        // Set explicitly because the umask would cut the write bits from a mode given at creation.
        QVERIFY(::chmod(toNativePath(open).constData(), 0777) == 0);
        QCOMPARE(copyAsNobody(open + QStringLiteral("/a.txt")), 0);
        QCOMPARE(TempTree::readAll(open + QStringLiteral("/a.txt")), QByteArray("inhalt"));

        // Exactly 1, not just non-zero: a shell that cannot find the command returns 127, which
        // must not pass as a refused copy.
        QCOMPARE(copyAsNobody(target), 1);
    } else {
        QVERIFY(::chmod(toNativePath(folder).constData(), 0555) == 0);
        PosixFileSystem fs;
        // The result is kept and checked only after write permission is restored, because a
        // failing QVERIFY returns at once and would leave a folder whose entries cannot be
        // removed.
        const bool copied = tryCopyFile(fs, source, target).ok();
        ::chmod(toNativePath(folder).constData(), 0755);
        QVERIFY(!copied);
    }
    QCOMPARE(namesIn(folder), QStringList());
}

// Provides main() with a QCoreApplication and no GUI. The moc include has to follow the class,
// since Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestFoldersCopy)
#include "test_folders_copy.moc"
