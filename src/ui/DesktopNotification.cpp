// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopNotification.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

bool sendDesktopNotification(const QString &summary, const QString &body, bool critical)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The urgency hint has to travel as a D-Bus byte, hence the uchar.
    QVariantMap hints;
    // Urgency: 1 normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ablagor"));
    // Arguments in Notify's order: 0 replaces no earlier notification, -1 leaves the expiry to the
    // service.
    call << QStringLiteral("Ablagor") << uint(0) << QStringLiteral("ablagor") << summary << body << QStringList()
         << hints << int(-1);
    // A missing service answers at once with an error; a hung one is not waited for long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void notifyDesktop(QWidget *window, const QString &summary, const QString &body, bool critical)
{
    // With a null window there is no fallback.
    if (!sendDesktopNotification(summary, body, critical) && window)
        QApplication::alert(window);
}
