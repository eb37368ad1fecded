// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file system of a chosen type in an image file, mounted through a loop
// device for one test and always taken down again (unmounted and removed by
// the destructor). Needs root, a loop device and the type's mkfs.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

class LoopImage {
public:
    enum class State { Up, Unavailable, Failed };

    LoopImage() = default;
    LoopImage(const LoopImage &) = delete;
    LoopImage &operator=(const LoopImage &) = delete;
    ~LoopImage() { stop(); }

    // mkfs: the program ("mkfs.xfs") and its options before the image's path.
    // Unavailable: no root, no loop device or no such mkfs here (message says which).
    State start(const QString &mkfs, const QStringList &options, int sizeMiB, QString *message)
    {
        if (::geteuid() != 0)
            return fail(State::Unavailable, QStringLiteral("needs root to mount a loop device"), message);
        if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
            return fail(State::Unavailable, QStringLiteral("no /dev/loop-control: no loop devices here"), message);
        const QString program = findProgram(mkfs);
        if (program.isEmpty())
            return fail(State::Unavailable, mkfs + QStringLiteral(" is not installed"), message);
        if (!m_dir.isValid())
            return fail(State::Failed, QStringLiteral("no temporary folder for the image"), message);
        const QString image = m_dir.path() + QStringLiteral("/image");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(sizeMiB) << 20))
            return fail(State::Failed, QStringLiteral("cannot make the image file"), message);
        file.close();
        QString output;
        if (!run(program, options + QStringList{image}, &output))
            return fail(State::Failed, mkfs + QStringLiteral(" failed: ") + output, message);
        const QString mountPoint = m_dir.path() + QStringLiteral("/mnt");
        QDir().mkdir(mountPoint);
        if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint}, &output))
            return fail(State::Unavailable, QStringLiteral("cannot mount through a loop device: ") + output, message);
        m_mount = mountPoint;
        return State::Up;
    }

    QString mount() const { return m_mount; }

    void stop()
    {
        if (m_mount.isEmpty())
            return;
        QString output;
        if (!run(QStringLiteral("umount"), {m_mount}, &output))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount}, &output);
        m_mount.clear();
    }

    static QString findProgram(const QString &name)
    {
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return found;
    }

    // Runs a program to its end; true when it exited with 0. output: what it printed.
    static bool run(const QString &program, const QStringList &arguments, QString *output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(120000);
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    static State fail(State state, const QString &text, QString *message)
    {
        *message = text;
        return state;
    }

    QTemporaryDir m_dir;
    QString m_mount;
};
