#pragma once
// File helpers: whole-file reads and crash-safe replacement of stored files.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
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
// content, never a mix. `mode` applies to the new file (0600 for secrets). The temporary files
// that killed writers of `path` left are swept first (sweep_stale_temp_files), so every store
// that writes through here clears its own leftovers on its next write. `replaced`, the file the
// name leads to now, is withdrawn just before the rename and restored when the rename fails, so
// no moment passes in which it has lost its name but not its permissions.
// The error is the system's text alone.
class RetiringFile;
std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                   mode_t mode = 0644, RetiringFile* replaced = nullptr);

// Removes the temporary files that write_file_atomic left beside `target` when its writer was
// killed: only names of its own form for that target (".<name>.<pid>.<16 hex digits>.tmp"), and
// only when the writing process is gone or the file is older than `max_age` (a process id may
// have been reused). A writer still at work keeps its file.
void sweep_stale_temp_files(const fs::path& target,
                            std::chrono::seconds max_age = std::chrono::hours(1));

// The file a secret's name leads to now (a link at that name is not followed), held open so
// that, as another file takes the name or the name goes, withdraw() takes every permission off
// the file itself (restore() gives back what it had, when the name stayed after all). A
// replaced or removed file keeps its bytes under any other name it has (a hard link made
// elsewhere, which no check of a name sees through); with no permission left, that name gives
// them to no reader that honours permissions, and the file-asset scheme refuses such a file
// even where permissions would not stop it (root).
class RetiringFile {
 public:
  explicit RetiringFile(const fs::path& path);
  ~RetiringFile();
  RetiringFile(const RetiringFile&) = delete;
  RetiringFile& operator=(const RetiringFile&) = delete;
  void withdraw();
  void restore();

 private:
  int fd_ = -1;
  mode_t mode_ = 0;  // the permission bits it had when opened
};

// True when `name` has the form of write_file_atomic's temporary files, whatever their target.
bool is_atomic_temp_name(std::string_view name);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; the error is errno.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// A file opened for reading that is known to be a regular file. Owns the descriptor.
struct ReadSource {
  int fd = -1;
  mode_t mode = 0;  // permission bits of the file
  ReadSource() = default;
  ReadSource(const ReadSource&) = delete;
  ReadSource& operator=(const ReadSource&) = delete;
  ~ReadSource();
};
// Opens `path` for reading only when it is a regular file: a folder, a device or a pipe is
// refused without blocking (a pipe could block its reader forever, a device feed it endless
// bytes). The error is the system's text ("Not a regular file" for a device or a pipe).
std::expected<void, std::string> open_read_source(const fs::path& path, ReadSource& out);

// Copies everything readable from `from` to `to`; the error is errno.
std::expected<void, int> copy_fd(int from, int to);

// The system's text for an error code, as the user sees it ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::string errno_text(int err);

// The path the system gives an open descriptor (every link on the way resolved at open time),
// or nothing (a deleted file, a descriptor that names no file).
std::optional<fs::path> opened_path(int fd);

// True when `path` is `root` or lies below it; both are taken as they are (resolve first).
bool lies_inside(const fs::path& root, const fs::path& path);

// True when `candidate`, with every link resolved, lies inside `root` (also resolved).
// A path that does not exist is resolved through its deepest existing ancestor.
bool resolves_inside(const fs::path& root, const fs::path& candidate);

}  // namespace zt
