// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells the desktop that something ended while the user looked elsewhere:
// a notification through org.freedesktop.Notifications on the session bus
// (QtDBus, part of Qt itself), and where no such service answers, the
// window asks for attention (QApplication::alert).
#include <QString>

class QWidget;

// True when the notification service took it (it answered with an id).
bool sendDesktopNotification(const QString &summary, const QString &body, bool critical = false);
// The notification, or the window's request for attention where it is not taken.
void notifyDesktop(QWidget *window, const QString &summary, const QString &body, bool critical = false);
