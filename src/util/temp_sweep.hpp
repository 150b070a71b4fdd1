#pragma once
// The temporary files that write_file_atomic leaves beside its target when its writer is
// killed, and their sweep on the next write of the same file.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zt {

namespace fs = std::filesystem;

// A fresh name for a temporary file beside `target`, of the form that sweep_stale_temp_files
// recognises: ".<name>.<pid>.<16 hex digits>.tmp".
std::string atomic_temp_name(const fs::path& target);

// Removes the temporary files that write_file_atomic left beside `target` when its writer was
// killed: only names of its own form for that target (".<name>.<pid>.<16 hex digits>.tmp"), and
// only when the writing process is gone or the file is older than `max_age` (a process id may
// have been reused). A writer still at work keeps its file. Only a regular file of this user with
// no other name is removed, and nothing is ever changed: a file with another name (a hard link
// planted under a temporary name) or of another user is left as it is.
void sweep_stale_temp_files(const fs::path& target,
                            std::chrono::seconds max_age = std::chrono::hours(1));

// True when `name` has the form of write_file_atomic's temporary files, whatever their target.
bool is_atomic_temp_name(std::string_view name);

}  // namespace zt
