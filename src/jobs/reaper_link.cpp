#include "jobs/reaper_link.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/proc.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

extern char** environ;

namespace zt {

namespace sv = supervisor;

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A kSpawn record with the job's descriptors; false when the reaper is gone.
bool send_spawn(int control, const int (&fds)[sv::kHandedCount]) {
  sv::Record r{sv::kSpawn, 0};
  iovec iov{&r, sizeof r};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof fds)] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = space;
  msg.msg_controllen = sizeof space;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ssize_t n;
  do n = ::sendmsg(control, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof r);
}

class ReaperLink {
 public:
  static ReaperLink& instance() {
    static ReaperLink link;
    return link;
  }

  // Hands the job's descriptors to the reaper, which forks a supervisor with them. The reaper's
  // pid, or why it cannot be reached.
  std::expected<pid_t, std::string> hand(const int (&fds)[sv::kHandedCount]) {
    std::lock_guard lock(mutex_);
    if (owner_ != ::getpid()) {
      close_fd(control_);  // the parent's link, of which this forked copy has a duplicate
      pid_ = -1;
      owner_ = ::getpid();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (pid_ < 0)
        if (auto started = start(); !started) return std::unexpected(started.error());
      if (send_spawn(control_, fds)) return pid_;
      // Its end of the link is closed: it has ended (killed), or is ending. Reap it and start
      // another.
      close_fd(control_);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    return std::unexpected(std::string("the job supervisor's reaper ended as soon as it started"));
  }

  // Reaps the reaper `pid` if it is still this process's current one and has ended, waiting for
  // that when it is known to be ending, so that no zombie of it stays behind.
  void collect(pid_t pid, bool ending) {
    std::lock_guard lock(mutex_);
    if (owner_ != ::getpid() || pid != pid_ || pid <= 1) return;
    pid_t r;
    do r = ::waitpid(pid, nullptr, ending ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid) {
      close_fd(control_);
      pid_ = -1;
    }
  }

 private:
  // Starts the reaper, its end of the control link as descriptor 3 and nothing else open but
  // /dev/null on its streams. Error: a sentence for the job's start failure.
  std::expected<void, std::string> start() {
    const auto found = supervisor_program();
    if (!found) return std::unexpected(found.error());
    const std::filesystem::path& helper = *found;
    if (::access(helper.c_str(), X_OK) != 0)
      return std::unexpected("the job supervisor " + utf8_lossy(helper.string()) + " cannot be run: " +
                             errno_text(errno));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected(errno_text(errno));
    // Above 3, so that placing it at 3 never overwrites another descriptor it needs.
    int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, sv::kControlFd + 1);
    const int dup_error = errno;
    ::close(pair[1]);
    if (theirs < 0) {
      ::close(pair[0]);
      return std::unexpected(errno_text(dup_error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, sv::kControlFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, sv::kControlFd + 1);
    // Its own process group (no terminal's signals), default signal handling and an empty mask,
    // since ignored and blocked signals survive exec and would reach every job's program.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    std::vector<std::string> argv_s{helper.string()};
    std::vector<char*> argv = exec_list(argv_s);
    pid_t pid = -1;
    const int e = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(theirs);
    if (e != 0) {
      ::close(pair[0]);
      return std::unexpected(errno_text(e));
    }
    pid_ = pid;
    control_ = pair[0];
    return {};
  }

  std::mutex mutex_;
  pid_t owner_ = -1;
  pid_t pid_ = -1;
  int control_ = -1;
};

}  // namespace

std::expected<std::filesystem::path, std::string> supervisor_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute())
    return std::unexpected(std::string("the job supervisor cannot be found, because this program's own location "
                                       "(/proc/self/exe) cannot be read"));
  return exe.parent_path() / sv::kProgramName;
}

std::expected<pid_t, std::string> hand_to_reaper(const int (&fds)[sv::kHandedCount]) {
  return ReaperLink::instance().hand(fds);
}

void collect_reaper(pid_t reaper, bool ending) { ReaperLink::instance().collect(reaper, ending); }

}  // namespace zt
