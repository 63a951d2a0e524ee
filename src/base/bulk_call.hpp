// Calls whose long string arguments travel as raw UTF-8 bytes after a JSON header line:
//   {"cmd":..,"args":{..},"parts":[[key, byteLength],..]}\n<the parts' bytes, in that order>
// so megabytes of text skip JSON quoting and unquoting on both sides.
#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace trimlark {

struct BulkCall {
    std::string name;
    nlohmann::json args;
};

// The call `body` holds, each part set as a string argument; nullopt when the header does not
// read or a part runs past the end. A part entry that is not [key, length] ends the parts.
// Each part is copied out of the bytes once.
std::optional<BulkCall> decode_bulk_call(std::string_view body);

// The same; the last part, when it ends the body, keeps the body's own memory.
std::optional<BulkCall> decode_bulk_call(std::string&& body);

} // namespace trimlark
