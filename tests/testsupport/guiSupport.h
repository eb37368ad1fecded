#pragma once
// Window-test helpers: message boxes are recorded and answered, settings go to a temporary folder.
#include "ui/MessageBox.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>

// Records every message box and answers it with OK at once; a question is
// recorded in questions and answered by answer (Nein unless set), which may
// also act at that moment (onQuestion).
class MessageCatcher {
public:
    MessageCatcher()
    {
        setMessageHook([this](const MessageRecord &r) {
            records.append(r);
            return true;
        });
        setQuestionHook([this](const MessageRecord &r) -> std::optional<bool> {
            questions.append(r);
            if (onQuestion)
                onQuestion(r);
            return answer;
        });
    }
    ~MessageCatcher()
    {
        setMessageHook({});
        setQuestionHook({});
    }
    bool answer = false;
    std::function<void(const MessageRecord &)> onQuestion;
    QList<MessageRecord> questions;
    bool any(const QString &textPart) const
    {
        for (const MessageRecord &r : records)
            if (r.text.contains(textPart))
                return true;
        return false;
    }
    QString last() const { return records.isEmpty() ? QString() : records.last().text; }
    QList<MessageRecord> records;
};

// Points XDG_CONFIG_HOME at a fresh folder for the lifetime of the object.
class TempSettings {
public:
    TempSettings()
    {
        m_old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    ~TempSettings() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString file() const { return m_dir.path() + QStringLiteral("/backup.ini"); }
    void write(const QString &key, const QString &value)
    {
        QSettings s(file(), QSettings::IniFormat);
        s.setValue(QStringLiteral("settings/") + key, value);
        s.sync();
    }
    bool has(const QString &key) const
    {
        QSettings s(file(), QSettings::IniFormat);
        return s.contains(QStringLiteral("settings/") + key);
    }
    QString read(const QString &key) const
    {
        QSettings s(file(), QSettings::IniFormat);
        return s.value(QStringLiteral("settings/") + key).toString();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

#include "foundation/FileSystem.h"

#include <QObject>

// A named child widget, menu or action; fails the test's expectation loudly
// (a null pointer) when the name is wrong.
template <typename T> T *child(const QObject &parent, const char *objectName)
{
    T *found = parent.findChild<T *>(QLatin1String(objectName));
    if (!found)
        qWarning("no child %s", objectName);
    return found;
}

// The file system a window test gives the window, unless it injects a failing one.
inline FileSystem &realFileSystem()
{
    static FileSystem fs;
    return fs;
}

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

// Acts on the next modal widget as soon as it is there: polls every 10 ms
// until QApplication::activeModalWidget() appears (a modal loop started after
// this call), so a slow start never makes the test answer too early or hang.
// Gives up after timeoutMs.
inline void whenModal(std::function<void(QWidget *)> act, int timeoutMs = 5000)
{
    auto *timer = new QTimer;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act), timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && waited->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            act(modal);
    });
    timer->start();
}
