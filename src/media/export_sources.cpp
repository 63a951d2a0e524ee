// The frames get_video_frame answered while an export runs, for the frames the export names.
#include "media/export_sources.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace trimlark::media {

namespace {

// The read-ahead asks a dozen frames ahead of the one drawn, a few clips a frame at most; a
// frame asked for earlier than these is decoded again. A 1080p frame holds 3 MB.
constexpr std::size_t kRemembered = 32;

struct Remembered {
    std::mutex lock;
    std::deque<std::pair<std::string, std::shared_ptr<const frames::RawFrame>>> frames;
};

Remembered& remembered() {
    static Remembered* r = new Remembered();
    return *r;
}

std::string key_of(const std::string& path, const std::string& time_text) { return path + '\0' + time_text; }

} // namespace

void remember_export_source(const std::string& path, const std::string& time_text,
                            std::shared_ptr<const frames::RawFrame> frame) {
    if (!frame) return;
    auto key = key_of(path, time_text);
    std::lock_guard lock(remembered().lock);
    auto& all = remembered().frames;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->first == key) {
            all.erase(it);
            break;
        }
    all.emplace_back(std::move(key), std::move(frame));
    while (all.size() > kRemembered) all.pop_front();
}

std::shared_ptr<const frames::RawFrame> remembered_export_source(const std::string& path, const std::string& time_text) {
    auto key = key_of(path, time_text);
    std::lock_guard lock(remembered().lock);
    for (auto it = remembered().frames.rbegin(); it != remembered().frames.rend(); ++it)
        if (it->first == key) return it->second;
    return nullptr;
}

void forget_export_sources() {
    std::deque<std::pair<std::string, std::shared_ptr<const frames::RawFrame>>> gone;
    std::lock_guard lock(remembered().lock);
    gone.swap(remembered().frames);
}

} // namespace trimlark::media
