// get_duration, get_asset_dimensions, get_system_gpus on media made here and through fake
// ffprobe programs for the parsing edges.
#include "media_fixture.hpp"

#include <gtest/gtest.h>

#include <clocale>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

TEST(Duration, RealMediaAndFilesFfprobeCannotRead) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -pix_fmt yuv420p", dir / "clip.mp4"));
    ASSERT_TRUE(make_media("-f lavfi -i sine=duration=1.5", dir / "tone.wav"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "photo.png"));
    write_text(dir / "garbage.mp4", "this is not media");
    fs::create_directories(dir / "folder.mp4");

    EXPECT_EQ(result(invoke("get_duration", args({{"path", dir / "clip.mp4"}}))), R"(OK {"duration":2.0})");
    EXPECT_EQ(result(invoke("get_duration", args({{"path", dir / "tone.wav"}}))), R"(OK {"duration":1.5})");
    for (const char* bad : {"missing.mp4", "garbage.mp4", "folder.mp4", "photo.png"})
        EXPECT_EQ(result(invoke("get_duration", args({{"path", dir / bad}}))), "ERR Failed to parse duration") << bad;
    EXPECT_EQ(result(invoke("get_duration", args({{"path", std::string("/tmp/a\0b.mp4", 12)}}))),
              "ERR nul byte found in provided data");
}

TEST(Dimensions, VideosGoToFfprobeAndPicturesToTheReader) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -pix_fmt yuv420p", dir / "clip.MP4"));
    fs::copy_file(dir / "clip.MP4", dir / "clip.");
    ASSERT_TRUE(make_media("-f lavfi -i sine=duration=1", dir / "tone.mp3"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "photo.PNG"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=66x50 -frames:v 1", dir / "photo.Jpeg"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=30x20 -frames:v 1", dir / "photo.bmp"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=40x24 -frames:v 1 -c:v libwebp", dir / "photo.webp"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=40x24 -frames:v 1 -c:v libwebp -lossless 1", dir / "lossless.webp"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "photo.gif"));
    fs::copy_file(dir / "photo.PNG", dir / "png-named.jpg");

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"clip.MP4", R"(OK {"x":320.0,"y":240.0})"},
        {"clip.", R"(OK {"x":320.0,"y":240.0})"},
        {"photo.PNG", R"(OK {"x":64.0,"y":48.0})"},
        {"photo.Jpeg", R"(OK {"x":66.0,"y":50.0})"},
        {"photo.bmp", R"(OK {"x":30.0,"y":20.0})"},
        {"photo.webp", R"(OK {"x":40.0,"y":24.0})"},
        {"lossless.webp", R"(OK {"x":40.0,"y":24.0})"},
        {"photo.gif", R"(OK {"x":64.0,"y":48.0})"},
        {"tone.mp3", "ERR Não foi possível determinar as dimensões do vídeo"},
        {"missing.mov", "ERR Não foi possível determinar as dimensões do vídeo"},
        {"noextension", "ERR Arquivo sem extensão válida"},
        {".png", "ERR Arquivo sem extensão válida"},
        {"png-named.jpg", "ERR Erro ao ler imagem: the file is not a JPEG image"},
        {"missing.png", "ERR Erro ao ler imagem: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / c.name}}))), c.expected) << c.name;

    // A folder named like a picture: the reader's system text.
    fs::create_directories(dir / "folder.png");
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "folder.png"}}))),
              "ERR Erro ao ler imagem: Is a directory (os error 21)");
}

TEST(Dimensions, HeaderSizesAreTakenAsWritten) {
    TempDir dir;
    // A PNG header that claims a width of 0 is answered with x 0.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x30\x08\x02\0\0\0", 29);
    write_text(dir / "zero.png", png);
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "zero.png"}}))), R"(OK {"x":0.0,"y":48.0})");
    // A top-down BMP stores a negative height.
    std::string bmp("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0\x10\0\0\0\xF0\xFF\xFF\xFF", 26);
    write_text(dir / "topdown.bmp", bmp);
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "topdown.bmp"}}))), R"(OK {"x":16.0,"y":16.0})");
    write_text(dir / "short.png", "\x89PNG");
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "short.png"}}))),
              "ERR Erro ao ler imagem: the file is not a PNG image");
}

