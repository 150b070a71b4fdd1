#include "jobs/jobs.hpp"

#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

#include "jobs/supervised.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

// ---- CancelSignal -----------------------------------------------------------------------

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::fire() {
  if (fired_.exchange(true)) return;
  if (fd_ >= 0) {
    uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

bool CancelSignal::fired() const { return fired_.load(); }

void CancelSignal::hurry(std::chrono::milliseconds grace) {
  hurry_ms_.store(grace.count());
  fire();
}

std::optional<std::chrono::milliseconds> CancelSignal::hurried() const {
  const int64_t ms = hurry_ms_.load();
  if (ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

// ---- Jobs -------------------------------------------------------------------------------

bool Jobs::is_running(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(key);
}

bool Jobs::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  auto signal = std::move(it->second.second);
  entries_.erase(it);
  signal->fire();
  return true;
}

std::optional<JobTicket> Jobs::try_register(const std::string& key) {
  auto signal = std::make_shared<CancelSignal>();
  std::lock_guard lock(mutex_);
  if (entries_.contains(key)) return std::nullopt;
  uint64_t id = next_id_++;
  entries_.emplace(key, std::make_pair(id, signal));
  live_.emplace(id, signal);
  return JobTicket{key, id, std::move(signal)};
}

size_t Jobs::stop_all(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  entries_.clear();
  size_t n = 0;
  for (auto& [id, weak] : live_)
    if (auto signal = weak.lock()) {
      signal->hurry(grace);
      ++n;
    }
  return n;
}

void Jobs::unregister(const JobTicket& ticket) {
  std::lock_guard lock(mutex_);
  live_.erase(ticket.id);
  auto it = entries_.find(ticket.key);
  // After a cancel the key may already belong to a newer job; that one is not ours to remove.
  if (it != entries_.end() && it->second.first == ticket.id) entries_.erase(it);
}

bool job_broke(std::string_view error) { return error.starts_with(kFailedPrefix); }

// ---- The runner -------------------------------------------------------------------------

namespace {

bool all_ascii(std::string_view s) {
  // Output is nearly always ASCII; this skips the full decoder for it.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

// One output stream of the child, split into lines.
struct LineStream {
  bool from_stderr = false;
  bool broken = false;    // a line was not UTF-8: nothing more is delivered, but reading goes on
  bool skipping = false;  // the current line outgrew max_line: dropped up to its line feed
  size_t max_line = kMaxLineBytes;
  std::string pending;    // the start of a line whose line feed has not arrived yet

  void deliver(std::string_view line, const OnLine& on_line) {
    if (broken) return;
    if (!all_ascii(line) && !is_valid_utf8(line)) {
      broken = true;
      drop_pending();
      return;
    }
    on_line(line, from_stderr);
  }

  void drop_pending() {
    pending.clear();
    pending.shrink_to_fit();
  }

  // Hands every complete line of `data` (appended to what is pending) to `on_line`.
  void feed(const char* data, size_t size, const OnLine& on_line) {
    if (broken) return;
    std::string_view chunk(data, size);
    size_t start = 0;
    while (!broken) {
      size_t nl = chunk.find('\n', start);
      if (nl == std::string_view::npos) break;
      std::string_view piece = chunk.substr(start, nl - start);
      start = nl + 1;
      if (skipping || pending.size() + piece.size() > max_line) {
        skipping = false;
        drop_pending();
        continue;
      }
      if (!pending.empty()) {
        pending.append(piece);
        piece = pending;
      }
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      deliver(piece, on_line);
      pending.clear();
    }
    if (broken || skipping || start >= chunk.size()) return;
    if (pending.size() + (chunk.size() - start) > max_line) {
      skipping = true;
      drop_pending();
      return;
    }
    pending.append(chunk.substr(start));
  }

  // The end of the stream: a last line without a line feed is delivered as it is.
  void finish(const OnLine& on_line) {
    if (!broken && !skipping && !pending.empty()) deliver(pending, on_line);
    drop_pending();
  }
};

}  // namespace

std::expected<JobOutcome, std::string> run_registered_job(Jobs& jobs, const JobTicket& ticket,
                                                          const ProcCommand& command,
                                                          std::optional<std::string> input,
                                                          const OnLine& on_line, JobOptions options) {
  struct Unregister {
    Jobs& jobs;
    const JobTicket& ticket;
    bool armed;
    ~Unregister() {
      if (armed) jobs.unregister(ticket);
    }
  } unregister{jobs, ticket, !options.keep_ticket};

  CancelSignal& cancel = *ticket.cancel;
  if (cancel.fired()) return JobOutcome{.cancelled = true};

  auto spawned = spawn_supervised(command, input.has_value(), options.kill_grace);
  if (!spawned) return std::unexpected(std::string(kNotStartedPrefix) + spawned.error());
  SupervisedChild& child = *spawned;

  LineStream streams[2];
  streams[1].from_stderr = true;
  for (auto& st : streams) st.max_line = options.max_line;
  bool open[2] = {true, true};
  const PumpEnd end = pump(child, {.cancel_fd = cancel.fd(),
                                   .cancelled = [&] { return cancel.fired(); },
                                   .input = input ? std::optional<std::string_view>(*input) : std::nullopt,
                                   .drain = options.drain,
                                   .deadline = std::nullopt,
                                   .on_data = [&](std::string_view data, bool from_stderr) {
                                     streams[from_stderr].feed(data.data(), data.size(), on_line);
                                   },
                                   .on_end = [&](bool from_stderr) {
                                     open[from_stderr] = false;
                                     streams[from_stderr].finish(on_line);
                                   }});
  const bool finished = end == PumpEnd::kFinished;
  // Output that a process the program left running still holds ends with the program; its last
  // line counts even without a line feed.
  if (finished)
    for (int s = 0; s < 2; ++s)
      if (open[s]) streams[s].finish(on_line);
  // Whatever is left of the job ends with it: a cancelled job's processes get the job's grace (a
  // hurried stop's, should the app be closing); what a program that exited left running gets a
  // short one, so that the job ends soon after its program.
  child.end_run(finished ? std::min(options.kill_grace, kLeftoverGrace) : options.kill_grace,
                [&] { return cancel.hurried(); });
  const bool gone = end == PumpEnd::kSupervisorGone;
  if (!finished && (!gone || cancel.fired())) return JobOutcome{.cancelled = true, .pid = child.program_pid()};
  if (!child.program_exit())
    return std::unexpected(std::string(kFailedPrefix) + "its supervisor was ended from outside.");
  const int code = *child.program_exit();
  return JobOutcome{.cancelled = false, .success = code == 0, .exit_code = code, .pid = child.program_pid()};
}

std::expected<JobOutcome, std::string> run_job(Jobs& jobs, const std::string& key, const ProcCommand& command,
                                               std::optional<std::string> input, const OnLine& on_line,
                                               JobOptions options) {
  auto ticket = jobs.try_register(key);
  if (!ticket) return std::unexpected(std::string(kBusySentence));
  return run_registered_job(jobs, *ticket, command, std::move(input), on_line, options);
}

// ---- Engine-installation channel messages -----------------------------------------------

ojson job_event_step(std::string_view label) {
  ojson m = ojson::object();
  m["type"] = "step";
  m["label"] = std::string(label);
  return m;
}

ojson job_event_line(std::string_view text) {
  ojson m = ojson::object();
  m["type"] = "line";
  m["text"] = std::string(text);
  return m;
}

ojson job_event_done() {
  ojson m = ojson::object();
  m["type"] = "done";
  return m;
}

ojson job_event_failed(std::string_view message) {
  ojson m = ojson::object();
  m["type"] = "failed";
  m["message"] = std::string(message);
  return m;
}

}  // namespace zt
