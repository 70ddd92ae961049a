/*
 * Posting threads queue work under a mutex, and whichever thread calls runOne, directly or through
 * runFor or runUntil, runs it oldest first.
 */
#include "platform/foundation/HeadlessRunLoop.h"

#include <algorithm>

namespace foundation {

void HeadlessRunLoop::post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    arrived_.notify_one();
}

bool HeadlessRunLoop::runOne(std::chrono::steady_clock::time_point deadline) {
    std::function<void()> work;
    {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wake-ups and finds work posted before the wait, so queued
        // work runs even when the deadline has passed.
        if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    // Runs with the mutex released, so the work may itself call post without deadlock.
    work();
    served_.fetch_add(1);
    return true;
}

std::size_t HeadlessRunLoop::runFor(Duration duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::size_t ran = 0;
    while (std::chrono::steady_clock::now() < deadline) ran += runOne(deadline) ? 1 : 0;
    return ran;
}

bool HeadlessRunLoop::runUntil(const std::function<bool()> &done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Waits at most 1 ms, since done() may turn true without any post to wake this thread.
        runOne(std::min(deadline, now + std::chrono::milliseconds(1)));
    }
}

std::size_t HeadlessRunLoop::pending() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace foundation
