// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private GlusterFS volume, replicated over two bricks in a temporary
// folder and mounted twice through its FUSE client, as two computers see one
// distributed file system; started by ../shared/gluster/gluster-volume
// (ABLAGOR_GLUSTER_VOLUME names the script) and always taken down again: by
// stop(), the destructor, or, should the test die first, by a watchdog whose
// stdin closes with the test process. The script holds a machine-wide lock
// from "up" to "down": test runs of other checkouts wait for their turn.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <unistd.h>

class GlusterVolume {
public:
    enum class State { Up, Unavailable, Failed };

    GlusterVolume() = default;
    GlusterVolume(const GlusterVolume &) = delete;
    GlusterVolume &operator=(const GlusterVolume &) = delete;
    ~GlusterVolume() { stop(); }

    static QString script()
    {
        const QString fromEnv = qEnvironmentVariable("ABLAGOR_GLUSTER_VOLUME");
        return fromEnv.isEmpty() ? QStringLiteral("/work/shared/gluster/gluster-volume") : fromEnv;
    }

    // Unavailable: this machine or user cannot run the volume (message says
    // why: not root, no FUSE, the packages missing and not installable);
    // Failed: anything else went wrong (message says what).
    State start(QString *message)
    {
        if (::geteuid() != 0)
            return fail(State::Unavailable,
                        QStringLiteral("needs root: the test's GlusterFS volume runs its own glusterd and is mounted "
                                       "as root (run the tests as root, as CI does)"),
                        message);
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return fail(State::Unavailable, QStringLiteral("no /dev/fuse: the volume cannot be mounted here"),
                        message);
        if (!QFileInfo(script()).isExecutable())
            return fail(State::Failed, script() + QStringLiteral(" is missing"), message);
        if (!m_dir.isValid())
            return fail(State::Failed, QStringLiteral("no temporary folder for the volume"), message);
        m_watchdog.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("read x; \"$0\" down \"$1\""), script(), m_dir.path()});
        if (!m_watchdog.waitForStarted())
            return fail(State::Failed, QStringLiteral("the watchdog did not start"), message);
        m_up = true;
        QProcess up;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Another checkout's tests may hold the machine's volume for a while.
        if (!env.contains(QStringLiteral("GLUSTER_WAIT")))
            env.insert(QStringLiteral("GLUSTER_WAIT"), QStringLiteral("600"));
        up.setProcessEnvironment(env);
        up.start(script(), {QStringLiteral("up"), m_dir.path()});
        if (!up.waitForFinished(900000))
            return fail(State::Failed, QStringLiteral("\"up\" did not finish"), message);
        const QString err = QString::fromLocal8Bit(up.readAllStandardError()).trimmed();
        // Exit 3: something the machine lacks; the script says what.
        if (up.exitCode() == 3)
            return fail(State::Unavailable, err, message);
        if (up.exitCode() != 0)
            return fail(State::Failed,
                        err.isEmpty() ? QStringLiteral("\"up\" exited with %1 and said nothing").arg(up.exitCode())
                                      : err,
                        message);
        m_mounts = QString::fromLocal8Bit(up.readAllStandardOutput()).trimmed().split(u'\n');
        if (m_mounts.size() != 2 || !QFileInfo(m_mounts[0]).isDir() || !QFileInfo(m_mounts[1]).isDir())
            return fail(State::Failed, QStringLiteral("no two mounts: ") + m_mounts.join(u' '), message);
        return State::Up;
    }

    // The two mounts of the volume, as computer A and computer B reach it.
    QString mountA() const { return m_mounts.value(0); }
    QString mountB() const { return m_mounts.value(1); }

    // Both brick servers end while the volume stays mounted, as when every
    // server of a distributed file system is gone: every look below the
    // mounts then fails (ENOTCONN). reviveBricks() starts them again.
    bool killBricks()
    {
        const QList<qint64> bricks = brickServers();
        for (const qint64 pid : bricks)
            ::kill(pid_t(pid), SIGKILL);
        for (int waited = 0; waited < 100 && !brickServers().isEmpty(); ++waited)
            QThread::msleep(100);
        return !bricks.isEmpty() && brickServers().isEmpty();
    }
    bool reviveBricks()
    {
        const QString volume = volumeName();
        const auto gluster = [&](const QStringList &arguments) {
            return QProcess::execute(QStringLiteral("gluster"), QStringList{QStringLiteral("--mode=script"),
                                                                            QStringLiteral("volume")}
                                                                    + arguments)
                   == 0;
        };
        // "start force" leaves bricks that were killed down; a stop and a start brings them back.
        if (volume.isEmpty() || !gluster({QStringLiteral("stop"), volume, QStringLiteral("force")})
            || !gluster({QStringLiteral("start"), volume}))
            return false;
        // The clients reconnect by themselves, within a few seconds.
        for (int waited = 0; waited < 600; ++waited) {
            if (QFileInfo(mountA()).isDir() && QFileInfo(mountB()).isDir())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (!m_up)
            return;
        QProcess down;
        down.start(script(), {QStringLiteral("down"), m_dir.path()});
        down.waitForFinished(120000);
        // A mount whose servers are gone does not count as one to mountpoint,
        // so "down" may leave it; root takes it away by its name in the mount table.
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        const QByteArray table = mounts.open(QIODevice::ReadOnly) ? mounts.readAll() : QByteArray();
        for (const QString &mount : m_mounts) {
            if (!mount.isEmpty() && table.contains(' ' + QFile::encodeName(mount) + ' '))
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
        }
        m_watchdog.kill();
        m_watchdog.waitForFinished(5000);
        m_up = false;
    }

private:
    QString volumeName() const
    {
        QProcess list;
        list.start(QStringLiteral("gluster"), {QStringLiteral("--mode=script"), QStringLiteral("volume"),
                                               QStringLiteral("list")});
        list.waitForFinished(20000);
        const QString bricksOfOurs = m_dir.path() + QStringLiteral("/bricks/");
        for (const QString &name : QString::fromLocal8Bit(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            QProcess info;
            info.start(QStringLiteral("gluster"), {QStringLiteral("--mode=script"), QStringLiteral("volume"),
                                                   QStringLiteral("info"), name.trimmed()});
            info.waitForFinished(20000);
            if (QString::fromLocal8Bit(info.readAllStandardOutput()).contains(bricksOfOurs))
                return name.trimmed();
        }
        return QString();
    }

    // The brick server processes of this volume (glusterfsd with our bricks' folder).
    QList<qint64> brickServers() const
    {
        QList<qint64> found;
        const QByteArray bricks = QFile::encodeName(m_dir.path() + QStringLiteral("/bricks/"));
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            bool number = false;
            const qint64 pid = it.fileName().toLongLong(&number);
            if (!number)
                continue;
            QFile cmdline(it.filePath() + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = cmdline.readAll();
            if (line.startsWith("/usr/sbin/glusterfsd") && line.contains(bricks))
                found << pid;
        }
        return found;
    }

    static State fail(State state, const QString &text, QString *message)
    {
        if (message)
            *message = text;
        return state;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/ablagor-gluster-XXXXXX")};
    QProcess m_watchdog;
    QStringList m_mounts;
    bool m_up = false;
};
