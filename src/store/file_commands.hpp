// Plain file work for the page: delete, rename, copy, move, the media of a project, an
// import into a project, and moving a whole folder's content elsewhere.
#pragma once
#include "base/reply.hpp"

#include <string>

namespace trimlark::store {

Reply delete_file(const std::string& path);
Reply rename_file(const std::string& old_path, const std::string& new_path);
Reply copy_file(const std::string& source, const std::string& destination);
Reply move_file(const std::string& source, const std::string& destination);
Reply list_assets(const std::string& project_path);
Reply import_asset(const std::string& project_path, const std::string& file_path);
Reply transfer_folder_content(const std::string& old_path, const std::string& new_path);

// Moves the folder `from` with everything in it to `to`, merging into a folder already
// there; a file already at its place is an error. Answers "" or the error text.
std::string move_folder_tree(const std::string& from, const std::string& to);

} // namespace trimlark::store
