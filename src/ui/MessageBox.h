#pragma once
// Every message box of the program goes through here, so that window tests
// can see and answer them.
#include "foundation/Notice.h"

#include <QString>
#include <functional>
#include <optional>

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

// A modal question with Ja and Nein, Nein the default (also for Esc and the
// window's close button). True for Ja.
bool askQuestion(QWidget *parent, const QString &title, const QString &text);

// For tests: sees every box before it is shown; returning true suppresses it.
using MessageHook = std::function<bool(const MessageRecord &)>;
void setMessageHook(MessageHook hook);
// For tests: sees every question (icon Question as None); an answer given
// is taken without showing the box, nullopt shows it.
using QuestionHook = std::function<std::optional<bool>(const MessageRecord &)>;
void setQuestionHook(QuestionHook hook);
