#include "util/bounded_read.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

ReadSource::~ReadSource() {
  if (fd >= 0) ::close(fd);
}

namespace {

class ReadRefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zt.read"; }
  std::string message(int value) const override {
    switch (static_cast<ReadRefusal>(value)) {
      case ReadRefusal::not_regular_file: return "Not a regular file";
      case ReadRefusal::too_large: return "Larger than a file of its kind can be";
    }
    return "Refused";
  }
};

std::error_code system_code(int err) { return {err, std::generic_category()}; }

// What makes a file unreadable before a byte of it is read. A folder keeps the system's own
// code, so its sentence stays "Could not read …: Is a directory".
std::optional<std::error_code> refusal(const struct stat& st, const ReadLimit& limit) {
  if (S_ISDIR(st.st_mode)) return system_code(EISDIR);
  if (!S_ISREG(st.st_mode)) return make_error_code(ReadRefusal::not_regular_file);
  if (static_cast<uint64_t>(st.st_size) > limit.max_bytes) return make_error_code(ReadRefusal::too_large);
  return std::nullopt;
}

// A descriptor of the regular file at `path`, within `limit`, obtained without blocking; `st`
// describes it.
std::expected<int, std::error_code> open_bounded(const fs::path& path, const ReadLimit& limit, struct stat& st) {
  // Looked at first: opening a pipe or a device may itself wait or act on the device.
  if ((limit.follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return std::unexpected(system_code(errno));
  if (auto refused = refusal(st, limit)) return std::unexpected(*refused);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (limit.follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int err = errno;
    // Swapped in since the look: a link where none is followed, or a socket.
    if ((err == ELOOP && !limit.follow_link) || err == ENXIO)
      return std::unexpected(make_error_code(ReadRefusal::not_regular_file));
    return std::unexpected(system_code(err));
  }
  auto refused = ::fstat(fd, &st) != 0 ? std::optional(system_code(errno)) : refusal(st, limit);
  if (refused) {
    ::close(fd);
    return std::unexpected(*refused);
  }
  // A regular file never blocks; its reads keep their ordinary meaning.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

const std::error_category& read_refusal_category() {
  static const ReadRefusalCategory category;
  return category;
}

std::error_code make_error_code(ReadRefusal refusal) {
  return {static_cast<int>(refusal), read_refusal_category()};
}

namespace {

// The rest of a regular file of `size` bytes, at most `limit` of it.
std::expected<std::string, std::error_code> read_to_end(int fd, const ReadLimit& limit, off_t size) {
  std::string out;
  out.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_code(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Judged again as it is read: the file may have grown since it was looked at.
    if (out.size() > limit.max_bytes) return std::unexpected(make_error_code(ReadRefusal::too_large));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const fs::path& path, const ReadLimit& limit) {
  struct stat st{};
  auto fd = open_bounded(path, limit, st);
  if (!fd) return std::unexpected(fd.error());
  auto out = read_to_end(*fd, limit, st.st_size);
  ::close(*fd);
  return out;
}

std::expected<int, std::error_code> open_for_reading(const fs::path& path, const ReadLimit& limit, struct stat& st) {
  return open_bounded(path, limit, st);
}

std::expected<std::string, std::error_code> read_opened(int fd, const ReadLimit& limit) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_code(errno));
  if (auto refused = refusal(st, limit)) return std::unexpected(*refused);
  return read_to_end(fd, limit, st.st_size);
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  return read_file(path, ReadLimit{.max_bytes = UINT64_MAX, .follow_link = true});
}

std::string read_failure_sentence(const fs::path& path, const ReadLimit& limit, const std::error_code& ec) {
  const std::string name = utf8_lossy(path.native());
  if (ec == ReadRefusal::not_regular_file) return name + " is not a regular file.";
  if (ec == ReadRefusal::too_large) return name + " is larger than " + byte_size_text(limit.max_bytes) + ".";
  return "Could not read " + name + ": " + error_text(ec);
}

bool file_holds(const fs::path& path, std::string_view bytes) {
  auto current = read_file(path, ReadLimit{.max_bytes = bytes.size()});
  return current && *current == bytes;
}

std::string byte_size_text(uint64_t bytes) {
  static constexpr std::pair<uint64_t, const char*> kUnits[] = {
      {uint64_t{1} << 30, " GiB"}, {uint64_t{1} << 20, " MiB"}, {uint64_t{1} << 10, " KiB"}};
  for (const auto& [unit, name] : kUnits)
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + name;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::expected<void, std::string> open_read_source(const fs::path& path, ReadSource& out, uint64_t max_bytes) {
  struct stat st{};
  auto fd = open_bounded(path, ReadLimit{.max_bytes = max_bytes, .follow_link = true}, st);
  if (!fd) {
    if (fd.error() == ReadRefusal::too_large) return std::unexpected("Larger than " + byte_size_text(max_bytes));
    return std::unexpected(fd.error().message());
  }
  out.fd = *fd;
  out.mode = st.st_mode & 0777;
  return {};
}

std::expected<void, int> copy_fd(int from, int to) {
  // What a regular file holds now is all that is copied of it.
  uint64_t left = UINT64_MAX;
  struct stat st{};
  if (::fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(from, 0, SEEK_CUR);
    left = st.st_size > at && at >= 0 ? static_cast<uint64_t>(st.st_size - at) : 0;
  }
  char buf[1 << 16];
  while (left > 0) {
    ssize_t n = ::read(from, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    if (auto w = write_all(to, std::string_view(buf, static_cast<size_t>(n))); !w) return w;
    left -= static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace zt
