// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BackgroundJob.h"

#include "foundation/TextHelpers.h"

#include <QThread>

BackgroundJob::BackgroundJob(QObject *parent) : QObject(parent)
{
    connect(this, &BackgroundJob::mailArrived, this, &BackgroundJob::runMail, Qt::QueuedConnection);
}

BackgroundJob::~BackgroundJob()
{
    cancel();
    wait();
}

void BackgroundJob::start(std::function<void()> work)
{
    cancel();
    wait();
    // A fresh state: what the last work posted and nobody ran stays in the
    // old one, which is cancelled.
    m_state = std::make_shared<State>();
    m_thread.reset(QThread::create([this, state = m_state.get(), work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // Nothing the jobs call should throw; if something does (out of
            // memory, say), the owner hears it instead of the program ending.
            post([this, reason = exceptionText(std::current_exception())] { Q_EMIT failed(reason); });
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->workReturned = true;
    }));
    m_thread->setObjectName(QStringLiteral("ablagor-job"));
    m_thread->start();
}

void BackgroundJob::post(std::function<void()> call)
{
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->mail.push_back(std::move(call));
    }
    Q_EMIT mailArrived();
}

void BackgroundJob::runMail()
{
    // One call at a time: a call that opens a modal box lets the next ones
    // run in its event loop, still in the order posted.
    for (;;) {
        const std::shared_ptr<State> state = m_state;
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (state->mail.empty() || state->cancelled.load(std::memory_order_acquire)) {
                state->mail.clear();
                return;
            }
            call = std::move(state->mail.front());
            state->mail.pop_front();
        }
        call();
    }
}

void BackgroundJob::cancel()
{
    m_state->cancelled.store(true, std::memory_order_release);
}

void BackgroundJob::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    {
        // The work's last writes are this thread's to read now.
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        Q_ASSERT(m_state->workReturned);
    }
    m_thread.reset();
}
