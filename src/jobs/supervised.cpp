#include "jobs/supervised.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/supervisor_protocol.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

namespace sv = supervisor;

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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
  // A copy at 5 or above, so that placing one at 0..3 can never overwrite another before it is
  // placed itself.
  int high(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, sv::kChannelFd + 2);
    if (copy >= 0) fds.push_back(copy);
    return copy;
  }
};

}  // namespace

std::filesystem::path supervisor_program() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : exe.parent_path()) / sv::kProgramName;
  }();
  return path;
}

SupervisedChild::SupervisedChild(SupervisedChild&& o) noexcept
    : supervisor_(std::exchange(o.supervisor_, -1)),
      program_(std::exchange(o.program_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      channel_(std::exchange(o.channel_, -1)),
      reaped_(std::exchange(o.reaped_, false)),
      exited_(std::exchange(o.exited_, false)),
      exit_code_(std::exchange(o.exit_code_, std::nullopt)) {}

SupervisedChild::~SupervisedChild() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (supervisor_ > 0 && !reaped_) {
    // Nothing of the job may outlive its owner.
    stop(std::chrono::milliseconds(0));
    close_fd(channel_);
    reap();
  }
  close_fd(channel_);
}

int SupervisedChild::release_stdin() { return std::exchange(in_, -1); }
void SupervisedChild::close_stdout() { close_fd(out_); }
void SupervisedChild::close_stderr() { close_fd(err_); }

void SupervisedChild::reap() {
  if (supervisor_ <= 0 || reaped_) return;
  int status = 0;
  pid_t r;
  do r = ::waitpid(supervisor_, &status, 0);
  while (r < 0 && errno == EINTR);
  reaped_ = true;
  exited_ = r == supervisor_ && WIFEXITED(status);
}

std::optional<int> SupervisedChild::exit_code() {
  while (channel_ >= 0 && !reaped_) {
    sv::Record r;
    const ssize_t n = ::recv(channel_, &r, sizeof r, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The supervisor closed its end: it has ended (or is ending) and is reaped now.
      reap();
      break;
    }
    if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kExited) exit_code_ = r.value;
  }
  return exit_code_;
}

void SupervisedChild::stop(std::chrono::milliseconds grace) {
  if (channel_ < 0 || reaped_) return;
  const auto ms = std::clamp<long long>(grace.count(), 0, INT32_MAX);
  send_record(channel_, {sv::kStop, static_cast<int32_t>(ms)});
}

bool SupervisedChild::wait_ended(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    if (channel_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{channel_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) return false;
    exit_code();
  }
  return true;
}

void SupervisedChild::kill_supervisor() {
  if (supervisor_ <= 0 || reaped_) return;
  ::kill(supervisor_, SIGKILL);
  reap();
}

std::expected<SupervisedChild, std::string> spawn_supervised(const ProcCommand& command, bool pipe_stdin,
                                                             std::chrono::milliseconds grace) {
  if (auto refusal = start_refusal(command)) return std::unexpected(std::move(*refusal));
  const std::filesystem::path helper = supervisor_program();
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
  // Only the three streams and the channel reach the supervisor (dup2 clears close-on-exec on
  // the copy; everything above is closed, whatever some library left open).
  if (pipe_stdin) posix_spawn_file_actions_adddup2(&actions, h_in, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, h_out, 1);
  posix_spawn_file_actions_adddup2(&actions, h_err, 2);
  posix_spawn_file_actions_adddup2(&actions, h_channel, sv::kChannelFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, sv::kChannelFd + 1);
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

  std::vector<std::string> argv_s{helper.string(), std::to_string(::getpid()), std::to_string(grace.count()),
                                  command.program};
  argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = exec_list(argv_s);
  std::vector<std::string> env_s = child_environment(command);
  std::vector<char*> envp = exec_list(env_s);

  pid_t pid = -1;
  if (const int e = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), envp.data()); e != 0)
    return fail(e);
  child.supervisor_ = pid;
  child.channel_ = std::exchange(channel[0], -1);
  child.in_ = std::exchange(in[1], -1);
  child.out_ = std::exchange(out[0], -1);
  child.err_ = std::exchange(err[0], -1);
  for (int& fd : handed.fds) close_fd(fd);

  // The first report says whether the program runs.
  sv::Record r;
  ssize_t n;
  do n = ::recv(child.channel_, &r, sizeof r, 0);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kStarted && r.value > 0) {
    child.program_ = r.value;
    return child;
  }
  child.kill_supervisor();
  if (n == static_cast<ssize_t>(sizeof r) && r.kind == sv::kNotStarted) return std::unexpected(errno_text(r.value));
  return std::unexpected(std::string("the job supervisor ended before the program started"));
}

}  // namespace zt
