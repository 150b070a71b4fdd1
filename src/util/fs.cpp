/*
 * UniqueFd closes its old descriptor on reset; error numbers and codes become the system's text.
 */
#include "util/fs.hpp"

#include <cstring>
#include <unistd.h>

namespace zt {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string errno_text(int err) { return std::strerror(err); }
std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace zt
