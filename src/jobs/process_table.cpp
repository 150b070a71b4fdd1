#include "jobs/process_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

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

// A process whose first thread has ended shows as a zombie while any other thread of it still
// runs: `state` becomes that thread's (the first found not to have ended, a running one before a
// stopped one), so that the process counts as alive and its threads' children are walked.
Read live_thread_state(pid_t pid, char& state) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return errno == ENOENT || errno == ESRCH ? Read::kGone : Read::kFailed;
  std::string text;
  char live = 0;
  while (dirent* e = ::readdir(tasks)) {
    pid_t tid = 0;
    if (!parse_decimal(std::string_view(e->d_name), tid) || tid <= 0 || tid == pid) continue;
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
    if (read_into(path, text) != Read::kOk) continue;  // the thread ended meanwhile
    const auto st = parse_stat(text);
    if (!st || !st->alive()) continue;
    if (!live || (live == 'T' || live == 't')) live = st->state;
  }
  ::closedir(tasks);
  if (live) state = live;
  return Read::kOk;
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
  std::vector<pid_t> found;
  if (!root_stat || children_of(root, root_stat->threads, found) != Read::kOk) return std::nullopt;
  // Each pid with the process whose children file listed it: the one it must still have as parent
  // when its stat is read, or the pid was handed to a stranger in between.
  std::vector<std::pair<pid_t, pid_t>> todo;
  for (pid_t pid : found) todo.emplace_back(pid, root);
  std::vector<ProcStat> out;
  while (!todo.empty()) {
    const auto [pid, parent] = todo.back();
    todo.pop_back();
    if (skip && skip(pid)) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string text;
    const Read r = read_into(path, text);
    if (r == Read::kGone) continue;  // ended meanwhile
    auto st = r == Read::kOk ? parse_stat(text) : std::nullopt;
    if (!st || st->pid != pid) return std::nullopt;
    // Ended meanwhile, its pid taken: the stranger is no part of the tree (and what the one meant
    // left came back to the subreaper, where the next walk finds it).
    if (st->ppid != parent) continue;
    if (!st->alive()) {
      if (live_thread_state(pid, st->state) == Read::kFailed) return std::nullopt;
      if (st->alive()) st->threads = std::max(st->threads, 2L);  // its children are its threads'
    }
    if (on_read) on_read(*st);
    out.push_back(*st);
    found.clear();
    if (st->alive() && children_of(pid, st->threads, found) == Read::kFailed) return std::nullopt;
    for (pid_t child : found) todo.emplace_back(child, pid);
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
