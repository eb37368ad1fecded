// SPDX-License-Identifier: GPL-3.0-or-later
// The project state of a version whose repository lies on a real SMB share
// (a private Samba server on 127.0.0.1 mounted through FUSE), written to the
// local disk and onto the share: every file whole with its content and time,
// as far as the share keeps them (no links, no permission bits, times to 2 s).
#include "foundation/PosixFileSystem.h"
#include "repository/ProjectState.h"
#include "repository/VersionScan.h"
#include "run/StateCopy.h"
#include "testsupport/fixture.h"
#include "testsupport/sambaShare.h"
#include "testsupport/stateFixture.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace stateFixture;

namespace {

struct Line {
    QString kind;
    QString content;
    qint64 mtime = 0;
    QString mode;
};

Line parse(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    Line l;
    l.kind = parts.value(0);
    if (l.kind == QStringLiteral("file")) {
        l.content = parts.value(1);
        l.mtime = parts.value(2).toLongLong();
        l.mode = parts.value(3);
    } else if (l.kind == QStringLiteral("folder")) {
        l.mtime = parts.value(1).toLongLong();
        l.mode = parts.value(2);
    } else {
        l.content = parts.mid(1).join(QLatin1Char(' '));
    }
    return l;
}

}  // namespace

class TestStateShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void stateFromTheShare_data();
    void stateFromTheShare();

private:
    SambaShare m_server;
    QString m_share;
    QString m_skipReason;
};

void TestStateShare::initTestCase()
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

void TestStateShare::cleanupTestCase()
{
    m_server.stop();
}

void TestStateShare::stateFromTheShare_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("ontoShare");
    QTest::newRow("state 4 to the local disk") << 4 << false;
    QTest::newRow("state 4 onto the share") << 4 << true;
    QTest::newRow("state 2 onto the share") << 2 << true;
}

void TestStateShare::stateFromTheShare()
{
    QFETCH(int, number);
    QFETCH(bool, ontoShare);
    if (m_share.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    static int round = 0;
    const QString root = m_share + QStringLiteral("/state%1").arg(++round);
    QVERIFY(QDir().mkdir(root));
    const Fixture f = make(root);
    QTemporaryDir local;
    const QString target = (ontoShare ? root : local.path()) + QStringLiteral("/out/Web_00%1").arg(number);

    PosixFileSystem fs;
    VersionList list;
    VersionListState state;
    QVERIFY_RESULT(fillVersionList(list, state, f.context(), false, fs));
    QCOMPARE(list.count(), 5);
    const Result<ProjectStatePlan> plan = planProjectState(fs, versionFoldersOf(list), number);
    QVERIFY_RESULT(plan);
    QVERIFY_RESULT(makeStateTarget(fs, target, {f.revisionRoot}));
    const StateCopyReport report = writeProjectState(fs, *plan, target, {});
    QVERIFY2(report.complete(), qPrintable(stateCopySummary(report, *plan, target)));

    // What the share holds of the versions: no link, its own modes.
    Tree expected = expectedState(number);
    expected.remove(QStringLiteral("docs-link"));
    const Tree written = dump(target);
    QCOMPARE(written.keys(), expected.keys());
    QCOMPARE(temporaryNamesIn(written), QStringList());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Line want = parse(it.value());
        const Line got = parse(written.value(it.key()));
        QCOMPARE(got.kind, want.kind);
        QCOMPARE(got.content, want.content);
        if (want.kind != QStringLiteral("file"))
            continue;
        QVERIFY2(qAbs(got.mtime - want.mtime) <= 2, qPrintable(it.key()));
        // On the local disk a file takes the bits the share reports for its copy.
        if (!ontoShare) {
            const int from =
                plan->sources[size_t(std::find_if(plan->files.begin(), plan->files.end(),
                                                  [&](const StateFile &file) { return file.relative == it.key(); })
                                         ->source)]
                    .version.number;
            QCOMPARE(got.mode, parse(dump(f.version(from)).value(it.key())).mode);
        }
    }
}

QTEST_GUILESS_MAIN(TestStateShare)
#include "test_state_share.moc"
