#pragma once
// A program run under a supervisor of its own, below a reaper of its own (both are the
// zentrope-reaper program beside the executable, see reaper_main.cpp): the reaper is this
// process's child and the child subreaper of the supervisor, the supervisor the child subreaper
// of the program's tree. Every process the program starts stays below the supervisor, whatever
// its group, session or environment, and the supervisor stops all of them when asked, when the
// run ends and when the app is gone, even killed with no chance to do anything itself. Should the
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

#include "jobs/cgroup.hpp"
#include "jobs/proc.hpp"

namespace zt {

// The supervisor program, beside the running executable (the app's, or a test binary's), found
// through /proc/self/exe. Error: a sentence saying that it cannot be found, when that cannot be
// read: a bare name would be looked up in the job's working folder.
std::expected<std::filesystem::path, std::string> supervisor_program();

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
  // A run not stopped yet is stopped at once (SIGKILL) and its reaper reaped.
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
  // True once nothing of the run is left: the reaper has ended, which it does only after the
  // supervisor and, should that have been killed, all it left. The reaper is reaped by then.
  bool ended() const { return reaped_; }
  // True once the run is known to be ended from outside the app: its supervisor or its reaper
  // killed, or the supervisor told to end by a signal.
  bool broken() const { return abandoned_ || (reaped_ && !ended_cleanly_); }

  // Asks the supervisor to stop every process of the run: SIGTERM, then SIGKILL after `grace`
  // for whatever is left. A later call can only shorten the grace.
  void stop(std::chrono::milliseconds grace);
  // Ends the run, however it came to its end: stops it (as `stop`) and waits until nothing of it
  // is left, discarding its output meanwhile (`shorter`, looked at while this waits, may cut the
  // grace short). A reaper that has not ended soon after the grace (a stopped supervisor, what
  // it ends held in the kernel) is killed, with all of the run when it has a cgroup.
  void end_run(std::chrono::milliseconds grace,
               const std::function<std::optional<std::chrono::milliseconds>()>& shorter = {});

 private:
  friend std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand&, bool,
                                                                       std::chrono::milliseconds,
                                                                       std::optional<cgroup::Membership>);
  void reap();
  // Kills the reaper when it is stopped: it could end nothing (its supervisor then ends the job).
  void end_stopped_reaper();
  // The last resort: everything of the run killed, its keepers with it, and the reaper reaped.
  void kill_run();
  pid_t reaper_ = -1;
  pid_t program_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, channel_ = -1;
  bool reaped_ = false;
  bool ended_cleanly_ = false;
  bool abandoned_ = false;
  std::optional<int> exit_code_;
  // The job's cgroup, holding the reaper, the supervisor and the program's tree; none where the
  // system gives none (see cgroup.hpp).
  std::optional<cgroup::JobCgroup> cgroup_;
};

// Starts `command` under a new supervisor: stdin a pipe when `pipe_stdin` (else /dev/null),
// stdout and stderr pipes. With no working folder it runs in this process's. `grace` is the time
// between SIGTERM and SIGKILL when the supervisor stops the run because the app is gone. Returns
// once the program runs. Error: the system's text (for the program, or for the reaper or
// supervisor that could not be started), or the sentence of supervisor_program. The job's cgroup
// comes from where cgroup::membership() says unless `membership` says otherwise (a test's choice).
std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand& command, bool pipe_stdin,
                                                             std::chrono::milliseconds grace,
                                                             std::optional<cgroup::Membership> membership = std::nullopt);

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
