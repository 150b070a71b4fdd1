#include "jobs/process_signal.hpp"

#include <cerrno>
#include <csignal>
#include <set>
#include <utility>
#include <thread>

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

}  // namespace

bool signal_process(pid_t pid, unsigned long long start, int sig) {
  // The start time is read from /proc: it must be this process's own.
  if (pid <= 1 || pid == ::getpid() || !own_proc()) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno != ENOSYS && errno != EPERM) return false;  // gone, or not a process
    const auto st = read_stat(pid);
    return st && st->start == start && ::kill(pid, sig) == 0;
  }
  // The pidfd holds the process that had the pid when it was opened. If that is not the one
  // meant, the one meant had ended before then, and whatever has the pid now started later: its
  // start time differs.
  const auto st = read_stat(pid);
  const bool sent = st && st->start == start && ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u) == 0;
  ::close(fd);
  return sent;
}

bool kill_for_good(const Finder& find, Clock::time_point give_up) {
  const pid_t self = ::getpid();
  Stopped stopped;
  std::map<pid_t, Clock::time_point> held;  // stopped ones seen not yet stopped, since when
  const Stop stop = [&](const ProcStat& st) {
    if (st.pid <= 1 || st.pid == self || !st.alive()) return;
    const auto it = stopped.find(st.pid);
    const bool known = it != stopped.end() && it->second == st.start;
    // A stopped one is stopped again only when seen running: something sent it SIGCONT. One
    // held in the kernel stops on its way out.
    if (known && (st.stopped() || st.state == 'D')) return;
    if (signal_process(st.pid, st.start, SIGSTOP) && !known) {
      stopped[st.pid] = st.start;
      held.erase(st.pid);
    }
  };
  // The job's processes seen dead (zombies): one that died since the last look may have left a
  // process it started where the look did not reach, so a look that finds nothing running proves
  // the end only when it saw no new death either.
  std::set<std::pair<pid_t, unsigned long long>> dead;
  for (;;) {
    const Stopped before = stopped;
    const auto found = find(stopped, stop);
    if (!found) return false;
    const auto now = Clock::now();
    bool running = false, settled = true, new_deaths = false;
    for (const auto& st : *found) {
      if (st.pid <= 1 || st.pid == self) continue;
      if (!st.alive()) {
        new_deaths = dead.emplace(st.pid, st.start).second || new_deaths;
        continue;
      }
      running = true;
      // Stopped before this look, and seen stopped by it.
      const auto it = before.find(st.pid);
      if (it == before.end() || it->second != st.start) {
        stop(st);
        settled = false;
      } else if (!st.stopped()) {
        stop(st);
        const auto since = held.emplace(st.pid, now).first->second;
        if (st.state != 'D' || now - since < kHeldInKernel) settled = false;
      }
    }
    if (!running && !new_deaths) return true;
    const bool late = now >= give_up;
    if (running && (settled || late)) {
      // Nothing found can start anything more: end it all.
      for (const auto& st : *found)
        if (st.pid > 1 && st.pid != self && st.alive()) signal_process(st.pid, st.start, SIGKILL);
    }
    if (late) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Finder tree_below_subreaper(pid_t root) {
  return [root](const Stopped&, const Stop& stop) { return tree_below(root, stop); };
}

}  // namespace zt::procfs
