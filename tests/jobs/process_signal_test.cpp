// A signal meant for a process known by its pid and start time reaches that process or nothing:
// never a later process that got the pid after it ended. Ending a tree for good never leaves a
// process stopped, even when it cannot look any further.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "support/own_namespaces.hpp"

namespace zt {
namespace {

using namespace std::chrono_literals;

// A child that waits to be signalled.
pid_t start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// How the child ended: its exit code, or 128 + the signal.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return procfs::decode_status(status);
}

bool write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

TEST(ProcessSignal, ReachesOnlyTheProcessThatStartedAtThatTime) {
  const pid_t pid = start_sleeper();
  ASSERT_GT(pid, 0);
  const auto st = procfs::read_stat(pid);
  ASSERT_TRUE(st);
  // Another start time: the one meant has ended and this process has its pid.
  EXPECT_FALSE(procfs::signal_process(pid, st->start + 1, SIGKILL));
  EXPECT_FALSE(procfs::signal_process(pid, st->start - 1, SIGKILL));
  const auto still = procfs::read_stat(pid);
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->alive());
  EXPECT_TRUE(procfs::signal_process(pid, st->start, SIGKILL));
  EXPECT_EQ(reap(pid), 128 + SIGKILL);
  // Gone: nothing to signal.
  EXPECT_FALSE(procfs::signal_process(pid, st->start, SIGKILL));
  // Never init, nor this process (signal 0 only asks, so nothing happens should it be sent).
  const auto init = procfs::read_stat(1);
  if (init) EXPECT_FALSE(procfs::signal_process(1, init->start, 0));
  EXPECT_FALSE(procfs::signal_process(::getpid(), procfs::read_stat(::getpid())->start, 0));
}

// Runs `body` as the first process of a pid namespace of its own, with its own /proc so that
// pids and the pid cursor are the namespace's, and returns the letter it ended with: 'n' where
// no such namespace can be made.
template <class Body>
char as_first_of_own_pid_namespace(Body body) {
  if (!test::unshare_as_self(CLONE_NEWPID | CLONE_NEWNS)) return 'n';
  const pid_t first = ::fork();  // pid 1 of the new namespace
  if (first < 0) return 'n';
  if (first == 0) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
      ::_exit('n');
    ::_exit(body());
  }
  return static_cast<char>(reap(first));
}

// A real reuse: in a pid namespace of its own, the test sets the namespace's pid cursor so that
// a new process gets the pid of one that has just ended (a system hands a pid out again only
// after going round all of them, which a test cannot wait for), and the signal meant for the
// ended one must not reach it. What the namespace's first process found, as one letter.
char reuse_in_own_pid_namespace() {
  return as_first_of_own_pid_namespace([]() -> char {
    const pid_t ended = start_sleeper();
    const auto meant = procfs::read_stat(ended);
    if (!meant) return 'e';
    ::kill(ended, SIGKILL);
    reap(ended);
    // The start time counts clock ticks: wait for a later one, as any real reuse starts.
    const long tick = ::sysconf(_SC_CLK_TCK);
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_BOOTTIME, &now);
      if (static_cast<unsigned long long>(now.tv_sec) * tick + static_cast<unsigned long long>(now.tv_nsec) * tick / 1000000000 >
          meant->start + 1)
        break;
      std::this_thread::sleep_for(1ms);
    }
    if (!write_file("/proc/sys/kernel/ns_last_pid", std::to_string(ended - 1))) return 'n';
    const pid_t taker = start_sleeper();
    if (taker != ended) return 'p';
    const bool sent = procfs::signal_process(ended, meant->start, SIGKILL);
    const auto now = procfs::read_stat(taker);
    const char found = sent ? 's' : (now && now->alive() ? 'k' : 'x');
    ::kill(taker, SIGKILL);  // its own child, not reaped yet
    reap(taker);
    return found;
  });
}

TEST(ProcessSignal, NeverReachesAProcessThatTookAnEndedOnesPid) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(reuse_in_own_pid_namespace());
  const char found = static_cast<char>(reap(child));
  if (found == 'n') GTEST_SKIP() << "this system lets no one make a user and pid namespace";
  ASSERT_NE(found, 'e') << "the first process could not be read";
  ASSERT_NE(found, 'p') << "the pid was not handed out again";
  EXPECT_NE(found, 's') << "the signal was sent to the process that took the pid";
  EXPECT_EQ(found, 'k') << "the process that took the pid did not keep running";
}

