// A job's supervisor: the child subreaper of the job's program, so each process the program
// starts stays in its tree whatever its group, session or environment. It stops that tree
// (SIGTERM, then after the grace SIGSTOP until nothing of it runs, then SIGKILL) when the app
// asks, when the app ends (the channel closes), when its reaper ends (the parent-death signal) or
// when it is told to end by a signal, and exits once no process of the tree is left.
#include "jobs/supervisor_job.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <set>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/cgroup.hpp"
#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "jobs/supervisor_protocol.hpp"

namespace zt::supervisor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNotStartedExit = 127;
// How often the tree is looked at again while it is being stopped: processes started during the
// grace get their SIGTERM too.
constexpr auto kRescan = std::chrono::milliseconds(50);

void send_report(int32_t kind, int32_t value) {
  const Record r{kind, value};
  // The app may be gone (EPIPE), which changes nothing here.
  while (::send(kChannelFd, &r, sizeof r, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

class Supervisor {
 public:
  Supervisor(pid_t program, pid_t holder, int tree_cgroup, std::chrono::milliseconds default_grace)
      : program_(program), holder_(holder), cgroup_(tree_cgroup), default_grace_(default_grace) {}

  // Reaps every child that ended, telling the app of the program's end.
  void reap() {
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r > 0) {
        if (r == program_) {
          program_reaped_ = true;
          send_report(kExited, procfs::decode_status(status));
        }
        if (r == holder_) holder_ = -1;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      return;
    }
  }

  // No child left, and so no process of the tree: every orphan below comes back here.
  static bool no_child_left() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  }

  // True once nothing of the tree runs: no child left, or its cgroup empty (what is left is
  // reaped on the way; a process held by a tracer outside the job is that one's to reap).
  bool tree_ended() {
    reap();
    return no_child_left() || (cgroup_ >= 0 && cgroup::populated(cgroup_) == false);
  }

  void stop(std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    if (!stopping_ || deadline < deadline_) deadline_ = deadline;
    stopping_ = true;
    term_tree();
  }
  void stop() { stop(default_grace_); }

  bool stopping() const { return stopping_; }
  bool past_deadline() const { return Clock::now() >= deadline_; }
  int poll_timeout() const {
    if (!stopping_) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kRescan).count());
  }

  // SIGTERM to whatever of the tree has not had it yet (a process started during the grace).
  void rescan() { term_tree(); }

  // Ends the tree for good (every process stopped before any is killed, so that none can start
  // a successor in between) until nothing of it is left; then this process ends.
  [[noreturn]] void kill_all_and_exit(int signal_fd) {
    const pid_t self = ::getpid();
    // The tree's cgroup: the kernel kills all of it at once, stopped, traced or forking.
    while (cgroup_ >= 0) {
      if (cgroup::end(cgroup_, Clock::now() + std::chrono::seconds(1))) {
        reap();
        finish();
      }
      if (!cgroup::populated(cgroup_)) break;  // cannot be read: the walks below
    }
    for (;;) {
      const bool looked =
          procfs::kill_for_good(procfs::tree_below_subreaper(self), Clock::now() + std::chrono::seconds(1));
      // Without a /proc to walk, the program's group, while its holder keeps the group's id from
      // being handed to another (the holder dies with it).
      if (!looked) kill_group(SIGKILL);
      reap();
      if (no_child_left()) finish();
      // Woken by the next SIGCHLD, or by the timeout when only grandchildren went.
      pollfd p{signal_fd, POLLIN, 0};
      ::poll(&p, 1, looked ? 10 : 50);
      drain(signal_fd);
    }
  }

  [[noreturn]] void finish() {
    // Its own child, not reaped yet: the pid is still the holder's. Its parent-death signal would
    // end it too, a moment later.
    if (holder_ > 1) ::kill(holder_, SIGKILL);
    ::_exit(0);
  }

  static void drain(int signal_fd) {
    signalfd_siginfo info;
    while (::read(signal_fd, &info, sizeof info) > 0) {
    }
  }

 private:
  // The group's id cannot have been handed to another while the program is not reaped or the
  // holder is there.
  void kill_group(int sig) {
    if (program_ > 1 && (!program_reaped_ || holder_ > 1)) ::kill(-program_, sig);
  }

  // SIGTERM to each process of the tree once (a program may take a second one as "give up
  // cleaning up"), each checked by its start time on the way. Once the holder is all that is
  // left, it is ended too. Without a /proc to walk, the program's group gets it (once), so that a
  // program that cleans up on it can do so before the SIGKILL.
  void term_tree() {
    const auto tree = procfs::tree_below(::getpid());
    if (!tree) {
      if (!group_termed_) kill_group(SIGTERM);
      group_termed_ = true;
      return;
    }
    bool others = false;
    for (const auto& st : *tree) {
      if (st.pid == holder_) continue;
      others = true;
      if (st.alive() && termed_.emplace(st.pid, st.start).second) procfs::signal_process(st.pid, st.start, SIGTERM, st.ppid);
    }
    // Its own child, not reaped yet: the pid is still the holder's.
    if (!others && holder_ > 1) ::kill(holder_, SIGKILL);
  }

  pid_t program_;
  bool program_reaped_ = false;
  pid_t holder_;  // -1 once reaped
  int cgroup_;    // the tree's cgroup, -1 without
  std::chrono::milliseconds default_grace_;
  bool stopping_ = false;
  Clock::time_point deadline_{};
  std::set<std::pair<pid_t, unsigned long long>> termed_;
  bool group_termed_ = false;
};

