#include "shell/shell_internal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace trimlark::shell;

// WebKit and GTK may only be touched on the main thread. A call posted from a worker while the
// main loop is between iterations (nobody owns its context) must still wait for the main thread.
TEST(PostToMain, AWorkerCallRunsOnTheMainThreadOnly) {
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    std::thread worker([&] {
        post_to_main([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran) << "ran on the worker";
    for (int i = 0; i < 1000 && !ran; ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PostToMain, InsideTheMainLoopItRunsAtOnceAndInOrder) {
    std::vector<int> order;
    std::thread([&] { post_to_main([&] {
                    order.push_back(1);
                    post_to_main([&] { order.push_back(2); });
                    order.push_back(3);
                }); })
        .join();
    for (int i = 0; i < 1000 && order.size() < 3; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
