#pragma once
// A job's program run under its own supervisor process (zentrope-supervisor, built beside the
// executable): the supervisor is this process's child and the program the supervisor's. Every
// process the program starts stays below the supervisor, whatever its group, session or
// environment, and the supervisor stops all of them when asked, when the job ends and when the
// app is gone, even killed with no chance to do anything itself.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "jobs/proc.hpp"

namespace zt {

// The supervisor program: beside the running executable (the app's, or a test binary's).
std::filesystem::path supervisor_program();

class SupervisedChild {
 public:
  SupervisedChild() = default;
  SupervisedChild(SupervisedChild&&) noexcept;
  SupervisedChild& operator=(SupervisedChild&&) = delete;
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;
  // A job not stopped yet is stopped at once (SIGKILL) and its supervisor reaped.
  ~SupervisedChild();

  pid_t program_pid() const { return program_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int release_stdin();  // the caller takes ownership (-1 when not piped)
  void close_stdout();
  void close_stderr();

  // Readable when the supervisor reports something or has ended.
  int channel_fd() const { return channel_; }
  // Reads what the supervisor reported, without waiting. The program's exit code (128 + the
  // signal when a signal ended it) once it ended.
  std::optional<int> exit_code();
  // True once the supervisor has ended. It is reaped by then.
  bool ended() const { return reaped_; }
  // True once the supervisor has ended by itself, which it does only when nothing of the job is
  // left; false for one that was killed.
  bool ended_cleanly() const { return reaped_ && exited_; }

  // Asks the supervisor to stop every process of the job: SIGTERM, then SIGKILL after `grace`
  // for whatever is left. A later call can only shorten the grace.
  void stop(std::chrono::milliseconds grace);
  // Waits at most `limit` for the supervisor to end; true when it has.
  bool wait_ended(std::chrono::milliseconds limit);
  // Kills the supervisor itself and reaps it, for when it does not end when it should.
  void kill_supervisor();

 private:
  friend std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand&, bool,
                                                                       std::chrono::milliseconds);
  void reap();
  pid_t supervisor_ = -1;
  pid_t program_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, channel_ = -1;
  bool reaped_ = false;
  bool exited_ = false;
  std::optional<int> exit_code_;
};

// Starts `command` under a new supervisor: stdin a pipe when `pipe_stdin` (else /dev/null),
// stdout and stderr pipes. `grace` is the time between SIGTERM and SIGKILL when the supervisor
// stops the job because the app is gone. Returns once the program runs. Error: the system's
// text (for the program, or for the supervisor that could not be started).
std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand& command, bool pipe_stdin,
                                                             std::chrono::milliseconds grace);

}  // namespace zt
