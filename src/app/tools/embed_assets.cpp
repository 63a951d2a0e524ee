// Build step: compresses every file of the page folder with brotli and writes a C++ source
// that places the streams in read-only data (.incbin) with a table sorted by key.
//   trimlark_embed_assets PAGE_DIR WINDOW_ICON_RGBA OUT_DIR
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// SHA-256 (FIPS 180-4), for the script digests.
std::array<uint8_t, 32> sha256(const std::string& data) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    m.push_back(static_cast<char>(0x80));
    while (m.size() % 64 != 56) m.push_back('\0');
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (i * 8)) & 0xff));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(m.data() + off + i * 4);
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = hh + S1 + ch + k[i] + w[i];
            uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + maj;
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<uint8_t>(h[i] >> (24 - j * 8));
    return out;
}

std::string base64(const uint8_t* d, size_t n) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(d[i]) << 16;
        if (i + 1 < n) v |= uint32_t(d[i + 1]) << 8;
        if (i + 2 < n) v |= d[i + 2];
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < n ? a[(v >> 6) & 63] : '=';
        out += i + 2 < n ? a[v & 63] : '=';
    }
    return out;
}

std::string brotli(const std::string& in) {
    size_t cap = BrotliEncoderMaxCompressedSize(in.size());
    if (cap == 0) cap = in.size() + 1024;
    std::string out(cap, '\0');
    size_t size = cap;
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                               &size, reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: trimlark_embed_assets PAGE_DIR WINDOW_ICON_RGBA OUT_DIR\n";
        return 2;
    }
    try {
        fs::path page_dir = argv[1], icon = argv[2], out_dir = argv[3];
        fs::create_directories(out_dir / "blobs");
        struct Item { std::string key; std::string blob; size_t stored; size_t size; };
        std::vector<Item> items;
        std::vector<std::string> digests;
        std::vector<fs::path> paths;
        for (auto& e : fs::recursive_directory_iterator(page_dir))
            if (e.is_regular_file()) paths.push_back(e.path());
        for (auto& p : paths) {
            std::string key = "/" + fs::relative(p, page_dir).generic_string();
            std::string data = read_all(p);
            std::string packed = brotli(data);
            fs::path blob = out_dir / "blobs" / (std::to_string(items.size()) + ".br");
            write_all(blob, packed);
            if (p.extension() == ".js" || p.extension() == ".mjs") {
                auto d = sha256(data);
                digests.push_back("'sha256-" + base64(d.data(), d.size()) + "'");
            }
            items.push_back({key, fs::absolute(blob).string(), packed.size(), data.size()});
        }
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        std::string icon_data = read_all(icon);
        if (icon_data.size() != 32 * 32 * 4) throw std::runtime_error("the window icon must be 32x32 RGBA (4096 bytes)");

        std::ostringstream s;
        s << "// Generated by trimlark_embed_assets from " << page_dir.generic_string() << "; do not edit.\n"
          << "#include \"app/embedded_assets.hpp\"\n\n"
          << "__asm__(\".pushsection .rodata\\n\"\n";
        auto incbin = [&](const std::string& symbol, const std::string& file) {
            // The assembler sees: .incbin "file"
            s << "        \".balign 16\\n" << symbol << ":\\n.incbin \\\"" << file << "\\\"\\n\"\n";
        };
        for (size_t i = 0; i < items.size(); ++i) incbin("trimlark_page_blob_" + std::to_string(i), items[i].blob);
        incbin("trimlark_window_icon", fs::absolute(icon).string());
        s << "        \".popsection\\n\");\n\n";
        s << "extern \"C\" {\n";
        for (size_t i = 0; i < items.size(); ++i) s << "extern const unsigned char trimlark_page_blob_" << i << "[];\n";
        s << "extern const unsigned char trimlark_window_icon[];\n}\n\n"
          << "namespace trimlark::app {\n\nnamespace {\nconst EmbeddedFile kFiles[] = {\n";
        for (size_t i = 0; i < items.size(); ++i)
            s << "    {" << c_string(items[i].key) << ", trimlark_page_blob_" << i << ", " << items[i].stored << "u, "
              << items[i].size << "u},\n";
        if (items.empty()) s << "    {\"\", nullptr, 0u, 0u},\n";
        s << "};\n} // namespace\n\nEmbeddedAssetTable builtin_asset_table() {\n    EmbeddedAssetTable t;\n";
        s << "    t.files = EmbeddedFileMap(std::span<const EmbeddedFile>(kFiles, " << items.size() << "));\n";
        for (auto& d : digests) s << "    t.global_digests.push_back({DigestKind::Script, " << c_string(d) << "});\n";
        s << "    return t;\n}\n\nstd::span<const unsigned char> builtin_window_icon() {\n"
          << "    return {trimlark_window_icon, 4096};\n}\n\n} // namespace trimlark::app\n";
        // Blob paths may hold characters the assembler string needs escaped.
        for (auto& it : items)
            if (it.blob.find_first_of("\"\\\n") != std::string::npos) throw std::runtime_error("unusable build path " + it.blob);
        write_all(out_dir / "embedded_page.cpp", s.str());
    } catch (const std::exception& e) {
        std::cerr << "trimlark_embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
