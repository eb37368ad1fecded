// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
// Created on first use, so setting a hook does not depend on the order in which statics are
// initialized.
MessageHook &hook()
{
    static MessageHook h;
    return h;
}
QuestionHook &questionHook()
{
    static QuestionHook h;
    return h;
}
}  // namespace

// An empty hook brings the boxes back, since it is tested before each call.
void setQuestionHook(QuestionHook h)
{
    questionHook() = std::move(h);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    const MessageRecord record{MsgIcon::Question, title.isEmpty() ? QStringLiteral("Ablagor") : title, text};
    if (questionHook()) {
        // An answer of false counts as an answer; only an empty optional lets the box open.
        if (const std::optional<bool> answer = questionHook()(record))
            return *answer;
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(record.title);
    box.setText(text);
    QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    // No is both default and escape button, so Enter, Escape and closing the box all return false.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool askChoice(QWidget *parent, MsgIcon icon, const QString &title, const QString &text, const QString &accept,
               const QString &reject)
{
    const MessageRecord record{icon, title.isEmpty() ? QStringLiteral("Ablagor") : title, text};
    if (questionHook()) {
        if (const std::optional<bool> answer = questionHook()(record))
            return *answer;
    }
    QMessageBox box(parent);
    // Icons other than Critical and Warning, Information included, show as a question.
    box.setIcon(icon == MsgIcon::Critical  ? QMessageBox::Critical
                : icon == MsgIcon::Warning ? QMessageBox::Warning
                                           : QMessageBox::Question);
    box.setWindowTitle(record.title);
    box.setText(text);
    QPushButton *yes = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(reject, QMessageBox::RejectRole);
    yes->setObjectName(QStringLiteral("cmdAccept"));
    no->setObjectName(QStringLiteral("cmdReject"));
    // Unlike in askYesNo, Enter accepts here; Escape still rejects.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void setMessageHook(MessageHook h)
{
    hook() = std::move(h);
}

void showMessage(QWidget *parent, MsgIcon icon, const QString &title, const QString &text)
{
    MessageRecord record{icon, title.isEmpty() ? QStringLiteral("Ablagor") : title, text};
    // True from the hook means the message is dealt with; false lets the box appear.
    if (hook() && hook()(record))
        return;
    QMessageBox box(parent);
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(record.title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void showNotice(QWidget *parent, const Notice &notice)
{
    // Stays None if the severity is none of the three values below.
    MsgIcon icon = MsgIcon::None;
    switch (notice.severity) {
    case Severity::Information: icon = MsgIcon::Information; break;
    case Severity::Warning: icon = MsgIcon::Warning; break;
    case Severity::Critical: icon = MsgIcon::Critical; break;
    }
    showMessage(parent, icon, notice.title, notice.text);
}