TEST(Dimensions, ParsingOfWhatFfprobePrints) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    write_text(dir / "bin/out.txt", "");
    write_script(dir / "bin/ffprobe", "cat " + shq(dir / "bin/out.txt") + "\n");
    PathGuard path(dir / "bin");
    struct Case {
        const char* printed;
        const char* expected;
    };
    const Case cases[] = {
        {"1920,1080\n", R"(OK {"x":1920.0,"y":1080.0})"},
        {"1920,1080,extra\n", R"(OK {"x":1920.0,"y":1080.0})"},
        {"  640,480  \n\n", R"(OK {"x":640.0,"y":480.0})"},
        {"1920,\n", "ERR Erro ao parsear height: cannot parse float from empty string"},
        {"1920, 1080", "ERR Erro ao parsear height: invalid float literal"},
        {",1080", "ERR Erro ao parsear width: cannot parse float from empty string"},
        {"N/A,1080", "ERR Erro ao parsear width: invalid float literal"},
        {"0,1080", "ERR Não foi possível determinar as dimensões do vídeo"},
        {"1920,0", "ERR Não foi possível determinar as dimensões do vídeo"},
        {"nan,1080", R"(OK {"x":null,"y":1080.0})"},
        {"1920", "ERR Não foi possível determinar as dimensões do vídeo"},
        {"", "ERR Não foi possível determinar as dimensões do vídeo"},
    };
    for (const auto& c : cases) {
        write_text(dir / "bin/out.txt", c.printed);
        EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", "/x/clip.mp4"}}))), c.expected) << c.printed;
    }
    const Case durations[] = {
        {"12.480000\n", R"(OK {"duration":12.48})"},
        {"+12.5", R"(OK {"duration":12.5})"},
        {"N/A\n", "ERR Failed to parse duration"},
        {"", "ERR Failed to parse duration"},
        {"inf", R"(OK {"duration":null})"},
    };
    for (const auto& c : durations) {
        write_text(dir / "bin/out.txt", c.printed);
        EXPECT_EQ(result(invoke("get_duration", args({{"path", "/x/clip.mp4"}}))), c.expected) << c.printed;
    }
}

TEST(Dimensions, FfprobeMissingEverywhere) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "photo.png"));
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("get_duration", args({{"path", dir / "clip.mp4"}}))), "ERR program not found");
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "clip.mp4"}}))),
              "ERR Erro ao executar ffprobe: program not found");
    EXPECT_EQ(result(invoke("get_asset_dimensions", args({{"path", dir / "photo.png"}}))), R"(OK {"x":64.0,"y":48.0})");
}

TEST(Dimensions, AFakeBesideTheExecutableWinsOverPath) {
    // The driver copied into a folder of our own, with a fake ffprobe beside it.
    TempDir dir;
    fs::copy_file(TRIMLARK_INVOKE, dir / "trimlark-invoke");
    write_script(dir / "ffprobe", "echo 7,9\n");
    auto out = sh_output(shq(dir / "trimlark-invoke") + " get_asset_dimensions '{\"path\":\"/x/a.mkv\"}'");
    EXPECT_EQ(out, "OK {\"x\":7.0,\"y\":9.0}\n");
}

TEST(SystemGpus, TheFixedList) {
    EXPECT_EQ(result(invoke("get_system_gpus", Json::object())), R"(OK ["NVIDIA GeForce RTX 3060","Intel Iris Xe Graphics"])");
    EXPECT_EQ(result(invoke("get_system_gpus", Json::array())), R"(OK ["NVIDIA GeForce RTX 3060","Intel Iris Xe Graphics"])");
}

} // namespace
