// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window-test helpers: message boxes are recorded and answered, settings go to a temporary folder.
#include "ui/MessageBox.h"

#include <QFile>
#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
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
    bool has(const QString &key) const { return stored().contains(key); }
    QString read(const QString &key) const { return stored().value(key).toString(); }

private:
    // QSettings keeps a file it has read in a cache of the process and reads
    // it again only when its size or time changed: a file the program
    // rewrote with values of the same length within the clock's tick would
    // read as before. A copy under a new name is read from the disk.
    QVariantMap stored() const
    {
        const QString copy = m_dir.path() + QStringLiteral("/read-%1.ini").arg(++m_reads);
        QFile::copy(file(), copy);
        QVariantMap values;
        {
            QSettings s(copy, QSettings::IniFormat);
            s.beginGroup(QStringLiteral("settings"));
            for (const QString &key : s.childKeys())
                values.insert(key, s.value(key));
        }
        QFile::remove(copy);
        return values;
    }
    mutable int m_reads = 0;
    QTemporaryDir m_dir;
    QByteArray m_old;
};

#include "foundation/PosixFileSystem.h"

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
    static PosixFileSystem fs;
    return fs;
}

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Lets the window's events run until its build or revision run has ended
// (both work on threads of their own): true when it has, false after
// timeoutMs. At once when neither was under way.
template <typename Window> [[nodiscard]] bool waitUntilIdle(Window &w, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&w] { return !w.busy(); }, timeoutMs);
}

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

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>

// Saves a picture of the widget when ABLAGOR_SCREENSHOTS names a folder, for a person to look at.
inline void screenshot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ABLAGOR_SCREENSHOTS");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Closes a modal widget that a test did not expect, so that its modal loop
// ends and the test goes on to fail instead of waiting for a user.
inline void closeModal(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->done(QDialog::Rejected);
    else
        modal->close();
}

// Calls open (which shows a modal Dialog: triggers an action, clicks a
// button) and runs answer on that dialog, from inside the dialog's loop; the
// dialog is closed afterwards whatever happened. Any other modal widget (a
// message box, another dialog), before the dialog or while answer runs, is
// closed at once and named in a warning, so a wrong dialog fails the test
// within a few milliseconds instead of blocking it until the test runner's
// timeout. True when answer ran on the dialog and nothing else came up.
// Called from inside another dialog's answer, it opens a dialog over that one.
template <typename Dialog>
bool openAndAnswer(const std::function<void()> &open, const std::function<void(Dialog &)> &answer)
{
    QWidget *const below = QApplication::activeModalWidget();  // the dialog this one opens over, if any
    // An inner call watches for strays itself: the outer one leaves its dialog alone.
    static int depth = 0;
    const int level = ++depth;
    const auto leave = qScopeGuard([] { --depth; });
    bool answered = false;
    QPointer<Dialog> found;
    QStringList strays;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == below || found)
            return;
        found = dialog;
        poll.stop();
        const auto closeIt = qScopeGuard([&] {
            if (found && found->isVisible())
                found->reject();
        });
        answer(*dialog);
        answered = true;
    });
    // A timer of its own: the poll's slot does not run again while answer runs.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (depth != level || !modal || modal == below || modal == found || (!found && qobject_cast<Dialog *>(modal)))
            return;
        strays << QStringLiteral("%1 \"%2\" (%3)")
                      .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                           modal->objectName());
        closeModal(modal);
    });
    poll.start();
    watch.start();
    open();
    if (!strays.isEmpty())
        qWarning("openAndAnswer: closed what opened instead: %s", qPrintable(strays.join(QStringLiteral(", "))));
    return answered && strays.isEmpty();
}

// The same for the modal Dialog that an action opens.
template <typename Dialog> bool triggerAndAnswer(QAction *action, const std::function<void(Dialog &)> &answer)
{
    return openAndAnswer<Dialog>([action] { action->trigger(); }, answer);
}
