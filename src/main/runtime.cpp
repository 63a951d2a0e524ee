#include "runtime.hpp"

#include <algorithm>
#include <cstdio>

namespace trimlark {

namespace {
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}
} // namespace

TaskRunner::TaskRunner(unsigned pool_size)
    : size_(pool_size ? pool_size : std::max(4u, std::thread::hardware_concurrency())) {}

TaskRunner& TaskRunner::shared() {
    static TaskRunner* runner = new TaskRunner();
    return *runner;
}

void TaskRunner::post_short(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Workers are created when first needed, up to the pool size.
    if (idle_ == 0 && started_ < size_) {
        ++started_;
        std::thread([this] { worker(); }).detach();
    }
    ready_.notify_one();
}

void TaskRunner::post_long(std::function<void()> task) {
    std::thread([t = std::move(task)] { run_guarded(t); }).detach();
}

void TaskRunner::worker() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_guarded(task);
    }
}

} // namespace trimlark
