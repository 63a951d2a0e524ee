/*
 * Checks, from a table of addresses, that the restart marker is added with "?" or "&" depending on
 * whether a query is already there.
 */
#include "shell/shell_internal.hpp"

#include <gtest/gtest.h>

using namespace trimlark::shell;

// In "?a#x?y" only the first question mark opens a query; the second lies in the fragment, so the
// marker goes in as "&restarted=1" before "#".
TEST(RestartedUri, TheMarkerJoinsTheQueryBeforeAnyFragment) {
    struct Case {
        const char* uri;
        const char* restarted;
    } cases[] = {
        {"trimlark://localhost/index.html", "trimlark://localhost/index.html?restarted=1"},
        {"trimlark://localhost/", "trimlark://localhost/?restarted=1"},
        {"trimlark://localhost/index.html?a=b", "trimlark://localhost/index.html?a=b&restarted=1"},
        {"trimlark://localhost/index.html#/editor", "trimlark://localhost/index.html?restarted=1#/editor"},
        {"trimlark://localhost/index.html?a#x?y", "trimlark://localhost/index.html?a&restarted=1#x?y"},
    };
    for (auto& c : cases) EXPECT_EQ(restarted_uri(c.uri), c.restarted) << c.uri;
}
