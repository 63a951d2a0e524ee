// Pixel size of a picture file, the format chosen by the file's extension, reading only the
// header. A file whose content does not match its extension is an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace trimlark::media {

enum class ImageFormat { Png, Jpeg, Bmp, Webp };

struct ImageSize {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    std::string error; // when !ok: an OS error text or a description of the bad header
};

ImageSize read_image_size(const std::string& path, ImageFormat format);

// The size a PNG's header gives, from the picture's first bytes (24 are enough; more may follow).
ImageSize read_png_size(std::string_view bytes);

} // namespace trimlark::media
