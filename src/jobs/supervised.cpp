#include "jobs/supervised.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/process_table.hpp"
#include "jobs/supervisor_protocol.hpp"
#include "jobs/user_scope.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

namespace sv = supervisor;
using procfs::close_fd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kReadBuffer = 8 * 1024;
constexpr int kReadsPerWake = 32;
// How often a flag that has no descriptor (a cancel, a shortened grace) is looked at.
constexpr int kFlagWake = 50;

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

bool send_record(int fd, sv::Record r) {
  ssize_t n;
  do n = ::send(fd, &r, sizeof r, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof r);
}

// Descriptors handed to the supervisor, closed here however the start goes.
struct Handed {
  std::vector<int> fds;
  ~Handed() {
    for (int& fd : fds) close_fd(fd);
  }
  // A copy at 5 or above, so that placing one at 0..4 can never overwrite another before it is
  // placed itself.
  int high(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, sv::kCgroupFd + 1);
    if (copy >= 0) fds.push_back(copy);
    return copy;
  }
};

}  // namespace

std::expected<std::filesystem::path, std::string> supervisor_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute())
    return std::unexpected(std::string("the job supervisor cannot be found, because this program's own location "
                                       "(/proc/self/exe) cannot be read"));
  return exe.parent_path() / sv::kProgramName;
}

SupervisedChild::SupervisedChild(SupervisedChild&& o) noexcept
    : reaper_(std::exchange(o.reaper_, -1)),
      program_(std::exchange(o.program_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      channel_(std::exchange(o.channel_, -1)),
      reaped_(std::exchange(o.reaped_, false)),
      ended_cleanly_(std::exchange(o.ended_cleanly_, false)),
      abandoned_(std::exchange(o.abandoned_, false)),
      exit_code_(std::exchange(o.exit_code_, std::nullopt)),
      cgroup_(std::exchange(o.cgroup_, std::nullopt)) {}

SupervisedChild::~SupervisedChild() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (reaper_ > 0 && !reaped_) {
    // Nothing of the run may outlive its owner.
    stop(std::chrono::milliseconds(0));
    close_fd(channel_);
    // A stopped reaper would never end by itself.
    end_stopped_reaper();
    if (cgroup_) kill_run();
    reap();
  }
  close_fd(channel_);
  cgroup_.reset();
}

void SupervisedChild::end_stopped_reaper() {
  siginfo_t info{};
  // Our own child, not reaped yet (WNOWAIT): its pid cannot have been handed to another process.
  if (reaper_ > 1 && !reaped_ && ::waitid(P_PID, reaper_, &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == reaper_ && info.si_code == CLD_STOPPED)
    ::kill(reaper_, SIGKILL);
}

void SupervisedChild::kill_run() {
  if (reaped_) return;
  if (cgroup_) {
    // One write ends the reaper, the supervisor and the tree, stopped, traced or forking.
    cgroup::end(cgroup_->fd(), Clock::now() + std::chrono::seconds(5));
  }
  if (reaper_ > 1) ::kill(reaper_, SIGKILL);
  reap();
}

int SupervisedChild::release_stdin() { return std::exchange(in_, -1); }
void SupervisedChild::close_stdout() { close_fd(out_); }
void SupervisedChild::close_stderr() { close_fd(err_); }

void SupervisedChild::reap() {
  if (reaper_ <= 0 || reaped_) return;
  int status = 0;
  pid_t r;
  do r = ::waitpid(reaper_, &status, 0);
  while (r < 0 && errno == EINTR);
  reaped_ = true;
  ended_cleanly_ = r == reaper_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SupervisedChild::read_reports() {
  while (channel_ >= 0 && !reaped_) {
    sv::Record r;
    const ssize_t n = ::recv(channel_, &r, sizeof r, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // Every holder of the far end has closed it, the reaper last: it has ended (or is ending).
      reap();
      break;
    }
    if (n != static_cast<ssize_t>(sizeof r)) continue;
    // A program that ends after its job was abandoned was ended by its supervisor: not an exit
    // of its own.
    if (r.kind == sv::kExited && !abandoned_) exit_code_ = r.value;
    else if (r.kind == sv::kAbandoned) abandoned_ = true;
  }
}

void SupervisedChild::stop(std::chrono::milliseconds grace) {
  if (channel_ < 0 || reaped_) return;
  const auto ms = std::clamp<long long>(grace.count(), 0, INT32_MAX);
  send_record(channel_, {sv::kStop, static_cast<int32_t>(ms)});
}

void SupervisedChild::end_run(std::chrono::milliseconds grace,
                              const std::function<std::optional<std::chrono::milliseconds>()>& shorter) {
  // The supervisor ends the run by itself after the grace; this only guards against one that does
  // not (a stopped supervisor, or what it ends held in the kernel). The cgroup's kill ends all
  // of that at once; without one, the reaper is killed, and what is held in the kernel gets the
  // time to go first.
  const auto kMargin = cgroup_ ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000);
  const auto start = Clock::now();
  auto granted = grace;
  auto cut = [&]() -> std::optional<std::chrono::milliseconds> {
    if (!shorter) return std::nullopt;
    auto h = shorter();
    if (h && *h < granted) return h;
    return std::nullopt;
  };
  if (auto h = cut()) granted = *h;
  stop(granted);
  char discard[8192];
  read_reports();
  while (!reaped_ && channel_ >= 0) {
    if (auto h = cut()) {
      granted = *h;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + granted - Clock::now());
      stop(std::max(left, std::chrono::milliseconds(0)));
    }
    if (Clock::now() >= start + granted + kMargin) break;
    // The output stays open through the grace (a program that cleans up on SIGTERM logs while
    // it does, and a closed pipe would end it half-way) but is no longer delivered.
    pollfd fds[3] = {{channel_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 3, kFlagWake) < 0 && errno != EINTR) break;
    for (int i = 1; i < 3; ++i) {
      if (!fds[i].revents) continue;
      int& fd = i == 1 ? out_ : err_;
      const ssize_t n = ::read(fd, discard, sizeof discard);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) close_fd(fd);
    }
    read_reports();
    end_stopped_reaper();
  }
  kill_run();
  // What its killed keepers left (with the reaper and the supervisor killed together) ends here.
  cgroup_.reset();
}

