#pragma once
// File helpers: whole-file reads and crash-safe replacement of stored files.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace zt {

namespace fs = std::filesystem;

// Reads a whole file. The error keeps the system's code so callers can tell "missing" apart.
std::expected<std::string, std::error_code> read_file(const fs::path& path);

// Replaces `path` with `bytes`: a temporary file beside it is written, flushed to disk and
// renamed over the target, then the folder is flushed, so a crash leaves the old or the new
// content, never a mix. `mode` applies to the new file (0600 for secrets).
// The error is the system's text alone.
std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                   mode_t mode = 0644);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; the error is errno.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// The system's text for an error code, as the user sees it ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::string errno_text(int err);

// True when `candidate`, with every link resolved, lies inside `root` (also resolved).
// A path that does not exist is resolved through its deepest existing ancestor.
bool resolves_inside(const fs::path& root, const fs::path& candidate);

}  // namespace zt
