/*
 * Splits a call into its JSON header line and the raw bytes after it, then files each part into
 * the arguments under its key. Both public overloads share one decoder; the rvalue one also hands
 * over its string, so a final part can reuse that memory.
 */
#include "bulk_call.hpp"

#include <cstdint>

namespace trimlark {

namespace {

// `owner`, when given, holds the bytes `body` views.
std::optional<BulkCall> decode(std::string_view body, std::string* owner) {
    using Json = nlohmann::json;
    auto newline = body.find('\n');
    Json header = Json::parse(body.substr(0, newline), nullptr, false);
    if (header.is_discarded() || !header.is_object() || !header.contains("cmd") || !header["cmd"].is_string()) return std::nullopt;
    BulkCall call{header["cmd"].get<std::string>(), header.contains("args") ? std::move(header["args"]) : Json::object()};
    // Without a newline no bytes are left, so just zero-length parts fit.
    std::size_t offset = newline == std::string_view::npos ? body.size() : newline + 1;
    if (!header.contains("parts") || !header["parts"].is_array() || !call.args.is_object()) return call;
    const auto& parts = header["parts"];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        if (!part.is_array() || part.size() != 2 || !part[0].is_string() || !part[1].is_number_unsigned()) break;
        auto len = part[1].get<std::uint64_t>();
        // `offset` never passes the body's end, so the subtraction cannot wrap; adding `len` to
        // `offset` instead could overflow.
        if (len > body.size() - offset) return std::nullopt;
        auto size = static_cast<std::size_t>(len);
        // Moving the buffer ends all use of `body`, whose view is stale afterwards, hence the last
        // part and the break.
        if (owner && i + 1 == parts.size() && offset + size == body.size()) {
            // A copy of a frame's megabytes would be fresh pages, each a fault on first touch.
            owner->erase(0, offset);
            call.args[part[0].get<std::string>()] = std::move(*owner);
            owner->clear();
            break;
        }
        call.args[part[0].get<std::string>()] = std::string(body.substr(offset, size));
        offset += size;
    }
    return call;
}

} // namespace

std::optional<BulkCall> decode_bulk_call(std::string_view body) { return decode(body, nullptr); }

std::optional<BulkCall> decode_bulk_call(std::string&& body) {
    std::string_view view = body;
    return decode(view, &body);
}

} // namespace trimlark
