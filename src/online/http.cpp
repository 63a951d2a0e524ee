#include "online/http.hpp"

#include "build_settings.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace trimlark::online {

namespace {

std::string setting(const char* env_name, const char* built) {
    const char* v = std::getenv(env_name);
    return (v && *v) ? std::string(v) : std::string(built);
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* handle = nullptr;
    const BodySink* sink = nullptr;
    std::string body;
    std::uint64_t max_body = 0;
    std::uint64_t received = 0; // of the current response of the chain
    bool too_large = false;
};

// "4 MiB", "100 MiB", or bytes when not a whole number of MiB.
std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

long current_status(CURL* h) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Each response of a redirect chain starts with its status line: drop what an earlier
// response of the chain left in the buffer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") {
        t->body.clear();
        t->received = 0;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Every response counts, error pages too: an endless one must end as well.
    t->received += n;
    if (t->received > t->max_body) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!t->sink || !*t->sink) {
        t->body.append(data, n);
        return n;
    }
    if (!is_success(current_status(t->handle))) return n;
    return (*t->sink)(std::string_view(data, n)) ? n : CURL_WRITEFUNC_ERROR;
}

} // namespace

std::string content_server_base() { return setting("TRIMLARK_CONTENT_SERVER_BASE", build::kContentServerBase); }
std::string ytdlp_release_base() { return setting("TRIMLARK_YTDLP_RELEASE_BASE", build::kYtdlpReleaseBase); }
std::string ca_bundle() { return setting("TRIMLARK_CA_BUNDLE", build::kCaBundle); }

long stall_seconds() {
    const char* v = std::getenv("TRIMLARK_HTTP_STALL_SECONDS");
    if (v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 86400) return n;
    }
    return 60;
}

std::string address_under(std::string_view base, std::string_view tail) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += tail;
    return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_text(long status) { return "HTTP status " + std::to_string(status); }

HttpResult http_get(const std::string& url, const char* user_agent, std::uint64_t max_body, const BodySink& sink) {
    global_init();
    HttpResult result;
    CURL* h = curl_easy_init();
    if (!h) {
        result.error = "the HTTP client could not be created";
        return result;
    }
    Transfer t;
    t.handle = h;
    t.sink = &sink;
    t.max_body = max_body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string ca = ca_bundle();

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // No file://, ftp:// or other schemes, neither asked for nor reached by a redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) {
        // The bundle alone is trusted, not the system store beside it.
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    // No overall limit, but a peer that sends less than a byte a second for the stall time,
    // or a connection (TLS handshake included) that takes as long, is given up.
    const long stall = stall_seconds();
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, stall);
    // A declared length above the cap is refused before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    if (user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(h);
    result.status = current_status(h);
    if (rc == CURLE_OK) {
        result.completed = true;
        result.body = std::move(t.body);
    } else if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        result.error = std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)) + ": the response is larger than " +
                       size_text(max_body);
    } else {
        result.error = curl_easy_strerror(rc);
        if (errbuf[0] && result.error != errbuf) result.error += std::string(": ") + errbuf;
    }
    curl_easy_cleanup(h);
    return result;
}

} // namespace trimlark::online
