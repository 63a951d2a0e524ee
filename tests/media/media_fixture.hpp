// Shared helpers of the media tests: the files' helpers, and commands run through the
// dispatcher.
#pragma once
#include "media_files.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

namespace trimlark::mediatest {

inline Json args(std::initializer_list<std::pair<const std::string, Json>> kv) {
    Json j = Json::object();
    for (auto& [k, v] : kv) j[k] = v;
    // As the page's text arrives: a whole number >= 0 reads as unsigned.
    return Json::parse(j.dump());
}

inline std::string result(const testing::Answer& a) { return (a.reply.ok ? "OK " : "ERR ") + a.reply.body; }

} // namespace trimlark::mediatest
