// SPDX-License-Identifier: GPL-3.0-or-later
// The two share clients a desktop reaches a Samba share with, each on the
// real server: smbnetfs (one request at a time, no rename that refuses to
// replace, no hard links) and gvfs (several requests at once). What a run
// learns about each once per file system must hold there: the files in
// flight follow the client, no clone is tried on a FUSE client, and a second
// folder copy that asks nothing again still replaces nothing.
#include "foundation/PosixFileSystem.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/sambaShare.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class TestShareClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void learntOncePerClient_data();
    void learntOncePerClient();
    void timeSetAsGiven_data();
    void timeSetAsGiven();
};

void TestShareClients::learntOncePerClient_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<bool>("noReplaceRename");  // the client has renameat2's RENAME_NOREPLACE

    QTest::newRow("smbnetfs") << false << 2 << false;
    QTest::newRow("gvfs") << true << 8 << true;
}

void TestShareClients::learntOncePerClient()
{
    QFETCH(bool, gvfs);
    QFETCH(int, inFlight);
    QFETCH(bool, noReplaceRename);
    SambaShare server;
    START_SHARE_OR_SKIP(server, gvfs);
    const QString share = server.mount();

    TempTree tree;
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    for (const QString &name : files)
        tree.createFile(QStringLiteral("src/") + name, "new " + name.toUtf8(), 978307200);
    QVERIFY(QDir().mkpath(share + QStringLiteral("/one")));
    QVERIFY(QDir().mkpath(share + QStringLiteral("/two")));
    QFile there(share + QStringLiteral("/two/b.txt"));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.write("already there");
    there.close();

    InjectingCalls calls;  // the real calls, counted
    PosixFileSystem fs(calls);
    QCOMPARE(fs.filesInFlight(share), inFlight);
    QCOMPARE(fs.filesInFlight(tree.path(QStringLiteral("src"))), 0);  // a local disk: the cores decide
    const int folder = ::open(toNativePath(share).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    QVERIFY(!SystemCalls::standard().mayClone(folder));
    ::close(folder);

    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
        Result<std::unique_ptr<FolderCopy>> copy =
            fs.openFolderCopy(tree.path(QStringLiteral("src")), share + QLatin1Char('/') + name);
        QVERIFY_RESULT(copy);
        for (const QString &file : files) {
            const Result<CopyInfo> result = (*copy)->copyFileAs(file, file, CopyOptions{false});
            const QString onServer = server.serverSide() + QStringLiteral("/%1/%2").arg(name, file);
            if (name == QLatin1String("two") && file == QLatin1String("b.txt")) {
                QVERIFY(!result);
                QCOMPARE(TempTree::readAll(onServer), QByteArray("already there"));
            } else {
                QVERIFY_RESULT(result);
                QCOMPARE(TempTree::readAll(onServer), "new " + file.toUtf8());
                QCOMPARE(TempTree::mtimeOf(onServer), 978307200);
            }
        }
        QStringList names = QDir(server.serverSide() + QLatin1Char('/') + name)
                                .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        QCOMPARE(names, files);  // no temporary file left
    }
    // Six files placed, the refused one included: the client's own rename for
    // each, or, where it has none, one refusal of it and of a hard link in all.
    QCOMPARE(calls.counted.noReplaceRenames.load(), noReplaceRename ? 6 : 1);
    QCOMPARE(calls.counted.links.load(), noReplaceRename ? 0 : 1);
    QCOMPARE(calls.counted.resetQuestions.load(), 1);
}

void TestShareClients::timeSetAsGiven_data()
{
    QTest::addColumn<bool>("gvfs");
    QTest::newRow("smbnetfs") << false;
    QTest::newRow("gvfs") << true;
}

// A time set by itself (a completion's file, a version folder's date, a
// marker's refresh) is the time given: smbnetfs takes one without an access
// time for none, and dates the file now.
void TestShareClients::timeSetAsGiven()
{
    QFETCH(bool, gvfs);
    SambaShare server;
    START_SHARE_OR_SKIP(server, gvfs);
    const QString folder = server.mount() + QStringLiteral("/held");
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"by-held.txt", "by-path.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    PosixFileSystem fs;
    Result<std::unique_ptr<HeldFolder>> held = fs.holdFolder(folder, HoldCheck::Existing);
    QVERIFY_RESULT(held);
    constexpr qint64 kOld = 978307200;
    QVERIFY_RESULT((*held)->setModifiedTime(QStringLiteral("by-held.txt"), kOld));
    QVERIFY_RESULT(fs.setModifiedTime(folder + QStringLiteral("/by-path.txt"), kOld + 10));
    QVERIFY_RESULT((*held)->setModifiedTime(QString(), kOld + 20));
    const QString onServer = server.serverSide() + QStringLiteral("/held");
    QCOMPARE(TempTree::mtimeOf(onServer + QStringLiteral("/by-held.txt")), kOld);
    QCOMPARE(TempTree::mtimeOf(onServer + QStringLiteral("/by-path.txt")), kOld + 10);
    QCOMPARE(TempTree::mtimeOf(onServer), kOld + 20);
}

QTEST_GUILESS_MAIN(TestShareClients)
#include "test_share_clients.moc"
