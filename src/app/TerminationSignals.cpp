// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TerminationSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_count{0};
std::atomic<int> g_signal{0};
std::atomic<std::atomic<bool> *> g_stopFlag{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                  && std::atomic<std::atomic<bool> *>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void onSignal(int signal)
{
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    // The count covers all three signals, so SIGINT after SIGTERM is a second one. The raised
    // signal is blocked until this handler returns; then the default action ends the process.
    if (g_count.fetch_add(1) > 0) {
        // The second one: what the user asked for at first is taking too long.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_signal.store(signal);
    if (std::atomic<bool> *flag = g_stopFlag.load())
        flag->store(true);
    const char byte = 1;
    // On a full pipe this fails instead of blocking, and the waiting bytes wake the reader anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

namespace TerminationSignals {

void install()
{
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a read or write in progress goes on
    for (const int signal : kSignals) {
        // One ignored from the start stays so (nohup: a job that outlives the logout).
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int wakeFd()
{
    return g_pipe[0];
}

void drain()
{
    char buffer[64];
    // The read end doesn't block, so an empty pipe ends the loop.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

int count()
{
    return g_count.load();
}

int lastSignal()
{
    return g_signal.load();
}

void setStopFlag(std::atomic<bool> *flag)
{
    g_stopFlag.store(flag);
}

void rearm()
{
    // Cleared before the count: a signal arriving after the count's reset keeps its number.
    g_signal.store(0);
    g_count.store(0);
}

const char *nameOf(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}

}  // namespace TerminationSignals
