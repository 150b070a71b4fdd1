/*
 * Puts the calling process into new namespaces without needing privilege: one unshare call makes a
 * user namespace together with those in flags, then writes to /proc/self map this user and group
 * to themselves.
 */
#include "support/own_namespaces.hpp"

#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace zt::test {

namespace {

bool write_self(const char* name, const std::string& text) {
  const int fd = ::open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace

bool unshare_as_self(int flags) {
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  // setgroups is set to deny before gid_map is written, as the kernel requires of an unprivileged
  // writer; the && chain stops at the first step that fails.
  return ::unshare(CLONE_NEWUSER | flags) == 0 && write_self("setgroups", "deny") &&
         write_self("uid_map", uid + " " + uid + " 1") && write_self("gid_map", gid + " " + gid + " 1");
}

}  // namespace zt::test
