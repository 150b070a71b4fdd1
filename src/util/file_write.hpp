#pragma once
// Writing files in the data folder or a project: opening a name for writing without ever
// blocking, and replacing a stored file so that a crash leaves the old or the new content.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace zt {

namespace fs = std::filesystem;

// ---- Writing files in the data folder or a project ----------------------------------------
// What lies at a name the app writes need not be the file it expects: the agent or the user can
// leave a pipe there (opening it for writing waits for a reader that may never come), a link to
// a device, a socket or a folder. Every file the app writes is opened through open_for_writing.

enum class WriteOpen {
  create_new,  // the name must be free: nothing that was there is ever opened (EEXIST)
  replace,     // a regular file there is emptied; a missing one is made
  keep,        // a regular file there keeps its bytes (a lock file, or one emptied later); a missing one is made
  existing,    // as keep, but a missing one is not made (ENOENT): a file the caller mends in place
};
struct WriteTarget {
  WriteOpen how;
  mode_t mode = 0644;  // of a file it makes, before the umask
  // Only for a path the user chose (a save dialog); a link the agent left is never followed.
  bool follow_link = false;
  // Opened for reading as well: a writer that looks at what the file holds before it writes.
  bool read = false;
};

// Opens `path` for writing without ever blocking: what lies there is looked at first (a pipe or
// a device is never opened), then it is opened with O_NONBLOCK and judged again on the
// descriptor, since something else may have been put there meanwhile. The descriptor is
// close-on-exec and blocking again (a regular file never waits). The error is the system's code
// (EISDIR for a folder, EEXIST for create_new) or ReadRefusal::not_regular_file for a pipe, a
// device, a socket, or a link where none is followed.
std::expected<int, std::error_code> open_for_writing(const fs::path& path, const WriteTarget& target);

// Replaces `path` with `bytes`: a temporary file beside it is written, flushed to disk and
// renamed over the target, then the folder is flushed, so a crash leaves the old or the new
// content, never a mix. `mode` applies to the new file (0600 for secrets). The temporary files
// that killed writers of `path` left are swept first (sweep_stale_temp_files), so every store
// that writes through here clears its own leftovers on its next write. `replaced`, the file the
// name led to, is withdrawn once the rename has taken its name, never before: killed between
// the two, the writer leaves the name with the old file or the new one, both readable by their
// owner, and at worst a hard link to the old file as readable as it was.
// The error is the system's text alone.
class RetiringFile;
std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                   mode_t mode = 0644, RetiringFile* replaced = nullptr);

// The file a secret's name leads to now (a link at that name is not followed), held open so
// that, once another file has taken the name or the name is gone, withdraw() takes every
// permission off the file itself. A replaced or removed file keeps its bytes under any other
// name it has (a hard link made elsewhere, which no check of a name sees through); with no
// permission left, that name gives them to no reader that honours permissions, and the
// file-asset scheme refuses such a file even where permissions would not stop it (root).
// Withdrawn only after the name went: a file withdrawn while it still had the name would leave
// its owner unable to read it, were the app killed before the name moved on.
class RetiringFile {
 public:
  explicit RetiringFile(const fs::path& path);
  ~RetiringFile();
  RetiringFile(const RetiringFile&) = delete;
  RetiringFile& operator=(const RetiringFile&) = delete;
  void withdraw();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; the error is errno.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace zt
