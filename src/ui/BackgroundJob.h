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
// is a copy or is no longer touched by it.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject *parent = nullptr);
    ~BackgroundJob() override;

    // Runs work on a new thread. A job still running is cancelled and joined
    // first. work must not throw.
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

private:
    struct State {
        std::atomic<bool> cancelled{false};
    };
    // Replaced only by start(), when no work runs: the work reads it freely.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<QThread> m_thread;
};
