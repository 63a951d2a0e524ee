// What every child process of the host is started with through posix_spawn.
#pragma once
#include <spawn.h>
#include <string>
#include <utility>
#include <vector>

namespace trimlark::shell {

// File actions and attributes for a child that starts clean: no signal blocked and SIGPIPE back
// to its default (the host ignores it, and worker threads may block signals).
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The host's environment with `extra` set: "KEY=value" texts for execve.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra);

} // namespace trimlark::shell
