#include "services/proc.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "util/fs.hpp"
#include "util/text.hpp"

extern char** environ;

namespace zt {

namespace {

// A variable that is unset or not valid UTF-8 counts as unset.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string_view s(v);
  return is_valid_utf8(s) ? std::string(s) : std::string();
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool is_executable_file(const std::string& candidate) {
  struct stat st{};
  if (::stat(candidate.c_str(), &st) != 0) return false;  // follows links
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

// The inherited environment with the command's changes applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const ProcCommand& command) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (command.env.contains(name)) continue;
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : command.env)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

}  // namespace

PathFacts current_path_facts() {
  return PathFacts{env_text("PATH"), env_text("HOME"), env_text("NVM_DIR")};
}

std::string augmented_path(const PathFacts& facts) {
  std::vector<std::string> entries{
      facts.home + "/.local/bin",
      facts.home + "/.npm-global/bin",
      facts.home + "/.volta/bin",
  };
  const std::string nvm = facts.nvm_dir.empty() ? facts.home + "/.nvm" : facts.nvm_dir;
  std::error_code ec;
  // Directory-listing order on purpose: the version manager's own order is not ours to change.
  for (std::filesystem::directory_iterator it(nvm + "/versions/node", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_directory(ec2) || ec2) continue;  // follows links
    entries.push_back(utf8_lossy(it->path().string()) + "/bin");
  }
  entries.emplace_back("/usr/local/bin");
  if (!facts.path.empty()) entries.push_back(facts.path);

  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ':';
    out += entries[i];
  }
  return out;
}

std::string augmented_path() { return augmented_path(current_path_facts()); }

ProcCommand build_command(std::string_view program, const std::string& augmented) {
  ProcCommand cmd;
  cmd.program = std::string(program);
  size_t start = 0;
  while (start <= augmented.size()) {
    size_t end = augmented.find(':', start);
    if (end == std::string::npos) end = augmented.size();
    std::string folder = augmented.substr(start, end - start);
    start = end + 1;
    // An empty entry would mean the working folder, which for a project is agent-written.
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + std::string(program);
    if (is_executable_file(candidate)) {
      cmd.program = std::move(candidate);
      break;
    }
  }
  cmd.env["PATH"] = augmented;
  return cmd;
}

ProcCommand build_command(std::string_view program) { return build_command(program, augmented_path()); }

// ---- Child ------------------------------------------------------------------------------

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      reaped_(std::exchange(o.reaped_, false)),
      exit_code_(o.exit_code_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    reaped_ = std::exchange(o.reaped_, false);
    exit_code_ = o.exit_code_;
  }
  return *this;
}

Child::~Child() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0 && !reaped_) {
    // The owner is gone: nothing of the child may outlive it.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

int Child::release_stdin() { return std::exchange(in_, -1); }
void Child::close_stdin() { close_fd(in_); }
void Child::close_stdout() { close_fd(out_); }
void Child::close_stderr() { close_fd(err_); }

namespace {
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

std::optional<int> Child::try_wait() {
  if (reaped_) return exit_code_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    exit_code_ = decode_status(status);
    return exit_code_;
  }
  return std::nullopt;
}

std::expected<int, std::string> Child::wait() {
  if (reaped_) return exit_code_;
  if (pid_ <= 0) return std::unexpected(errno_text(ECHILD));
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_text(errno));
  reaped_ = true;
  exit_code_ = decode_status(status);
  return exit_code_;
}

void Child::kill_group(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // The leader stays unreaped until here, so its pid cannot have been reused as a group id.
  if (::kill(-pid_, SIGTERM) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    try_wait();
    if (::kill(-pid_, 0) != 0 && errno == ESRCH) return;  // the whole group is gone
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid_, SIGKILL);
}

std::expected<Child, std::string> spawn_child(const ProcCommand& command, bool pipe_stdin, bool pipe_output) {
  // A bare name was found on no folder of the search path. posix_spawn would resolve it
  // against the working folder (a project folder the agent writes to), so refuse it instead.
  if (command.program.find('/') == std::string::npos) return std::unexpected(errno_text(ENOENT));

  if (command.cwd) {
    // glibc reports a failing chdir action, but check first for a clear system text.
    struct stat st{};
    if (::stat(command.cwd->c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_text(ENOTDIR));
  }

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || (pipe_output && ::pipe2(out, O_CLOEXEC) != 0) ||
      (pipe_output && ::pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return std::unexpected(errno_text(e));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipe_stdin) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (pipe_output) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // Only the three streams reach the child: a descriptor some library opened without
  // close-on-exec would otherwise leak into it, and a pipe end held by a child keeps another
  // job reading until that child ends.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&fa, command.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so a cancel reaches every grandchild; default signal handling and an
  // empty mask, since ignored and blocked signals (SIGPIPE above all) survive exec.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s;
  argv_s.reserve(command.args.size() + 1);
  argv_s.push_back(command.program);
  argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment(command);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, command.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close_all();
    return std::unexpected(errno_text(rc));
  }

  Child child;
  child.pid_ = pid;
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  child.in_ = std::exchange(in[1], -1);
  child.out_ = std::exchange(out[0], -1);
  child.err_ = std::exchange(err[0], -1);
  return child;
}

// ---- command_output ---------------------------------------------------------------------

std::optional<std::string> command_output(const ProcCommand& command) {
  auto spawned = spawn_child(command, false, true);
  if (!spawned) return std::nullopt;
  Child& child = *spawned;
  std::string out;
  char buf[8192];
  // Both pipes are drained together so a child that fills either one can never block.
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (child.stdout_fd() >= 0) fds[n++] = {child.stdout_fd(), POLLIN, 0};
    if (child.stderr_fd() >= 0) fds[n++] = {child.stderr_fd(), POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      const bool is_out = fds[i].fd == child.stdout_fd();
      if (r <= 0) {
        if (is_out) child.close_stdout();
        else child.close_stderr();
        if (r < 0) return std::nullopt;
        continue;
      }
      if (is_out) out.append(buf, static_cast<size_t>(r));
    }
  }
  auto code = child.wait();
  if (!code || *code != 0) return std::nullopt;
  return trim_unicode(utf8_lossy(out));
}

std::optional<std::string> command_output(std::string_view program, const std::vector<std::string>& args) {
  ProcCommand cmd = build_command(program);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  return command_output(cmd);
}

}  // namespace zt
