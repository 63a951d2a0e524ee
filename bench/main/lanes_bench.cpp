// A small command's latency while long commands keep the host busy, through the command
// driver (trimlark-invoke --lines) as the page's calls go through the dispatcher.
//
//   lanes_bench [rounds]
//
// 30 get_video_frame calls of a 1080p video are kept in flight (each answered one is sent
// again); meanwhile a small command is sent `rounds` times and timed from its line to its
// answer. Its median under load is printed as a ratio of its idle median measured in the
// same run (target: at most 5 x), for a synchronous command (list_assets) and a short
// asynchronous one (get_system_gpus). TRIMLARK_INVOKE picks another driver.
#include "platform/process.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLongInFlight = 30;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The driver with its request pipe and its answer FIFO, read on a thread of its own.
class Driver {
public:
    Driver(const std::string& work, std::function<void(int)> on_answer) : on_answer_(std::move(on_answer)) {
        std::string fifo = work + "/answers.fifo";
        ::mkfifo(fifo.c_str(), 0600);
        int in[2];
        if (::pipe(in) != 0) std::exit(1);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const char* chosen = std::getenv("TRIMLARK_INVOKE");
        std::string exe = chosen && *chosen ? chosen : TRIMLARK_INVOKE;
        std::vector<char*> argv = {exe.data(), const_cast<char*>("--lines"), fifo.data(), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        requests_ = in[1];
        reader_ = std::thread([this, fifo] { read_answers(fifo); });
    }
    ~Driver() {
        ::close(requests_);
        int status;
        ::waitpid(pid_, &status, 0);
        reader_.join();
    }

    // Sends one request line; answers its id (the driver numbers the lines from 0).
    int send(const std::string& line) {
        std::lock_guard lock(send_mutex_);
        std::string l = line + "\n";
        if (::write(requests_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::exit(1);
        return next_id_++;
    }
    // Waits for the answer of `id`; answers whether it was a success.
    bool wait(int id) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return answers_.count(id); });
        bool ok = answers_[id];
        answers_.erase(id);
        return ok;
    }

private:
    void read_answers(const std::string& fifo) {
        std::ifstream in(fifo);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("{\"id\":", 0) != 0) continue;
            int id = std::atoi(line.c_str() + 6);
            bool ok = line.find("\"ok\":", 6) != std::string::npos && line.find("\"ok\":", 6) < 20;
            {
                std::lock_guard lock(mutex_);
                answers_[id] = ok;
            }
            cv_.notify_all();
            on_answer_(id);
        }
    }

    std::function<void(int)> on_answer_; // on the reader thread, for each answer
    pid_t pid_ = -1;
    int requests_ = -1;
    std::thread reader_;
    std::mutex send_mutex_;
    int next_id_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<int, bool> answers_;
};

double timed(Driver& d, const std::string& line) {
    auto t = Clock::now();
    int id = d.send(line);
    if (!d.wait(id)) {
        std::fprintf(stderr, "failed: %s\n", line.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 41;
    std::string work = (fs::temp_directory_path() / ("trimlark-lanes-" + std::to_string(::getpid()))).string();
    fs::create_directories(work + "/project/videos");
    std::string video = work + "/project/videos/clip.mp4";
    auto made = trimlark::platform::run_program(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                   "sine=frequency=440", "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-c:a", "aac",
                   "-y", video});
    if (!made.started || made.exit_code != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test video: %s\n", made.err.c_str());
        return 1;
    }
    for (int i = 0; i < 20; ++i) std::ofstream(work + "/project/videos/asset" + std::to_string(i) + ".png") << "x";

    // Each waited for before the next line is read, as a person sequencing calls would.
    const std::string sync_line = R"({"cmd":"list_assets","args":{"projectPath":")" + work + R"(/project"},"wait":true})";
    const std::string async_line = R"({"cmd":"get_system_gpus","args":{},"wait":true})";
    std::atomic<unsigned> frame_counter{0};
    auto long_line = [&] {
        unsigned n = frame_counter++;
        return R"({"cmd":"get_video_frame","args":{"path":")" + video + R"(","timeMs":)" + std::to_string((n * 733) % 9500) + "}}";
    };

    std::vector<double> idle_sync, idle_async, load_sync, load_async;
    std::atomic<bool> loading{false};
    std::atomic<int> long_done{0};
    {
        // The load: each long answer sends the next long command while the load lasts.
        std::mutex long_mutex;
        std::vector<int> long_ids;
        std::atomic<int> in_flight{0};
        Driver* driver = nullptr;
        auto on_answer = [&](int id) {
            bool is_long;
            {
                std::lock_guard lock(long_mutex);
                is_long = std::find(long_ids.begin(), long_ids.end(), id) != long_ids.end();
            }
            if (!is_long) return;
            ++long_done;
            --in_flight;
            if (!loading) return;
            std::lock_guard lock(long_mutex);
            long_ids.push_back(driver->send(long_line()));
            ++in_flight;
        };
        Driver d(work, on_answer);
        driver = &d;
        for (int i = 0; i < rounds; ++i) {
            idle_sync.push_back(timed(d, sync_line));
            idle_async.push_back(timed(d, async_line));
        }
        loading = true;
        {
            std::lock_guard lock(long_mutex);
            for (int i = 0; i < kLongInFlight; ++i) {
                long_ids.push_back(d.send(long_line()));
                ++in_flight;
            }
        }
        // Measured while the long answers come in: from the first one until `rounds` small
        // calls are done and twice as many long ones have been answered.
        while (long_done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < rounds || long_done < 2 * kLongInFlight; ++i) {
            load_sync.push_back(timed(d, sync_line));
            load_async.push_back(timed(d, async_line));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        loading = false;
        while (in_flight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fs::remove_all(work);

    std::printf("[small command beside %d long get_video_frame calls (%d answered), %zu rounds under load]\n",
                kLongInFlight, long_done.load(), load_sync.size());
    double is = median(idle_sync), ls = median(load_sync), ia = median(idle_async), la = median(load_async);
    std::printf("  list_assets (sync)        idle %.2f ms, loaded %.2f ms: %.2f x idle (target <= 5 x)\n", is, ls, ls / is);
    std::printf("  get_system_gpus (async)   idle %.2f ms, loaded %.2f ms: %.2f x idle (target <= 5 x)\n", ia, la, la / ia);
    return 0;
}
