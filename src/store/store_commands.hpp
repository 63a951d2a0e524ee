// Every command body of the project store, for the command table.
#pragma once
#include "store/file_commands.hpp"
#include "store/project_folders.hpp"
#include "store/snapshots.hpp"
#include "store/workspace.hpp"
