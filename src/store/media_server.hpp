// The loopback HTTP server the page's sound element plays local files from:
// http://127.0.0.1:1234/<percent-encoded absolute path>?key=<key>, with byte ranges. The key
// is made anew at each start and handed only to the editor's page, so no other program or
// web page can read files through the server.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace trimlark::store {

inline constexpr std::uint16_t kMediaServerPort = 1234;
// The page's origin: the only web origin allowed to read what the server sends.
inline constexpr const char* kMediaServerPageOrigin = "trimlark://localhost";

// How long a client may take, and how many are kept.
struct MediaServerLimits {
    // The whole request (head and any body) must have arrived within this, from the accept.
    std::chrono::milliseconds request_time{10'000};
    // A write of the answer that makes no progress for this long ends the connection.
    std::chrono::milliseconds send_stall{30'000};
    // Answers sent at the same time (each reads its file on a thread of its own); more wait.
    unsigned max_connections = 32;
    // Connections whose request has not arrived whole yet: beyond these, the one that has
    // waited longest is closed. Waiting takes no thread, so slow clients hold up nobody.
    unsigned max_waiting = 256;
};

// A new key: 64 hexadecimal digits from the system's random source; empty when it gives none.
std::string make_media_key();

// Serves on 127.0.0.1:1234 until the process ends, answering only requests that carry `key`
// (an empty key answers none). When the address cannot be bound it writes one line on
// standard error and returns.
void run_media_server(const std::string& key);
// The same on another port (tests run beside a running editor), with other limits.
void run_media_server_on(std::uint16_t port, const std::string& key, const MediaServerLimits& limits = {});

// The file path a request target (its key taken off) names: leading "/" removed, percent
// escapes decoded, read as UTF-8 (invalid sequences become U+FFFD), always taken from the root.
std::string media_path_from_target(std::string_view target);

} // namespace trimlark::store
