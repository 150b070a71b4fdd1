#include "jobs/jobs.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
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

void become_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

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

// ---- The runner -------------------------------------------------------------------------

namespace {

constexpr size_t kReadBuffer = 8 * 1024;
constexpr int kReadsPerWake = 32;

// Writing to a child that closed its input raises SIGPIPE, which would end the whole app.
// The signal is blocked on this thread while the job runs and a pending one is discarded at
// the end, so the rest of the process keeps its own signal handling.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_ && sigismember(&old_, SIGPIPE) != 1) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_{};
  bool was_pending_ = false;
};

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
  int fd = -1;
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

constexpr std::string_view kJobMarkName = "ZENTROPE_JOB";

// "NAME=value" of a job's mark: this process and the ticket, so no other job or app matches.
std::string job_marker(const JobTicket& ticket) {
  return std::string(kJobMarkName) + "=" + std::to_string(::getpid()) + "." + std::to_string(ticket.id);
}

// SIGKILL to every process that still carries the job's mark, for a job whose supervisor did
// not end as it should (killed from outside, or hanging): this process adopted its orphans.
// Bounded; adopted zombies are reaped.
void kill_marked(const std::string& marker) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto left = processes_with_env(marker);
    std::erase_if(left, [](pid_t pid) { return pid == ::getpid() || reap_if_dead(pid); });
    if (left.empty() || std::chrono::steady_clock::now() >= limit) return;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Stops every process of the job through its supervisor: SIGTERM, SIGKILL after `grace` (or
// the shorter grace of a hurried stop, also one that comes while this waits), and waits until
// the supervisor has ended, which it does once none of them is left.
void stop_job(SupervisedChild& child, const std::string& marker, std::chrono::milliseconds grace,
              const CancelSignal& cancel) {
  using clock = std::chrono::steady_clock;
  // The supervisor ends by itself after the grace; this only guards against one that hangs.
  constexpr auto kMargin = std::chrono::seconds(10);
  const auto start = clock::now();
  auto granted = grace;
  auto shorter = [&]() -> std::optional<std::chrono::milliseconds> {
    auto h = cancel.hurried();
    if (h && *h < granted) return h;
    return std::nullopt;
  };
  if (auto h = shorter()) granted = *h;
  child.stop(granted);
  while (!child.wait_ended(std::chrono::milliseconds(10))) {
    if (auto h = shorter()) {
      granted = *h;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + granted - clock::now());
      child.stop(std::max(left, std::chrono::milliseconds(0)));
    }
    if (clock::now() >= start + granted + kMargin) {
      child.kill_supervisor();
      break;
    }
  }
  if (!child.ended_cleanly()) kill_marked(marker);
}

}  // namespace

