// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private Samba server on 127.0.0.1 with its share mounted through FUSE,
// started by ../shared/smb/smb-share (ABLAGOR_SMB_SHARE names the script) and
// always taken down again: by stop(), the destructor, or, should the test
// die first, by a watchdog whose stdin closes with the test process.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class SambaShare {
public:
    enum class State { Up, Unavailable, Failed };

    SambaShare() = default;
    SambaShare(const SambaShare &) = delete;
    SambaShare &operator=(const SambaShare &) = delete;
    ~SambaShare()
    {
        stop();
        releaseMachineLock();
    }

    static QString script()
    {
        const QString fromEnv = qEnvironmentVariable("ABLAGOR_SMB_SHARE");
        return fromEnv.isEmpty() ? QStringLiteral("/work/shared/smb/smb-share") : fromEnv;
    }

    // Unavailable: this machine or user cannot run the share (message says
    // why: not root, no FUSE, packages missing, port 445 taken by a Samba of
    // the system); Failed: anything else went wrong (message says what).
    // gvfs: the share mounted as a GNOME desktop mounts it (gio, FUSE) instead of smbnetfs.
    State start(QString *message, bool gvfs = false)
    {
        if (::geteuid() != 0)
            return fail(State::Unavailable,
                        QStringLiteral("needs root: the test's Samba server listens on port 445 and its share is "
                                       "mounted as root (run the tests as root, as CI does)"),
                        message);
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return fail(State::Unavailable, QStringLiteral("no /dev/fuse: the share cannot be mounted here"), message);
        if (!QFileInfo(script()).isExecutable())
            return fail(State::Failed, script() + QStringLiteral(" is missing"), message);
        if (!m_serverDir.isValid())
            return fail(State::Failed, QStringLiteral("no temporary folder for the server"), message);
        // One server per machine (127.0.0.1:445): test runs of other checkouts
        // wait here for their turn; the lock goes with this process.
        if (!takeMachineLock())
            return fail(State::Failed, QStringLiteral("another test run kept the share for over 5 minutes"), message);
        // Our own servers listen on 127.0.0.1 only (an earlier one may still be
        // going down: "up" waits for it). One on any other address is the
        // machine's Samba service, which the tests must not use.
        if (const QString other = systemListenerOn445(); !other.isEmpty())
            return fail(State::Unavailable,
                        QStringLiteral("port 445 is taken by a Samba (or other SMB) service of this machine, listening "
                                       "on %1; the tests start their own server on 127.0.0.1 and need the port free "
                                       "(systemctl stop smbd)")
                            .arg(other),
                        message);
        // The share goes down a few times over, in case "up" was still starting it.
        m_watchdog.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("read x; for i in 1 2 3; do \"$0\" down \"$1\"; umount \"$1/mnt\" 2>/dev/null; "
                            "sleep 2; done"),
             script(), m_serverDir.path()});
        if (!m_watchdog.waitForStarted())
            return fail(State::Failed, QStringLiteral("the watchdog did not start"), message);
        m_up = true;
        QProcess up;
        QString err;
        // Exit 4: the port is still held by a server that an earlier test's
        // watchdog is taking down.
        for (int attempt = 0; attempt < 30; ++attempt) {
            QStringList arguments{QStringLiteral("up"), m_serverDir.path()};
            if (gvfs)
                arguments << QStringLiteral("--gvfs");
            up.start(script(), arguments);
            if (!up.waitForFinished(40000))
                return fail(State::Failed, QStringLiteral("\"up\" did not finish"), message);
            err = QString::fromLocal8Bit(up.readAllStandardError()).trimmed();
            if (up.exitCode() != 4)
                break;
            QThread::msleep(1000);
        }
        // Exit 3: something the machine lacks (packages, /dev/fuse); the script says what.
        if (up.exitCode() == 3)
            return fail(State::Unavailable, err, message);
        if (up.exitCode() != 0)
            return fail(State::Failed,
                        err.isEmpty() ? QStringLiteral("\"up\" exited with %1 and said nothing").arg(up.exitCode())
                                      : err,
                        message);
        m_mount = QString::fromLocal8Bit(up.readAllStandardOutput()).trimmed().split(u'\n').last();
        if (!QFileInfo(m_mount).isDir())
            return fail(State::Failed, QStringLiteral("no share at ") + m_mount, message);
        return State::Up;
    }

    // The mounted share, as the program sees it.
    QString mount() const { return m_mount; }
    // The folder the server keeps the files in.
    QString serverSide() const { return m_serverDir.path() + QStringLiteral("/share"); }

    // The server ends while its share stays mounted, as when the file server
    // goes down: every look below the share then fails (smbnetfs: EIO).
    // stop() still takes the mount away.
    bool stopServer()
    {
        QFile pidFile(m_serverDir.path() + QStringLiteral("/pid/smbd.pid"));
        if (!m_up || !pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t server = pid_t(pidFile.readAll().trimmed().toLongLong());
        if (server <= 0 || ::kill(server, SIGTERM) != 0)
            return false;
        for (int waited = 0; waited < 100 && ::kill(server, 0) == 0; ++waited)
            QThread::msleep(100);
        return ::kill(server, 0) != 0;
    }

    void stop()
    {
        if (!m_up)
            return;
        QProcess down;
        down.start(script(), {QStringLiteral("down"), m_serverDir.path()});
        down.waitForFinished(20000);
        // Without fusermount the script leaves the mount; root can take it away directly.
        const QString mnt = m_serverDir.path() + QStringLiteral("/mnt");
        if (QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), mnt}) == 0)
            QProcess::execute(QStringLiteral("umount"), {mnt});
        m_watchdog.kill();  // done here already
        m_watchdog.waitForFinished(5000);
        m_up = false;
        releaseMachineLock();
    }

