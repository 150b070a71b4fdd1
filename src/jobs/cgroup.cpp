#include "jobs/cgroup.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zt::cgroup {

namespace {

using Clock = std::chrono::steady_clock;

bool write_file(int dir_fd, const char* name, std::string_view text) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  do n = ::write(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string own_cgroup() { return cgroup_of(::getpid()); }

// Removes the cgroups of jobs of an app that was killed before it could: its jobs' keepers ended
// them, but a cgroup goes only when removed. One still in use cannot be removed.
void remove_stale(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    int app = 0;
    if (e->d_type != DT_DIR || std::sscanf(e->d_name, "zentrope-job-%d-", &app) != 1 || app <= 1) continue;
    if (::kill(app, 0) == 0 || errno != ESRCH) continue;
    const std::string job = dir + "/" + e->d_name;
    ::rmdir((job + "/" + kTreeName).c_str());
    ::rmdir(job.c_str());
  }
  ::closedir(d);
}

std::optional<std::string> find_parent() {
  const std::string mount = unified_mount();
  const std::string own = own_cgroup();
  if (mount.empty() || own.empty() || own.find("/..") != std::string::npos) return std::nullopt;
  std::string dir = mount + (own == "/" ? "" : own);
  // Moving a process from here into a child takes writing this cgroup's own cgroup.procs.
  if (::access(dir.c_str(), W_OK) != 0 || ::access((dir + "/cgroup.procs").c_str(), W_OK) != 0) return std::nullopt;
  // A kernel that cannot kill a cgroup whole (before 5.14) gives no cgroup.kill.
  const std::string probe = dir + "/zentrope-probe-" + std::to_string(::getpid());
  if (::mkdir(probe.c_str(), 0755) != 0) return std::nullopt;
  const bool killable = ::access((probe + "/cgroup.kill").c_str(), W_OK) == 0;
  ::rmdir(probe.c_str());
  if (!killable) return std::nullopt;
  remove_stale(dir);
  return dir;
}

}  // namespace

std::string unified_mount() {
  std::istringstream lines(read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    // "id parent major:minor root mount-point options ... - type source options"
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, dev, root, mount;
    if (fields >> id >> parent >> dev >> root >> mount && root == "/") return mount;
  }
  return {};
}

std::string cgroup_of(pid_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/cgroup"));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("0::/")) return line.substr(3);
  return {};
}

std::optional<std::string> jobs_parent() {
  // Looked for once per process: a process forked from one that looked may be in another cgroup
  // or mount namespace by now.
  static std::mutex mutex;
  static pid_t looked_in = 0;
  static std::optional<std::string> parent;
  const std::lock_guard lock(mutex);
  if (looked_in != ::getpid()) {
    parent = find_parent();
    looked_in = ::getpid();
  }
  return parent;
}

bool join(int dir_fd) { return write_file(dir_fd, "cgroup.procs", "0"); }

namespace {

std::vector<pid_t> threads_in(int dir_fd) {
  std::vector<pid_t> out;
  const int fd = ::openat(dir_fd, "cgroup.threads", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  std::istringstream in(text);
  for (pid_t tid; in >> tid;) out.push_back(tid);
  return out;
}

bool listed(const std::vector<pid_t>& tids, pid_t tid) { return std::find(tids.begin(), tids.end(), tid) != tids.end(); }

// The kernel's kill leaves out a process whose first thread has ended while another runs (it is
// not in cgroup.procs); such a thread is found in cgroup.threads and its process killed here, held
// by a pidfd and confirmed to be that thread's first, and the thread still in this cgroup.
void kill_unlisted(int dir_fd) {
  for (pid_t tid : threads_in(dir_fd)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    std::istringstream status(read_file(path));
    pid_t tgid = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Tgid:")) tgid = static_cast<pid_t>(std::atoi(line.c_str() + 5));
    if (tgid <= 1 || tgid == ::getpid()) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, tgid, 0));
    if (fd < 0) continue;
    std::snprintf(path, sizeof path, "/proc/%d/task/%d", static_cast<int>(tgid), static_cast<int>(tid));
    if (::access(path, F_OK) == 0 && listed(threads_in(dir_fd), tid))
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0u);
    ::close(fd);
  }
}

}  // namespace