std::expected<JobOutcome, std::string> run_registered_job(Jobs& jobs, const JobTicket& ticket,
                                                          const ProcCommand& command,
                                                          std::optional<std::string> input,
                                                          const OnLine& on_line, JobOptions options) {
  struct Unregister {
    Jobs& jobs;
    const JobTicket& ticket;
    ~Unregister() { jobs.unregister(ticket); }
  } unregister{jobs, ticket};

  CancelSignal& cancel = *ticket.cancel;
  if (cancel.fired()) return JobOutcome{.cancelled = true};

  SigpipeBlock sigpipe_block;
  // Every descendant inherits this mark, whatever group or session it moves to.
  const std::string marker = job_marker(ticket);
  ProcCommand marked = command;
  marked.env[std::string(kJobMarkName)] = marker.substr(kJobMarkName.size() + 1);
  auto spawned = spawn_supervised(marked, input.has_value(), options.kill_grace);
  if (!spawned) return std::unexpected("Could not start the process: " + spawned.error());
  SupervisedChild& child = *spawned;

  int in_fd = child.release_stdin();
  size_t in_off = 0;
  auto close_in = [&] {
    if (in_fd >= 0) ::close(in_fd);
    in_fd = -1;
  };
  if (in_fd >= 0) {
    if (input->empty()) close_in();
    else ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  // Writes what the child's input pipe takes now; closes it when all is written or it fails.
  auto feed_input = [&] {
    while (in_fd >= 0 && in_off < input->size()) {
      ssize_t w = ::write(in_fd, input->data() + in_off, input->size() - in_off);
      if (w > 0) {
        in_off += static_cast<size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && errno == EAGAIN) {
        return;
      } else {
        close_in();  // the child stopped reading: not an error of the job
        return;
      }
    }
    close_in();
  };

  auto kill_and_reap = [&] {
    close_in();
    // The pipes stay open through the grace period: a child that cleans up on SIGTERM (the
    // engine closes its browsers and removes its work folder) logs while doing so, and a
    // closed pipe would make that write fail and end it before the clean-up is done.
    stop_job(child, marker, options.kill_grace, cancel);
    child.close_stdout();
    child.close_stderr();
    return JobOutcome{.cancelled = true, .pid = child.program_pid()};
  };

  // With no eventfd (descriptor limits) the loop looks at the flag a few times a second.
  const int cancel_timeout = cancel.fd() >= 0 ? -1 : 50;

  LineStream streams[2];
  streams[0].fd = child.stdout_fd();
  streams[1].fd = child.stderr_fd();
  streams[1].from_stderr = true;
  for (auto& st : streams) st.max_line = options.max_line;
  for (const auto& st : streams) {
    ::fcntl(st.fd, F_SETFL, ::fcntl(st.fd, F_GETFL) | O_NONBLOCK);
    // A roomier pipe lets a chatty child write on while lines are handed out, instead of
    // switching back and forth every 8 KiB; where the system refuses, the default stays.
    ::fcntl(st.fd, F_SETPIPE_SZ, 1 << 20);
  }
  std::vector<char> buf(kReadBuffer);
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = {cancel.fd(), POLLIN, 0};
    int idx[2] = {-1, -1};
    for (int s = 0; s < 2; ++s)
      if (streams[s].fd >= 0) {
        idx[s] = static_cast<int>(n);
        fds[n++] = {streams[s].fd, POLLIN, 0};
      }
    int in_idx = -1;
    if (in_fd >= 0) {
      in_idx = static_cast<int>(n);
      fds[n++] = {in_fd, POLLOUT, 0};
    }
    if (::poll(fds, n, cancel_timeout) < 0 && errno != EINTR) break;
    if (cancel.fired()) return kill_and_reap();
    if (in_idx >= 0 && fds[in_idx].revents) feed_input();
    for (int s = 0; s < 2; ++s) {
      if (idx[s] < 0 || !fds[idx[s]].revents) continue;
      LineStream& st = streams[s];
      // A full buffer means more is probably waiting: read on without another poll, a
      // bounded number of times so the cancel signal and the other stream get their turn.
      ssize_t r = 0;
      for (int round = 0; round < kReadsPerWake; ++round) {
        r = ::read(st.fd, buf.data(), buf.size());
        if (r <= 0 || cancel.fired()) break;
        st.feed(buf.data(), static_cast<size_t>(r), on_line);
        if (static_cast<size_t>(r) < buf.size()) break;
      }
      if (r > 0 || (r < 0 && (errno == EINTR || errno == EAGAIN))) continue;
      if (r == 0) st.finish(on_line);
      // End of stream or a read error: this stream is done.
      if (s == 0) child.close_stdout();
      else child.close_stderr();
      st.fd = -1;
    }
  }

  // Both streams ended: now the exit, still watching the cancel signal (and still feeding a
  // child that closed its output but goes on reading its input).
  std::optional<int> code;
  for (;;) {
    if (cancel.fired()) return kill_and_reap();
    if ((code = child.exit_code()) || child.ended()) break;
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {cancel.fd(), POLLIN, 0};
    fds[n++] = {child.channel_fd(), POLLIN, 0};
    int in_idx = -1;
    if (in_fd >= 0) {
      in_idx = static_cast<int>(n);
      fds[n++] = {in_fd, POLLOUT, 0};
    }
    if (::poll(fds, n, cancel_timeout) < 0 && errno != EINTR) break;
    if (cancel.fired()) return kill_and_reap();
    if (in_idx >= 0 && fds[in_idx].revents) feed_input();
  }
  close_in();
  // Whatever the program left running ends with its job.
  stop_job(child, marker, options.kill_grace, cancel);
  if (!code) return std::unexpected(std::string("The process failed: its supervisor ended without its exit code."));
  return JobOutcome{.cancelled = false, .success = *code == 0, .exit_code = *code, .pid = child.program_pid()};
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
