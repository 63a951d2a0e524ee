// get_duration, get_asset_dimensions, get_system_gpus
#include "base/numbers.hpp"
#include "base/utf8.hpp"
#include "media/commands.hpp"
#include "media/image_size.hpp"
#include "media/text.hpp"
#include "platform/process.hpp"

namespace trimlark::media {

// The ffprobe options strip the section wrapper and the key, leaving the bare number of seconds:
// an output of "12.5" and a line break becomes a `duration` of 12.5.
Reply get_duration(const std::string& path) {
    auto run = platform::run_program("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                       "default=noprint_wrappers=1:nokey=1", path});
    if (!run.started) return Reply::fail(run.start_error);
    // The exit status does not count: a file ffprobe cannot read shows as no number.
    std::string text = lossy_utf8(run.out);
    auto number = read_float(trim_white(text));
    if (!number.value) return Reply::fail("Failed to parse duration");
    OrderedJson j;
    j["duration"] = *number.value;
    return Reply::value(j);
}

static Reply dimensions(double x, double y) {
    OrderedJson j;
    j["x"] = x;
    j["y"] = y;
    return Reply::value(j);
}

// The extension alone chooses the way: four picture types have their header read in this process,
// and everything else, other picture types included, goes to ffprobe for its first video stream.
Reply get_asset_dimensions(const std::string& path) {
    auto ext = extension_of(path);
    if (!ext) return Reply::fail("Arquivo sem extensão válida");
    std::string lower = ascii_lower(*ext);

    std::optional<ImageFormat> format;
    if (lower == "jpg" || lower == "jpeg") format = ImageFormat::Jpeg;
    else if (lower == "png") format = ImageFormat::Png;
    else if (lower == "bmp") format = ImageFormat::Bmp;
    else if (lower == "webp") format = ImageFormat::Webp;
    if (format) {
        // A failed header read is final and does not fall through to ffprobe, so a PNG named .jpg
        // is answered with an error.
        auto image = read_image_size(path, *format);
        if (!image.ok) return Reply::fail("Erro ao ler imagem: " + image.error);
        return dimensions(image.width, image.height);
    }

    auto run = platform::run_program("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=width,height", "-of", "csv=p=0", path});
    if (!run.started) return Reply::fail("Erro ao executar ffprobe: " + run.start_error);
    std::string text = lossy_utf8(run.out);
    // `rest` and the pieces cut from it are views into `text`, which must stay alive and unchanged
    // until both numbers are read.
    std::string_view rest = trim_white(text);
    auto comma = rest.find(',');
    const char* unknown = "Não foi possível determinar as dimensões do vídeo";
    // The exit status is not looked at here: a file without a video stream, or one ffprobe cannot
    // read, shows as output without a comma.
    if (comma == std::string_view::npos) return Reply::fail(unknown);
    std::string_view width_text = rest.substr(0, comma);
    std::string_view after = rest.substr(comma + 1);
    // Anything after a second comma is dropped: "1920,1080," gives "1920" and "1080". Without a
    // second comma, find answers npos and substr takes the remainder.
    std::string_view height_text = after.substr(0, after.find(','));

    auto width = read_float(width_text);
    if (!width.value) return Reply::fail(std::string("Erro ao parsear width: ") + width.error);
    auto height = read_float(height_text);
    if (!height.value) return Reply::fail(std::string("Erro ao parsear height: ") + height.error);
    // NaN is not zero and passes.
    if (*width.value == 0 || *height.value == 0) return Reply::fail(unknown);
    return dimensions(*width.value, *height.value);
}

Reply get_system_gpus() {
    // A fixed list: the adapter setting is only stored, nothing reads the machine's.
    return Reply::value(OrderedJson::array({"NVIDIA GeForce RTX 3060", "Intel Iris Xe Graphics"}));
}

} // namespace trimlark::media