bool kill(int dir_fd) {
  if (!write_file(dir_fd, "cgroup.kill", "1")) return false;
  kill_unlisted(dir_fd);
  // And below it (the job's tree below the job's own).
  if (const int dir = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    if (DIR* d = ::fdopendir(dir)) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
        if (const int sub = ::openat(dir, e->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC); sub >= 0) {
          kill_unlisted(sub);
          ::close(sub);
        }
      }
      ::closedir(d);
    } else {
      ::close(dir);
    }
  }
  return true;
}

bool end(int dir_fd, Clock::time_point until) {
  // Frozen first: a process cannot start another, and one born meanwhile is born frozen, so a
  // process in the middle of a fork while the kill goes through the cgroup leaves no child the
  // kill missed to run on. A frozen process still dies of SIGKILL.
  write_file(dir_fd, "cgroup.freeze", "1");
  for (;;) {
    if (!kill(dir_fd)) break;
    if (wait_empty(dir_fd, std::min(until, Clock::now() + std::chrono::milliseconds(100)))) return true;
    if (Clock::now() >= until || !populated(dir_fd)) break;
  }
  // Nothing may stay frozen for good.
  write_file(dir_fd, "cgroup.freeze", "0");
  return false;
}

std::optional<bool> populated(int dir_fd) {
  const int fd = ::openat(dir_fd, "cgroup.events", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[256];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf - 1, 0);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "populated ");
  if (!at) return std::nullopt;
  return at[10] != '0';
}

bool wait_empty(int dir_fd, Clock::time_point until) {
  // The kernel marks cgroup.events as changed (POLLPRI) when the cgroup empties; it is read again
  // at least every 50 ms all the same.
  const int fd = ::openat(dir_fd, "cgroup.events", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool empty = false;
  for (;;) {
    char buf[256];
    ssize_t n;
    do n = ::pread(fd, buf, sizeof buf - 1, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    buf[n] = '\0';
    const char* at = std::strstr(buf, "populated ");
    if (!at) break;
    if (at[10] == '0') {
      empty = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLPRI, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  ::close(fd);
  return empty;
}

std::optional<JobCgroup> JobCgroup::make() {
  const auto parent = jobs_parent();
  if (!parent) return std::nullopt;
  static std::atomic<unsigned> sequence{0};
  JobCgroup made;
  made.path_ = *parent + "/zentrope-job-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
  if (::mkdir(made.path_.c_str(), 0755) != 0) return std::nullopt;
  made.fd_ = ::open(made.path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (made.fd_ < 0) {
    ::rmdir(made.path_.c_str());
    return std::nullopt;
  }
  return made;
}

JobCgroup JobCgroup::adopt(std::string path, int fd, std::function<void()> release) {
  JobCgroup adopted;
  adopted.path_ = std::move(path);
  adopted.fd_ = fd;
  adopted.release_ = std::move(release);
  return adopted;
}

JobCgroup::JobCgroup(JobCgroup&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), release_(std::exchange(o.release_, nullptr)) {}

void JobCgroup::remove(Clock::time_point until) {
  if (fd_ < 0) return;
  if (populated(fd_).value_or(true)) end(fd_, until);
  // The cgroups below it first (the job's tree): a cgroup with children cannot be removed.
  if (const int dir = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    if (DIR* d = ::fdopendir(dir)) {
      while (dirent* e = ::readdir(d))
        if (e->d_type == DT_DIR && e->d_name[0] != '.') ::unlinkat(dir, e->d_name, AT_REMOVEDIR);
      ::closedir(d);
    } else {
      ::close(dir);
    }
  }
  ::close(fd_);
  fd_ = -1;
  if (release_) {
    std::exchange(release_, nullptr)();
    return;
  }
  if (::rmdir(path_.c_str()) != 0 && errno != ENOENT)
    std::fprintf(stderr, "Zentrope: the job cgroup %s could not be removed: %s\n", path_.c_str(), std::strerror(errno));
}

}  // namespace zt::cgroup
