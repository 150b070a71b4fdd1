// zentrope-supervisor: the app's reaper, and through it every job's supervisor.
//
// The app starts it once, as its child, with its end of the control socket as descriptor 3 (see
// supervisor_protocol.hpp). It is the child subreaper of everything below it: for each job the
// app hands it, it forks a supervisor (supervisor_job.cpp), the child subreaper of that job.
// Should a supervisor be killed, the kernel hands what it left (the program, its orphans,
// whatever they start meanwhile) to the reaper, which ends all of it that is not a supervisor:
// stopped first, then killed, over its own tree, which nothing can leave. Only then does it let go
// of that job's channel, so the app sees the job end when nothing of it is left. Killed in turn,
// its supervisors see it go (their parent-death signal) and end their jobs. It exits once the app
// is gone and no supervisor is left.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "jobs/supervisor_job.hpp"
#include "jobs/supervisor_protocol.hpp"

namespace {

namespace sv = zt::supervisor;
using Clock = std::chrono::steady_clock;

// How long a sweep may go on ending what a killed supervisor left (only processes held in the
// kernel, which no signal ends, take that long).
constexpr auto kSweepLimit = std::chrono::seconds(10);

class Reaper {
 public:
  Reaper(int signal_fd, const rlimit& files) : self_(::getpid()), signal_fd_(signal_fd), files_(files) {}

  [[noreturn]] void run() {
    for (;;) {
      const bool none_left = reap();
      if (sweep_) sweep();
      if (!app_there_ && none_left) ::_exit(0);
      pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {app_there_ ? sv::kControlFd : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) ::_exit(1);
      if (fds[0].revents) {
        signalfd_siginfo info;
        while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
          if (info.ssi_signo != SIGCHLD) {
            // Told to end: what it holds ends first; the supervisors end their jobs when it goes.
            sweep();
            ::_exit(0);
          }
      }
      if (app_there_ && fds[1].revents) take_request();
    }
  }

 private:
  // Reaps every child that ended; true when none is left. A supervisor that was killed (it only
  // ever exits by itself once its tree is empty) may have left processes: they are ended by the
  // sweep before its channel is let go of.
  bool reap() {
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return r < 0 && errno == ECHILD;
      const auto it = supervisors_.find(r);
      if (it == supervisors_.end()) continue;  // something a killed supervisor left
      if (WIFSIGNALED(status)) {
        held_.push_back(it->second);
        sweep_ = true;
      } else {
        ::close(it->second);
      }
      supervisors_.erase(it);
    }
  }

  // Ends everything below this process but the supervisors and their trees, then lets go of the
  // channels of the supervisors that were killed.
  void sweep() {
    sweep_ = false;
    const auto give_up = Clock::now() + kSweepLimit;
    auto skip = [this](pid_t pid) { return supervisors_.contains(pid); };
    for (;;) {
      const bool looked = zt::procfs::kill_for_good(zt::procfs::tree_below_subreaper(self_, skip), give_up);
      reap();
      // A process killed below another that died too comes back here to be reaped a moment
      // later; the job is over only when none is left at all.
      const auto left = zt::procfs::tree_below(self_, {}, skip);
      if (!looked || !left || left->empty() || Clock::now() >= give_up) break;
      pollfd p{signal_fd_, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    for (int fd : held_) ::close(fd);
    held_.clear();
  }

  void take_request() {
    sv::Record r{};
    iovec iov{&r, sizeof r};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * sv::kHandedCount)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    ssize_t n;
    do n = ::recvmsg(sv::kControlFd, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The app is gone: its supervisors end their jobs, and this process when they have.
        app_there_ = false;
        ::close(sv::kControlFd);
      }
      return;
    }
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
        for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
          fds.push_back(reinterpret_cast<const int*>(CMSG_DATA(c))[i]);
    // A request of another form (or one whose descriptors did not all fit) starts nothing; the
    // app sees its channel end.
    if (r.kind == sv::kSpawn && fds.size() == sv::kHandedCount && !(msg.msg_flags & MSG_CTRUNC)) spawn(fds);
    else
      for (int fd : fds) ::close(fd);
  }

  void spawn(const std::vector<int>& fds) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Each descriptor to its place: first all above the places, so that none is overwritten
      // before it is placed itself, then down, then everything else closed.
      int high[sv::kHandedCount];
      for (int i = 0; i < sv::kHandedCount; ++i) high[i] = ::fcntl(fds[i], F_DUPFD, sv::kHandedCount);
      for (int i = 0; i < sv::kHandedCount; ++i)
        if (high[i] < 0 || ::dup2(high[i], i) != i) ::_exit(127);
      if (::close_range(sv::kHandedCount, ~0U, 0) != 0)
        for (int fd = sv::kHandedCount; fd < 1024; ++fd) ::close(fd);
      sv::run_supervisor(self_, files_);
    }
    if (pid < 0) {
      const sv::Record r{sv::kNotStarted, errno};
      (void)!::send(fds[sv::kHandedChannel], &r, sizeof r, MSG_NOSIGNAL);
    }
    for (int i = 0; i < sv::kHandedCount; ++i)
      if (i != sv::kHandedChannel || pid < 0) ::close(fds[i]);
    if (pid > 0) supervisors_.emplace(pid, fds[sv::kHandedChannel]);
  }

  const pid_t self_;
  const int signal_fd_;
  const rlimit files_;
  bool app_there_ = true;
  bool sweep_ = false;
  std::map<pid_t, int> supervisors_;  // each live supervisor, with this process's copy of its channel
  std::vector<int> held_;             // channels of killed supervisors, let go of after the sweep
};

}  // namespace

int main() {
  // SIGCHLD and the signals that tell it to end are read in the loop, never handled
  // asynchronously.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  const int signal_fd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 1;
  // It holds no folder of the app's (a project folder, a mount) for as long as it runs.
  if (::chdir("/") != 0) return 1;
  // Room for a pidfd on each process of a fork storm while it is being stopped; the programs get
  // the app's own limit back.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  rlimit raised = files;
  raised.rlim_cur = raised.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &raised);
  Reaper(signal_fd, files).run();
}
