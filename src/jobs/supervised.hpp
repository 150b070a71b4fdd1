#pragma once
// A program run under its own supervisor process (zentrope-supervisor, built beside the
// executable): the supervisor is this process's child and the program the supervisor's. Every
// process the program starts stays below the supervisor, whatever its group, session or
// environment, and the supervisor stops all of them when asked, when the run ends and when the
// app is gone, even killed with no chance to do anything itself. Jobs and one-shot probes alike
// run this way.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "jobs/job_trace.hpp"
#include "jobs/proc.hpp"

namespace zt {

// The supervisor program, beside the running executable (the app's, or a test binary's), found
// through /proc/self/exe. Error: a sentence saying that it cannot be found, when that cannot be
// read: a bare name would be looked up in the job's working folder.
std::expected<std::filesystem::path, std::string> supervisor_program();

// What a program left running when it exited gets between SIGTERM and SIGKILL: a moment to
// clean up, short enough that its job ends soon after the program.
inline constexpr std::chrono::milliseconds kLeftoverGrace{200};

// The environment entry every process of one run carries (and passes on unless it clears its
// environment), so that it can still be found should its supervisor be killed.
inline constexpr std::string_view kJobMarkName = "ZENTROPE_JOB";

class SupervisedChild {
 public:
  SupervisedChild() = default;
  SupervisedChild(SupervisedChild&&) noexcept;
  SupervisedChild& operator=(SupervisedChild&&) = delete;
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;
  // A run not stopped yet is stopped at once (SIGKILL) and its supervisor reaped.
  ~SupervisedChild();

  pid_t program_pid() const { return program_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int release_stdin();  // the caller takes ownership (-1 when not piped)
  void close_stdout();
  void close_stderr();

  // Readable when the supervisor reports something or has ended.
  int channel_fd() const { return channel_; }
  // Takes in what the supervisor reported, without waiting for more; once it has closed its end
  // (it has ended), reaps it, which waits for the end of its exit.
  void read_reports();
  // The program's exit code (128 + the signal when a signal ended it), once reported.
  std::optional<int> program_exit() const { return exit_code_; }
  // True once the supervisor has ended. It is reaped by then.
  bool ended() const { return reaped_; }
  // True once the supervisor has ended by itself, which it does only when asked to stop and
  // nothing of the run is left; false for one that was killed.
  bool ended_cleanly() const { return reaped_ && exited_; }

  // Looks at the job's whole tree below the supervisor and remembers it (see JobTrace::look), so
  // that what the job started can still be found should the supervisor be killed.
  void look();

  // Asks the supervisor to stop every process of the run: SIGTERM, then SIGKILL after `grace`
  // for whatever is left. A later call can only shorten the grace.
  void stop(std::chrono::milliseconds grace);
  // Ends the run, however it came to its end: with the supervisor still there, stops the run (as
  // `stop`) and waits until nothing of it is left, discarding its output meanwhile (`shorter`,
  // looked at while this waits, may cut the grace short; a supervisor that has not ended well
  // after the grace is killed); with the supervisor gone without having stopped the run (killed,
  // from outside or here), ends what is left of the run itself (kill_remains).
  void end_run(std::chrono::milliseconds grace,
               const std::function<std::optional<std::chrono::milliseconds>()>& shorter = {});
  // Kills the supervisor itself and reaps it, for when it does not end when it should.
  void kill_supervisor();
  // For a supervisor that is gone without having stopped the run: ends for good what is left of
  // it (found through JobTrace::find, stopped before killed, see procfs::kill_for_good).
  void kill_remains();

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
  JobTrace trace_;
};

// Starts `command` under a new supervisor: stdin a pipe when `pipe_stdin` (else /dev/null),
// stdout and stderr pipes. `grace` is the time between SIGTERM and SIGKILL when the supervisor
// stops the run because the app is gone. Returns once the program runs. Error: the system's
// text (for the program, or for the supervisor that could not be started), or the sentence of
// supervisor_program.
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
  kSupervisorGone,  // the supervisor ended without being asked to: killed from outside
};

// Feeds the input and reads both output streams until one of the ends above, looking at the job's
// tree (SupervisedChild::look) each time it wakes, before it hands out what woke it. What is read
// after the program's exit within `drain` is still delivered; the run is not stopped here.
PumpEnd pump(SupervisedChild& child, const PumpOptions& options);

}  // namespace zt