std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand& command, bool pipe_stdin,
                                                             std::chrono::milliseconds grace,
                                                             std::optional<cgroup::Membership> chosen) {
  if (auto refusal = start_refusal(command)) return std::unexpected(std::move(*refusal));
  const auto found = supervisor_program();
  if (!found) return std::unexpected(found.error());
  const std::filesystem::path& helper = *found;
  if (::access(helper.c_str(), X_OK) != 0)
    return std::unexpected("the job supervisor " + utf8_lossy(helper.string()) + " cannot be run: " + errno_text(errno));

  SupervisedChild child;
  Handed handed;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, channel[2] = {-1, -1};
  auto fail = [&](int e) -> std::expected<SupervisedChild, std::string> {
    for (int* p : {in, out, err, channel}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    return std::unexpected(errno_text(e));
  };
  if ((pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)
    return fail(errno);

  const int h_in = pipe_stdin ? handed.high(in[0]) : 0;
  const int h_out = handed.high(out[1]);
  const int h_err = handed.high(err[1]);
  const int h_channel = handed.high(channel[1]);
  if (h_in < 0 || h_out < 0 || h_err < 0 || h_channel < 0) return fail(errno);
  // The user manager's scope can only be started with the reaper in it: the reaper then waits on
  // this pipe (as its descriptor 4) until it is in the scope, or told there is none.
  int gate[2] = {-1, -1};
  const auto membership = chosen.value_or(cgroup::membership());
  if (membership == cgroup::Membership::kOwnCgroup)
    if (auto made = cgroup::JobCgroup::make()) child.cgroup_.emplace(std::move(*made));
  if (membership == cgroup::Membership::kUserScope && ::pipe2(gate, O_CLOEXEC) != 0) return fail(errno);
  const int h_cgroup = child.cgroup_ ? handed.high(child.cgroup_->fd()) : gate[0] >= 0 ? handed.high(gate[0]) : -1;
  close_fd(gate[0]);
  struct CloseGate {
    int& fd;
    ~CloseGate() { close_fd(fd); }
  } close_gate{gate[1]};
  if ((child.cgroup_ || gate[1] >= 0) && h_cgroup < 0) return fail(errno);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(channel[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t& a;
    posix_spawnattr_t& b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(&a);
      posix_spawnattr_destroy(&b);
    }
  } cleanup{actions, attr};
  // Only the three streams and the channel reach the reaper (dup2 clears close-on-exec on the
  // copy; everything above is closed, whatever some library left open).
  if (pipe_stdin) posix_spawn_file_actions_adddup2(&actions, h_in, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, h_out, 1);
  posix_spawn_file_actions_adddup2(&actions, h_err, 2);
  posix_spawn_file_actions_adddup2(&actions, h_channel, sv::kChannelFd);
  if (h_cgroup >= 0) posix_spawn_file_actions_adddup2(&actions, h_cgroup, sv::kCgroupFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, h_cgroup >= 0 ? sv::kCgroupFd + 1 : sv::kCgroupFd);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  // Its own process group (no terminal's signals), default signal handling and an empty mask,
  // since ignored and blocked signals (SIGPIPE above all) survive exec.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);

  std::vector<std::string> argv_s{helper.string(), std::to_string(grace.count()), command.program};
  argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = exec_list(argv_s);
  std::vector<std::string> env_s = child_environment(command);
  std::vector<char*> envp = exec_list(env_s);

  pid_t pid = -1;
  if (const int e = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), envp.data()); e != 0)
    return fail(e);
  child.reaper_ = pid;
  child.channel_ = std::exchange(channel[0], -1);
  child.in_ = std::exchange(in[1], -1);
  child.out_ = std::exchange(out[0], -1);
  child.err_ = std::exchange(err[0], -1);
  for (int& fd : handed.fds) close_fd(fd);
  if (gate[1] >= 0) {
    if (auto scope = cgroup::scope_for(pid)) child.cgroup_.emplace(std::move(*scope));
    const char in_scope = child.cgroup_ ? '1' : '0';
    (void)!::write(gate[1], &in_scope, 1);
    close_fd(gate[1]);
  }

  // The first report says whether the program runs; a reaper or supervisor that ended before
  // closes the channel.
  sv::Record r;
  ssize_t n;
  do n = ::recv(child.channel_, &r, sizeof r, 0);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kStarted && r.value > 0) {
    child.program_ = r.value;
    return child;
  }
  if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kNotStarted) return std::unexpected(errno_text(r.value));
  return std::unexpected(std::string("the job supervisor ended before the program started"));
}

