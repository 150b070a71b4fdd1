// zentrope-reaper: a job's reaper and, forked from it, the job's supervisor; together they
// make sure that nothing the job's program started outlives the job, even when the app, or
// either of them, is killed.
//
//   zentrope-reaper <grace ms> <program> [arguments...]
//
// The app starts it in the job's working folder, with the job's streams as 0, 1 and 2 and its
// channel to the app as 3 (see supervisor_protocol.hpp). This first process is the job's reaper:
// the child subreaper of the supervisor it forks (supervisor_job.cpp), which is in turn the child
// subreaper of the program's tree. Should the supervisor be killed, the kernel hands what it left
// (the program, its orphans, whatever they start meanwhile) to the reaper, which ends all of it,
// stopped first and then killed, over its own tree, which nothing can leave; only then does it
// exit and let go of the channel, so the app sees the job end when nothing of it is left. Killed
// in turn, the reaper leaves the supervisor to see it go (its parent-death signal) and end the
// job. A stopped supervisor can end nothing: the reaper kills it and ends the job the same way.
//
// Where the app made a cgroup for the job (descriptor 4, see cgroup.hpp), the reaper joins it and
// makes the program's own below it: then "ends all of it" is the cgroup's kill, and its end the
// cgroup emptied, whatever the processes did to hide from a walk. Where the job's cgroup is the
// user manager's scope, descriptor 4 is a pipe instead: the app says on it when the reaper is in
// the scope ('1'), or that there is none, and the scope is the reaper's own cgroup.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/cgroup.hpp"
#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "jobs/supervisor_job.hpp"
#include "jobs/supervisor_protocol.hpp"

namespace {

namespace sv = zt::supervisor;
using Clock = std::chrono::steady_clock;

constexpr int kNotStartedExit = 127;
// How long the reaper may go on ending what a killed supervisor left (only processes held in the
// kernel, which no signal ends, take that long).
constexpr auto kSweepLimit = std::chrono::seconds(10);

[[noreturn]] void not_started(int err) {
  const sv::Record r{sv::kNotStarted, err};
  (void)!::send(sv::kChannelFd, &r, sizeof r, MSG_NOSIGNAL);
  ::_exit(kNotStartedExit);
}

void reap_ended() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Ends everything below this process (the supervisor is gone), then reaps it. With the tree's
// cgroup that is one kill and a wait for it to empty; without, a walk over the tree.
void sweep(int signal_fd, int tree_cgroup) {
  const pid_t self = ::getpid();
  const auto give_up = Clock::now() + kSweepLimit;
  if (tree_cgroup >= 0 && zt::cgroup::end(tree_cgroup, give_up)) {
    // What the supervisor did not reap comes back here; one held by a tracer outside the job is
    // the tracer's to reap, and no longer runs.
    reap_ended();
    return;
  }
  for (;;) {
    const bool looked = zt::procfs::kill_for_good(zt::procfs::tree_below_subreaper(self), give_up);
    reap_ended();
    // A process killed below another that died too comes back here to be reaped a moment later;
    // the job is over only when none is left at all.
    const auto left = zt::procfs::tree_below(self);
    if (!looked || !left || left->empty() || Clock::now() >= give_up) return;
    pollfd p{signal_fd, POLLIN, 0};
    ::poll(&p, 1, 10);
    signalfd_siginfo info;
    while (::read(signal_fd, &info, sizeof info) > 0) {
    }
  }
}

// The cgroup of the program's tree, below the job's, which the app handed over and this process
// joins first (so the supervisor it forks is in it too); -1 when there is none, and then the
// tree is kept by the walks alone.
int tree_cgroup() {
  struct stat st{};
  if (::fstat(sv::kCgroupFd, &st) != 0) return -1;
  if (S_ISFIFO(st.st_mode)) {
    char in_scope = 0;
    ssize_t n;
    do n = ::read(sv::kCgroupFd, &in_scope, 1);
    while (n < 0 && errno == EINTR);
    ::close(sv::kCgroupFd);
    if (n != 1 || in_scope != '1') return -1;
    const std::string own = zt::cgroup::unified_mount() + zt::cgroup::cgroup_of(::getpid());
    const int dir = ::open(own.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    if (dir != sv::kCgroupFd) {
      ::dup2(dir, sv::kCgroupFd);
      ::close(dir);
    }
  }
  int tree = -1;
  if (zt::cgroup::join(sv::kCgroupFd) &&
      (::mkdirat(sv::kCgroupFd, zt::cgroup::kTreeName, 0755) == 0 || errno == EEXIST))
    tree = ::openat(sv::kCgroupFd, zt::cgroup::kTreeName, O_PATH | O_DIRECTORY | O_CLOEXEC);
  ::close(sv::kCgroupFd);
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t grace_ms = 0;
  if (argc < 3 || !zt::procfs::parse_decimal(std::string_view(argv[1]), grace_ms) || grace_ms < 0)
    return kNotStartedExit;
  // SIGCHLD is read below. Every other signal keeps its default: a reaper told to end just ends,
  // and its supervisor then ends the job.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  const int signal_fd = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) not_started(errno);
  const int tree = tree_cgroup();
  const pid_t self = ::getpid();
  const pid_t supervisor = ::fork();
  if (supervisor < 0) not_started(errno);
  if (supervisor == 0) {
    ::close(signal_fd);
    zt::supervisor::run_supervisor(self, std::chrono::milliseconds(grace_ms), tree, argv + 2);
  }
  // A group of its own (also made there), so that one signal to a group never ends the reaper and
  // its supervisor together: one of them always outlives the other and ends the job.
  ::setpgid(supervisor, supervisor);
  // The job's streams belong to the program alone: the app sees their end when the program's
  // tree closes them. The channel stays open until this process ends.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0)
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r != supervisor && r > 0) continue;  // something a killed supervisor left, already ended
    // A stopped supervisor can stop nothing: it is ended (SIGKILL ends a stopped process), and
    // its tree with it below. Not reaped yet, its pid is still its own.
    if (r > 0 && WIFSTOPPED(status)) {
      ::kill(supervisor, SIGKILL);
      continue;
    }
    // The supervisor ends by itself only once nothing of its tree is left; killed, it may have
    // left anything.
    const bool killed = r < 0 || !WIFEXITED(status);
    sweep(signal_fd, tree);
    ::_exit(killed ? sv::kSupervisorKilledExit : 0);
  }
}
