// Shared helpers of the media tests: media made by ffmpeg, fake programs put first on PATH.
#pragma once
#include "support/files.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trimlark::mediatest {

namespace fs = std::filesystem;
using namespace trimlark::testing;

// A wrapper that logs each argv (one line, arguments separated by "|") and runs the real program.
inline void write_logging_wrapper(const std::string& folder, const std::string& program, const std::string& log) {
    std::string real = sh_output("command -v " + program);
    while (!real.empty() && real.back() == '\n') real.pop_back();
    write_script(folder + "/" + program,
                 "log=" + shq(log) + "\nfirst=1\nfor a in \"$@\"; do if [ $first = 1 ]; then printf '%s' \"$a\" >>\"$log\"; first=0; else printf '|%s' \"$a\" >>\"$log\"; fi; done\necho >>\"$log\"\nexec " +
                     shq(real) + " \"$@\"\n");
}

inline bool make_media(const std::string& ffmpeg_args, const std::string& out) {
    return sh("ffmpeg -v error -nostdin -y " + ffmpeg_args + " " + shq(out)) == 0;
}

inline std::string ffprobe(const std::string& args, const std::string& file) {
    return sh_output("ffprobe -v error " + args + " " + shq(file));
}

inline Json args(std::initializer_list<std::pair<const std::string, Json>> kv) {
    Json j = Json::object();
    for (auto& [k, v] : kv) j[k] = v;
    // As the page's text arrives: a whole number >= 0 reads as unsigned.
    return Json::parse(j.dump());
}

inline std::string result(const testing::Answer& a) { return (a.reply.ok ? "OK " : "ERR ") + a.reply.body; }

} // namespace trimlark::mediatest
