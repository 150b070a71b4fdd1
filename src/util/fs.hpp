#pragma once
// File helpers: whole-file reads and crash-safe replacement of stored files.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

namespace zt {

namespace fs = std::filesystem;

// ---- Reading files that a user or the agent can change ------------------------------------
// A project is the agent's folder and the data folder the user's: any file the app reads may be
// a pipe (a blocking open or read never returns), a link to a device (endless bytes) or
// gigabytes long. Every such file is read through read_file with the ceiling of its kind.

// The most bytes the app reads of one kind of file (a size no real file of the kind reaches),
// and whether a link in its place is followed. The app's own stored files are not: whoever
// put a link there (the agent can, in a project) chose what it leads to.
struct ReadLimit {
  uint64_t max_bytes;
  bool follow_link = false;
};

// Why read_file (or open_for_writing) refused a file that is there: anything but a regular file
// (a pipe, a device, a socket, a link where none is followed; a folder keeps the system's
// EISDIR), or one over the ceiling of its kind.
enum class ReadRefusal { not_regular_file = 1, too_large };
const std::error_category& read_refusal_category();
std::error_code make_error_code(ReadRefusal refusal);

// Reads a whole file without ever blocking or going past `limit`: what lies at the path is
// looked at first (a pipe or a device is never opened), then opened without blocking and
// judged again on the descriptor (something may have been swapped in), and read to its end,
// which a file that grows while it is read past the ceiling never reaches. The error is the
// system's code (ENOENT: missing) or a ReadRefusal.
std::expected<std::string, std::error_code> read_file(const fs::path& path, const ReadLimit& limit);

// The sentence for a read_file of `path` that failed with `ec`: "<path> is not a regular file.",
// "<path> is larger than 4 MiB." or "Could not read <path>: <the system's text>".
std::string read_failure_sentence(const fs::path& path, const ReadLimit& limit, const std::error_code& ec);

// The descriptor of the regular file at `path` within `limit`, obtained as read_file obtains it,
// for a caller that reads it in pieces (a history of hundreds of megabytes is not held whole);
// `st` describes it. The caller closes it. The error is as read_file's.
std::expected<int, std::error_code> open_for_reading(const fs::path& path, const ReadLimit& limit, struct stat& st);

// Reads the whole file behind a descriptor the caller opened (where it lies already judged, as
// openat2 judges it), judged again on the descriptor as read_file judges what it opened: a
// regular file within `limit`. The descriptor stays open. The error is as read_file's.
std::expected<std::string, std::error_code> read_opened(int fd, const ReadLimit& limit);

// A file the caller itself made (tests, tools): read_file with links followed and no ceiling.
std::expected<std::string, std::error_code> read_file(const fs::path& path);

// Whether `path` is a regular file, not a link, that holds exactly `bytes`: the comparison
// behind every "write only when it differs". A larger file, or anything but a regular file,
// differs without a byte of it being read.
bool file_holds(const fs::path& path, std::string_view bytes);

// "4 MiB", "64 KiB", "100 bytes": a ceiling as the sentences name it.
std::string byte_size_text(uint64_t bytes);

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

// Removes the temporary files that write_file_atomic left beside `target` when its writer was
// killed: only names of its own form for that target (".<name>.<pid>.<16 hex digits>.tmp"), and
// only when the writing process is gone or the file is older than `max_age` (a process id may
// have been reused). A writer still at work keeps its file.
void sweep_stale_temp_files(const fs::path& target,
                            std::chrono::seconds max_age = std::chrono::hours(1));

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
// Opens `path` for reading as read_file does (links followed), for a caller that streams it:
// a folder, a device or a pipe is refused without blocking, and so is a file over `max_bytes`.
// The error is the system's text ("Not a regular file" for a device or a pipe, "Larger than
// 8 GiB" over the ceiling).
std::expected<void, std::string> open_read_source(const fs::path& path, ReadSource& out,
                                                  uint64_t max_bytes = UINT64_MAX);

// Copies `from` to `to`: everything readable, but from a regular file no more than it held when
// the copy began, so a file that keeps growing cannot make the copy endless. The error is errno.
std::expected<void, int> copy_fd(int from, int to);

// Owns one open descriptor (or none, -1) and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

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

template <>
struct std::is_error_code_enum<zt::ReadRefusal> : std::true_type {};
