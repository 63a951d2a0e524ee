// The HTTP client of the online commands: libcurl, a new handle per call, certificates
// verified, redirects followed, http and https only, no time limit.
#pragma once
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

// base + "/" + tail, with exactly one slash between them whatever base ends with.
std::string address_under(std::string_view base, std::string_view tail);

struct HttpResult {
    bool completed = false; // false: the request could not be made or read; see error
    std::string error;      // the client's text
    long status = 0;        // of the final response, after redirects
    std::string body;       // the final response's body, when no sink was given
};

// Receives the body of a 2xx response piece by piece; returning false stops the transfer.
using BodySink = std::function<bool(std::string_view)>;

// GET `url`. `user_agent` null sends no User-Agent header. With a sink, a body that comes
// with any other status is dropped, so nothing of an error page reaches the sink.
HttpResult http_get(const std::string& url, const char* user_agent, const BodySink& sink = {});

bool is_success(long status);

// "HTTP status 404"
std::string status_text(long status);

} // namespace trimlark::online
