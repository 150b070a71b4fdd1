#include "jobs/process_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::procfs {

namespace {

// Reads a whole /proc file into `text` (replacing it); false when it cannot be opened.
bool read_into(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::optional<std::string> read_small(const char* path) {
  std::string text;
  if (!read_into(path, text)) return std::nullopt;
  return text;
}

// Whether the NUL-separated `environ` holds `entry` as one whole entry.
bool holds_entry(std::string_view environ, std::string_view entry) {
  for (size_t at = 0; at < environ.size();) {
    size_t nul = environ.find('\0', at);
    if (nul == std::string_view::npos) nul = environ.size();
    if (environ.substr(at, nul - at) == entry) return true;
    at = nul + 1;
  }
  return false;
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

// The lowest pid the kernel hands out again once the cursor has gone round (RESERVED_PIDS).
constexpr int kLowestReused = 300;
// How often list_processes goes back over the end of /proc for processes started meanwhile.
constexpr int kTailRescans = 8;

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

std::optional<std::vector<ProcStat>> list_processes(std::string_view env_entry,
                                                    const std::function<void(const ProcStat&)>& on_read) {
  if (!own_proc()) return std::nullopt;
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  std::vector<ProcStat> out;
  std::string environ;
  char path[64];
  pid_t last = 0;
  auto read_one = [&](pid_t pid) {
    auto st = read_stat(pid);
    if (!st) return;
    if (!env_entry.empty() && st->alive()) {
      std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
      st->marked = read_into(path, environ) && holds_entry(environ, env_entry);
    }
    if (on_read) on_read(*st);
    out.push_back(*st);
  };
  // Room for one entry of a pid (a record of 24 or 32 bytes) but not for two, so that each is
  // looked up afresh. The system picks the pid after an entry when it hands that entry out, so
  // one that starts later just above the last pid would be missed: at the end the walk goes back
  // to the last entry (by the offset handed out with the entry before it) and on from there,
  // until nothing new turns up. A name too long for the room (none of a process) is read with
  // more room.
  alignas(8) char small[47];
  alignas(8) char large[1024];
  off_t before_last = -1, previous = -1;
  pid_t last_at_rescan = -1;
  for (int rescans = 0;;) {
    char* buffer = small;
    ssize_t got = ::getdents64(dir, small, sizeof small);
    if (got < 0 && errno == EINVAL) got = ::getdents64(dir, buffer = large, sizeof large);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
        at += e->d_reclen;
        pid_t pid = 0;
        if (parse_decimal(std::string_view(e->d_name), pid) && pid > last) {
          before_last = previous;
          last = pid;
          read_one(pid);
        }
        previous = e->d_off;
      }
      continue;
    }
    if (got < 0 || before_last < 0 || last == last_at_rescan || ++rescans > kTailRescans) break;
    last_at_rescan = last;
    if (::lseek(dir, before_last, SEEK_SET) < 0) break;
    previous = before_last;
  }
  ::close(dir);
  return out;
}

std::vector<ProcStat> descendants(const std::vector<ProcStat>& table, const std::vector<pid_t>& roots) {
  std::multimap<pid_t, const ProcStat*> children;
  for (const auto& st : table) children.emplace(st.ppid, &st);
  std::vector<ProcStat> out;
  std::vector<pid_t> todo(roots);
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      out.push_back(*it->second);
      todo.push_back(it->second->pid);
    }
  }
  return out;
}

std::optional<std::vector<pid_t>> children_of(pid_t pid) {
  // Children belong to the thread that started them: one file per thread.
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return std::nullopt;
  std::vector<pid_t> out;
  std::string text;
  bool any = false;
  while (dirent* e = ::readdir(tasks)) {
    pid_t tid = 0;
    if (!parse_decimal(std::string_view(e->d_name), tid) || tid <= 0) continue;
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(tid));
    if (!read_into(path, text)) continue;
    any = true;
    append_pids(text, out);
  }
  ::closedir(tasks);
  if (!any) return std::nullopt;
  return out;
}

std::optional<std::vector<ProcStat>> tree_below(pid_t root, const std::function<void(const ProcStat&)>& on_read) {
  if (!own_proc()) return std::nullopt;
  auto first = children_of(root);
  if (!first) return std::nullopt;
  std::vector<ProcStat> out;
  std::vector<pid_t> todo = std::move(*first);
  std::string text;
  char path[96];
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    const auto st = read_stat(pid);
    if (!st) continue;  // ended meanwhile
    if (on_read) on_read(*st);
    out.push_back(*st);
    if (!st->alive()) continue;
    if (st->threads <= 1) {
      // The common case, one thread: its one children file, without listing its tasks.
      std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
      if (read_into(path, text)) append_pids(text, todo);
    } else if (auto kids = children_of(pid)) {
      todo.insert(todo.end(), kids->begin(), kids->end());
    }
  }
  return out;
}

PidCursor::PidCursor() {
  if (const auto text = read_small("/proc/sys/kernel/pid_max")) {
    std::string_view s(*text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    if (!parse_decimal(s, pid_max_)) pid_max_ = 0;
  }
}

bool PidCursor::sample() {
  if (pid_max_ <= kLowestReused) return false;
  auto text = read_small("/proc/sys/kernel/ns_last_pid");
  if (!text) return false;
  std::string_view s(*text);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  int now = 0;
  if (!parse_decimal(s, now) || now < 0 || now >= pid_max_) return false;
  if (last_ >= 0) travel_ += moved(last_, now);
  last_ = now;
  return true;
}

uint64_t PidCursor::moved(int from, int to) const {
  if (to >= from) return static_cast<uint64_t>(to - from);
  return static_cast<uint64_t>(pid_max_ - from) + static_cast<uint64_t>(std::max(to - kLowestReused, 0));
}

uint64_t PidCursor::until_reused(int from, pid_t id) const {
  if (id > from) return static_cast<uint64_t>(id - from);
  // Round the ring first: the next number handed out is above `from`.
  return static_cast<uint64_t>(pid_max_ - from) + static_cast<uint64_t>(std::max(id - kLowestReused, 0));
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
