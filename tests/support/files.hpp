// Helpers of the tests that work with files and programs: temporary folders, text files,
// executable scripts, shell commands of the test itself, PATH set for a while.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trimlark::testing {

namespace fs = std::filesystem;

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The names in a folder, sorted, hidden ones included; empty when it is missing.
inline std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A shell command of the test itself (never of the code under test).
inline int sh(const std::string& command) { return std::system(command.c_str()); }

inline std::string sh_output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string shq(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string operator/(const std::string& folder, const std::string& name) { return folder + "/" + name; }
inline std::string operator/(const std::string& folder, const char* name) { return folder + "/" + name; }

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path().string() + "/trimlark-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(rd());
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes an executable script.
inline void write_script(const std::string& path, const std::string& body) {
    write_text(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Puts a folder first on PATH for the life of the guard (or makes it the whole PATH).
class PathGuard {
public:
    explicit PathGuard(const std::string& folder, bool only = false) {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        old_ = old ? old : "";
        std::string value = only ? folder : folder + ":" + old_;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathGuard() {
        if (had_) ::setenv("PATH", old_.c_str(), 1);
        else ::unsetenv("PATH");
    }

private:
    bool had_;
    std::string old_;
};

} // namespace trimlark::testing
