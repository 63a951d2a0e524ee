// The application handle as commands see it: a way to send events to the page.
#pragma once
#include <string>

namespace trimlark {

class EventSink {
public:
    virtual ~EventSink() = default;
    // payload_json is a JSON text ("100"); safe to call from any thread, failures are ignored.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

} // namespace trimlark