// A walk reads a pid from a children file and only then the process's stat: should the process
// end and its pid be handed to a stranger in between, the stranger is no part of the tree. In a
// pid namespace of its own, a parent with two children; while the walk reads the second, the
// first is killed and reaped and its pid handed to a process elsewhere. What the namespace's
// first process found, as one letter.
char stranger_mid_walk() {
  return as_first_of_own_pid_namespace([]() -> char {
    int ready[2];
    if (::pipe(ready) != 0) return 'e';
    const pid_t parent = ::fork();
    if (parent == 0) {
      // Reaps its children as they end, so an ended one's pid is free at once.
      const pid_t older = start_sleeper();
      const pid_t younger = start_sleeper();
      const pid_t both[2] = {older, younger};
      (void)!::write(ready[1], both, sizeof both);
      for (;;)
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) ::pause();
    }
    pid_t both[2] = {0, 0};
    if (::read(ready[0], both, sizeof both) != static_cast<ssize_t>(sizeof both)) return 'e';
    const auto [older, younger] = both;
    pid_t stranger = -1;
    // The walk takes the younger first (the children file lists them in order, and the walk takes
    // the last found first).
    const auto tree = procfs::tree_below(parent, [&](const procfs::ProcStat& st) {
      if (st.pid != younger || stranger >= 0) return;
      ::kill(older, SIGKILL);
      for (const auto until = std::chrono::steady_clock::now() + 20s;
           std::chrono::steady_clock::now() < until && procfs::read_stat(older);)
        std::this_thread::sleep_for(1ms);
      if (write_file("/proc/sys/kernel/ns_last_pid", std::to_string(older - 1))) stranger = start_sleeper();
    });
    char found = 'k';
    if (!tree || stranger != older) found = !tree ? 'e' : 'p';
    else
      for (const auto& st : *tree)
        if (st.pid == stranger) found = 's';
    ::kill(stranger, SIGKILL);  // its own child, not reaped yet
    ::kill(parent, SIGKILL);    // the same
    return found;
  });
}

TEST(ProcessTable, AWalkLeavesOutAPidHandedToAStrangerMidWalk) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(stranger_mid_walk());
  const char found = static_cast<char>(reap(child));
  if (found == 'n') GTEST_SKIP() << "this system lets no one make a user and pid namespace";
  ASSERT_NE(found, 'e') << "the tree could not be walked";
  ASSERT_NE(found, 'p') << "the pid was not handed out again";
  EXPECT_EQ(found, 'k') << "the walk took the process that took the pid for one of the tree";
}

// A look of /proc that fails after processes were stopped (an unreadable /proc, a full
// descriptor table) must not leave them stopped for good: they were judged to be ended, so they
// are killed. The look fails in the middle of the walk that stopped the first of them, or in the
// walk after the one that stopped them all; what was never stopped is left as it was.
TEST(KillForGood, AFailedLookAfterStoppingKillsWhatWasStopped) {
  for (const int failing_look : {1, 2}) {
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) children.push_back(start_sleeper());
    std::set<pid_t> stopped;
    int looks = 0;
    const bool looked = procfs::kill_for_good(
        [&](const procfs::Stop& stop) -> std::optional<std::vector<procfs::ProcStat>> {
          ++looks;
          std::vector<procfs::ProcStat> found;
          for (pid_t pid : children)
            if (auto st = procfs::read_stat(pid)) {
              stop(*st);
              stopped.insert(pid);
              found.push_back(*st);
              if (looks == failing_look) return std::nullopt;
            }
          return found;
        },
        std::chrono::steady_clock::now() + 20s);
    EXPECT_FALSE(looked) << "look " << failing_look;
    EXPECT_EQ(looks, failing_look);
    for (pid_t pid : children) {
      if (!stopped.contains(pid)) {
        const auto st = procfs::read_stat(pid);
        EXPECT_TRUE(st && st->alive() && !st->stopped()) << "look " << failing_look << ", " << pid;
        ::kill(pid, SIGKILL);  // this test's own child, not reaped yet
      }
      // A child left stopped would never end; a killed one does at once.
      int status = 0;
      pid_t r = 0;
      for (const auto until = std::chrono::steady_clock::now() + 20s; r == 0 && std::chrono::steady_clock::now() < until;)
        if ((r = ::waitpid(pid, &status, WNOHANG)) == 0) std::this_thread::sleep_for(1ms);
      if (r != pid) {
        const auto st = procfs::read_stat(pid);
        ADD_FAILURE() << "look " << failing_look << ", " << pid << " still there, state " << (st ? st->state : '?');
        ::kill(pid, SIGKILL);  // this test's own child, not reaped yet
        reap(pid);
        continue;
      }
      EXPECT_EQ(procfs::decode_status(status), 128 + SIGKILL) << "look " << failing_look << ", " << pid;
    }
  }
}

}  // namespace
}  // namespace zt
