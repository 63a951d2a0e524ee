// Tasks for asynchronous commands. Short media and file work shares a bounded pool;
// long waits (downloads, exports) get a thread each so they never starve the pool.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trimlark {

class TaskRunner {
public:
    explicit TaskRunner(unsigned pool_size = 0);
    ~TaskRunner() = delete; // lives for the whole process; tasks still running end with it

    void post_short(std::function<void()> task);
    void post_long(std::function<void()> task);

    static TaskRunner& shared();

private:
    void worker();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    unsigned size_;
    unsigned started_ = 0;
    unsigned idle_ = 0;
};

} // namespace trimlark
