#pragma once
// Finding and starting outside programs: the augmented PATH, child-process commands, one-shot
// probes (run under the job supervisor, see supervised.hpp), and a plain child-process primitive.
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zt {

// The platform facts the PATH rules depend on, passed in so tests can use fixture folders.
struct PathFacts {
  std::string path;      // the inherited PATH ("" when unset)
  std::string home;      // HOME ("" when unset)
  std::string nvm_dir;   // NVM_DIR ("" when unset: HOME + "/.nvm")
};
PathFacts current_path_facts();

// The usual install folders first, then the inherited PATH, joined with ":".
std::string augmented_path(const PathFacts& facts);
std::string augmented_path();

// A child process to start: program, arguments, working folder and environment changes.
struct ProcCommand {
  std::string program;                       // full path when found, else the bare name
  std::vector<std::string> args;             // arguments after the program
  std::optional<std::filesystem::path> cwd;  // none: the parent's working folder
  // Environment changes over the inherited environment: a value sets, nullopt removes.
  std::map<std::string, std::optional<std::string>> env;
};

// Finds `program` on `augmented` (first executable regular file of that name, folder by folder)
// and sets PATH = augmented for the child. Never fails: a program found nowhere keeps its bare
// name and fails when started.
ProcCommand build_command(std::string_view program, const std::string& augmented);
ProcCommand build_command(std::string_view program);

struct CapturedRun {
  int exit_code = -1;
  std::string out;  // standard output as read; standard error is drained and dropped
};
// Runs a program to its end, under a supervisor of its own, with its output captured, both
// pipes drained together so the child can never block. Once the program has exited, what it
// left running may hold the output open for `drain` at most; then everything it left running
// is stopped (SIGTERM, SIGKILL half a second later), so nothing of a probe outlives it. With a
// limit, a program still running when it runs out is stopped the same way and the result is
// nothing; nothing too when it cannot start.
std::optional<CapturedRun> run_captured(const ProcCommand& command,
                                        std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                        std::chrono::milliseconds drain = std::chrono::milliseconds(500));

// Runs a program as run_captured does; its trimmed standard output (lossy UTF-8) when it exits
// with 0 (within the limit, when one is given).
std::optional<std::string> command_output(std::string_view program, const std::vector<std::string>& args);
std::optional<std::string> command_output(const ProcCommand& command,
                                          std::optional<std::chrono::milliseconds> limit = std::nullopt);

// A started child in its own process group, with pipes for the streams asked for.
class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills the group if the child was never waited for

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return in_; }    // -1 when not piped
  int stdout_fd() const { return out_; }  // -1 when not piped
  int stderr_fd() const { return err_; }  // -1 when not piped
  int release_stdin();                    // caller takes ownership
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // SIGTERM to the whole group, SIGKILL after `grace` if anything of it is still there.
  // The child itself may be reaped meanwhile; wait() then returns its recorded code.
  void kill_group(std::chrono::milliseconds grace);
  // Blocks until the child exits; its exit code (128 + signal when killed by a signal).
  std::expected<int, std::string> wait();
  // Non-blocking: the exit code when the child has exited.
  std::optional<int> try_wait();

 private:
  friend std::expected<Child, std::string> spawn_child(const ProcCommand&, bool, bool);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// The processes (pid order, zombies left out) whose environment holds `entry` ("NAME=value")
// exactly: how a job's descendants are found whatever their group or session.
std::vector<pid_t> processes_with_env(std::string_view entry);

// The inherited environment with the command's changes applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const ProcCommand& command);

// The pointers exec and posix_spawn take (argv, envp): one per text, then a null. The texts
// must outlive the list.
std::vector<char*> exec_list(std::vector<std::string>& texts);

// Why `command` cannot be started, found before any process is made: a bare name (one that
// build_command found nowhere, which must never be resolved against the working folder) or a
// working folder that is missing or not a folder. The system's text.
std::optional<std::string> start_refusal(const ProcCommand& command);

// Starts `command` in a new process group. The child gets SIGTERM when the thread that started
// it ends (the app killed, above all). stdin: a pipe when `pipe_stdin`, else /dev/null.
// stdout and stderr are pipes when `pipe_output`, else /dev/null. Error: the system's text
// (a bare program name, one that build_command found nowhere, fails with ENOENT's text).
std::expected<Child, std::string> spawn_child(const ProcCommand& command, bool pipe_stdin, bool pipe_output);

}  // namespace zt