PumpEnd pump(SupervisedChild& child, const PumpOptions& options) {
  std::optional<SigpipeBlock> sigpipe_block;
  if (options.input) sigpipe_block.emplace();
  int in_fd = child.release_stdin();
  size_t in_off = 0;
  const std::string_view input = options.input.value_or(std::string_view());
  auto close_in = [&] { close_fd(in_fd); };
  if (in_fd >= 0) {
    if (input.empty()) close_in();
    else ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  struct CloseAtEnd {
    int& fd;
    ~CloseAtEnd() { close_fd(fd); }
  } close_in_at_end{in_fd};
  // Writes what the child's input pipe takes now; closes it when all is written or it fails.
  auto feed_input = [&] {
    while (in_fd >= 0 && in_off < input.size()) {
      const ssize_t w = ::write(in_fd, input.data() + in_off, input.size() - in_off);
      if (w > 0) {
        in_off += static_cast<size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && errno == EAGAIN) {
        return;
      } else {
        close_in();  // the child stopped reading: not an error of the run
        return;
      }
    }
    close_in();
  };

  auto fd_of = [&](int s) { return s == 0 ? child.stdout_fd() : child.stderr_fd(); };
  for (int s = 0; s < 2; ++s) {
    const int fd = fd_of(s);
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A roomier pipe lets a chatty child write on while its output is handed out, instead of
    // switching back and forth every 8 KiB; where the system refuses, the default stays.
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
  auto end_stream = [&](int s) {
    if (s == 0) child.close_stdout();
    else child.close_stderr();
    if (options.on_end) options.on_end(s == 1);
  };

  std::optional<Clock::time_point> drain_until;
  std::vector<char> buf(kReadBuffer);
  for (;;) {
    if (child.broken()) return PumpEnd::kSupervisorGone;
    const auto now = Clock::now();
    if (child.program_exit() && !drain_until) drain_until = now + options.drain;
    const bool streams_open = fd_of(0) >= 0 || fd_of(1) >= 0;
    if (child.program_exit() && !streams_open) return PumpEnd::kFinished;
    if (child.program_exit() && now >= *drain_until) {
      // All that the program itself wrote is in the pipes by now (a write returns once it is);
      // take that in, a pipe's worth at most, rather than what its leftovers go on writing.
      for (int s = 0; s < 2; ++s) {
        const int fd = fd_of(s);
        if (fd < 0) continue;
        const int capacity = std::max(::fcntl(fd, F_GETPIPE_SZ), static_cast<int>(kReadBuffer));
        for (ssize_t taken = 0, r; taken < capacity; taken += r) {
          r = ::read(fd, buf.data(), std::min(buf.size(), static_cast<size_t>(capacity - taken)));
          if (r < 0 && errno == EINTR) r = 0;
          else if (r <= 0) break;
          if (r > 0 && options.on_data) options.on_data(std::string_view(buf.data(), static_cast<size_t>(r)), s == 1);
        }
      }
      return PumpEnd::kFinished;
    }
    if (options.deadline && now >= *options.deadline) return PumpEnd::kTimedOut;

    int timeout = -1;
    auto sooner = [&](long long ms) {
      const int t = static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX));
      timeout = timeout < 0 ? t : std::min(timeout, t);
    };
    auto until = [&](Clock::time_point t) {
      sooner(std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1);
    };
    if (drain_until) until(*drain_until);
    if (options.deadline) until(*options.deadline);
    // Without a cancel descriptor (descriptor limits) the flag is looked at a few times a second.
    if (options.cancel_fd < 0 && options.cancelled) sooner(kFlagWake);

    pollfd fds[5];
    nfds_t n = 0;
    fds[n++] = {options.cancel_fd, POLLIN, 0};  // ignored when -1
    const nfds_t channel_idx = n;
    // A channel that has ended stays readable; it has nothing more to tell.
    fds[n++] = {child.ended() ? -1 : child.channel_fd(), POLLIN, 0};
    int in_idx = -1, idx[2] = {-1, -1};
    for (int s = 0; s < 2; ++s)
      if (fd_of(s) >= 0) {
        idx[s] = static_cast<int>(n);
        fds[n++] = {fd_of(s), POLLIN, 0};
      }
    if (in_fd >= 0) {
      in_idx = static_cast<int>(n);
      fds[n++] = {in_fd, POLLOUT, 0};
    }
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) {
      // Only a shortage of memory gets here; try again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (options.cancelled && options.cancelled()) return PumpEnd::kCancelled;
    if (in_idx >= 0 && fds[in_idx].revents) feed_input();
    for (int s = 0; s < 2; ++s) {
      if (idx[s] < 0 || !fds[idx[s]].revents) continue;
      // A full buffer means more is probably waiting: read on without another poll, a bounded
      // number of times so the cancel signal and the other stream get their turn.
      ssize_t r = 0;
      for (int round = 0; round < kReadsPerWake; ++round) {
        r = ::read(fd_of(s), buf.data(), buf.size());
        if (r <= 0) break;
        if (options.on_data) options.on_data(std::string_view(buf.data(), static_cast<size_t>(r)), s == 1);
        if (static_cast<size_t>(r) < buf.size() || (options.cancelled && options.cancelled())) break;
      }
      if (r > 0 || (r < 0 && (errno == EINTR || errno == EAGAIN))) continue;
      // End of stream or a read error: this stream is done.
      end_stream(s);
    }
    if (fds[channel_idx].revents) child.read_reports();
  }
}

}  // namespace zt
