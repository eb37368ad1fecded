// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the real program's windows in the X server the end-to-end tests run in.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

// Empty when the end-to-end tests can drive the program here; otherwise why not.
inline QString xDriverMissing()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs an X server (test.sh runs the tests under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("needs xdotool");
    return QString();
}

// The built program, as ctest names it.
inline QString programUnderTest()
{
    return qEnvironmentVariable("ABLAGOR_BINARY");
}

inline QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The id of the first window whose title matches, waiting up to timeoutMs.
inline QString waitForWindow(const QString &titleRegex, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--name"), titleRegex});
        if (!ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        QTest::qWait(100);
    }
    return QString();
}

// Gives the window the focus and types one key (xdotool's key names).
inline void pressKey(const QString &window, const QString &key)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QTest::qWait(150);
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
}
