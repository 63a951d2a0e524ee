// The two folders the user chooses: the workspace (project folders) and the settings folder.
#pragma once
#include "base/reply.hpp"

#include <string>

namespace trimlark::store {

Reply init_workspace_structure(const std::string& path);
Reply init_settings_structure(const std::string& path);
Reply read_settings_file(const std::string& path);
Reply save_settings_file(const std::string& path, const std::string& content);

} // namespace trimlark::store
