// The notifications feed and the list of items this settings folder has already shown.
#include "online/commands.hpp"
#include "online/http.hpp"

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <mutex>

namespace trimlark::online {

namespace {

constexpr std::array<const char*, 8> kFields = {"id", "title", "type_", "description", "image", "link", "link_text", "repeat"};
enum Kind { Required, Optional, Flag };
constexpr std::array<Kind, 8> kKinds = {Required, Required, Optional, Required, Optional, Optional, Optional, Flag};

bool field_fits(Kind kind, const Json* v) {
    switch (kind) {
    case Required: return v && v->is_string();
    case Optional: return !v || v->is_null() || v->is_string();
    case Flag: return v && v->is_boolean();
    }
    return false;
}

// One entry: an object with the eight keys, or an array of exactly eight values in order.
std::optional<OrderedJson> decode_entry(const Json& entry) {
    std::array<const Json*, 8> values{};
    if (entry.is_object()) {
        for (size_t i = 0; i < kFields.size(); ++i) {
            auto it = entry.find(kFields[i]);
            values[i] = it == entry.end() ? nullptr : &*it;
        }
    } else if (entry.is_array() && entry.size() == kFields.size()) {
        for (size_t i = 0; i < kFields.size(); ++i) values[i] = &entry[i];
    } else {
        return std::nullopt;
    }
    OrderedJson out = OrderedJson::object();
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (!field_fits(kKinds[i], values[i])) return std::nullopt;
        if (!values[i] || values[i]->is_null()) out[kFields[i]] = nullptr;
        else if (values[i]->is_string()) out[kFields[i]] = values[i]->get<std::string>();
        else out[kFields[i]] = values[i]->get<bool>();
    }
    return out;
}

// Any invalid entry, or anything but an array, empties the whole list.
std::vector<OrderedJson> decode_messages(const Json& document) {
    std::vector<OrderedJson> items;
    if (!document.is_object()) return items;
    auto it = document.find("messages");
    if (it == document.end() || !it->is_array()) return items;
    for (const Json& entry : *it) {
        auto item = decode_entry(entry);
        if (!item) return {};
        items.push_back(std::move(*item));
    }
    return items;
}

std::vector<std::string> read_seen(const std::string& path) {
    if (!platform::exists(path)) return {};
    // Unreadable (a folder, bytes that are not text) counts as the text "[]".
    std::string text = "[]";
    if (auto content = platform::read_text_file(path); content.ok) text = std::move(content.bytes);
    std::vector<std::string> seen;
    try {
        Json list = Json::parse(text);
        if (!list.is_array()) return {};
        for (const Json& id : list) {
            if (!id.is_string()) return {};
            seen.push_back(id.get<std::string>());
        }
    } catch (const std::exception&) {
        return {};
    }
    return seen;
}

// Calls overlap only if the page asks twice at once; then both ids survive.
std::mutex g_seen_mutex;

} // namespace

Reply check_notifications(const std::string& settings_path) {
    HttpResult r = http_get(address_under(content_server_base(), "notifications.json"), "Trimlark-App", kDocumentCap);
    if (!r.completed) return Reply::fail(r.error);
    Json document;
    try {
        document = Json::parse(r.body);
    } catch (const std::exception& e) {
        return Reply::fail(std::string("error decoding response body: ") + e.what());
    }
    std::vector<OrderedJson> feed = decode_messages(document);

    std::string seen_path = join_path(settings_path, "seen_notifications.json");
    OrderedJson delivered = OrderedJson::array();
    std::lock_guard lock(g_seen_mutex);
    std::vector<std::string> old_seen = has_nul(seen_path) ? std::vector<std::string>{} : read_seen(seen_path);
    std::vector<std::string> seen = old_seen;
    for (OrderedJson& item : feed) {
        const std::string& id = item["id"].get_ref<const std::string&>();
        bool was_seen = std::find(old_seen.begin(), old_seen.end(), id) != old_seen.end();
        if (!was_seen) {
            seen.push_back(id);
            delivered.push_back(std::move(item));
        } else if (item["repeat"].get<bool>()) {
            delivered.push_back(std::move(item));
        }
    }
    // Rewritten on every call; a failure to record is not the page's concern.
    if (!has_nul(seen_path)) (void)platform::write_file(seen_path, Json(seen).dump());
    return Reply::value(delivered);
}

} // namespace trimlark::online
