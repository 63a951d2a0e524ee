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
};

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
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") t->body.clear();
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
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

HttpResult http_get(const std::string& url, const char* user_agent, const BodySink& sink) {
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
    } else {
        result.error = curl_easy_strerror(rc);
        if (errbuf[0] && result.error != errbuf) result.error += std::string(": ") + errbuf;
    }
    curl_easy_cleanup(h);
    return result;
}

} // namespace trimlark::online
