#pragma once
// The registry of running jobs and the runner that runs one child process as a job.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/proc.hpp"
#include "util/json.hpp"

namespace zt {

inline constexpr const char* kBusySentence = "This project is already busy. Wait for it to finish or stop it.";
// The runner's other errors begin with one of these, followed by the system's text (or what
// happened): the program could not be started at all, or it started and its job broke.
inline constexpr std::string_view kNotStartedPrefix = "Could not start the process: ";
inline constexpr std::string_view kFailedPrefix = "The process failed: ";

// Whether an error of run_job says that the program started and its job then broke (its
// supervisor or its reaper was killed), as opposed to a job that never started.
bool job_broke(std::string_view error);

// A one-shot cancel signal that a poll loop can wait on (an eventfd).
class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  void fire();
  bool fired() const;
  int fd() const { return fd_; }
  // Fires with a shorter grace between SIGTERM and SIGKILL than the job's own (the app is
  // closing); also shortens a stop already under way.
  void hurry(std::chrono::milliseconds grace);
  std::optional<std::chrono::milliseconds> hurried() const;

 private:
  int fd_ = -1;
  std::atomic<bool> fired_{false};
  std::atomic<int64_t> hurry_ms_{-1};
};

// One registration of a key; the id tells a re-registration of the same key apart.
struct JobTicket {
  std::string key;
  uint64_t id = 0;
  std::shared_ptr<CancelSignal> cancel;
};

class Jobs {
 public:
  bool is_running(const std::string& key) const;
  // Removes the key and fires its signal; true when a job was registered under it.
  bool cancel(const std::string& key);
  // Registers the key, or nothing when it is already registered (busy).
  std::optional<JobTicket> try_register(const std::string& key);
  // Removes the key only if it still belongs to this ticket.
  void unregister(const JobTicket& ticket);
  // Cancels every job, those already being stopped included, with at most `grace` between
  // SIGTERM and SIGKILL; how many jobs had not ended yet.
  size_t stop_all(std::chrono::milliseconds grace);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<uint64_t, std::shared_ptr<CancelSignal>>> entries_;
  // Every registration not unregistered yet, by id: a cancelled job may still be stopping.
  std::map<uint64_t, std::weak_ptr<CancelSignal>> live_;
  uint64_t next_id_ = 1;
};

struct JobOutcome {
  bool cancelled = false;
  bool success = false;  // exit code 0 (only when not cancelled)
  int exit_code = -1;    // 128 + the signal for a child ended by a signal; -1 when cancelled
  pid_t pid = -1;        // the program's process id; -1 when it was never started
};

using OnLine = std::function<void(std::string_view text, bool from_stderr)>;

// Longer output lines are dropped (the stream is still read to its end): far above the largest
// real line (an agent's tool result can be megabytes), far below what would exhaust memory.
inline constexpr size_t kMaxLineBytes = 64u << 20;

struct JobOptions {
  std::chrono::milliseconds kill_grace{3000};  // SIGTERM to SIGKILL; tests set it small
  size_t max_line = kMaxLineBytes;             // tests set it small
  // After the program's exit, how long what it left running may still hold its output open
  // before the job ends; tests set it small.
  std::chrono::milliseconds drain{500};
  // The ticket stays registered when the job ends: a caller that starts the program again
  // under the same key unregisters it itself.
  bool keep_ticket = false;
};

// Registers `key` (busy sentence when taken), runs the program under its own supervisor,
// delivers its output lines (both streams, LF-terminated, one CR before the LF removed; a
// stream stops delivering at its first line that is not UTF-8 but is still read to its end; a
// line longer than max_line is dropped), ends once the program has exited and its output ended
// (or `drain` after the exit, when something it left running holds the output open), then stops
// whatever the program left running (SIGTERM, SIGKILL after kill_grace). A cancel stops every
// process of the job the same way, whatever its group or session. A job ended from outside the
// app (its supervisor or its reaper killed) ends at once with an error, once nothing of it is
// left. Unregisters its own ticket. `on_line` runs on the calling thread.
// Errors: busy, "Could not start the process: ...", "The process failed: ..." (job_broke).
std::expected<JobOutcome, std::string> run_job(Jobs& jobs, const std::string& key, const ProcCommand& command,
                                               std::optional<std::string> input, const OnLine& on_line,
                                               JobOptions options = {});
// The same for a key registered earlier by the caller (so a cancel during the caller's
// preparation is seen: a ticket whose signal already fired never starts the child).
// The ticket is unregistered when this returns, unless options.keep_ticket.
std::expected<JobOutcome, std::string> run_registered_job(Jobs& jobs, const JobTicket& ticket,
                                                          const ProcCommand& command,
                                                          std::optional<std::string> input,
                                                          const OnLine& on_line, JobOptions options = {});

// Engine-installation channel messages.
ojson job_event_step(std::string_view label);
ojson job_event_line(std::string_view text);
ojson job_event_done();
ojson job_event_failed(std::string_view message);

}  // namespace zt
