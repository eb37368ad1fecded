#pragma once
// Every message box of the program goes through here, so that window tests
// can see and answer them.
#include "foundation/Notice.h"

#include <QString>
#include <functional>

class QWidget;

enum class MsgIcon { None, Information, Warning, Critical };

struct MessageRecord {
    MsgIcon icon = MsgIcon::None;
    QString title;  // empty: the application name "Ablagor"
    QString text;
};

// A modal box with a single OK button.
void showMessage(QWidget *parent, MsgIcon icon, const QString &title, const QString &text);
// The same for a message worded by the core.
void showNotice(QWidget *parent, const Notice &notice);

// For tests: sees every box before it is shown; returning true suppresses it.
using MessageHook = std::function<bool(const MessageRecord &)>;
void setMessageHook(MessageHook hook);
