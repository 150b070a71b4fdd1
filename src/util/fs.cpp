#include "util/fs.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <random>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace zt {
namespace {

std::string temp_name(const fs::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The process id keeps forked children (which inherit the generator's state) apart.
  char buf[48];
  std::snprintf(buf, sizeof buf, ".%d.%016llx.tmp", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(rng()));
  return "." + target.filename().string() + buf;
}

struct TempName {
  std::string_view target;  // the file name of the file it was meant to replace
  pid_t writer = 0;
};

// What a temporary name that temp_name gave tells: ".<target>.<pid>.<16 hex digits>.tmp".
std::optional<TempName> parse_temp_name(std::string_view name) {
  constexpr size_t kHex = 16;
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - 4);  // "<target>.<pid>.<hex>"
  if (rest.size() < kHex + 1 || rest[rest.size() - kHex - 1] != '.') return std::nullopt;
  for (char c : rest.substr(rest.size() - kHex))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  rest.remove_suffix(kHex + 1);  // "<target>.<pid>"
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  int pid = 0;
  auto [end, ec] = std::from_chars(rest.data() + dot + 1, rest.data() + rest.size(), pid);
  if (ec != std::errc() || end != rest.data() + rest.size() || pid <= 0) return std::nullopt;
  return TempName{rest.substr(0, dot), static_cast<pid_t>(pid)};
}

}  // namespace

bool is_atomic_temp_name(std::string_view name) { return parse_temp_name(name).has_value(); }

void sweep_stale_temp_files(const fs::path& target, std::chrono::seconds max_age) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    auto temp = parse_temp_name(entry);
    if (!temp || temp->target != name) continue;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool writer_gone = ::kill(temp->writer, 0) != 0 && errno == ESRCH;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    if (!writer_gone && age <= max_age) continue;
    // Owner-only is how a secret is written: what a killed writer left of it is withdrawn, not
    // only unlinked, in case it has another name.
    std::optional<RetiringFile> secret;
    if ((st.st_mode & 077) == 0) secret.emplace(it->path());
    if (::unlink(it->path().c_str()) == 0 && secret) secret->withdraw();
  }
}

RetiringFile::RetiringFile(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
  struct stat st{};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
}

RetiringFile::~RetiringFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RetiringFile::withdraw() {
  if (fd_ >= 0) ::fchmod(fd_, 0);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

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

std::expected<int, std::error_code> open_for_writing(const fs::path& path, const WriteTarget& target) {
  const bool follow = target.follow_link;
  if (target.how != WriteOpen::create_new) {
    // Looked at first: opening a pipe or a device may itself wait or act on the device.
    struct stat st{};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) {
      if (S_ISDIR(st.st_mode)) return std::unexpected(system_code(EISDIR));
      if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(ReadRefusal::not_regular_file));
    } else if (errno != ENOENT) {
      return std::unexpected(system_code(errno));
    }
  }
  int flags = (target.read ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  if (target.how != WriteOpen::existing) flags |= O_CREAT;
  if (target.how == WriteOpen::create_new) flags |= O_EXCL;
  if (target.how == WriteOpen::replace) flags |= O_TRUNC;  // a pipe or device ignores it
  const int fd = ::open(path.c_str(), flags, target.mode);
  if (fd < 0) {
    const int err = errno;
    // Swapped in since the look: a link where none is followed, a pipe without a reader, a socket.
    if ((err == ELOOP && !follow) || err == ENXIO)
      return std::unexpected(make_error_code(ReadRefusal::not_regular_file));
    return std::unexpected(system_code(err));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(system_code(err));
  }
  if (!S_ISREG(st.st_mode)) {  // a pipe that has a reader opens at once
    ::close(fd);
    return std::unexpected(make_error_code(ReadRefusal::not_regular_file));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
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

std::string errno_text(int err) { return std::strerror(err); }
std::string error_text(const std::error_code& ec) { return ec.message(); }

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode,
                                                   RetiringFile* replaced) {
  // What an earlier writer of this file left when it was killed goes before the next write.
  sweep_stale_temp_files(path);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path tmp = dir / temp_name(path);
  auto opened = open_for_writing(tmp, WriteTarget{.how = WriteOpen::create_new, .mode = mode});
  if (!opened) return std::unexpected(error_text(opened.error()));
  const int fd = *opened;
  auto fail = [&](int err) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  };
  // open() applies the umask; the caller's mode (0600 for secrets) must hold exactly.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (auto w = write_all(fd, bytes); !w) return fail(w.error());
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (replaced) replaced->withdraw();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

bool resolves_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return false;
  fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  return lies_inside(real_root, real);
}

std::optional<fs::path> opened_path(int fd) {
  char buf[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  struct stat by_fd{}, by_path{};
  // A deleted or replaced file reads back as a path that no longer names it.
  if (::fstat(fd, &by_fd) != 0 || ::lstat(path.c_str(), &by_path) != 0 || by_fd.st_dev != by_path.st_dev ||
      by_fd.st_ino != by_path.st_ino)
    return std::nullopt;
  return fs::path(std::move(path));
}

bool lies_inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

}  // namespace zt
