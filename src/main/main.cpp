// Start-up of the editor: media server, shell services, shared state, command handler,
// application record, then the window's event loop.
#include "dispatcher.hpp"
#include "host_startup.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
    trimlark::prepare_host_process();
    // The window lands with the shell; until then the editor cannot run.
    std::fprintf(stderr, "running the application failed: the window is not available in this build\n");
    return 101;
}
