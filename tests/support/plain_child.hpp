#pragma once
// A program started straight, with no supervisor and its streams on /dev/null: what the
// benchmarks measure the app's own runs against. Header-only, so that the benchmarks (built
// apart from the tests) can use it too.
#include <csignal>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/proc.hpp"
#include "jobs/process_table.hpp"
#include "util/fs.hpp"

namespace zt::test {

class PlainChild {
 public:
  // Starts `command` in a process group of its own. Error: the system's text.
  static std::expected<PlainChild, std::string> start(const ProcCommand& command) {
    if (auto refusal = start_refusal(command)) return std::unexpected(*refusal);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> argv_s{command.program};
    argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_s = child_environment(command);
    auto argv = exec_list(argv_s);
    auto envp = exec_list(env_s);
    PlainChild child;
    const int e = ::posix_spawn(&child.pid_, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (e != 0) return std::unexpected(errno_text(e));
    return child;
  }

  PlainChild(PlainChild&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  PlainChild& operator=(PlainChild&&) = delete;
  ~PlainChild() { stop(); }

  // Waits for the end; the exit code (128 + the signal for one ended by a signal).
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return procfs::decode_status(status);
  }

  // SIGKILL to its group, then waits. The leader is not reaped before, so the group id is still
  // its own.
  void stop() {
    if (pid_ <= 1) return;
    ::kill(-pid_, SIGKILL);
    wait();
  }

 private:
  PlainChild() = default;
  pid_t pid_ = -1;
};

}  // namespace zt::test
