// Shared by the store tests: a fresh folder per test and one-line answers.
#pragma once
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace trimlark::store_testing {

namespace fs = std::filesystem;

// "OK <json>" or "ERR <text>", as the command driver prints them.
inline std::string run(const std::string& name, const Json& args) {
    auto a = trimlark::testing::invoke(name, args);
    return (a.reply.ok ? "OK " : "ERR ") + a.reply.body;
}

inline std::string ok_text(const std::string& s) { return "OK " + Json(s).dump(); }

inline void write_file(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "trimlark-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    std::string at(const std::string& rel) const { return (root / rel).string(); }
    fs::path root;
};

inline Json config(const std::string& name, Json fps = 24) {
    // Built as the page's text arrives: whole numbers parse as unsigned.
    return Json{{"name", name}, {"width", 1920u}, {"height", 1080u}, {"fps", fps}, {"backgroundColor", "#000000"}, {"sampleRate", 48000u}};
}

} // namespace trimlark::store_testing
