// The one piece of state shared between threads: the running exporter program, if any.
#pragma once
#include <memory>
#include <mutex>

namespace trimlark::shell {
class Child;
}

namespace trimlark {

struct ExportState {
    std::mutex lock;
    std::shared_ptr<shell::Child> exporter_child; // empty: no exporter running
};

} // namespace trimlark
