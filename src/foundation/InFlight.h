// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several independent requests at a time: on a share each one is a round
// trip, and the client carries several at once.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Runs job(i) for every i in [0, count) on up to inFlight threads, this one
// among them, in no particular order. A set stop ends it before the next job.
template <typename Job> void forEachInFlight(size_t count, int inFlight, const std::atomic<bool> *stop, const Job &job)
{
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < count && !(stop && stop->load(std::memory_order_relaxed)); i = next++)
            job(i);
    };
    const size_t threads = std::min(count, size_t(std::max(1, inFlight)));
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
}
