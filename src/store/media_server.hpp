// The loopback HTTP server the page's sound element plays local files from:
// http://127.0.0.1:1234/<percent-encoded absolute path>, with byte ranges.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::store {

inline constexpr std::uint16_t kMediaServerPort = 1234;
// The page's origin: the only web origin allowed to read what the server sends.
inline constexpr const char* kMediaServerPageOrigin = "trimlark://localhost";

// How long a client may take, and how many are served at once.
struct MediaServerLimits {
    // The whole request (head and any body) must have arrived within this, from the accept.
    std::chrono::milliseconds request_time{10'000};
    // A write of the answer that makes no progress for this long ends the connection.
    std::chrono::milliseconds send_stall{30'000};
    // Connections served at the same time; more wait in the listen queue.
    unsigned max_connections = 32;
};

// Serves on 127.0.0.1:1234 until the process ends, each connection on a thread of its own up
// to the bound. When the address cannot be bound it writes one line on standard error and
// returns.
void run_media_server();
// The same on another port (tests run beside a running editor), with other limits.
void run_media_server_on(std::uint16_t port, const MediaServerLimits& limits = {});

// The file path a request target names: leading "/" removed, percent escapes decoded,
// read as UTF-8 (invalid sequences become U+FFFD), always taken from the root.
std::string media_path_from_target(std::string_view target);

// The span a Range value asks for in a file of `size` bytes, read the server's own way
// ("BYTES=5-9" reads as 0 to 9); none when it cannot be satisfied.
struct ByteSpan {
    std::uint64_t first, last;
};
std::optional<ByteSpan> media_range(std::string_view value, std::uint64_t size);

} // namespace trimlark::store
