// A job's cgroup from the systemd user manager: a transient scope asked for over D-Bus, against a
// stand-in for the manager on a private session bus (tests/support/fake_user_manager.cpp) that
// makes the scope's cgroup for real, as root, below this process's own in the unified hierarchy.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/cgroup.hpp"
#include "jobs/supervised.hpp"
#include "jobs/user_scope.hpp"
#include "support/fakes.hpp"

// Handed to posix_spawn, so spawned processes inherit the bus address that SetUp puts in the
// environment.
extern char** environ;

namespace zt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A process of this test's, its first line of output read.
struct Started {
  // -1 when the pipe or the spawn failed.
  pid_t pid = -1;
  std::string line;
};

// Spawns argv_s[0] by its full path with stdout on a pipe, then reads a byte at a time until a
// newline, end of file, a read error or 20 seconds. The pid comes back even without a line, so the
// caller can still end the process.
Started start_reading_line(const std::vector<std::string>& argv_s) {
  Started s;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec; the dup2 gives the child a descriptor 1 without that flag,
  // so only stdout survives the exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const auto& a : argv_s) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (::posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  const auto until = Clock::now() + std::chrono::seconds(20);
  char c;
  // The parent's write end is closed, so read returns 0 once the child exits; a poll timeout or
  // failure just rechecks the deadline.
  while (s.pid > 0 && Clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::read(out[0], &c, 1) != 1 || c == '\n') break;
    s.line += c;
  }
  ::close(out[0]);
  return s;
}

// -1 means never started, and 0 or 1 would make kill signal this process group or init. The reset
// makes a second call do nothing.
void end_own(pid_t& pid) {
  if (pid <= 1) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

class UserScope : public ::testing::Test {
 protected:
  // The bus address is set before the manager is spawned, so the manager inherits it. A skip or a
  // failed assertion still runs TearDown, which ends any pid already stored.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the stand-in for the user manager makes the scope's cgroup as root";
    const auto parent = cgroup::jobs_parent();
    if (!parent) GTEST_SKIP() << "no unified cgroup hierarchy this process may write";
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    root_ = *parent + "/zt-user-manager-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0) << root_;
    // --nofork keeps the spawned pid the daemon's own, so end_own stops the daemon itself.
    auto bus = start_reading_line({"/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork"});
    bus_ = bus.pid;
    ASSERT_FALSE(bus.line.empty()) << "the private session bus gave no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
    auto manager = start_reading_line({ZT_FAKE_USER_MANAGER, root_});
    manager_ = manager.pid;
    ASSERT_EQ(manager.line, "ready");
  }
  void TearDown() override {
    end_own(manager_);
    end_own(bus_);
    if (root_.empty()) return;
    // Whatever a failed test left: every cgroup made is removed.
    std::error_code ec;
    std::vector<fs::path> made;
    // Directories come parents first; removing them in reverse takes children first, since rmdir
    // on a cgroup that still has children fails.
    for (const auto& e : fs::recursive_directory_iterator(root_, ec))
      if (e.is_directory()) made.push_back(e.path());
    // The message, and with it made.front(), is only evaluated on failure, when made is not empty.
    EXPECT_TRUE(made.empty()) << made.front();
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    EXPECT_EQ(::rmdir(root_.c_str()), 0);
  }

  std::string root_;
  pid_t bus_ = -1, manager_ = -1;
  test::EnvRestore env_{"DBUS_SESSION_BUS_ADDRESS"};
};

TEST_F(UserScope, ThePidRunsInTheScopeWhichIsKilledWholeAndThenStopped) {
  const pid_t held = ::fork();
  if (held == 0) {
    ::execl("/bin/sleep", "sleep", "100000", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(held, 1);
  // Ends the sleep if an assertion returns early; once the sleep is reaped below, waitpid returns
  // -1 and nothing is signalled.
  struct EndHeld {
    pid_t pid;
    ~EndHeld() {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) end_own(pid);
    }
  } end_held{held};
  auto scope = cgroup::scope_for(held);
  ASSERT_TRUE(scope) << "no scope";
  const std::string in = cgroup::cgroup_of(held);
  // cgroup_of is relative to the mount: a mount at /sys/fs/cgroup and root_
  // /sys/fs/cgroup/a/zt-user-manager-42 give /a/zt-user-manager-42.
  const std::string root_rel = root_.substr(cgroup::unified_mount().size());
  EXPECT_TRUE(in.starts_with(root_rel + "/app-zentrope-job-" + std::to_string(::getpid()) + "-")) << in;
  EXPECT_TRUE(in.ends_with(".scope")) << in;
  EXPECT_TRUE(cgroup::end(scope->fd(), Clock::now() + std::chrono::seconds(20)));
  int status = 0;
  ASSERT_EQ(::waitpid(held, &status, 0), held);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  scope->remove();
  EXPECT_FALSE(fs::exists(cgroup::unified_mount() + in));
}

// The script's 0::<path> line from /proc/self/cgroup shows where the job ran. The background sleep
// outlives the script, and TearDown then finds no cgroup of it left.
TEST_F(UserScope, AJobRunsInItsScopesTreeAndEveryCgroupGoesWithIt) {
  test::TempDir t;
  // The program tells its own cgroup, and starts a child that outlives it.
  test::write_script(t / "program",
                     "#!/bin/sh\n/bin/sleep 100000 </dev/null >/dev/null 2>&1 &\ngrep '^0::' /proc/self/cgroup\n");
  std::string said;
  {
    auto child = spawn_supervised({.program = (t / "program").string(), .args = {}, .cwd = t.path(), .env = {}},
                                  false, std::chrono::milliseconds(200), cgroup::Membership::kUserScope);
    ASSERT_TRUE(child) << child.error();
    PumpOptions options;
    options.deadline = Clock::now() + std::chrono::seconds(30);
    options.on_data = [&](std::string_view data, bool) { said += data; };
    EXPECT_EQ(pump(*child, options), PumpEnd::kFinished);
    child->end_run(std::chrono::milliseconds(200));
    EXPECT_TRUE(child->ended());
  }
  EXPECT_NE(said.find("/app-zentrope-job-" + std::to_string(::getpid()) + "-"), std::string::npos) << said;
  EXPECT_NE(said.find(".scope/" + std::string(cgroup::kTreeName) + "\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace zt
