// The one piece of state shared between threads: the running exporter program, if any.
// Its one instance is the start-up's (src/main), handed to the two commands that take it.
#pragma once
#include "platform/process.hpp"

#include <memory>
#include <mutex>

namespace trimlark {

struct ExportState {
    std::mutex lock;
    std::shared_ptr<platform::Child> exporter_child; // empty: no exporter running
};

} // namespace trimlark
