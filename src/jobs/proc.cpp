#include "jobs/proc.hpp"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "jobs/process_table.hpp"
#include "jobs/supervised.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

extern char** environ;

namespace zt {

using procfs::close_fd;
using procfs::decode_status;

namespace {

// A variable that is unset or not valid UTF-8 counts as unset.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string_view s(v);
  return is_valid_utf8(s) ? std::string(s) : std::string();
}

bool is_executable_file(const std::string& candidate) {
  struct stat st{};
  if (::stat(candidate.c_str(), &st) != 0) return false;  // follows links
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

struct ChildSetup {
  pid_t parent;
  int in, out, err;  // -1: /dev/null
  int report;
  const char* cwd;
  const char* program;
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void child_failed(int report, int err) {
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

// In the new child, before exec.
[[noreturn]] void start_child(const ChildSetup& s) {
  // Own process group, so a cancel reaches every grandchild.
  if (::setpgid(0, 0) != 0) child_failed(s.report, errno);
  // The app owns its children's lifetime: if the app is killed, its children are told to end
  // (and close what they started). The parent may already be gone by now.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child_failed(s.report, errno);
  if (::getppid() != s.parent) ::_exit(127);
  // Default signal handling and an empty mask, since ignored and blocked signals (SIGPIPE
  // above all) survive exec.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  auto stream = [&](int fd, int target, int null_flags) {
    if (fd < 0) {
      fd = ::open("/dev/null", null_flags | O_CLOEXEC);
      if (fd < 0) child_failed(s.report, errno);
    }
    if (::dup2(fd, target) < 0) child_failed(s.report, errno);  // dup2 clears close-on-exec
  };
  stream(s.in, 0, O_RDONLY);
  stream(s.out, 1, O_WRONLY);
  stream(s.err, 2, O_WRONLY);
  // Only the three streams reach the child: a descriptor some library opened without
  // close-on-exec would otherwise leak into it, and a pipe end held by a child keeps another
  // job reading until that child ends. The report pipe closes at exec by itself.
  if (s.report > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(s.report - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(s.report + 1), ~0u, 0u);
  if (s.cwd && ::chdir(s.cwd) != 0) child_failed(s.report, errno);
  ::execve(s.program, s.argv, s.envp);
  child_failed(s.report, errno);
}

}  // namespace

std::vector<char*> exec_list(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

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

std::optional<std::string> start_refusal(const ProcCommand& command) {
  // A bare name was found on no folder of the search path. Starting it would resolve it
  // against the working folder (a project folder the agent writes to), so refuse it instead.
  if (command.program.find('/') == std::string::npos) return errno_text(ENOENT);
  if (command.cwd) {
    // The start would fail too, but this gives a clear system text.
    struct stat st{};
    if (::stat(command.cwd->c_str(), &st) != 0) return errno_text(errno);
    if (!S_ISDIR(st.st_mode)) return errno_text(ENOTDIR);
  }
  return std::nullopt;
}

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
  if (auto refusal = start_refusal(command)) return std::unexpected(std::move(*refusal));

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

  std::vector<std::string> argv_s;
  argv_s.reserve(command.args.size() + 1);
  argv_s.push_back(command.program);
  argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = exec_list(argv_s);
  std::vector<std::string> env_s = child_environment(command);
  std::vector<char*> envp = exec_list(env_s);
  const char* cwd = command.cwd ? command.cwd->c_str() : nullptr;

  // The child reports a failure before exec (the system's error number) through this pipe; a
  // successful exec closes it.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    close_all();
    return std::unexpected(errno_text(e));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    close_all();
    close_fd(report[0]);
    close_fd(report[1]);
    return std::unexpected(errno_text(e));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the parent has other threads.
    start_child(ChildSetup{.parent = parent,
                           .in = pipe_stdin ? in[0] : -1,
                           .out = pipe_output ? out[1] : -1,
                           .err = pipe_output ? err[1] : -1,
                           .report = report[1],
                           .cwd = cwd,
                           .program = command.program.c_str(),
                           .argv = argv.data(),
                           .envp = envp.data()});
  }
  close_fd(report[1]);
  int child_errno = 0;
  ssize_t got;
  do got = ::read(report[0], &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  close_fd(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return std::unexpected(errno_text(child_errno));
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

// ---- Processes by environment ------------------------------------------------------------

std::vector<pid_t> processes_with_env(std::string_view entry) {
  std::vector<pid_t> out;
  std::error_code ec;
  std::string environ_text;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    if (!procfs::parse_decimal(name, pid) || pid <= 0) continue;
    // Another user's process cannot be read, and a zombie has no environment left.
    int fd = ::open(("/proc/" + name + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    environ_text.clear();
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      environ_text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    for (size_t at = 0; at < environ_text.size();) {
      size_t nul = environ_text.find('\0', at);
      if (nul == std::string::npos) nul = environ_text.size();
      if (std::string_view(environ_text).substr(at, nul - at) == entry) {
        out.push_back(pid);
        break;
      }
      at = nul + 1;
    }
  }
  return out;
}

// ---- command_output ---------------------------------------------------------------------

std::optional<CapturedRun> run_captured(const ProcCommand& command, std::optional<std::chrono::milliseconds> limit,
                                        std::chrono::milliseconds drain) {
  // What a probe left running gets this long to end on SIGTERM before SIGKILL.
  constexpr auto kStopGrace = std::chrono::milliseconds(500);
  auto spawned = spawn_supervised(command, false, kStopGrace);
  if (!spawned) return std::nullopt;
  SupervisedChild& child = *spawned;
  std::string out;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  const PumpEnd end = pump(child, {.cancel_fd = -1,
                                   .cancelled = {},
                                   .input = std::nullopt,
                                   .drain = drain,
                                   .deadline = deadline,
                                   .on_data = [&](std::string_view data, bool from_stderr) {
                                     if (!from_stderr) out.append(data);
                                   },
                                   .on_end = {}});
  // Nothing of a probe outlives it: what it left running is stopped with it.
  if (end == PumpEnd::kSupervisorGone) {
    if (!child.ended_cleanly()) child.kill_remains();
  } else {
    child.stop_all(kStopGrace);
  }
  if (end == PumpEnd::kTimedOut || !child.program_exit()) return std::nullopt;
  return CapturedRun{*child.program_exit(), std::move(out)};
}

std::optional<std::string> command_output(const ProcCommand& command, std::optional<std::chrono::milliseconds> limit) {
  auto run = run_captured(command, limit);
  if (!run || run->exit_code != 0) return std::nullopt;
  return trim_unicode(utf8_lossy(run->out));
}

std::optional<std::string> command_output(std::string_view program, const std::vector<std::string>& args) {
  ProcCommand cmd = build_command(program);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  return command_output(cmd);
}

}  // namespace zt
