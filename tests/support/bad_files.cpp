/*
 * Builds files that are not what their names promise (a pipe, a link to /dev/zero, a sparse file,
 * a folder, an unbound Unix socket), records what lies at a path without following links, and runs
 * a call in a forked child under a deadline and a memory limit. In answer_within, the child runs
 * the call and writes its string into a pipe. It exits with 0, with 3 when the call threw, or with
 * 4 when the pipe write fails. The parent reads until end of file or the deadline, reaps the child
 * and turns its exit status into an Answer.
 */
#include "support/bad_files.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::test {
namespace fs = std::filesystem;

const char* bad_file_name(BadFile kind) {
  switch (kind) {
    case BadFile::Fifo: return "a pipe";
    case BadFile::LinkToZero: return "a link to /dev/zero";
    case BadFile::Sparse: return "a sparse file";
    case BadFile::Folder: return "a folder";
  }
  return "?";
}

FileIdentity identity_of(const fs::path& path) {
  struct stat st{};
  // lstat describes a link itself rather than its target; a path that cannot be examined yields
  // the default identity with every field zero.
  if (::lstat(path.c_str(), &st) != 0) return {};
  // Masking with S_IFMT keeps only the file-type bits, so a change of permissions alone does not
  // change the identity.
  return {static_cast<unsigned>(st.st_mode & S_IFMT), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size)};
}

void make_bad_file(const fs::path& path, BadFile kind, uint64_t size) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Clearing the path first matters because mkfifo and create_symlink fail on an existing entry;
  // errors are ignored since a missing path is the usual case.
  fs::remove_all(path, ec);
  switch (kind) {
    case BadFile::Fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      break;
    case BadFile::LinkToZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case BadFile::Sparse: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // Extending an empty file with ftruncate writes no data, so the default 2 GiB (2 << 30)
      // costs no disk blocks.
      if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("sparse file failed");
      ::close(fd);
      break;
    }
    case BadFile::Folder:
      fs::create_directories(path);
      break;
  }
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  // The socket is bound but never listens; closing the descriptor leaves the socket file behind at
  // the path.
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("bind failed");
}

namespace {

uint64_t address_space_in_use() {
  unsigned long long pages = 0;
  // The first field of statm is the total program size in pages; multiplied by the page size it
  // gives bytes, or 0 when the file cannot be read.
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void run_child(int out, const std::function<std::string()>& call, uint64_t memory) {
  // The limit is relative to what is already mapped: with 200 MiB in use and the default 1 GiB,
  // the child may reach 1.2 GiB before allocations fail.
  const rlim_t most = address_space_in_use() + memory;
  const rlimit limit{most, most};
  ::setrlimit(RLIMIT_AS, &limit);
  std::string text;
  int code = 0;
  try {
    text = call();
  } catch (const std::exception& e) {
    text = std::string("threw: ") + e.what();
    code = 3;
  }
  // Partial writes are resumed from `done` and EINTR is retried; _exit skips the destructors and
  // exit handlers of the forked copy of the test process.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(4);
    done += static_cast<size_t>(n);
  }
  ::_exit(code);
}

}  // namespace

Answer answer_within(const std::function<std::string()>& call, std::chrono::seconds ceiling, uint64_t memory) {
  using clock = std::chrono::steady_clock;
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe from being inherited by any program the call executes, which could
  // otherwise hold the write end open and delay end of file.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, "no pipe", {}};
  const auto start = clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {false, "no fork", {}};
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    run_child(pipe_fds[1], call, memory);
  }
  ::close(pipe_fds[1]);
  Answer answer;
  std::string got;
  bool ended = false;
  const auto deadline = start + ceiling;
  while (!ended) {
    // The time left is recomputed on every pass, so repeated wakeups cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is end of file; any other read error is also taken as the end.
    if (n <= 0) ended = true;
    else got.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  answer.took = clock::now() - start;
  int status = 0;
  // On timeout the child is killed and then reaped, so it leaves no zombie; `answered` stays
  // false.
  if (!ended) {
    // Only our own child, which has not been waited for, so its pid cannot have been reused.
    if (child > 1) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    answer.text = "no answer within " + std::to_string(ceiling.count()) + " s";
    return answer;
  }
  ::waitpid(child, &status, 0);
  // `took` is measured again after waitpid, so it includes the wait for the child to exit.
  answer.took = clock::now() - start;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    answer.answered = true;
    answer.text = std::move(got);
  } else if (WIFSIGNALED(status)) {
    answer.text = "died of signal " + std::to_string(WTERMSIG(status));
  } else {
    // On a nonzero exit, text the child wrote (such as "threw: ...") is kept in preference to the
    // bare exit code.
    answer.text = got.empty() ? "exited with code " + std::to_string(WEXITSTATUS(status)) : got;
  }
  return answer;
}

}  // namespace zt::test
