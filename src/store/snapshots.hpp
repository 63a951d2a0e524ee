// The project's history: one file main<timestamp>.project per autosave, stored as opaque text.
#pragma once
#include "base/reply.hpp"

#include <cstdint>
#include <string>

namespace trimlark::store {

// How many snapshots a project folder keeps; the oldest names go first.
inline constexpr std::size_t kSnapshotLimit = 50000;

Reply save_project_data(const std::string& project_path, const std::string& data, std::uint64_t timestamp);
Reply load_latest_project(const std::string& project_path);
Reply list_project_files(const std::string& project_path);
Reply read_specific_file(const std::string& project_path, const std::string& file_name);
Reply load_specific_project(const std::string& project_path, const std::string& file_name);

// The two rules for which names count as snapshots.
bool has_project_extension(const std::string& name); // "main1.project" yes, ".project" no
bool has_project_suffix(const std::string& name);    // ".project" yes

} // namespace trimlark::store
