// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One long piece of work on a thread of its own, as Qt's threading examples
// run theirs, so that the window that started it keeps painting and taking
// input. The work tells its owner what it found through post(): each call
// runs on this object's thread (the owner's), in the order posted. cancel()
// asks the work to end (it polls cancelled()) and drops every call it posted
// that has not run yet; the destructor cancels and joins, so no work ever
// outlives its owner.
//
// The work shares nothing with the owner's thread but what it was given and
// what it posts: data it still writes stays its own, and what it hands over
// is a copy or is no longer touched by it. The calls go through a mailbox
// under a mutex, and a queued signal only says that there is mail; so the
// handover is one a thread checker can see, even though Qt is not built for it.
#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject *parent = nullptr);
    ~BackgroundJob() override;

    // Runs work on a new thread. A job still running is cancelled and joined
    // first. An exception that leaves work ends it and is told by failed().
    void start(std::function<void()> work);

    // From the work: runs call on this object's thread, unless the job was
    // cancelled before it gets there.
    void post(std::function<void()> call);

    // Any thread.
    void cancel();
    bool cancelled() const { return m_state->cancelled.load(std::memory_order_acquire); }
    // The flag cancel() sets, for a loop of the core that polls one.
    const std::atomic<bool> &cancelFlag() const { return m_state->cancelled; }

    // Until the work has returned; at once when none runs.
    void wait();

Q_SIGNALS:
    // Emitted by post() on the work's thread, received queued on this one.
    void mailArrived();
    // On this object's thread, after the calls the work posted before it
    // threw; reason is the exception's text in German. Not after cancel().
    void failed(const QString &reason);

private:
    void runMail();

    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::deque<std::function<void()>> mail;  // posted, not run yet
        bool workReturned = false;
    };
    // Replaced only by start(), when no work runs: the work reads it freely.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<QThread> m_thread;
};
