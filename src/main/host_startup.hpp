// Process-wide settings both entry points need before any command runs.
#pragma once
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace trimlark {

inline void prepare_host_process() {
    // A client leaving the media server or a child closing its pipe must not end the editor.
    std::signal(SIGPIPE, SIG_IGN);
    // Console lines are read through pipes by tests and tools: flush each line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

} // namespace trimlark
