#pragma once
// Hides every cgroup v2 mount from a process already in a mount namespace of its own, so that the
// app finds no cgroup for its jobs, as on a system without one it may write. Header-only: the
// benchmarks use it too.
#include <fstream>
#include <sstream>
#include <string>

#include <sys/mount.h>

namespace zt::test {

inline bool hide_cgroup_mounts() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    const size_t dash = line.find(" - cgroup2 ");
    if (dash == std::string::npos) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, dev, root, mount;
    if (!(fields >> id >> parent >> dev >> root >> mount)) return false;
    // A mount a user namespace may not take away is covered instead.
    if (::umount2(mount.c_str(), MNT_DETACH) != 0 && ::mount("none", mount.c_str(), "tmpfs", 0, nullptr) != 0)
      return false;
  }
  return true;
}

}  // namespace zt::test
