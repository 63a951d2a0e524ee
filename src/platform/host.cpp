/*
 * Lines from concurrent callers go out one at a time: one static mutex covers write and flush.
 */
#include "platform/host.hpp"

#include <cstdio>
#include <mutex>

namespace trimlark::platform {

void console_line(const std::string& line) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace trimlark::platform
