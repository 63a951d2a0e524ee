// What every command body answers: a compact JSON result or a rejection text.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace trimlark {

using Json = nlohmann::json;                // object keys sorted: for JSON passed through
using OrderedJson = nlohmann::ordered_json; // keys in insertion order: for records

struct Reply {
    bool ok = true;
    std::string body; // compact JSON text when ok, the rejection text otherwise

    static Reply null() { return {true, "null"}; }
    static Reply fail(std::string text) { return {false, std::move(text)}; }
    static Reply text(const std::string& s) { return value(OrderedJson(s)); }
    // Invalid UTF-8 (Linux file names are bytes) becomes U+FFFD instead of throwing;
    // non-finite numbers are written as null by the writer.
    static Reply value(const OrderedJson& j) {
        return {true, j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)};
    }
    static Reply value(const Json& j) {
        return {true, j.dump(-1, ' ', false, Json::error_handler_t::replace)};
    }
};

} // namespace trimlark
