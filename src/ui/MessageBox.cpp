#include "ui/MessageBox.h"

#include <QMessageBox>

namespace {
MessageHook &hook()
{
    static MessageHook h;
    return h;
}
}  // namespace

void setMessageHook(MessageHook h)
{
    hook() = std::move(h);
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
