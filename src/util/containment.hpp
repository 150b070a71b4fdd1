#pragma once
// Whether a path, or what a descriptor was opened on, lies inside a folder.
#include <filesystem>
#include <optional>

namespace zt {

namespace fs = std::filesystem;

// The path the system gives an open descriptor (every link on the way resolved at open time),
// or nothing (a deleted file, a descriptor that names no file).
std::optional<fs::path> opened_path(int fd);

// True when `path` is `root` or lies below it; both are taken as they are (resolve first).
bool lies_inside(const fs::path& root, const fs::path& path);

// True when `candidate`, with every link resolved, lies inside `root` (also resolved).
// A path that does not exist is resolved through its deepest existing ancestor.
bool resolves_inside(const fs::path& root, const fs::path& candidate);

}  // namespace zt
