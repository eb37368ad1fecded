// SPDX-License-Identifier: GPL-3.0-or-later
// The history of a file, the search and the deleted files of five versions
// kept on a real SMB share (a private Samba server on 127.0.0.1, mounted
// through FUSE), where every look is a round trip and times may be kept
// otherwise than on a local disk; with inventories the same, the whole
// versions read from them (none of their folders listed).
#include "foundation/PosixFileSystem.h"
#include "repository/RepositoryScan.h"
#include "repository/VersionScan.h"
#include "testsupport/fixture.h"
#include "testsupport/sambaShare.h"
#include "testsupport/versionAccess.h"
#include "testsupport/versionsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TestHistoryShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void historyOfOneFixture_data();
    void historyOfOneFixture();
    // Last: it stops the server.
    void queriesWithTheServerDown();

private:
    SambaShare m_server;
    QString m_share;
    QString m_skipReason;
};

void TestHistoryShare::initTestCase()
{
    QString message;
    const SambaShare::State state = m_server.start(&message);
    if (state == SambaShare::State::Unavailable) {
        m_skipReason = message;
        return;
    }
    QVERIFY2(state == SambaShare::State::Up, qPrintable(message));
    m_share = m_server.mount();
}

void TestHistoryShare::cleanupTestCase()
{
    m_server.stop();
}

void TestHistoryShare::historyOfOneFixture_data()
{
    QTest::addColumn<bool>("inventories");
    QTest::newRow("folders") << false;
    QTest::newRow("inventories") << true;
}

void TestHistoryShare::historyOfOneFixture()
{
    QFETCH(bool, inventories);
    if (m_share.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    const QString base = m_share + (inventories ? QStringLiteral("/inventories") : QStringLiteral("/history"));
    QVERIFY(QDir().mkpath(base));
    FiveVersions five;
    QVERIFY(makeFiveVersions(base, &five));
    if (inventories) {
        // Written on the server's side: the share's client cannot add to a file once written.
        FiveVersions onServer = five;
        onServer.repository.replace(m_share, m_server.serverSide());
        QVERIFY(addFiveInventories(onServer));
    }
    VersionAccess access(five.repository);
    InjectingFs fs;
    fs.fault = access.hook();
    VersionList list;
    VersionListState state;
    QVERIFY(fillVersionList(list, state, five.context, false, fs).ok());
    const std::vector<VersionFolder> versions = versionFoldersOf(list);
    QCOMPARE(versions.size(), size_t(5));
    for (const VersionFolder &v : versions)
        QCOMPARE(readsFromInventory(v), inventories && !v.incomplete());

    const FileHistory history = readFileHistory(fs, versions, QStringLiteral("docs/plan.txt"));
    QVERIFY(history.unreadable.empty());
    QStringList numbers;
    for (const HistoryCopy &c : history.copies)
        numbers << versions[size_t(c.version)].numberText;
    QCOMPARE(numbers, (QStringList{"005", "003", "002", "001"}));
    // The share may keep times in coarser steps: the runs go by the tolerance.
    const std::vector<UnchangedRun> runs = unchangedRuns(history.copies);
    QCOMPARE(runs.size(), size_t(2));
    QCOMPARE(runs[0].size(), 3);
    QCOMPARE(history.copies[3].size, 1);

    VersionIndex index(versions);
    std::vector<FoundCopy> deleted;
    QVERIFY(findDeletedFiles(fs, index, five.project, {}, [&](std::vector<FoundCopy> &&c, const SearchProgress &) {
        deleted.insert(deleted.end(), c.begin(), c.end());
    }));
    QCOMPARE(deleted.size(), size_t(1));
    QCOMPARE(deleted[0].path, QStringLiteral("old/alt.txt"));
    QCOMPARE(versions[size_t(deleted[0].version)].numberText, QStringLiteral("003"));
    int found = 0;
    QVERIFY(searchVersions(fs, index, NamePattern(QStringLiteral("*.TXT")), {},
                           [&](std::vector<FoundCopy> &&c, const SearchProgress &) { found += int(c.size()); }));
    QCOMPARE(found, 10);
    QCOMPARE(access.takeListed(), (inventories ? QStringList{"004"} : QStringList{"001", "002", "003", "004", "005"}));
}

// The file server goes down while its share stays mounted: every question
// of the command line says the repository cannot be reached and exits with
// 2, none answers as for a project without versions.
void TestHistoryShare::queriesWithTheServerDown()
{
    if (m_share.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    const QString base = m_share + QStringLiteral("/down");
    QVERIFY(QDir().mkpath(base));
    FiveVersions five;
    QVERIFY(makeFiveVersions(base, &five));
    TempTree local;
    const QString config = local.createDir(QStringLiteral("config"));
    writeBackupIni(config, five.sourceRoot, five.revisionRoot);
    const auto run = [&](const QStringList &arguments) {
        return runWithoutDisplay(arguments, config, qEnvironmentVariable("HOME"), QStringLiteral("/"));
    };
    const ProgramRun before = run({QStringLiteral("--list-versions"), five.project});
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(before.out.count(QLatin1Char('\n')), 5);

    QVERIFY(m_server.stopServer());
    const QString into = local.path(QStringLiteral("state"));
    const QList<QStringList> queries{
        {QStringLiteral("--list-versions"), five.project},
        {QStringLiteral("--find"), QStringLiteral("plan"), five.project},
        {QStringLiteral("--history"), five.project + QStringLiteral("/docs/plan.txt")},
        {QStringLiteral("--complete-version"), QStringLiteral("4"), five.project},
        {QStringLiteral("--state"), QStringLiteral("5"), QStringLiteral("--into"), into, five.project},
        {QStringLiteral("--status"), five.project},
    };
    for (const QStringList &query : queries) {
        const ProgramRun r = run(query);
        const QString what = query.first() + QStringLiteral(": ") + r.err;
        QVERIFY2(r.exitCode == 2, qPrintable(what));
        QVERIFY2(r.out.isEmpty(), qPrintable(what + r.out));
        QVERIFY2(r.err.contains(QStringLiteral("nicht erreichbar")), qPrintable(what));
        QVERIFY2(r.err.contains(QStringLiteral("Ein-/Ausgabefehler")), qPrintable(what));
    }
    QVERIFY(!QFileInfo::exists(into));
}

QTEST_GUILESS_MAIN(TestHistoryShare)
#include "test_history_share.moc"