// A member of the program's group that outlives the program: while it is there, the group's id
// stays the job's, so that signals to the group stay safe and reach what the program left in it
// after the program itself was reaped, when /proc cannot be walked. It does nothing, takes no
// signal it can refuse, and dies with the supervisor. -1 when it could not be made.
pid_t hold_group(pid_t program) {
  const pid_t self = ::getpid();
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != self) ::_exit(0);
    if (::close_range(0, ~0U, 0) != 0)
      for (int fd = 0; fd < 64; ++fd) ::close(fd);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (;;) ::pause();
  }
  // Placed from here, before anything is reaped: the program (alive, or a zombie not reaped yet)
  // still holds the group.
  if (holder > 0 && ::setpgid(holder, program) != 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return -1;
  }
  return holder;
}

}  // namespace

void run_supervisor(pid_t reaper, std::chrono::milliseconds grace, int tree_cgroup, char** argv) {
  // The signals that say "end the job" (the parent-death signal is SIGTERM) and SIGCHLD are read
  // in the loop below, never handled asynchronously.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);
  const int signal_fd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) {
    send_report(kNotStarted, errno);
    ::_exit(kNotStartedExit);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The reaper may have died before the line above: then nothing would end what this process
  // leaves should it be killed. The app sees the channel end before the program started.
  if (::getppid() != reaper) ::_exit(kNotStartedExit);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::setpgid(0, 0);
  ::fcntl(kChannelFd, F_SETFD, FD_CLOEXEC);

  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    send_report(kNotStarted, errno);
    ::_exit(kNotStartedExit);
  }
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    send_report(kNotStarted, errno);
    ::_exit(kNotStartedExit);
  }
  if (program == 0) {
    ::setpgid(0, 0);
    // The program's own parent-death signal: should the supervisor itself be killed, the
    // program is told to end rather than left to the reaper alone.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != self) ::_exit(kNotStartedExit);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Into the tree's cgroup before anything of the program runs: all it starts is born there.
    if (tree_cgroup < 0 || cgroup::join(tree_cgroup)) ::execv(argv[0], argv);
    const int err = errno;
    (void)!::write(failure[1], &err, sizeof err);
    ::_exit(kNotStartedExit);
  }
  ::setpgid(program, program);  // also here, so the group exists before the first signal
  ::close(failure[1]);
  int err = 0;
  ssize_t got;
  do got = ::read(failure[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  ::close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(program, nullptr, 0);
    send_report(kNotStarted, err);
    ::_exit(kNotStartedExit);
  }
  send_report(kStarted, program);

  // The job's streams belong to the program alone: the app sees their end when the program's
  // tree closes them, never held open by this process.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0)
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  const pid_t holder = hold_group(program);

  Supervisor supervisor(program, holder, tree_cgroup, grace);
  bool app_there = true;
  bool abandoned = false;
  for (;;) {
    const bool none_left = supervisor.tree_ended();
    if (supervisor.stopping()) {
      if (none_left) supervisor.finish();
      if (supervisor.past_deadline()) supervisor.kill_all_and_exit(signal_fd);
      supervisor.rescan();
    }
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {app_there ? kChannelFd : -1, POLLIN, 0}};
    if (::poll(fds, 2, supervisor.poll_timeout()) < 0 && errno != EINTR) supervisor.kill_all_and_exit(signal_fd);
    if (fds[0].revents) {
      signalfd_siginfo info;
      while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) continue;
        // The job is ended from outside the app: the app is told why, once.
        if (!std::exchange(abandoned, true)) send_report(kAbandoned, 0);
        supervisor.stop();
      }
    }
    if (app_there && fds[1].revents) {
      Record r;
      ssize_t n;
      do n = ::recv(kChannelFd, &r, sizeof r, 0);
      while (n < 0 && errno == EINTR);
      if (n == static_cast<ssize_t>(sizeof r) && r.kind == kStop) {
        supervisor.stop(std::chrono::milliseconds(std::max<int32_t>(r.value, 0)));
      } else if (n <= 0) {
        // The app is gone (or let go of the job): the job ends with it.
        app_there = false;
        supervisor.stop();
      }
    }
  }
}

}  // namespace zt::supervisor
