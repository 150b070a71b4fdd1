/*
 * Answers folder containment by comparing resolved paths component by component. opened_path
 * recovers a descriptor's path through /proc and accepts it only while that path still names the
 * same file.
 */
#include "util/containment.hpp"

#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zt {

// A root that does not exist makes canonical fail, so the answer is false.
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
  // Rejects a failed readlink, a result that fills the 4096-byte buffer (possibly truncated), and
  // any result that is not an absolute path.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  struct stat by_fd{}, by_path{};
  // A deleted or replaced file reads back as a path that no longer names it.
  if (::fstat(fd, &by_fd) != 0 || ::lstat(path.c_str(), &by_path) != 0 || by_fd.st_dev != by_path.st_dev ||
      by_fd.st_ino != by_path.st_ino)
    return std::nullopt;
  return fs::path(std::move(path));
}

// Compares whole components, so "/a/bc" does not lie inside "/a/b", while "/a/b" lies inside
// itself.
bool lies_inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

}  // namespace zt
