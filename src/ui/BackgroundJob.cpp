#include "ui/BackgroundJob.h"

#include <QThread>

BackgroundJob::BackgroundJob(QObject *parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob()
{
    cancel();
    wait();
}

void BackgroundJob::start(std::function<void()> work)
{
    cancel();
    wait();
    // A fresh state: calls the work before posted and that are still queued
    // carry the old one, which stays cancelled.
    m_state = std::make_shared<State>();
    m_thread.reset(QThread::create(std::move(work)));
    m_thread->setObjectName(QStringLiteral("ablagor-job"));
    m_thread->start();
}

void BackgroundJob::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        this,
        [state = m_state, call = std::move(call)] {
            if (!state->cancelled.load(std::memory_order_acquire))
                call();
        },
        Qt::QueuedConnection);
}

void BackgroundJob::cancel()
{
    m_state->cancelled.store(true, std::memory_order_release);
}

void BackgroundJob::wait()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}
