#pragma once
// One folder's entries, read so that an entry the system fails to deliver costs only itself.
#include <dirent.h>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zt {

// The entries of `dir` ("." and ".." left out) in the order the system gives them. When reading
// the next entry fails, that entry is skipped and the listing goes on; it ends after a few
// failures in a row, so a folder that fails for good cannot keep it running. The error is the
// system's text when the folder cannot be opened at all.
std::expected<std::vector<std::filesystem::directory_entry>, std::string> list_folder(
    const std::filesystem::path& dir);

// The next entry of an open folder ("." and ".." left out), for a caller that takes a large
// folder one entry at a time: entries the system fails to deliver are skipped as list_folder
// skips them. Null at the end of the folder, or after a few failures in a row.
const dirent* next_folder_entry(DIR* dir);

}  // namespace zt
