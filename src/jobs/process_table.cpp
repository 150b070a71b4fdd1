#include "jobs/process_table.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::procfs {

namespace {

enum class Read { kOk, kGone, kFailed };

// Reads a whole /proc file into `text` (replacing it). A file that is not there, or whose
// process ended while it was read, is gone; any other error is a failure.
Read read_into(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? Read::kGone : Read::kFailed;
  text.clear();
  char buf[4096];
  Read result = Read::kOk;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = errno == ESRCH ? Read::kGone : Read::kFailed;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return result;
}

std::optional<std::string> read_small(const char* path) {
  std::string text;
  if (read_into(path, text) != Read::kOk) return std::nullopt;
  return text;
}

// The pids in a children file ("12 345 ").
void append_pids(std::string_view text, std::vector<pid_t>& out) {
  while (!text.empty()) {
    const size_t space = text.find(' ');
    pid_t pid = 0;
    if (parse_decimal(text.substr(0, space), pid) && pid > 0) out.push_back(pid);
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
}

// The children that thread `tid` of process `pid` started. A children file missing for a thread
// that is still there is a kernel without those files: a failure, not a thread without children.
Read thread_children(pid_t pid, pid_t tid, std::string& text, std::vector<pid_t>& out) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(tid));
  Read r = read_into(path, text);
  if (r == Read::kGone) {
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
    std::string stat;
    if (read_into(path, stat) == Read::kOk) r = Read::kFailed;
  }
  if (r == Read::kOk) append_pids(text, out);
  return r;
}

// The direct children of `pid` (every thread's, since children belong to the thread that
// started them).
Read children_of(pid_t pid, long threads, std::vector<pid_t>& out) {
  std::string text;
  // The common case, one thread: its one children file, without listing its tasks.
  if (threads <= 1) return thread_children(pid, pid, text, out);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return errno == ENOENT || errno == ESRCH ? Read::kGone : Read::kFailed;
  Read result = Read::kOk;
  errno = 0;
  while (dirent* e = ::readdir(tasks)) {
    pid_t tid = 0;
    if (!parse_decimal(std::string_view(e->d_name), tid) || tid <= 0) continue;
    // A thread that ended meanwhile started nothing that is not now its process's.
    if (thread_children(pid, tid, text, out) == Read::kFailed) result = Read::kFailed;
    errno = 0;
  }
  if (errno != 0 && result == Read::kOk) result = errno == ESRCH ? Read::kGone : Read::kFailed;
  ::closedir(tasks);
  return result;
}

}  // namespace

std::optional<ProcStat> parse_stat(std::string_view text) {
  // "pid (name) state ppid pgrp session …": the name may hold anything, so the fields are read
  // after its last ")".
  const size_t open = text.find(" (");
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcStat st;
  if (!parse_decimal(text.substr(0, open), st.pid)) return std::nullopt;
  std::vector<std::string_view> fields;  // from the state on: fields[0] is field 3 of the file
  for (size_t at = close + 1; at < text.size() && fields.size() < 20;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    if (end > at) fields.push_back(text.substr(at, end - at));
    at = end;
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  st.state = fields[0][0];
  if (!parse_decimal(fields[1], st.ppid) || !parse_decimal(fields[2], st.pgrp) ||
      !parse_decimal(fields[3], st.session) || !parse_decimal(fields[17], st.threads) ||
      !parse_decimal(fields[19], st.start))
    return std::nullopt;
  return st;
}

std::optional<ProcStat> read_stat(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const auto text = read_small(path);
  if (!text) return std::nullopt;
  auto st = parse_stat(*text);
  if (!st || st->pid != pid) return std::nullopt;
  return st;
}

bool own_proc() {
  const auto self = read_small("/proc/self/stat");
  const auto own = self ? parse_stat(*self) : std::nullopt;
  return own && own->pid == ::getpid();
}

std::optional<std::vector<ProcStat>> tree_below(pid_t root, const std::function<void(const ProcStat&)>& on_read,
                                                const std::function<bool(pid_t)>& skip) {
  if (!own_proc()) return std::nullopt;
  const auto root_stat = read_stat(root);
  std::vector<pid_t> todo;
  if (!root_stat || children_of(root, root_stat->threads, todo) != Read::kOk) return std::nullopt;
  std::vector<ProcStat> out;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (skip && skip(pid)) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string text;
    const Read r = read_into(path, text);
    if (r == Read::kGone) continue;  // ended meanwhile
    const auto st = r == Read::kOk ? parse_stat(text) : std::nullopt;
    if (!st || st->pid != pid) return std::nullopt;
    if (on_read) on_read(*st);
    out.push_back(*st);
    if (st->alive() && children_of(pid, st->threads, todo) == Read::kFailed) return std::nullopt;
  }
  return out;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace zt::procfs
