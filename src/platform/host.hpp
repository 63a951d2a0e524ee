// Process-wide basics of the host.
#pragma once
#include <chrono>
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

// Waits at most `limit` until the socket can be read from (or written to).
enum class SocketWait { Read, Write };
enum class SocketReady { Yes, NotYet, Failed };
SocketReady wait_socket(std::intptr_t socket, SocketWait what, std::chrono::milliseconds limit);

// `count` bytes from the system's random source, for secrets; none when it cannot give them.
std::optional<std::string> random_bytes(std::size_t count);

// Ends the processes the host started, and theirs, when the host ends, however it ends (a kill
// included): the web engine starts processes of its own that would otherwise run on for a while
// after it. The host's environment gets a mark of this run (kHostRunVariable), which every
// program it starts inherits, and a small watcher process waits for the host's end and then
// kills every process of this user that carries the mark. The desktop's opener starts without
// it and stays. Call once at start, before any thread is made; the error text when the watcher
// cannot be had (the host then runs without it).
inline constexpr const char* kHostRunVariable = "TRIMLARK_HOST_RUN";
std::optional<std::string> end_descendants_with_host();

// Whether this user can open a GPU render node (/dev/dri/renderD*, or `folder` for tests):
// without one every GL call is rasterized in software.
bool gpu_render_node_present(const std::string& folder = "/dev/dri");

// Hands back to the system the memory the allocator keeps free after a large piece of work (an
// export's frames pass through every worker thread's arena and stay there once freed).
void return_free_memory();

// Keeps the allocator to few arenas (unless MALLOC_ARENA_MAX says otherwise): the top of a
// thread arena's heap stays with the process after the frames that grew it are freed, which
// return_free_memory cannot reach. Call at start, before the threads are made.
void limit_allocator_arenas();

} // namespace trimlark::platform
