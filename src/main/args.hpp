// Reading a command's arguments by key, in the order the table lists them.
#pragma once
#include "media/export_state.hpp"
#include "base/events.hpp"
#include "store/project_settings.hpp"
#include "base/reply.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trimlark {

// A failed argument: the key and the reader's reason.
struct ArgError {
    std::string key;
    std::string reason;
};

struct HostServices {
    EventSink* events = nullptr;
    ExportState* export_state = nullptr;
};

// Argument kinds. Each names its key and the C++ type the body receives.
struct Text { const char* key; using type = std::string; static constexpr const char* kind = "text"; };
struct U32 { const char* key; using type = std::uint32_t; static constexpr const char* kind = "u32"; };
struct U64 { const char* key; using type = std::uint64_t; static constexpr const char* kind = "u64"; };
struct F64 { const char* key; using type = double; static constexpr const char* kind = "f64"; };
struct OptU32 { const char* key; using type = std::optional<std::uint32_t>; static constexpr const char* kind = "optional u32"; };
struct OptText { const char* key; using type = std::optional<std::string>; static constexpr const char* kind = "optional text"; };
struct OptF64 { const char* key; using type = std::optional<double>; static constexpr const char* kind = "optional f64"; };
struct AnyJson { const char* key; using type = Json; static constexpr const char* kind = "json"; };
struct Settings { const char* key; using type = ProjectSettings; static constexpr const char* kind = "settings"; };
// A frame rate: any positive finite number (a 23.976 project must export).
struct FrameRate { const char* key; using type = double; static constexpr const char* kind = "frame rate"; };
// Supplied by the shell, never read from the arguments.
struct AppHandle { const char* key = nullptr; using type = std::reference_wrapper<EventSink>; static constexpr const char* kind = "app"; };
struct ExportStateArg { const char* key = nullptr; using type = std::reference_wrapper<ExportState>; static constexpr const char* kind = "export state"; };

class ArgReader {
public:
    // Text arguments are moved out of `args` as they are read (a project's megabytes are not
    // copied): each key is read once.
    ArgReader(std::string command, Json& args, HostServices& host)
        : command_(std::move(command)), args_(args), host_(host) {}

    std::string read(const Text& k);
    std::uint32_t read(const U32& k);
    std::uint64_t read(const U64& k);
    double read(const F64& k);
    std::optional<std::uint32_t> read(const OptU32& k);
    std::optional<std::string> read(const OptText& k);
    std::optional<double> read(const OptF64& k);
    Json read(const AnyJson& k);
    ProjectSettings read(const Settings& k);
    double read(const FrameRate& k);
    std::reference_wrapper<EventSink> read(const AppHandle&);
    std::reference_wrapper<ExportState> read(const ExportStateArg&);

    const std::string& command() const { return command_; }

private:
    Json& require(const char* key);
    std::string command_;
    Json& args_;
    HostServices& host_;
};

// "invalid args `{key}` for command `{cmd}`: {reason}"
std::string invalid_args_text(const std::string& command, const ArgError& e);

} // namespace trimlark
