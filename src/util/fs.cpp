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
    // only unlinked, in case it has another name; withdrawn first, so that no other name of it
    // is readable after this one is gone.
    if ((st.st_mode & 077) == 0) RetiringFile(it->path()).withdraw();
    ::unlink(it->path().c_str());
  }
}

RetiringFile::RetiringFile(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
  struct stat st{};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  mode_ = st.st_mode & 07777;
}

RetiringFile::~RetiringFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RetiringFile::withdraw() {
  if (fd_ >= 0) ::fchmod(fd_, 0);
}

void RetiringFile::restore() {
  if (fd_ >= 0) ::fchmod(fd_, mode_);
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

ReadSource::~ReadSource() {
  if (fd >= 0) ::close(fd);
}

std::expected<void, std::string> open_read_source(const fs::path& path, ReadSource& out) {
  out.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (out.fd < 0) return std::unexpected(errno_text(errno));
  struct stat st{};
  if (::fstat(out.fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected("Not a regular file");
  // Regular files never block; reads should still see ordinary semantics.
  ::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
  out.mode = st.st_mode & 0777;
  return {};
}

std::expected<void, int> copy_fd(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    if (auto w = write_all(to, std::string_view(buf, static_cast<size_t>(n))); !w) return w;
  }
}

std::string errno_text(int err) { return std::strerror(err); }
std::string error_text(const std::error_code& ec) { return ec.message(); }

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(std::error_code(err, std::generic_category()));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode,
                                                   RetiringFile* replaced) {
  // What an earlier writer of this file left when it was killed goes before the next write.
  sweep_stale_temp_files(path);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path tmp = dir / temp_name(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text(errno));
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
  if (replaced) replaced->withdraw();
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (replaced) replaced->restore();
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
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
