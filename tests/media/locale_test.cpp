// GTK sets the user's locale: under a Portuguese one (decimal comma) the numbers on command
// lines and in results must not change.
#include "base/numbers.hpp"
#include "media_fixture.hpp"

#include <gtest/gtest.h>

#include <clocale>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

TEST(Locale, NumbersDoNotFollowADecimalCommaLocale) {
    TempDir dir;
    // Build the locale into a folder of our own (the machine may have none installed).
    if (sh("localedef -i pt_BR -f UTF-8 " + shq(dir / "pt_BR.UTF-8") + " >/dev/null 2>&1") != 0 &&
        !fs::exists(dir / "pt_BR.UTF-8"))
        GTEST_SKIP() << "localedef cannot build pt_BR";
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8")) GTEST_SKIP() << "pt_BR locale not available";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(fixed_text(1234.5 / 1000, 3), "1.234");
    EXPECT_EQ(shortest_fixed_text(23.976), "23.976");
    EXPECT_EQ(fixed_text(12.5, 6), "12.500000");
    EXPECT_EQ(shortest_float_json(0.75f), "0.75");
    EXPECT_EQ(read_float("12.48").value, 12.48);
    EXPECT_FALSE(read_float("12,48").value);

    fs::create_directories(dir / "bin");
    write_script(dir / "bin/ffmpeg", "printf '%s|' \"$@\" >> " + shq(dir / "args.log") + "\nprintf x\n");
    write_script(dir / "bin/ffprobe", "echo 12.480000\n");
    {
        PathGuard path(dir / "bin");
        invoke("get_video_frame", args({{"path", "/v.mp4"}, {"timeMs", 1500}}));
        EXPECT_EQ(read_text(dir / "args.log").substr(0, 27), "-noaccurate_seek|-ss|1.500|");
        EXPECT_EQ(result(invoke("get_duration", args({{"path", "/v.mp4"}}))), R"(OK {"duration":12.48})");
    }
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

} // namespace
