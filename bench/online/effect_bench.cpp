// sync_video_effect of a 50 MB file from a loopback HTTPS server, against `curl -o` of the
// same address in the same run; then 30 concurrent calls for one effect, which must make
// a single download.
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include "platform/process.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;
using namespace trimlark;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Sorts its own copy, so the caller's samples keep their order. With an even count it returns the
// upper middle value: four samples give v[2], the third smallest. The vector must not be empty,
// which main ensures by running at least one round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, which is raised to 1 so that the medians have a
    // sample.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const size_t size = 50u << 20;
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);

    testing::HttpsServer server;
    testing::use_test_servers(server);
    const std::string name = "grain_and_dust.mp4";
    const std::string target_path = "/assets/effects/" + name;
    server.route(target_path, testing::Route::ok(body));
    std::string dir = testing::make_temp_dir("bench");
    std::string url = server.origin() + target_path;

    auto curl = platform::find_program("curl");
    if (!curl) {
        std::fprintf(stderr, "curl not found\n");
        return 1;
    }
    std::vector<double> curl_ms, host_ms;
    for (int i = 0; i < rounds; ++i) {
        std::string out = dir + "/curl.out";
        // Removing the old output before the clock starts means the size check below can't pass on
        // a file from an earlier round.
        fs::remove(out);
        auto t = Clock::now();
        auto r = platform::run_capture({*curl, {"-sS", "--fail", "--cacert", testing::test_pki().ca, "-o", out, url}});
        curl_ms.push_back(ms_since(t));
        if (!r.started || r.exit_code != 0 || fs::file_size(out) != size) {
            std::fprintf(stderr, "curl failed: %s\n", r.err.c_str());
            return 1;
        }

        // Each round starts without a settings folder, so no call can find the effect an earlier
        // round stored. The removal stays outside the timed span.
        fs::remove_all(dir + "/settings");
        t = Clock::now();
        auto a = testing::invoke("sync_video_effect", {{"settingsFolder", dir + "/settings"}, {"videoName", name}});
        host_ms.push_back(ms_since(t));
        if (!a.reply.ok || fs::file_size(dir + "/settings/effects/" + name) != size) {
            std::fprintf(stderr, "sync_video_effect failed: %s\n", a.reply.body.c_str());
            return 1;
        }
    }
    double c = median(curl_ms), h = median(host_ms);
    std::printf("sync_video_effect 50 MB over loopback HTTPS (median of %d): host %.1f ms, curl -o %.1f ms, ratio %.2f (target <= 1.20)\n",
                rounds, h, c, h / c);

    fs::remove_all(dir + "/settings");
    // The rounds above requested the same path, so the log is emptied to make the count cover the
    // burst alone.
    server.clear_log();
    auto t = Clock::now();
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 30; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            // The lambda borrows dir and name by reference, so both must outlive every call; the
            // get loop below waits for all 30 before main goes on.
            return testing::invoke("sync_video_effect", {{"settingsFolder", dir + "/settings"}, {"videoName", name}}).reply.ok;
        }));
    int ok = 0;
    // Each get blocks until its call ends and adds 1 for true, 0 for false.
    for (auto& f : calls) ok += f.get();
    double burst = ms_since(t);
    size_t gets = server.count(target_path);
    std::printf("30 concurrent calls: %d succeeded, %zu download(s) (target 1), %.1f ms, %.2f x one curl -o\n", ok, gets, burst,
                burst / c);
    fs::remove_all(dir);
    // The exit status depends only on the burst; the 1.20 ratio target is printed but not
    // enforced.
    return (ok == 30 && gets == 1) ? 0 : 1;
}
