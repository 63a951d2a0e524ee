// Project folders in the workspace: create, configure (renaming the folder with the
// project), read the configuration, list and delete.
#pragma once
#include "store/project_settings.hpp"
#include "base/reply.hpp"

#include <optional>
#include <string>

namespace trimlark::store {

Reply create_project_setup(const std::string& root_path, const std::string& project_name, const ProjectSettings& config);
Reply save_project_config(const std::string& path, const ProjectSettings& config);
Reply load_project_config(const std::string& path);
// The project's frame rate as load_project_config answers it (the stored float's shortest
// text, read as a double); none when the configuration is missing, unreadable or refused.
std::optional<double> read_project_fps(const std::string& path);
Reply list_projects(const std::string& root_path);
Reply delete_project(const std::string& path);

inline constexpr const char* kConfigFileName = "projectConfig.json";

} // namespace trimlark::store
