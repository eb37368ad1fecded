// SPDX-License-Identifier: GPL-3.0-or-later
// The setup that ablagor.sh and test.sh share (scripts/common.sh): its apt
// calls wait while another apt or dpkg holds apt's locks, as apt-get's own
// DPkg::Lock::Timeout does, instead of stopping at once with exit 100; and a
// normal user is told in German which packages to install. apt-get is a
// stand-in on PATH that behaves as apt 2.6 does at a held lock: "install"
// waits up to DPkg::Lock::Timeout, "update" stops at once. And
// scripts/add-spdx, which puts the licence's line into every source file.
#include "testsupport/fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kFakeAptGet[] = R"PY(#!/usr/bin/env python3
import fcntl, os, sys, time
args = sys.argv[1:]
timeout = 0
for a in args:
    if a.startswith('DPkg::Lock::Timeout='):
        timeout = float(a.split('=', 1)[1])
waits = 'install' in args
deadline = time.time() + (timeout if waits else 0)
fd = os.open(os.environ['FAKE_APT_LOCK'], os.O_RDWR)
while True:
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        break
    except OSError:
        if time.time() >= deadline:
            print('E: Could not get lock', file=sys.stderr)
            sys.exit(100)
        time.sleep(0.1)
with open(os.environ['FAKE_APT_RECORD'], 'a') as f:
    f.write(' '.join(args) + '\n')
)PY";

// Holds an fcntl lock on a file, as apt and dpkg do, for a while.
const char kHolder[] = R"PY(import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)
fcntl.lockf(fd, fcntl.LOCK_EX)
print('held', flush=True)
time.sleep(float(sys.argv[2]))
)PY";

struct Bash {
    int exitCode = -1;
    QString out, err;
    qint64 ms = 0;
};

// Sources common.sh in a bash with set -euo pipefail and runs the lines.
Bash runWithCommon(const QString &common, const QString &lines, const QProcessEnvironment &env,
                   const QStringList &runAs = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QStringLiteral("/"));
    const QStringList bash{QStringLiteral("bash"), QStringLiteral("-c"),
                           QStringLiteral("set -euo pipefail; . '%1'; %2").arg(common, lines)};
    const QStringList command = runAs + bash;
    QElapsedTimer clock;
    clock.start();
    p.start(command.first(), command.mid(1));
    Bash r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.ms = clock.elapsed();
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

class SetupScriptsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void aptWaitsForItsLock_data();
    void aptWaitsForItsLock();
    void normalUserIsToldInGerman();
    void spdxLineOncePerSource();

private:
    QTemporaryDir m_dir;
    QString m_common;
};

void SetupScriptsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A copy that any user can read, whoever owns the checkout.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                    | QFile::ExeGroup));
    m_common = m_dir.filePath(QStringLiteral("common.sh"));
    QVERIFY(QFile::copy(QStringLiteral(ABLAGOR_SCRIPTS_DIR "/common.sh"), m_common));
    QFile::setPermissions(m_common, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
}

void SetupScriptsTest::aptWaitsForItsLock_data()
{
    QTest::addColumn<QString>("call");   // what common.sh is asked to do
    QTest::addColumn<double>("heldFor");  // seconds another program holds the lock
    QTest::addColumn<int>("waitLimit");  // ABLAGOR_APT_WAIT
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("record");  // what apt-get was run with, in the end

    QTest::newRow("update, lists locked") << "ablagor_apt_get update -qq" << 2.0 << 60 << 0 << "update -qq";
    QTest::newRow("install, dpkg locked") << "ablagor_apt_get install -y pkg" << 2.0 << 60 << 0 << "install -y pkg";
    QTest::newRow("update and install") << "ablagor_apt_install pkg" << 2.0 << 60 << 0
                                        << "update -qq\ninstall -y -qq --no-install-recommends pkg";
    QTest::newRow("held beyond the limit") << "ablagor_apt_get update -qq" << 6.0 << 1 << 100 << "";
}

void SetupScriptsTest::aptWaitsForItsLock()
{
    QFETCH(QString, call);
    QFETCH(double, heldFor);
    QFETCH(int, waitLimit);
    QFETCH(int, exitCode);
    QFETCH(QString, record);
    if (call.startsWith(QLatin1String("ablagor_apt_install")) && !runningAsRoot())
        QSKIP("ablagor_apt_install writes /usr/sbin/policy-rc.d, which needs root");

    TempTree tree;
    const QString lock = tree.createFile(QStringLiteral("lock"));
    const QString recordFile = tree.path(QStringLiteral("record"));
    const QString bin = tree.createDir(QStringLiteral("bin"));
    const QString fake = tree.createFile(QStringLiteral("bin/apt-get"), kFakeAptGet);
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString holderScript = tree.createFile(QStringLiteral("hold.py"), kHolder);

    QProcess holder;
    holder.start(QStringLiteral("python3"), {holderScript, lock, QString::number(heldFor)});
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    while (!said.endsWith('\n') && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    QCOMPARE(said, QByteArray("held\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("FAKE_APT_LOCK"), lock);
    env.insert(QStringLiteral("FAKE_APT_RECORD"), recordFile);
    env.insert(QStringLiteral("ABLAGOR_APT_WAIT"), QString::number(waitLimit));
    const Bash run =
        runWithCommon(m_common, QStringLiteral("ABLAGOR_APT_LOCKS=('%1'); %2").arg(lock, call), env);
    holder.waitForFinished(20000);

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains(QStringLiteral("Die Paketverwaltung ist gerade beschäftigt")), qPrintable(run.out));
    const QString recorded = QString::fromUtf8(TempTree::readAll(recordFile)).trimmed();
    if (exitCode == 0) {
        QVERIFY2(run.ms >= qint64(heldFor * 1000) - 500, qPrintable(QString::number(run.ms)));
        // apt-get waits for dpkg itself, should another take the lock after our look.
        QStringList expected = record.split(QLatin1Char('\n'));
        for (QString &line : expected)
            line.prepend(QStringLiteral("-o DPkg::Lock::Timeout=%1 ").arg(waitLimit));
        QCOMPARE(recorded, expected.join(QLatin1Char('\n')));
    } else {
        QCOMPARE(recorded, QString());
        QVERIFY2(run.err.contains(QStringLiteral("noch immer beschäftigt")), qPrintable(run.err));
    }
}

// As a normal user nothing is installed: the line to run, and why, in German.
void SetupScriptsTest::normalUserIsToldInGerman()
{
    const QStringList asNobody = runningAsRoot() ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                                               QStringLiteral("--regid=nogroup"),
                                                               QStringLiteral("--clear-groups")}
                                                 : QStringList();
    const Bash run = runWithCommon(m_common, QStringLiteral("ablagor_install bash ablagor-kein-solches-paket"),
                                   QProcessEnvironment::systemEnvironment(), asNobody);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("Ablagor braucht diese Debian-Pakete. Installieren Sie sie mit:\n"
                                     "  sudo apt-get install -y ablagor-kein-solches-paket\n"));
}

