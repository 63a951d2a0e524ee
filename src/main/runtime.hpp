// Tasks for asynchronous commands, in three lanes of worker threads that live as long as
// the process (made when first needed):
//   short  quick file work and probes: max(4, cores) workers;
//   long   ffmpeg runs and large copies: as many as the machine has cores, the rest queued,
//          so a burst of them neither starves the processors nor grows without bound; the
//          frames the monitors wait for go ahead of the queued ones;
//   wait   calls that mostly wait on a peer (downloads, the exporter): up to 64 at a time,
//          so a long download never holds up the long lane's work.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trimlark {

enum class Lane { Short, Long, Frame, Wait }; // Frame: the long lane, ahead of its queue

class TaskRunner {
public:
    TaskRunner(unsigned short_size = 0, unsigned long_size = 0, unsigned wait_size = 64);
    ~TaskRunner() = delete; // lives for the whole process; tasks still running end with it

    void post(Lane lane, std::function<void()> task);

    static TaskRunner& shared();

    // Workers of each lane, as sized.
    unsigned short_size() const { return short_.size; }
    unsigned long_size() const { return long_.size; }
    unsigned wait_size() const { return wait_.size; }

private:
    struct Pool {
        explicit Pool(unsigned n) : size(n) {}
        void post(std::function<void()> task, bool ahead);
        void worker();
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> ahead, queue;
        const unsigned size;
        unsigned started = 0;
        unsigned idle = 0;
    };
    Pool short_, long_, wait_;
};

} // namespace trimlark
