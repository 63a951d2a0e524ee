// Builds one row of the command table from its body and its argument kinds.
#pragma once
#include "dispatcher.hpp"
#include "platform/files.hpp"

#include <tuple>

namespace trimlark {

template <typename Body, typename... Kinds>
CommandEntry row(std::string_view name, Mode mode, Body body, Kinds... kinds) {
    return CommandEntry{name, mode, [body, kinds...](ArgReader& reader) -> Reply {
        // Braced initialisation reads the arguments left to right: the first bad one is reported.
        std::tuple<typename Kinds::type...> values{reader.read(kinds)...};
        return std::apply(body, std::move(values));
    },
        std::vector<ArgInfo>{ArgInfo{kinds.key, Kinds::kind}...}};
}

// A body whose first argument is a path to read: a pipe, a socket or a device there is refused
// before the body runs, since the program or decoder it would hand the path to waits on one
// for good (a pipe without a writer) or reads without end (a device).
template <typename Body>
auto reading(Body body) {
    return [body](const std::string& path, auto... rest) -> Reply {
        if (auto err = platform::refuse_special_file(path)) return Reply::fail(*err);
        return body(path, std::move(rest)...);
    };
}

// A command whose body has not landed: its name answers "Command {} not found".
inline CommandEntry unbuilt(std::string_view name, Mode mode) { return CommandEntry{name, mode, {}, {}}; }

} // namespace trimlark
