// Builds one row of the command table from its body and its argument kinds.
#pragma once
#include "dispatcher.hpp"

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

// A command whose body has not landed: its name answers "Command {} not found".
inline CommandEntry unbuilt(std::string_view name, Mode mode) { return CommandEntry{name, mode, {}, {}}; }

} // namespace trimlark
