#pragma once
// Reading files that a user or the agent can change, never blocking and never past a ceiling.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace zt

template <>
struct std::is_error_code_enum<zt::ReadRefusal> : std::true_type {};
