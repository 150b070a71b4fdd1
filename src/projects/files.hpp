#pragma once
// The text of a project's composition files (.html, .css, .js), for the page and the preview.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "projects/store.hpp"

namespace zt {

// Relative path ("/" separators) → file text. std::string orders by unsigned bytes, which is
// the byte order the page receives the keys in.
using ProjectFiles = std::map<std::string, std::string>;

inline constexpr int kProjectFilesMaxDepth = 4;
inline constexpr uintmax_t kProjectFileMaxBytes = 2000000;

// The composition files of a project, or the sentence of project_dir. Never fails otherwise:
// whatever cannot be read is left out.
std::expected<ProjectFiles, std::string> list_project_files(const ProjectStore& store, const std::string& id);

// One folder of the walk: adds its qualifying files and descends into its sub-folders.
void walk_project_dir(const std::filesystem::path& project_dir, const std::filesystem::path& current, int depth,
                      ProjectFiles& files);

ojson project_files_to_json(const ProjectFiles& files);

}  // namespace zt
