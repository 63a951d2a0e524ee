// Start-up of the editor: media server, shell services, shared state, command handler,
// application record, then the window's event loop.
#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "dispatcher.hpp"
#include "host_startup.hpp"
#include "media/export_state.hpp"
#include "media/export_stream.hpp"
#include "platform/host.hpp"
#include "shell/shell.hpp"
#include "store/media_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

using namespace trimlark;

namespace {

[[noreturn]] void fatal(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// The page's command handler: the shell's call in the dispatcher's terms.
bool handle_command(std::string name, Json args, shell::Responder respond, shell::ManagedState& state) {
    // The dispatcher keeps a reference for tasks still running; the shell's state lives as long.
    static HostServices host{state.events, state.get<ExportState>()};
    return dispatch_command(CommandCall{std::move(name), std::move(args), std::move(respond)}, host);
}

struct RecordJob {
    app::EmbeddedAssetTable assets;
    std::optional<app::AppContext> context;
    std::string error;
};

void build_record(RecordJob& job) {
    try {
        job.context.emplace(app::generate_app_context(std::move(job.assets)));
    } catch (const std::exception& e) {
        job.error = e.what();
    } catch (...) {
        job.error = "unknown failure";
    }
}

void run_media_server_thread(std::string key) {
    try {
        store::run_media_server(key);
    } catch (...) {
        // The server's end is not the editor's.
    }
}

} // namespace

int main(int argc, char** argv) {
    shell::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Trimlark 0.2.0\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    // An export whose page died waits for frames that never come: its encoder ends with it.
    options.page_gone = [] { media::stop_export_streams(); };
    prepare_host_process();
    // Before any thread: the watcher is a fork of this process.
    if (auto err = platform::end_descendants_with_host())
        std::fprintf(stderr, "the editor's programs may outlive it: no watcher (%s)\n", err->c_str());

    // 1. The media server, on a detached thread; not waited for. Its key is new at each start
    // and known only to the page.
    options.media_key = store::make_media_key();
    if (options.media_key.empty()) std::fprintf(stderr, "media server: no random key to be had: it answers no request\n");
    try {
        std::thread(run_media_server_thread, options.media_key).detach();
    } catch (const std::system_error& e) {
        fatal(std::string("failed to spawn thread: ") + e.what());
    }

    // 2-4. Services, the shared export state, the command handler.
    static ExportState export_state;
    shell::Builder builder;
    builder.service(shell::ServiceKind::ChildProcesses)
        .service(shell::ServiceKind::FileSystem)
        .service(shell::ServiceKind::Dialogs)
        .manage(export_state)
        .command_handler(handle_command);

    // 5. The application record, built on a thread with an 8 MiB stack.
    RecordJob job{app::builtin_asset_table(), std::nullopt, {}};
    if (auto err = platform::run_with_stack(8u << 20, [&job] { build_record(job); }))
        fatal("unable to create thread with 8MiB stack: " + *err);
    if (!job.context) fatal("the generated application context failed to build: " + job.error);

    // 6. The window and its event loop, until the window closes.
    std::string error;
    if (!builder.run(std::move(*job.context), options, error)) fatal("running the application failed: " + error);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0); // tasks still running end with the process
}
