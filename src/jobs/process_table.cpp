#include "jobs/process_table.hpp"

#include <cerrno>
#include <map>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::procfs {

namespace {

// A whole small /proc file (a few hundred bytes at most for the files read here).
std::optional<std::string> read_small(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<ProcStat> parse_stat(std::string_view text) {
  // "pid (name) state ppid pgrp …": the name may hold anything, so the fields are read after its
  // last ")".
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
  if (!parse_decimal(fields[1], st.ppid) || !parse_decimal(fields[2], st.pgrp) || !parse_decimal(fields[19], st.start))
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

std::optional<std::vector<ProcStat>> list_processes() {
  const auto self = read_small("/proc/self/stat");
  const auto own = self ? parse_stat(*self) : std::nullopt;
  if (!own || own->pid != ::getpid()) return std::nullopt;
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::vector<ProcStat> out;
  while (dirent* e = ::readdir(proc)) {
    pid_t pid = 0;
    if (!parse_decimal(std::string_view(e->d_name), pid) || pid <= 0) continue;
    if (auto st = read_stat(pid)) out.push_back(*st);
  }
  ::closedir(proc);
  return out;
}

std::vector<pid_t> descendants(const std::vector<ProcStat>& table, const std::vector<pid_t>& roots) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& st : table) children.emplace(st.ppid, st.pid);
  std::vector<pid_t> out;
  std::vector<pid_t> todo(roots);
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

std::optional<std::vector<pid_t>> children_of(pid_t pid) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
  const auto text = read_small(path);
  if (!text) return std::nullopt;
  std::vector<pid_t> out;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    pid_t child = 0;
    if (parse_decimal(rest.substr(0, space), child) && child > 0) out.push_back(child);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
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
