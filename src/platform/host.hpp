// Process-wide basics of the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trimlark::platform {

// A client leaving the media server or a child closing its pipe must not end the host.
void ignore_broken_pipe();

// The folder of the running executable, or the OS error text.
struct ExeFolder {
    std::optional<std::string> folder;
    std::string error;
};
ExeFolder executable_folder();

// One console line on standard output, written whole and flushed.
void console_line(const std::string& line);

// Runs `fn` on a new thread with a stack of `bytes` and waits for its end; the system's
// reason when the thread cannot be made.
std::optional<std::string> run_with_stack(std::size_t bytes, const std::function<void()>& fn);

// Sends and receives on the socket give up after `seconds` of silence.
void set_socket_timeouts(std::intptr_t socket, int seconds);

} // namespace trimlark::platform
