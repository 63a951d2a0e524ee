/*
 * Looks up the page's files in a sorted table, decompresses them and names their content type. A
 * request path goes through resolve, which tries several keys with find; the entry it returns can
 * then be passed to decode_file, and its key to mime_type_for. Lookups return pointers into the
 * table rather than copies.
 */
#include "app/embedded_assets.hpp"

#include <algorithm>
#include <brotli/decode.h>
#include <stdexcept>

namespace trimlark::app {

// The binary search relies on entries sorted by key in byte order. lower_bound returns the first
// key not less than the wanted one, so equality still has to be checked.
const EmbeddedFile* EmbeddedFileMap::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

// For "/editor" the keys tried are "/editor", "/editor.html", "/editor/index.html" and last
// "/index.html". An unknown path therefore gets the start page, and null comes back only when the
// table has no start page.
const EmbeddedFile* EmbeddedAssetTable::resolve(std::string_view path) const {
    std::string p(path);
    if (auto f = files.find(p)) return f;
    if (auto f = files.find(p + ".html")) return f;
    std::string dir = p;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (auto f = files.find(dir + "/index.html")) return f;
    return files.find("/index.html");
}

std::string decode_file(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    size_t decoded = file.size;
    auto result = BrotliDecoderDecompress(file.stored_size, file.stored, &decoded,
                                          reinterpret_cast<uint8_t*>(out.data()));
    // A stream longer than the recorded size does not fit the buffer and fails to decode; a
    // shorter one decodes successfully, so the length is compared too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
        throw std::runtime_error("embedded file " + std::string(file.key) + " is damaged");
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    auto dot = key.rfind('.');
    auto slash = key.rfind('/');
    // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(key.substr(dot + 1));
    // Lowercasing makes "/A.PNG" match "png".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain; charset=utf-8"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
    };
    for (auto& [e, t] : types)
        if (ext == e) return t;
    return "application/octet-stream";
}

std::string asset_not_found_text(std::string_view path) { return "asset not found: " + std::string(path); }

} // namespace trimlark::app
