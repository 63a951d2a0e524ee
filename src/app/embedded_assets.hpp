// The page's files, stored brotli-compressed inside the executable and decoded per request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trimlark::app {

struct EmbeddedFile {
    std::string_view key;               // "/" + path relative to the page folder
    const unsigned char* stored;        // brotli stream in read-only data
    std::size_t stored_size;
    std::size_t size;                   // decoded size
};

enum class DigestKind { Script, Style };

struct CspDigest {
    DigestKind kind;
    std::string_view value;             // "'sha256-<base64>'"
};

// Key -> bytes, exact byte-for-byte match. Entries are sorted by key at build time.
class EmbeddedFileMap {
public:
    EmbeddedFileMap() = default;
    explicit EmbeddedFileMap(std::span<const EmbeddedFile> entries) : entries_(entries) {}
    const EmbeddedFile* find(std::string_view key) const;
    std::span<const EmbeddedFile> entries() const { return entries_; }

private:
    std::span<const EmbeddedFile> entries_;
};

struct EmbeddedAssetTable {
    EmbeddedFileMap files;
    std::vector<CspDigest> global_digests;
    // Inline-script digests per page; the start page has none.
    std::vector<std::pair<std::string_view, std::vector<CspDigest>>> page_digests;

    // The page's own origin: the path unchanged, + ".html", + "/index.html", then the start page.
    const EmbeddedFile* resolve(std::string_view path) const;
};

// The table the build embedded into this executable.
EmbeddedAssetTable builtin_asset_table();

// The whole decoded file; throws std::runtime_error if the stream is damaged.
std::string decode_file(const EmbeddedFile& file);

// Content type by file extension (module scripts need a JavaScript type).
std::string_view mime_type_for(std::string_view key);

// "asset not found: {path}"
std::string asset_not_found_text(std::string_view path);

// The 32 x 32 RGBA window icon, rows top to bottom.
std::span<const unsigned char> builtin_window_icon();

} // namespace trimlark::app
