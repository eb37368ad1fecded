// SPDX-License-Identifier: GPL-3.0-or-later
// helper_notifications: a stand-in for the desktop's notification service
// (org.freedesktop.Notifications) on the session bus the environment names.
// Prints "READY" once it holds the name, then one line per notification:
// "NOTIFY", the application, the summary and the body (line breaks as
// "\n"), tab-separated. Ends when its stdin closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

#include <unistd.h>

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces)
        Q_UNUSED(icon)
        Q_UNUSED(actions)
        Q_UNUSED(timeout)
        const QString line = QStringLiteral("NOTIFY\t%1\t%2\t%3\t%4")
                                 .arg(app, summary, QString(body).replace(QLatin1Char('\n'), QStringLiteral("\\n")))
                                 .arg(hints.value(QStringLiteral("urgency")).toInt());
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        return ++m_last;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    uint m_last = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeNotifications fake;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot take the name: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}

#include "helper_notifications.moc"
