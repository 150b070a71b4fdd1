#include "util/file_write.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/bounded_read.hpp"
#include "util/fs.hpp"
#include "util/temp_sweep.hpp"

namespace zt {
namespace {

std::error_code system_code(int err) { return {err, std::generic_category()}; }

}  // namespace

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

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode,
                                                   RetiringFile* replaced) {
  // What an earlier writer of this file left when it was killed goes before the next write.
  sweep_stale_temp_files(path);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path tmp = dir / atomic_temp_name(path);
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

}  // namespace zt
