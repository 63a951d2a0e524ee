/*
 * Picks a header parser by the given format and answers a width and height, or an error text. One
 * open file, held in a reader, is passed by reference to the parsers, which read from the start of
 * the file; the JPEG one then walks from segment to segment until it meets a frame header. A read
 * cut short by the end of the file counts as success, so the parsers compare the buffer's size
 * with what they need before they index into it. PNG parsing works on bytes alone and needs no
 * file.
 */
#include "media/image_size.hpp"

#include "platform/files.hpp"

#include <cstdlib>
#include <webp/decode.h>

namespace trimlark::media {

namespace {

// The file read at offsets, keeping the first failure's text.
class Reader {
public:
    explicit Reader(const std::string& path) {
        if (auto err = file_.open(path)) error_ = *err;
    }
    bool opened() const { return file_.is_open(); }
    const std::string& error() const { return error_; }

    // Reads `n` bytes at `offset`; fewer at the end of the file. False (with error()) on an OS error.
    bool read_at(std::uint64_t offset, size_t n, std::string& out) {
        if (auto err = file_.read_at(offset, n, out)) {
            error_ = *err;
            return false;
        }
        return true;
    }

private:
    platform::InputFile file_;
    std::string error_;
};

// The caller must have checked that four bytes exist from `i` on. Going through unsigned char
// keeps a byte such as 0x89 from being sign-extended over the higher bits. Example: 00 00 07 80
// gives 1920.
std::uint32_t be32(std::string_view b, size_t i) {
    auto u = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[k])); };
    return (u(i) << 24) | (u(i + 1) << 16) | (u(i + 2) << 8) | u(i + 3);
}
std::uint32_t be16(const std::string& b, size_t i) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 8) | static_cast<unsigned char>(b[i + 1]);
}
std::uint32_t le32(const std::string& b, size_t i) {
    auto u = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[k])); };
    return u(i) | (u(i + 1) << 8) | (u(i + 2) << 16) | (u(i + 3) << 24);
}
std::uint32_t le16(const std::string& b, size_t i) {
    return static_cast<unsigned char>(b[i]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8);
}

ImageSize fail(std::string text) { return {false, 0, 0, std::move(text)}; }
ImageSize size(std::uint32_t w, std::uint32_t h) { return {true, w, h, {}}; }

ImageSize png(Reader& r) {
    std::string b;
    if (!r.read_at(0, 24, b)) return fail(r.error());
    return read_png_size(b);
}

ImageSize bmp(Reader& r) {
    std::string b;
    // 26 bytes cover the 14-byte file header, the 4-byte length of the next header at 14, and two
    // 4-byte sizes at 18 and 22.
    if (!r.read_at(0, 26, b)) return fail(r.error());
    if (b.size() < 18 || b[0] != 'B' || b[1] != 'M') return fail("the file is not a BMP image");
    std::uint32_t header = le32(b, 14);
    if (header == 12) { // the old OS/2 header: 16-bit sizes
        if (b.size() < 22) return fail("the BMP header is cut short");
        return size(le16(b, 18), le16(b, 20));
    }
    if (header < 40 || b.size() < 26) return fail("the BMP header is not supported");
    auto w = static_cast<std::int32_t>(le32(b, 18));
    auto h = static_cast<std::int32_t>(le32(b, 22)); // negative: stored top-down
    // Widened before abs because -2147483648 has no positive counterpart in 32 signed bits; its
    // magnitude does fit the unsigned result. A stored height of -1080 gives 1080.
    return size(static_cast<std::uint32_t>(std::abs(static_cast<long long>(w))),
                static_cast<std::uint32_t>(std::abs(static_cast<long long>(h))));
}

ImageSize jpeg(Reader& r) {
    std::string b;
    if (!r.read_at(0, 2, b)) return fail(r.error());
    if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return fail("the file is not a JPEG image");
    std::uint64_t pos = 2;
    // Each round moves `pos` forward, so the end of the file would stop the loop too; the guard
    // bounds the number of small reads on a long run of fill bytes.
    for (int guard = 0; guard < 100000; ++guard) {
        if (!r.read_at(pos, 2, b)) return fail(r.error());
        if (b.size() < 2) break;
        if (static_cast<unsigned char>(b[0]) != 0xFF) return fail("the JPEG image has a damaged marker");
        unsigned marker = static_cast<unsigned char>(b[1]);
        if (marker == 0xFF) { // fill byte
            // One byte only, as the second FF may itself start the marker: in FF FF C0 the next
            // round reads FF C0.
            pos += 1;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (marker == 0xD9 || marker == 0xDA) break;                        // end, or scan data
        // Seven bytes hold a frame header's length (2), sample precision (1), height (2) and width
        // (2). Other segments need just the length, so a shorter read is still usable for them.
        if (!r.read_at(pos, 7, b)) return fail(r.error());
        if (b.size() < 2) break;
        std::uint32_t length = be16(b, 0);
        // The length counts its own two bytes, so a smaller value cannot describe a segment.
        if (length < 2) return fail("the JPEG image has a damaged segment");
        // C4, C8 and CC lie inside the range but are not frame headers: Huffman tables, a reserved
        // code and arithmetic coding conditions.
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (b.size() < 7) break;
            return size(be16(b, 5), be16(b, 3));
        }
        // `pos` is already past the marker and the length includes itself, so a segment whose
        // length field is at 4 with length 16 leads to the next marker at 20.
        pos += length;
    }
    return fail("the JPEG image has no frame header");
}

ImageSize webp(Reader& r) {
    std::string b;
    // Each round reads again from the start with a larger prefix, since the features can lie
    // behind other chunks; most of the file stays unread when 64 bytes are enough.
    for (size_t want : {size_t(64), size_t(4096), size_t(1) << 20}) {
        if (!r.read_at(0, want, b)) return fail(r.error());
        WebPBitstreamFeatures features;
        VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &features);
        if (status == VP8_STATUS_OK)
            return size(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
        // Fewer bytes than asked for means the whole file was seen, so a larger prefix could not
        // help.
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || b.size() < want) return fail("the file is not a WebP image");
    }
    return fail("the file is not a WebP image");
}

} // namespace

ImageSize read_png_size(std::string_view b) {
    static constexpr std::string_view sig("\x89PNG\r\n\x1a\n", 8);
    // The signature takes 8 bytes, then come the chunk's length at 8, its type at 12, the width at
    // 16 and the height at 20, which ends at 24.
    if (b.size() < 24 || b.substr(0, 8) != sig) return fail("the file is not a PNG image");
    if (b.substr(12, 4) != "IHDR") return fail("the PNG image has no IHDR header");
    return size(be32(b, 16), be32(b, 20));
}

ImageSize read_image_size(const std::string& path, ImageFormat format) {
    Reader r(path);
    if (!r.opened()) return fail(r.error());
    switch (format) {
    case ImageFormat::Png: return png(r);
    case ImageFormat::Jpeg: return jpeg(r);
    case ImageFormat::Bmp: return bmp(r);
    case ImageFormat::Webp: return webp(r);
    }
    return fail("unknown image format");
}

} // namespace trimlark::media
