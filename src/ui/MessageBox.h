// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every message box of the program goes through here, so that window tests
// can see and answer them.
#include "foundation/Notice.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

enum class MsgIcon { None, Information, Warning, Critical, Question };

struct MessageRecord {
    MsgIcon icon = MsgIcon::None;
    QString title;  // empty: the application name "Ablagor"
    QString text;
};

// A modal box with a single OK button.
void showMessage(QWidget *parent, MsgIcon icon, const QString &title, const QString &text);
// The same for a message worded by the core.
void showNotice(QWidget *parent, const Notice &notice);

// A modal question with the buttons Ja and Nein (Nein is the default and
// the Esc answer). True when the user answered Ja.
bool askYesNo(QWidget *parent, const QString &title, const QString &text);

// A modal box with two buttons: accept (the default, for Enter) and reject
// (the Esc answer). True when the user chose accept. Answered by the
// question hook in tests, as askYesNo is.
bool askChoice(QWidget *parent, MsgIcon icon, const QString &title, const QString &text, const QString &accept,
               const QString &reject);

// For tests: sees every box before it is shown; returning true suppresses it.
using MessageHook = std::function<bool(const MessageRecord &)>;
void setMessageHook(MessageHook hook);
// For tests: answers a question instead of the user (nullopt: show it).
using QuestionHook = std::function<std::optional<bool>(const MessageRecord &)>;
void setQuestionHook(QuestionHook hook);
