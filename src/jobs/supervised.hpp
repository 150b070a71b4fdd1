#pragma once
// A program run under a supervisor process of its own, below this process's reaper (both are the
// zentrope-supervisor program beside the executable, see supervisor_protocol.hpp): the reaper is
// this process's child and the child subreaper of every job, the supervisor the child subreaper
// of its own job. Every process the program starts stays below the supervisor, whatever its
// group, session or environment, and the supervisor stops all of them when asked, when the run
// ends and when the app is gone, even killed with no chance to do anything itself. Should the
// supervisor be killed, what it leaves comes back to the reaper, which ends it. Jobs and one-shot
// probes alike run this way.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "jobs/proc.hpp"
#include "jobs/reaper_link.hpp"

namespace zt {

// What a program left running when it exited gets between SIGTERM and SIGKILL: a moment to
// clean up, short enough that its job ends soon after the program.
inline constexpr std::chrono::milliseconds kLeftoverGrace{200};

class SupervisedChild {
 public:
  SupervisedChild() = default;
  SupervisedChild(SupervisedChild&&) noexcept;
  SupervisedChild& operator=(SupervisedChild&&) = delete;
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;
  // A run not stopped yet is told to stop at once (SIGKILL) and let go of.
  ~SupervisedChild();

  pid_t program_pid() const { return program_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int release_stdin();  // the caller takes ownership (-1 when not piped)
  void close_stdout();
  void close_stderr();

  // Readable when the supervisor reports something or the job's channel has ended.
  int channel_fd() const { return channel_; }
  // Takes in what the supervisor reported, without waiting for more.
  void read_reports();
  // The program's exit code (128 + the signal when a signal ended it), once reported.
  std::optional<int> program_exit() const { return exit_code_; }
  // True once nothing of the run is left: the supervisor has ended, and so has what it left
  // should it have been killed (the reaper closes its copy of the channel only then).
  bool ended() const { return ended_; }
  // True once the run is known to be ended from outside the app: its supervisor killed, or
  // ending the job because its reaper is gone or it was told to by a signal.
  bool broken() const { return abandoned_ || (ended_ && !ended_cleanly_); }

  // Asks the supervisor to stop every process of the run: SIGTERM, then SIGKILL after `grace`
  // for whatever is left. A later call can only shorten the grace.
  void stop(std::chrono::milliseconds grace);
  // Ends the run, however it came to its end: stops it (as `stop`) and waits until nothing of it
  // is left, discarding its output meanwhile (`shorter`, looked at while this waits, may cut the
  // grace short). Waiting is given up well after the grace: only a process that no signal can
  // end (one held in the kernel) keeps a job that long.
  void end_run(std::chrono::milliseconds grace,
               const std::function<std::optional<std::chrono::milliseconds>()>& shorter = {});

 private:
  friend std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand&, bool,
                                                                       std::chrono::milliseconds);
  pid_t reaper_ = -1;
  pid_t program_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, channel_ = -1;
  bool ended_ = false;
  bool ended_cleanly_ = false;
  bool abandoned_ = false;
  bool reaper_gone_ = false;
  std::optional<int> exit_code_;
};

// Starts `command` under a new supervisor: stdin a pipe when `pipe_stdin` (else /dev/null),
// stdout and stderr pipes. With no working folder it runs in this process's. `grace` is the time
// between SIGTERM and SIGKILL when the supervisor stops the run because the app is gone. Returns
// once the program runs. Error: the system's text (for the program, or for the reaper or
// supervisor that could not be started), or the sentence of supervisor_program.
std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand& command, bool pipe_stdin,
                                                             std::chrono::milliseconds grace);

// How a run's output is taken in by `pump`.
struct PumpOptions {
  // Readable once the run is to be cancelled; -1 when there is no such descriptor, and then
  // `cancelled` is looked at a few times a second.
  int cancel_fd = -1;
  std::function<bool()> cancelled;
  // Written to the program's input, which is then closed (the child was started with a pipe).
  // A program that stops reading is not an error.
  std::optional<std::string_view> input;
  // How long, after the program's exit, what it left running may keep its output open.
  std::chrono::milliseconds drain{500};
  // Past this the run is given up.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Each piece of output as read, and the end of a stream.
  std::function<void(std::string_view data, bool from_stderr)> on_data;
  std::function<void(bool from_stderr)> on_end;
};

enum class PumpEnd {
  kFinished,        // the program exited and its output ended, or its drain time ran out
  kCancelled,       // the cancel came first
  kTimedOut,        // the deadline came first
  kSupervisorGone,  // the run was ended from outside the app (SupervisedChild::broken)
};

// Feeds the input and reads both output streams until one of the ends above. What is read after
// the program's exit within `drain` is still delivered; the run is not stopped here.
PumpEnd pump(SupervisedChild& child, const PumpOptions& options);

}  // namespace zt
