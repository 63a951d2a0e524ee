#include "platform/host.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

using namespace trimlark::testing;
namespace platform = trimlark::platform;

namespace {

TEST(GpuRenderNode, OnlyARenderNodeThatOpensCounts) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* dangling; // a link to nothing under this name
        bool present;
    };
    const Case cases[] = {
        {"no device folder", {}, nullptr, false},
        {"display nodes only", {"card0", "by-path"}, nullptr, false},
        {"a render node", {"card0", "renderD128"}, nullptr, true},
        {"a render node that cannot be opened", {"card0"}, "renderD129", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string folder = dir / "dri";
        if (!c.files.empty()) fs::create_directories(folder);
        for (const char* name : c.files) write_text(folder / name, "");
        if (c.dangling) fs::create_symlink(dir / "gone", folder / c.dangling);
        EXPECT_EQ(platform::gpu_render_node_present(folder), c.present) << c.what;
    }
}

} // namespace
