#pragma once
// Finding and starting outside programs: the augmented PATH, child-process commands and one-shot
// probes (run under the job supervisor, see supervised.hpp).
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
// is stopped (SIGTERM, SIGKILL kLeftoverGrace later), so nothing of a probe outlives it. With a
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

// The inherited environment with the command's changes applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const ProcCommand& command);

// The pointers exec and posix_spawn take (argv, envp): one per text, then a null. The texts
// must outlive the list.
std::vector<char*> exec_list(std::vector<std::string>& texts);

// Why `command` cannot be started, found before any process is made: a bare name (one that
// build_command found nowhere, which must never be resolved against the working folder) or a
// working folder that is missing or not a folder. The system's text.
std::optional<std::string> start_refusal(const ProcCommand& command);

}  // namespace zt