// scripts/add-spdx on a small tree, run as its copy in the tree: --check
// names every source without the line and nothing else; the run puts it
// first (after a "#!" line), also into the script itself, keeps the file's
// mode, leaves alone what is no source or lies outside the source folders,
// and a second run (the tree named) changes nothing.
void SetupScriptsTest::spdxLineOncePerSource()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QByteArray cxx = "// SPDX-License-Identifier: GPL-3.0-or-later\n";
    const QByteArray hash = "# SPDX-License-Identifier: GPL-3.0-or-later\n";
    struct Case {
        const char *path;
        QByteArray before;
        QByteArray after;  // empty: stays as it is
        bool executable;
    };
    const Case cases[] = {
        {"src/foundation/A.cpp", "#include \"A.h\"\n", cxx + "#include \"A.h\"\n", false},
        {"src/foundation/defaults.h.in", "#pragma once\n", cxx + "#pragma once\n", false},
        {"tests/layers/x/Bad.h", "", cxx, false},
        {"bench/B.h", cxx + "#pragma once\n", {}, false},
        {"CMakeLists.txt", "project(x)\n", hash + "project(x)\n", false},
        {"cmake/Rules.cmake", "set(a 1)\n", hash + "set(a 1)\n", false},
        {"scripts/run.sh", "#!/bin/bash\necho hi\n", "#!/bin/bash\n" + hash + "echo hi\n", true},
        {"scripts/tool", "#!/usr/bin/env bash\nexit 0", "#!/usr/bin/env bash\n" + hash + "exit 0", true},
        {"scripts/common.sh", "f() { :; }\n", hash + "f() { :; }\n", false},
        {"make.sh", "#!/bin/sh\n" + hash + "true\n", {}, true},
        {"scripts/tool.py", "#!/usr/bin/env python3\n", {}, true},
        {"packaging/notes.txt", "text\n", {}, false},
        {"build/generated/Made.cpp", "int x;\n", {}, false},
    };
    QStringList missing;
    for (const Case &c : cases) {
        const QString path = tree.filePath(QString::fromUtf8(c.path));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(c.before);
        file.close();
        if (c.executable)
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        if (!c.after.isEmpty())
            missing << QStringLiteral("no SPDX line: ") + QString::fromUtf8(c.path);
    }
    // The tree's own copy, without its line: it changes itself as it runs.
    QFile source(QStringLiteral(ABLAGOR_SCRIPTS_DIR "/add-spdx"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QList<QByteArray> scriptLines = source.readAll().split('\n');
    if (scriptLines.size() > 1 && scriptLines.at(1) + '\n' == hash)
        scriptLines.removeAt(1);
    const QString script = tree.filePath(QStringLiteral("scripts/add-spdx"));
    QFile copy(script);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(scriptLines.join('\n'));
    copy.close();
    missing << QStringLiteral("no SPDX line: scripts/add-spdx");
    const auto addSpdx = [&](const QStringList &arguments) {
        QProcess p;
        p.setWorkingDirectory(QStringLiteral("/"));
        p.start(QStringLiteral("bash"), QStringList{script} + arguments);
        Bash r;
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err = QString::fromUtf8(p.readAllStandardError());
        }
        return r;
    };
    const auto sortedLines = [](const QString &text) {
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    };
    missing.sort();

    const Bash check = addSpdx({QStringLiteral("--check")});
    QCOMPARE(check.exitCode, 1);
    QCOMPARE(sortedLines(check.out), missing);
    const Bash added = addSpdx({});
    QCOMPARE(added.exitCode, 0);
    QCOMPARE(added.err, QString());
    for (const Case &c : cases) {
        QFile file(tree.filePath(QString::fromUtf8(c.path)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), c.after.isEmpty() ? c.before : c.after);
        QCOMPARE(bool(file.permissions() & QFileDevice::ExeOwner), c.executable);
    }
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), scriptLines.first() + '\n' + hash + scriptLines.mid(1).join('\n'));
    copy.close();
    const Bash again = addSpdx({tree.path()});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QString());
    const Bash clean = addSpdx({QStringLiteral("--check"), tree.path()});
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(clean.out, QString());
}

QTEST_GUILESS_MAIN(SetupScriptsTest)
#include "test_setup_scripts.moc"