private:
    // A TCP listener on port 445 at another address than loopback, from the
    // kernel's socket tables ("0.0.0.0", "::", ...); empty when there is none.
    static QString systemListenerOn445()
    {
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            file.readLine();  // the header
            while (!file.atEnd()) {
                const QList<QByteArray> f = file.readLine().simplified().split(' ');
                // f[1] is ADDRESS:PORT in hex, f[3] the state (0A: listening).
                if (f.size() < 4 || f[3] != "0A" || !f[1].endsWith(":01BD"))
                    continue;
                const QByteArray address = f[1].left(f[1].indexOf(':'));
                // 127.0.0.1 and ::1 as the kernel writes them: loopback, where ours listen.
                if (address == "0100007F" || address == "00000000000000000000000001000000")
                    continue;
                if (address == "00000000")
                    return QStringLiteral("0.0.0.0");
                if (address == QByteArray(32, '0'))
                    return QStringLiteral("::");
                return QString::fromLatin1(address);
            }
        }
        return QString();
    }

    bool takeMachineLock()
    {
        if (m_lockFd >= 0)
            return true;
        m_lockFd = ::open("/tmp/ablagor-smb-share.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_lockFd < 0)
            return true;  // no lock to be had: go on as a lone run would
        for (int waited = 0; waited < 3000; ++waited) {
            if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
                return true;
            QThread::msleep(100);
        }
        releaseMachineLock();
        return false;
    }
    void releaseMachineLock()
    {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
    }

    static State fail(State state, const QString &text, QString *message)
    {
        if (message)
            *message = text;
        return state;
    }

    QTemporaryDir m_serverDir;
    QProcess m_watchdog;
    QString m_mount;
    bool m_up = false;
    int m_lockFd = -1;
};

// In a test function: starts server (gvfs as for start()), skips the test
// where this machine cannot run the share, and fails it where starting the
// share went wrong.
#define START_SHARE_OR_SKIP(server, gvfs)                                                                              \
    do {                                                                                                               \
        QString startMessage_;                                                                                         \
        const SambaShare::State started_ = (server).start(&startMessage_, (gvfs));                                     \
        if (started_ == SambaShare::State::Unavailable)                                                                \
            QSKIP(qPrintable(startMessage_));                                                                          \
        QVERIFY2(started_ == SambaShare::State::Up, qPrintable(startMessage_));                                        \
    } while (false)
