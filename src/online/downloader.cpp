// Videos from a web address into the project's "videos", by a yt-dlp the host keeps in the
// settings folder's "bin": fetched once, checked against its release's published SHA-256,
// updated once and retried when its error output points to an outdated program.
#include "online/commands.hpp"
#include "online/http.hpp"

#include "base/paths.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <sstream>

namespace trimlark::online {

namespace {

// The standalone build: the plain "yt-dlp" asset is a zip application that needs python3.
#if defined(__aarch64__)
constexpr const char* kAsset = "yt-dlp_linux_aarch64";
#else
constexpr const char* kAsset = "yt-dlp_linux";
#endif
constexpr const char* kSumsFile = "SHA2-256SUMS";

// SHA-256 of a body as it streams by.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) ok_ = false;
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes) {
        if (ok_ && ctx_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) ok_ = false;
    }
    // Lower-case hex; empty when the digest failed.
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (!ok_ || !ctx_ || EVP_DigestFinal_ex(ctx_, md, &len) != 1) return {};
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < len; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
    bool ok_ = true;
};

// The "<hex>  <name>" line of a sums file ("*<name>" in binary mode), lower-cased.
std::optional<std::string> published_sum(const std::string& sums, std::string_view asset) {
    std::istringstream in(sums);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string hex, name;
        if (!(fields >> hex >> name)) continue;
        if (!name.empty() && name.front() == '*') name.erase(0, 1);
        if (name != asset) continue;
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return hex;
    }
    return std::nullopt;
}

// A request that got no response is a connection failure; one that broke off inside the
// body is a failed download.
std::string request_failure(const HttpResult& r) {
    return (r.status == 0 ? "Failed to connect to GitHub: " : "Failed to download binary: ") + r.error;
}

// The program streams into a temporary file in the bin folder, hashed on the way; only when
// the bytes match the published sum is it flushed, made executable and renamed, so the
// program's path never holds a partial or unchecked file.
std::optional<std::string> fetch_program(const std::string& program) {
    platform::console_line("Binary not found. Starting download of official yt-dlp...");
    std::string base = ytdlp_release_base();
    platform::AtomicFile file(program, platform::FileMode::Executable);
    if (auto err = file.open()) return "Failed to create binary file: " + *err;
    Sha256 digest;
    std::optional<std::string> write_error;
    HttpResult binary = http_get(address_under(base, kAsset), nullptr, kProgramCap, [&](std::string_view chunk) {
        digest.update(chunk);
        write_error = file.write(chunk);
        return !write_error;
    });
    if (write_error) return "Failed to write binary to disk: " + *write_error;
    if (!binary.completed) return request_failure(binary);
    if (!is_success(binary.status)) return "Failed to download binary: " + status_text(binary.status);

    HttpResult sums = http_get(address_under(base, kSumsFile), nullptr, kDocumentCap);
    if (!sums.completed) return request_failure(sums);
    if (!is_success(sums.status))
        return std::string("Failed to download binary: ") + kSumsFile + " " + status_text(sums.status);
    auto expected = published_sum(sums.body, kAsset);
    if (!expected) return std::string("Failed to download binary: no published checksum for ") + kAsset;
    if (digest.hex() != *expected) return std::string("Failed to download binary: checksum mismatch for ") + kAsset;

    if (auto err = file.commit()) return "Failed to write binary to disk: " + *err;
    platform::console_line("yt-dlp download completed successfully.");
    return std::nullopt;
}

bool asks_for_update(const std::string& err) {
    return err.find("update") != std::string::npos || err.find("403") != std::string::npos ||
           err.find("Sign in") != std::string::npos;
}

} // namespace

Reply download_youtube_video(const std::string& project_path, const std::string& settings_folder,
                             const std::string& url) {
    if (has_nul(project_path) || has_nul(settings_folder)) return Reply::fail(kNulPathText);
    std::string videos = join_path(project_path, "videos");
    std::string bin = join_path(settings_folder, "bin");
    std::string program = join_path(bin, "yt-dlp");
    if (!platform::exists(videos)) {
        if (auto err = platform::make_folders(videos)) return Reply::fail(*err);
    }
    if (!platform::exists(bin)) {
        if (auto err = platform::make_folders(bin)) return Reply::fail(*err);
    }
    if (!platform::exists(program)) {
        if (auto err = fetch_program(program)) return Reply::fail(*err);
    }

    // Run inside "videos" with a bare template: yt-dlp expands "$" and "%" in the folder
    // part of -o, so a project path holding them must not be part of it.
    const std::vector<std::string> download_args = {
        "--prefer-free-formats",
        "--add-header",
        "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36",
        "-f",
        "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=1080]+bestaudio/best[height<=1080]/best",
        "--merge-output-format",
        "mp4",
        "-o",
        "%(title)s.%(ext)s",
        "--",
        url,
    };
    const platform::Command download{program, download_args, {}, videos};
    platform::ProcessResult first = platform::run_capture(download);
    if (!first.started) return Reply::fail("Erro ao iniciar yt-dlp: " + first.start_error);
    if (first.exit_code == 0) return Reply::text("Download completed successfully");
    std::string first_err = lossy_utf8(first.err);
    if (!asks_for_update(first_err)) return Reply::fail("yt-dlp error: " + first_err);

    platform::console_line("Iniciando Lazy Update do yt-dlp...");
    platform::ProcessResult update = platform::run_capture({program, {"-U"}, {}, videos});
    if (!update.started) return Reply::fail("Falha ao executar comando de update: " + update.start_error);
    if (update.exit_code != 0) return Reply::fail("Erro interno no update: " + lossy_utf8(update.err));

    platform::ProcessResult second = platform::run_capture(download);
    if (!second.started) return Reply::fail("Erro no retry: " + second.start_error);
    if (second.exit_code == 0) return Reply::text("Download successful after core update");
    return Reply::fail("Falha persistente após update: " + lossy_utf8(second.err));
}

} // namespace trimlark::online
