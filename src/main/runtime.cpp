/*
 * Runs posted tasks on detached worker threads, with separate pools for short, long and wait work.
 * A post queues the task under its pool's mutex, adds a worker if too few are waiting, and wakes
 * one. Workers loop forever, emptying the ahead queue before the ordinary one.
 */
#include "runtime.hpp"

#include <algorithm>
#include <cstdio>

namespace trimlark {

namespace {

// An exception leaving a thread would terminate the process; caught here, it costs only the task.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace

TaskRunner::TaskRunner(unsigned short_size, unsigned long_size, unsigned wait_size)
    : short_(short_size ? short_size : std::max(4u, cores())),
      long_(long_size ? long_size : std::max(2u, cores())),
      wait_(std::max(1u, wait_size)) {}

TaskRunner& TaskRunner::shared() {
    static TaskRunner* runner = new TaskRunner();
    return *runner;
}

void TaskRunner::post(Lane lane, std::function<void()> task) {
    switch (lane) {
    case Lane::Short: return short_.post(std::move(task), false);
    case Lane::Long: return long_.post(std::move(task), false);
    case Lane::Frame: return long_.post(std::move(task), true);
    case Lane::Wait: return wait_.post(std::move(task), false);
    }
}

// A notified worker counts as idle until it wakes, so the backlog is compared with idle: with one
// idle, a second quick post sees 2 > 1 and starts another.
void TaskRunner::Pool::post(std::function<void()> task, bool first) {
    std::unique_lock lock(mutex);
    (first ? ahead : queue).push_back(std::move(task));
    // Workers are created when first needed, up to the pool size; beyond it tasks queue.
    if (ahead.size() + queue.size() > idle && started < size) {
        try {
            std::thread([this] { worker(); }).detach();
            ++started;
        } catch (const std::system_error& e) {
            // No thread now: the queued task waits for a worker that exists.
            std::fprintf(stderr, "no worker thread: %s\n", e.what());
        }
    }
    ready.notify_one();
}

void TaskRunner::Pool::worker() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            ++idle;
            ready.wait(lock, [this] { return !ahead.empty() || !queue.empty(); });
            --idle;
            auto& from = ahead.empty() ? queue : ahead;
            task = std::move(from.front());
            from.pop_front();
        }
        // Run outside the lock, so posts and other workers carry on meanwhile.
        run_guarded(task);
    }
}

} // namespace trimlark
