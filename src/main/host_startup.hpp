// Process-wide settings both entry points need before any command runs.
#pragma once
#include "platform/host.hpp"

#include <cstdio>

namespace trimlark {

inline void prepare_host_process() {
    platform::ignore_broken_pipe();
    platform::limit_allocator_arenas();
    // Console lines are read through pipes by tests and tools: flush each line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

} // namespace trimlark
