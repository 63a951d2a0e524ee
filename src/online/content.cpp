// The fonts catalogue, font files and effect videos from the content server.
#include "online/commands.hpp"
#include "online/http.hpp"

#include "base/paths.hpp"
#include "base/texts.hpp"
#include "platform/files.hpp"

#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace trimlark::online {

namespace {

const char* const kUserAgent = "Trimlark-App";

std::string decode_failure(const std::exception& e) { return std::string("error decoding response body: ") + e.what(); }

} // namespace

Reply fetch_cloud_fonts() {
    HttpResult r = http_get(address_under(content_server_base(), "fonts.json"), kUserAgent, kDocumentCap);
    if (!r.completed) return Reply::fail(r.error);
    // Any JSON is handed on; the status is not looked at. Keys come out sorted.
    try {
        return Reply::value(Json::parse(r.body));
    } catch (const std::exception& e) {
        return Reply::fail(decode_failure(e));
    }
}

std::optional<std::string> font_target(const std::string& path) {
    struct Part {
        std::string_view name;
        size_t end;
    };
    std::vector<Part> parts;
    size_t i = 0;
    for (;;) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string::npos) j = path.size();
        parts.push_back({std::string_view(path).substr(i, j - i), j});
        if (j == path.size()) break;
        i = j + 1;
    }
    size_t climb = parts.size();
    for (size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].name == "." || parts[k].name == "..") {
            climb = k;
            break;
        }
    }
    if (climb == parts.size()) return path;
    std::string_view base = parts.back().name;
    if (base.empty() || base == "." || base == "..") return std::nullopt;
    for (size_t k = climb; k-- > 0;) {
        if (parts[k].name == "fonts") return path.substr(0, parts[k].end) + "/" + std::string(base);
    }
    return std::nullopt;
}

Reply download_font_file(const std::string& url, const std::string& path) {
    if (has_nul(path)) return Reply::fail(kNulPathText);
    auto target = font_target(path);
    if (!target) return Reply::fail("Font path leaves the fonts folder: " + path);
    // Streamed into a temporary file beside the target and renamed once whole: a font of
    // hundreds of MB never sits in memory, and a broken download replaces nothing.
    platform::AtomicFile file(*target);
    if (auto err = file.open()) return Reply::fail(*err);
    std::optional<std::string> write_error;
    HttpResult r = http_get(url, nullptr, kFontCap, [&](std::string_view chunk) {
        write_error = file.write(chunk);
        return !write_error;
    });
    if (write_error) return Reply::fail(*write_error);
    if (!r.completed) return Reply::fail(r.error);
    // An error page is not a font: written, it would count as installed.
    if (!is_success(r.status)) return Reply::fail(status_text(r.status));
    if (auto err = file.commit()) return Reply::fail(*err);
    return Reply::null();
}

namespace {

// One download per effect file at a time: the page asks on every drawn frame, and each
// later caller waits for the running download's answer instead of starting its own.
std::mutex g_effects_mutex;
std::map<std::string, std::shared_future<Reply>> g_effect_downloads;

Reply fetch_effect(const std::string& video_name, const std::string& target) {
    platform::AtomicFile file(target);
    if (auto err = file.open()) return Reply::fail(*err);
    std::optional<std::string> write_error;
    HttpResult r = http_get(address_under(content_server_base(), "assets/effects/" + video_name), nullptr, kEffectCap,
                            [&](std::string_view chunk) {
                                write_error = file.write(chunk);
                                return !write_error;
                            });
    if (write_error) return Reply::fail(*write_error);
    if (!r.completed) return Reply::fail(r.error);
    if (!is_success(r.status)) return Reply::fail(status_text(r.status));
    if (auto err = file.commit()) return Reply::fail(*err);
    return Reply::text(target);
}

} // namespace

static bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

Reply sync_video_effect(const std::string& settings_folder, const std::string& video_name) {
    if (has_nul(settings_folder) || has_nul(video_name)) return Reply::fail(kNulPathText);
    // The page reads the file at the very path it builds from the name, so a name that
    // points elsewhere cannot be narrowed to its base name: it is refused.
    if (!is_plain_file_name(video_name)) return Reply::fail("Invalid effect name: " + video_name);
    std::string folder = join_path(settings_folder, "effects");
    std::string target = join_path(folder, video_name);
    if (!platform::exists(folder)) {
        if (auto err = platform::make_folders(folder)) return Reply::fail(*err);
    }

    std::promise<Reply> promise;
    {
        std::unique_lock lock(g_effects_mutex);
        // Tested under the lock: a download renames its file before it leaves the map.
        if (platform::exists(target)) return Reply::text(target);
        auto running = g_effect_downloads.find(target);
        if (running != g_effect_downloads.end()) {
            std::shared_future<Reply> result = running->second;
            lock.unlock();
            return result.get();
        }
        g_effect_downloads.emplace(target, promise.get_future().share());
    }
    Reply reply;
    try {
        reply = fetch_effect(video_name, target);
    } catch (const std::exception& e) {
        reply = Reply::fail(e.what());
    }
    {
        std::lock_guard lock(g_effects_mutex);
        g_effect_downloads.erase(target);
    }
    promise.set_value(reply);
    return reply;
}

} // namespace trimlark::online
