#include "ui/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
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

void setMessageHook(MessageHook h)
{
    hook() = std::move(h);
}

void setQuestionHook(QuestionHook h)
{
    questionHook() = std::move(h);
}

bool askQuestion(QWidget *parent, const QString &title, const QString &text)
{
    const MessageRecord record{MsgIcon::None, title.isEmpty() ? QStringLiteral("Ablagor") : title, text};
    if (questionHook()) {
        if (const std::optional<bool> answer = questionHook()(record))
            return *answer;
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(record.title);
    box.setText(text);
    QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void showMessage(QWidget *parent, MsgIcon icon, const QString &title, const QString &text)
{
    MessageRecord record{icon, title.isEmpty() ? QStringLiteral("Ablagor") : title, text};
    if (hook() && hook()(record))
        return;
    QMessageBox box(parent);
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowTitle(record.title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void showNotice(QWidget *parent, const Notice &notice)
{
    MsgIcon icon = MsgIcon::None;
    switch (notice.severity) {
    case Severity::Information: icon = MsgIcon::Information; break;
    case Severity::Warning: icon = MsgIcon::Warning; break;
    case Severity::Critical: icon = MsgIcon::Critical; break;
    }
    showMessage(parent, icon, notice.title, notice.text);
}
