#include "jobs/process_signal.hpp"

#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace zt::procfs {

namespace {

using Clock = std::chrono::steady_clock;

// How long a process that was sent SIGSTOP may stay held in the kernel before it counts as
// stopped: far longer than a fork takes, far shorter than a wait for a stopped vfork child.
constexpr auto kHeldInKernel = std::chrono::milliseconds(50);

bool pidfd_signal(int fd, int sig) { return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u) == 0; }

// A pidfd on `pid` while it is still the process that started at `start` below `parent` (any
// parent when 0), else -1. The pidfd holds the process that had the pid when it was opened: if
// that is not the one meant, the one meant had ended before then, and whatever has the pid now
// started later, so its start time differs; nor has a stranger the parent a walk saw. `missing` tells that no pidfd could be had at all (a kernel or sandbox without them, or
// no descriptor left), as opposed to a process that is not the one meant.
int open_checked(pid_t pid, unsigned long long start, pid_t parent, bool& missing) {
  missing = false;
  // The start time is read from /proc: it must be this process's own.
  if (pid <= 1 || pid == ::getpid() || !own_proc()) return -1;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    missing = errno != ESRCH && errno != EINVAL;
    return -1;
  }
  const auto st = read_stat(pid);
  if (st && st->start == start && (parent == 0 || st->ppid == parent)) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

bool signal_process(pid_t pid, unsigned long long start, int sig, pid_t parent) {
  bool missing = false;
  if (const int fd = open_checked(pid, start, parent, missing); fd >= 0) {
    const bool sent = pidfd_signal(fd, sig);
    ::close(fd);
    return sent;
  }
  if (!missing) return false;
  const auto st = read_stat(pid);
  return st && st->start == start && (parent == 0 || st->ppid == parent) && ::kill(pid, sig) == 0;
}

namespace {

// The steps of kill_for_good, each by its name.
class TreeEnding {
 public:
  explicit TreeEnding(const Finder& find) : find_(find) {}
  TreeEnding(const TreeEnding&) = delete;
  TreeEnding& operator=(const TreeEnding&) = delete;
  ~TreeEnding() { release(false); }

  bool run(Clock::time_point give_up) {
    const Stop stop = [this](const ProcStat& st) { stop_one(st); };
    for (;;) {
      const auto before = stopped_before();
      const auto found = find_(stop);
      if (!found) {
        release(true);
        return false;
      }
      const Look look = judge(*found, before);
      if (look.over()) {
        release(false);
        return true;
      }
      const bool late = Clock::now() >= give_up;
      // Nothing found can start anything more: end it all.
      if (look.running && (look.settled || late)) kill_all(*found);
      if (late) {
        release(true);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  // A process this has stopped, by its start time and, where one could be had, a pidfd held until
  // the end, so that the SIGKILL that ends it reaches it even when /proc cannot be read.
  struct Held {
    unsigned long long start = 0;
    int fd = -1;
  };
  // What one look found.
  struct Look {
    bool running = false;     // a process of the tree still runs (stopped or not)
    bool settled = true;      // every one running was stopped before this look and seen stopped
    bool new_deaths = false;  // a process of the tree died since the last look
    // The end: nothing runs, and no process died since the last look, which might have left one
    // where the look did not reach.
    bool over() const { return !running && !new_deaths; }
  };

  bool ours(const ProcStat& st) const { return st.pid > 1 && st.pid != self_; }

  static bool send(pid_t pid, const Held& held, int sig) {
    return held.fd >= 0 ? pidfd_signal(held.fd, sig) : signal_process(pid, held.start, sig);
  }

  std::map<pid_t, Held>::iterator forget(std::map<pid_t, Held>::iterator it) {
    if (it->second.fd >= 0) ::close(it->second.fd);
    return stopped_.erase(it);
  }

  std::map<pid_t, unsigned long long> stopped_before() const {
    std::map<pid_t, unsigned long long> before;
    for (const auto& [pid, held] : stopped_) before.emplace(pid, held.start);
    return before;
  }

  // Stops one process found (checked through a pidfd by its start time and parent) unless it is
  // stopped already; one seen running again (something sent it SIGCONT) is stopped again.
  void stop_one(const ProcStat& st) {
    if (!ours(st) || !st.alive()) return;
    auto it = stopped_.find(st.pid);
    // The one stopped under this pid has ended, and another took its pid.
    if (it != stopped_.end() && it->second.start != st.start) {
      forget(it);
      it = stopped_.end();
    }
    if (it != stopped_.end()) {
      // One held in the kernel stops on its way out.
      if (!st.stopped() && st.state != 'D') send(st.pid, it->second, SIGSTOP);
      return;
    }
    bool missing = false;
    const int fd = open_checked(st.pid, st.start, st.ppid, missing);
    if (fd >= 0 && pidfd_signal(fd, SIGSTOP)) stopped_[st.pid] = Held{st.start, fd};
    else if (fd >= 0) ::close(fd);
    else if (missing && signal_process(st.pid, st.start, SIGSTOP, st.ppid)) stopped_[st.pid] = Held{st.start, -1};
    in_kernel_.erase(st.pid);
  }

  // Stops what is new in the look, and tells whether all of it was stopped already.
  Look judge(const std::vector<ProcStat>& found, const std::map<pid_t, unsigned long long>& before) {
    const auto now = Clock::now();
    Look look;
    for (const auto& st : found) {
      if (!ours(st)) continue;
      if (!st.alive()) {
        look.new_deaths = dead_.emplace(st.pid, st.start).second || look.new_deaths;
        continue;
      }
      look.running = true;
      const auto it = before.find(st.pid);
      if (it == before.end() || it->second != st.start) {
        stop_one(st);
        look.settled = false;
      } else if (!st.stopped()) {
        stop_one(st);
        const auto since = in_kernel_.emplace(st.pid, now).first->second;
        if (st.state != 'D' || now - since < kHeldInKernel) look.settled = false;
      }
    }
    return look;
  }

  void kill_all(const std::vector<ProcStat>& found) {
    for (const auto& st : found) {
      if (!ours(st) || !st.alive()) continue;
      const auto it = stopped_.find(st.pid);
      if (it != stopped_.end() && it->second.start == st.start) send(st.pid, it->second, SIGKILL);
      else signal_process(st.pid, st.start, SIGKILL, st.ppid);
    }
  }

  // Lets go of every stopped one. When this ends early, each gets SIGKILL on the way, since
  // nothing may stay stopped for good: it was judged to be ended. One that can no longer be told
  // from a stranger (no pidfd, no /proc) is continued rather than killed: SIGCONT harms no other
  // process.
  void release(bool kill) {
    for (auto it = stopped_.begin(); it != stopped_.end(); it = forget(it))
      if (kill && !send(it->first, it->second, SIGKILL) && it->second.fd < 0 && !read_stat(it->first))
        ::kill(it->first, SIGCONT);
  }

  const Finder& find_;
  const pid_t self_ = ::getpid();
  std::map<pid_t, Held> stopped_;
  std::map<pid_t, Clock::time_point> in_kernel_;  // stopped ones seen not yet stopped, since when
  // The tree's processes seen dead (zombies), each counted once.
  std::set<std::pair<pid_t, unsigned long long>> dead_;
};

}  // namespace

bool kill_for_good(const Finder& find, Clock::time_point give_up) { return TreeEnding(find).run(give_up); }

Finder tree_below_subreaper(pid_t root, std::function<bool(pid_t)> skip) {
  return [root, skip = std::move(skip)](const Stop& stop) { return tree_below(root, stop, skip); };
}

}  // namespace zt::procfs
