// zentrope-supervisor: runs one job's program for the app and makes sure that nothing the
// program started outlives the job, even when the app itself is killed.
//
//   zentrope-supervisor <app pid> <grace ms> <program> [arguments...]
//
// The app starts it with the job's streams as 0, 1 and 2 and its channel to the app as 3. The
// supervisor is the reaper of every orphan below it, so each process the program starts stays in
// its tree whatever its group, session or environment. It stops that tree (SIGTERM, then after
// the grace SIGSTOP until nothing of it runs, then SIGKILL) when the app asks, when the app ends
// (the request channel closes, or the parent-death signal arrives), or when it is told to end
// itself, and exits once no process of the tree is left.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "jobs/supervisor_protocol.hpp"

namespace {

namespace sv = zt::supervisor;
using Clock = std::chrono::steady_clock;

constexpr int kNotStartedExit = 127;
// How often the tree is looked at again while it is being stopped: processes started during the
// grace get their SIGTERM too.
constexpr auto kRescan = std::chrono::milliseconds(50);

void send_report(int32_t kind, int32_t value) {
  const sv::Record r{kind, value};
  // The app may be gone (EPIPE), which changes nothing here.
  while (::send(sv::kChannelFd, &r, sizeof r, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

class Supervisor {
 public:
  Supervisor(pid_t program, std::chrono::milliseconds default_grace)
      : program_(program), default_grace_(default_grace) {}

  // Reaps every child that ended; true when no child (and so no process of the tree) is left.
  bool reap() {
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r > 0) {
        if (r == program_) {
          program_reaped_ = true;
          code_ = zt::procfs::decode_status(status);
          send_report(sv::kExited, code_);
        }
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      return r < 0 && errno == ECHILD;
    }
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
  // a successor in between) until nothing of it is left; then this process ends with the
  // program's exit code.
  [[noreturn]] void kill_all_and_exit(int signal_fd) {
    const pid_t self = ::getpid();
    for (;;) {
      const bool looked =
          zt::procfs::kill_for_good(zt::procfs::tree_below_subreaper(self), Clock::now() + std::chrono::seconds(1));
      // Without a /proc to walk, the program's group (its id cannot have been reused while the
      // program is not reaped).
      if (!looked && !program_reaped_ && program_ > 1) ::kill(-program_, SIGKILL);
      if (reap()) finish();
      // Woken by the next SIGCHLD, or by the timeout when only grandchildren went.
      pollfd p{signal_fd, POLLIN, 0};
      ::poll(&p, 1, 10);
      drain(signal_fd);
    }
  }

  [[noreturn]] void finish() { ::_exit(code_ < 0 ? kNotStartedExit : code_ & 0xff); }

  static void drain(int signal_fd) {
    signalfd_siginfo info;
    while (::read(signal_fd, &info, sizeof info) > 0) {
    }
  }

 private:
  // SIGTERM to each process of the tree once (a program may take a second one as "give up
  // cleaning up"), each checked by its start time on the way. Without a /proc to walk, the
  // program's group gets it (once), so a program that cleans up on it can do so before the
  // SIGKILL.
  void term_tree() {
    const auto tree = zt::procfs::tree_below(::getpid());
    if (!tree) {
      if (!program_reaped_ && !group_termed_ && program_ > 1) {
        group_termed_ = true;
        ::kill(-program_, SIGTERM);
      }
      return;
    }
    for (const auto& st : *tree)
      if (st.alive() && termed_.emplace(st.pid, st.start).second) zt::procfs::signal_process(st.pid, st.start, SIGTERM);
  }

  pid_t program_;
  std::chrono::milliseconds default_grace_;
  bool program_reaped_ = false;
  int code_ = -1;
  bool stopping_ = false;
  Clock::time_point deadline_{};
  std::set<std::pair<pid_t, unsigned long long>> termed_;
  bool group_termed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  pid_t app = 0;
  int64_t grace_ms = 0;
  using zt::procfs::parse_decimal;
  if (argc < 4 || !parse_decimal(std::string_view(argv[1]), app) || !parse_decimal(std::string_view(argv[2]), grace_ms) ||
      grace_ms < 0)
    return kNotStartedExit;

  // The signals that say "the app is gone" (the parent-death signal is SIGTERM) and SIGCHLD are
  // read in the loop below, never handled asynchronously.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  const int signal_fd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) return kNotStartedExit;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The app may have died before the line above: then nobody waits for this job.
  if (::getppid() != app) return kNotStartedExit;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::fcntl(sv::kChannelFd, F_SETFD, FD_CLOEXEC);

  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    send_report(sv::kNotStarted, errno);
    return kNotStartedExit;
  }
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    send_report(sv::kNotStarted, errno);
    return kNotStartedExit;
  }
  if (program == 0) {
    ::setpgid(0, 0);
    // The program's own parent-death signal: should the supervisor itself be killed, the
    // program is told to end rather than left to nobody.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != self) ::_exit(kNotStartedExit);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[3], argv + 3);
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
    send_report(sv::kNotStarted, err);
    return kNotStartedExit;
  }
  send_report(sv::kStarted, program);

  // The job's streams belong to the program alone: the app sees their end when the program's
  // tree closes them, never held open by this process.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0)
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);

  Supervisor supervisor(program, std::chrono::milliseconds(grace_ms));
  bool app_there = true;
  for (;;) {
    const bool none_left = supervisor.reap();
    if (supervisor.stopping()) {
      if (none_left) supervisor.finish();
      if (supervisor.past_deadline()) supervisor.kill_all_and_exit(signal_fd);
      supervisor.rescan();
    }
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {app_there ? sv::kChannelFd : -1, POLLIN, 0}};
    if (::poll(fds, 2, supervisor.poll_timeout()) < 0 && errno != EINTR) supervisor.kill_all_and_exit(signal_fd);
    if (fds[0].revents) {
      signalfd_siginfo info;
      while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (info.ssi_signo != SIGCHLD) supervisor.stop();
    }
    if (app_there && fds[1].revents) {
      sv::Record r;
      ssize_t n;
      do n = ::recv(sv::kChannelFd, &r, sizeof r, 0);
      while (n < 0 && errno == EINTR);
      if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kStop) {
        supervisor.stop(std::chrono::milliseconds(std::max<int32_t>(r.value, 0)));
      } else if (n <= 0) {
        // The app is gone (or let go of the job): the job ends with it.
        app_there = false;
        supervisor.stop();
      }
    }
  }
}
