// The HTTP client of the online commands: libcurl, a new handle per call, certificates
// verified, redirects followed, http and https only. No overall time limit: a download may
// take as long as it needs while it moves, but a peer that stalls is cut off, and every
// body has a size cap of its use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trimlark::online {

// Base addresses and the CA bundle. The build fixes them; the environment variables
// TRIMLARK_CONTENT_SERVER_BASE, TRIMLARK_YTDLP_RELEASE_BASE and TRIMLARK_CA_BUNDLE,
// read at each call, take their place when set and not empty.
std::string content_server_base();
std::string ytdlp_release_base();
std::string ca_bundle();

// Seconds below 1 byte/s (or without a connection made) after which a request is given up:
// 60, or TRIMLARK_HTTP_STALL_SECONDS when that is a whole number from 1 up.
long stall_seconds();

// base + "/" + tail, with exactly one slash between them whatever base ends with.
std::string address_under(std::string_view base, std::string_view tail);

// Size caps of the bodies, by use.
inline constexpr std::uint64_t kDocumentCap = 4ull << 20;   // fonts catalogue, feed, checksum list
inline constexpr std::uint64_t kFontCap = 256ull << 20;     // one font file
inline constexpr std::uint64_t kEffectCap = 512ull << 20;   // one effect video
inline constexpr std::uint64_t kProgramCap = 100ull << 20;  // the yt-dlp program

struct HttpResult {
    bool completed = false; // false: the request could not be made or read; see error
    std::string error;      // the client's text
    long status = 0;        // of the final response, after redirects
    std::string body;       // the final response's body, when no sink was given
};

// Receives the body of a 2xx response piece by piece; returning false stops the transfer.
using BodySink = std::function<bool(std::string_view)>;

// GET `url`. `user_agent` null sends no User-Agent header. A response whose body passes
// `max_body` bytes fails with a "Maximum file size exceeded" text. With a sink, a body that
// comes with any other status than 2xx is dropped, so nothing of an error page reaches it.
HttpResult http_get(const std::string& url, const char* user_agent, std::uint64_t max_body,
                    const BodySink& sink = {});

bool is_success(long status);

// "HTTP status 404"
std::string status_text(long status);

} // namespace trimlark::online
