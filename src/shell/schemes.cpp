// The page origin (trimlark://localhost: the embedded page and bulk calls) and the asset
// scheme (asset://localhost/<encoded absolute path>: local files for img, fetch and fonts).
#include "base/bulk_call.hpp"
#include "base/paths.hpp"
#include "base/request_parts.hpp"
#include "platform/files.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/shell_internal.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace trimlark::shell {

namespace {

constexpr std::uint64_t kMaxRangeBytes = 16ull << 20; // a shorter 206 is legal

// Answers a request from memory. The caller keeps its own reference to bytes, as the stream takes
// another; response and stream are released here, while headers pass into the ownership of the
// response.
void finish_bytes(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes,
                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    // Setting headers replaces the ones built from the type and length: restate them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, type, nullptr);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
    for (auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, const char* type,
                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    finish_bytes(request, status, type, bytes, extra);
    g_bytes_unref(bytes);
}

// Ends the request as a failed load without an HTTP status, unlike finish_text with 404, which
// gives the page a response to read.
void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// `expected` (the request's Content-Length, 0 when unknown) sizes the buffer once: growing a
// project's megabytes in steps copies them again at each step.
std::string read_stream(GInputStream* in, size_t expected) {
    std::string out;
    if (!in) return out;
    // One byte more, so the read that finds the end needs no growth.
    if (expected > 0 && expected < (size_t{1} << 30)) out.resize(expected + 1);
    size_t used = 0;
    for (;;) {
        // With a known length the buffer grows once it is completely full, as when the body is
        // longer than announced; with none, 4 MiB are added whenever less than 1 MiB is free. A
        // body announced as 1000 bytes gets 1001: after 1000 have arrived, the next read goes into
        // the spare byte and returns 0.
        if (out.size() - used < (1u << 20) && (expected == 0 || out.size() == used)) out.resize(used + (4u << 20));
        gssize n = g_input_stream_read(in, out.data() + used, out.size() - used, nullptr, nullptr);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return out;
}

// Bulk calls (base/bulk_call.hpp) as a POST to trimlark://localhost/__ipc.
void handle_bulk_call(Shell& shell, WebKitURISchemeRequest* request) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    size_t expected = 0;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        goffset length = soup_message_headers_get_content_length(headers);
        // Anything not positive stays 0, since a negative length cast to size_t would ask for a
        // huge buffer.
        if (length > 0) expected = static_cast<size_t>(length);
    }
    std::string body = read_stream(in, expected);
    if (in) g_object_unref(in);
    auto call = decode_bulk_call(std::move(body));
    // Releases whatever storage the body still holds before the call runs, so a large request is
    // not kept beside its decoded arguments.
    std::string().swap(body);
    if (!call) {
        finish_text(request, 400, reply_envelope(Reply::fail("malformed call")), "application/json");
        return;
    }
    // The answer can come after this function has returned, so the request is held by a reference
    // that the posted closure gives back. The responder must be called exactly once: with no call
    // the request stays open, and a second would finish and release it again.
    g_object_ref(request);
    shell.route(call->name, std::move(call->args), [request](const Reply& reply) {
        // The reply is copied because the closure runs later, on the main thread. A failed reply
        // also goes out as 200: the envelope carries the failure.
        post_to_main([request, reply] {
            finish_text(request, 200, reply_envelope(reply), "application/json");
            g_object_unref(request);
        });
    });
}

// TRIMLARK_PAGE_DIR names a folder (a page build, such as dist/ under `vite build --watch`)
// whose files the page origin serves in place of the embedded ones; unset or empty, nothing
// changes. Read once, at start-up.
const std::optional<std::filesystem::path>& page_folder() {
    static const std::optional<std::filesystem::path> folder = []() -> std::optional<std::filesystem::path> {
        const char* named = std::getenv("TRIMLARK_PAGE_DIR");
        if (!named || !*named) return std::nullopt;
        std::error_code ec;
        // canonical fails on a path that does not exist, and it resolves links and relative parts,
        // so later lookups do not depend on the working folder.
        auto real = std::filesystem::canonical(named, ec);
        if (ec || !std::filesystem::is_directory(real, ec)) {
            std::printf("TRIMLARK_PAGE_DIR %s is not a folder: serving the embedded page\n", named);
            std::fflush(stdout);
            return std::nullopt;
        }
        std::printf("Serving the page from %s\n", real.c_str());
        std::fflush(stdout);
        return real;
    }();
    return folder;
}

// Reads the file afresh for each request, so a rebuilt page shows on reload. A file missing from
// the folder is an error: there is no falling back to the embedded one.
void finish_page_file(WebKitURISchemeRequest* request, const std::filesystem::path& folder, const std::string& key) {
    auto file = page_folder_file(folder, key);
    platform::FileContent content;
    if (file) content = platform::read_file(file->string());
    if (!content.ok) {
        finish_error(request, app::asset_not_found_text(key));
        return;
    }
    std::string type(app::mime_type_for(file->string()));
    finish_text(request, 200, content.bytes, type.c_str(), {{"Cache-Control", "no-cache"}});
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // 21 is the length of the prefix with its closing slash, so a host that merely begins the same
    // way, such as localhost2, does not match.
    if (std::strncmp(uri, "trimlark://localhost/", 21) != 0) {
        finish_error(request, app::asset_not_found_text(uri));
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Compared before percent-decoding, so "/__%69pc" is looked up as a file and not run as a
    // call.
    if (path == "/__ipc") {
        if (!method || std::strcmp(method, "POST") != 0 || !shell.page_is_ours()) {
            finish_text(request, 405, reply_envelope(Reply::fail("not allowed")), "application/json");
            return;
        }
        handle_bulk_call(shell, request);
        return;
    }
    // A path whose escapes do not read (a stray "%", an escaped NUL) is looked up as it came.
    auto decoded = percent_decode(path, StrayPercent::Refuse);
    std::string key = decoded && !has_nul(*decoded) ? std::move(*decoded) : path;
    if (const auto& folder = page_folder()) {
        finish_page_file(request, *folder, key);
        return;
    }
    const app::EmbeddedFile* file = shell.context.assets.resolve(key);
    if (!file) {
        finish_error(request, app::asset_not_found_text(key));
        return;
    }
    std::string content;
    // An exception must not travel out of this callback into the C code that called it; its text
    // becomes the load error instead.
    try {
        content = app::decode_file(*file);
    } catch (const std::exception& e) {
        finish_error(request, e.what());
        return;
    }
    // The content moves to the heap and bytes points into it, which saves a second copy of a large
    // file. The string is deleted when the last reference goes, possibly after this function has
    // returned, while the stream is still being read.
    auto* holder = new std::string(std::move(content));
    GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
    std::string type(app::mime_type_for(file->key));
    finish_bytes(request, 200, type.c_str(), bytes, {{"Cache-Control", "no-cache"}});
    g_bytes_unref(bytes);
}

// Goes by the name alone, as no content is passed. The uncertain flag is ignored, and a type
// without a MIME name becomes application/octet-stream.
std::string guess_type(const std::string& path) {
    gboolean uncertain = FALSE;
    gchar* content_type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
    std::string out = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(content_type);
    return out;
}

// Serves the local file an asset URL names, whole or in part. The URL is settled first, a
// preflight is answered before file_info is asked, and the range is judged last, when the file is
// open and its size known.
void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
    // The page has another origin than the asset, so fetch could not read an answer without this
    // header; the error answers carry it too.
    const std::vector<std::pair<std::string, std::string>> cors = {{"Access-Control-Allow-Origin", kPageOrigin}};
    auto path = asset_url_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_text(request, 403, "Forbidden", "text/plain; charset=utf-8", cors);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish_text(request, 204, "", "text/plain",
                    {{"Access-Control-Allow-Origin", kPageOrigin},
                     {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                     {"Access-Control-Allow-Headers", "Range"}});
        return;
    }
    platform::FileInfo info = platform::file_info(*path);
    // A folder or a named pipe is refused here as well: a pipe has no length to announce, and
    // opening it could block.
    if (info.kind != platform::FileKind::Regular) {
        finish_text(request, 404, "Not Found", "text/plain; charset=utf-8", cors);
        return;
    }
    GFile* file = g_file_new_for_path(path->c_str());
    GFileInputStream* in = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    if (!in) {
        finish_text(request, 403, "Forbidden", "text/plain; charset=utf-8", cors);
        return;
    }
    std::uint64_t size = info.size;
    std::string type = guess_type(*path);
    const char* range_header = nullptr;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
        range_header = soup_message_headers_get_one(h, "Range");
    RangeRead read = range_header ? read_range(range_header, size, RangeRules::Http) : RangeRead{};
    ByteSpan range = read.span;
    auto headers = cors;
    headers.emplace_back("Accept-Ranges", "bytes");
    // fetch hides headers such as Content-Range from a page of another origin unless they are
    // listed here.
    headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    if (read.answer == RangeAnswer::Unsatisfiable) {
        g_object_unref(in);
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        finish_text(request, 416, "", type.c_str(), headers);
        return;
    }
    if (read.answer == RangeAnswer::Whole) {
        // The stream is the file itself: its length is the file's.
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(in), static_cast<gint64>(size));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        // The headers are restated as in finish_bytes, which does not fit here because it wants
        // the whole content in memory.
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_set_content_type(h, type.c_str(), nullptr);
        soup_message_headers_set_content_length(h, static_cast<goffset>(size));
        for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(response, h);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(in);
        return;
    }
    // A range: read exactly its bytes (WebKit does not stop at a declared length).
    std::uint64_t count = std::min<std::uint64_t>(range.last - range.first + 1, kMaxRangeBytes);
    // first and last are both inclusive, hence the + 1 and - 1, and last must not be below first,
    // as the arithmetic is unsigned. For 0 to 104857599 (100 MiB) count is cut to 16777216 and
    // last becomes 16777215, so Content-Range reads "bytes 0-16777215/104857600" and the client
    // can ask for the rest.
    range.last = range.first + count - 1;
    GBytes* bytes = nullptr;
    if (g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(range.first), G_SEEK_SET, nullptr, nullptr)) {
        // Allocated with g_malloc because g_bytes_new_take later releases the buffer with g_free.
        auto* buffer = static_cast<guint8*>(g_malloc(count));
        gsize got = 0;
        // read_all also succeeds when the file ends early, as when it shrank after file_info.
        // Comparing got with count turns that into a 500, not a body shorter than its
        // Content-Range.
        if (g_input_stream_read_all(G_INPUT_STREAM(in), buffer, count, &got, nullptr, nullptr) && got == count)
            bytes = g_bytes_new_take(buffer, count);
        else
            g_free(buffer);
    }
    g_object_unref(in);
    if (!bytes) {
        finish_text(request, 500, "Read failed", "text/plain; charset=utf-8", cors);
        return;
    }
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                              "/" + std::to_string(size));
    finish_bytes(request, 206, type.c_str(), bytes, headers);
    g_bytes_unref(bytes);
}

} // namespace

void register_schemes(Shell& shell) {
    // Called for its effect: the folder is settled and its message printed now, not at the first
    // page request.
    page_folder();
    WebKitWebContext* ctx = shell.web_context;
    // WebKit is given a bare pointer and no destroy function, so shell must outlive the requests
    // of this context.
    webkit_web_context_register_uri_scheme(ctx, "trimlark", on_page_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "trimlark");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trimlark");
    // When the asset protocol is off the scheme is not registered here, so on_asset_request gets
    // no requests.
    if (shell.context.security.asset_protocol_enabled) {
        webkit_web_context_register_uri_scheme(ctx, "asset", on_asset_request, &shell, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
    }
}

} // namespace trimlark::shell
