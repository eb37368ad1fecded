// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only text box that a screen reader announces as read-only: Qt's own
// accessible text box calls every box editable, read-only or not.
#include <QLineEdit>

class LockedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LockedLineEdit(QWidget *parent = nullptr);
};
