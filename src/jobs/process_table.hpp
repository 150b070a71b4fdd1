#pragma once
// What the system tells about processes through /proc, shared by the app and the job supervisor
// (which is built from this file and its own main only).
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zt::procfs {

// A whole text that is one decimal number of type T.
template <class T>
bool parse_decimal(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The fields of /proc/<pid>/stat that process bookkeeping needs.
struct ProcStat {
  pid_t pid = 0;
  char state = 0;  // 'Z' for a zombie
  pid_t ppid = 0;
  pid_t pgrp = 0;
  unsigned long long start = 0;  // start time after boot, in clock ticks: with the pid, who it is
};

std::optional<ProcStat> parse_stat(std::string_view text);
// Read afresh; nothing for a process that is gone (or a /proc that does not show it).
std::optional<ProcStat> read_stat(pid_t pid);

// Every process's stat, or nothing when /proc cannot be read or is not this process's own (one
// mounted over, or another pid namespace's): a walk that sees nothing must not pass for "no
// process left".
std::optional<std::vector<ProcStat>> list_processes();

// The processes below each root (not the roots), following parent links in `table`.
std::vector<pid_t> descendants(const std::vector<ProcStat>& table, const std::vector<pid_t>& roots);

// The direct children of `pid` (all of them for a single-threaded process): its thread's
// children list, read afresh; nothing when it cannot be read.
std::optional<std::vector<pid_t>> children_of(pid_t pid);

// A wait status as an exit code: the code itself, or 128 + the signal that ended the process.
int decode_status(int status);

// Closes `fd` when it is open and marks it closed.
void close_fd(int& fd);

}  // namespace zt::procfs
