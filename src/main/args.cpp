/*
 * Turns a command's JSON arguments into C++ values, one `read` overload for each argument kind.
 * Required kinds go through `require`, which throws when the key is absent; optional kinds take a
 * missing key or a null as no value, yet still throw on a wrong type. Failures are thrown as
 * ArgError, which `invalid_args_text` turns into the message. The two kinds supplied by the host
 * never look at the JSON.
 */
#include "args.hpp"

#include "base/json_messages.hpp"

#include <cmath>
#include <limits>

namespace trimlark {

namespace {
class NullSink final : public EventSink {
public:
    void emit(const std::string&, const std::string&) override {}
};
} // namespace

Json& ArgReader::require(const char* key) {
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) return *it;
    }
    throw ArgError{key, "command " + command_ + " missing required key " + key};
}

std::string ArgReader::read(const Text& k) {
    Json& v = require(k.key);
    if (!v.is_string()) throw ArgError{k.key, invalid_type(v, "a string")};
    return std::move(v.get_ref<std::string&>());
}

// Tells a bad value from a bad type: for a u32, 4294967296 and -1 are invalid values, while 1.5 or
// "7" is an invalid type. The unsigned test comes first because is_number_integer is true for
// unsigned numbers too.
template <typename T>
static T read_unsigned(const Json& v, const char* key, const char* expected) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<T>::max()) throw ArgError{key, invalid_value(v, expected)};
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) throw ArgError{key, invalid_value(v, expected)};
    throw ArgError{key, invalid_type(v, expected)};
}

std::uint32_t ArgReader::read(const U32& k) { return read_unsigned<std::uint32_t>(require(k.key), k.key, "u32"); }
std::uint64_t ArgReader::read(const U64& k) { return read_unsigned<std::uint64_t>(require(k.key), k.key, "u64"); }

double ArgReader::read(const F64& k) {
    const Json& v = require(k.key);
    if (!v.is_number()) throw ArgError{k.key, invalid_type(v, "f64")};
    return v.get<double>();
}

std::optional<std::uint32_t> ArgReader::read(const OptU32& k) {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(k.key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return read_unsigned<std::uint32_t>(*it, k.key, "u32");
}

std::optional<std::string> ArgReader::read(const OptText& k) {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(k.key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ArgError{k.key, invalid_type(*it, "a string")};
    return it->get<std::string>();
}

std::optional<double> ArgReader::read(const OptF64& k) {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(k.key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw ArgError{k.key, invalid_type(*it, "f64")};
    return it->get<double>();
}

Json ArgReader::read(const AnyJson& k) { return require(k.key); }

ProjectSettings ArgReader::read(const Settings& k) {
    auto decoded = decode_project_settings_argument(require(k.key));
    // The decoder returns either the settings or a message; the message becomes the reason as it
    // stands.
    if (auto* message = std::get_if<std::string>(&decoded)) throw ArgError{k.key, *message};
    return std::get<ProjectSettings>(decoded);
}

double ArgReader::read(const FrameRate& k) {
    const Json& v = require(k.key);
    if (!v.is_number()) throw ArgError{k.key, invalid_type(v, "a positive frame rate")};
    double fps = v.get<double>();
    // Written as a negation so that NaN, which compares false with everything, is refused along
    // with 0 and negatives.
    if (!(fps > 0) || !std::isfinite(fps)) throw ArgError{k.key, invalid_value(v, "a positive frame rate")};
    return fps;
}

std::reference_wrapper<EventSink> ArgReader::read(const AppHandle&) {
    // Static, because the reference returned outlives this call; events sent to it are dropped.
    static NullSink none;
    return host_.events ? *host_.events : static_cast<EventSink&>(none);
}

std::reference_wrapper<ExportState> ArgReader::read(const ExportStateArg&) {
    // One state for the whole process, shared by every reader whose host supplies none.
    static ExportState fallback;
    return host_.export_state ? *host_.export_state : fallback;
}

std::string invalid_args_text(const std::string& command, const ArgError& e) {
    return "invalid args `" + e.key + "` for command `" + command + "`: " + e.reason;
}

} // namespace trimlark
