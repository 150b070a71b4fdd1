#pragma once
// What the system tells about processes through /proc, shared by the app and the job supervisor
// (which is built from this file, process_signal.cpp and its own main only). Every walk of /proc
// is here.
#include <charconv>
#include <cstdint>
#include <functional>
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
  char state = 0;  // 'Z' for a zombie, 'T' for a stopped process
  pid_t ppid = 0;
  pid_t pgrp = 0;
  pid_t session = 0;
  long threads = 1;
  unsigned long long start = 0;  // start time after boot, in clock ticks: with the pid, who it is
  bool marked = false;           // its environment holds the entry list_processes was asked for

  // Still runs: neither a zombie nor dead.
  bool alive() const { return state != 'Z' && state != 'X'; }
  bool stopped() const { return state == 'T' || state == 't'; }
};

std::optional<ProcStat> parse_stat(std::string_view text);
// Read afresh; nothing for a process that is gone (or a /proc that does not show it).
std::optional<ProcStat> read_stat(pid_t pid);

// Every process's stat, or nothing when /proc cannot be read or is not this process's own (one
// mounted over, or another pid namespace's): a walk that sees nothing must not pass for "no
// process left". With an `env_entry` ("NAME=value"), each process whose environment holds that
// entry exactly is `marked` (another user's process cannot be read, and a zombie has no
// environment left). `on_read` is given each process as soon as it is read.
// The walk goes up the pids one at a time, each looked up when the one before has been read: a
// process that started another and ended before it was read has its successor (a higher pid,
// unless the pids have just gone round) read after it, never missed by a list taken before the
// successor started.
std::optional<std::vector<ProcStat>> list_processes(std::string_view env_entry = {},
                                                    const std::function<void(const ProcStat&)>& on_read = {});

// The processes of `table` below each root (not the roots), following parent links.
std::vector<ProcStat> descendants(const std::vector<ProcStat>& table, const std::vector<pid_t>& roots);

// The direct children of `pid` (every thread's), read afresh; nothing when they cannot be read.
std::optional<std::vector<pid_t>> children_of(pid_t pid);

// Every process below `root` (not `root` itself), found through each process's children: cheap
// next to a whole table, since it reads only the tree itself. Nothing when the root's children
// cannot be read (or /proc is not this process's own). A process that ends during the walk may
// hide a sibling started after it until the next walk. `on_read` is given each process as soon
// as it is read.
std::optional<std::vector<ProcStat>> tree_below(pid_t root, const std::function<void(const ProcStat&)>& on_read = {});

// Whether /proc is this process's own: not one mounted over, nor another pid namespace's.
bool own_proc();

// The system's pid cursor (/proc/sys/kernel/ns_last_pid, the last pid handed out in this pid
// namespace). Pids are handed out in rising order round a ring, so a number seen in use (as a
// process, group or session id) cannot be handed out again before the cursor has come round to
// it: how far the cursor has moved tells whether an id can still be trusted.
class PidCursor {
 public:
  PidCursor();
  // Reads the cursor; false where it cannot be read. Read often enough that the system cannot
  // hand out a whole ring of pids between two reads (tens of thousands at the least).
  bool sample();
  int last() const { return last_; }
  // How far the cursor has moved over all samples.
  uint64_t travel() const { return travel_; }
  // How far the cursor must move from `from` before it can hand out `id` again.
  uint64_t until_reused(int from, pid_t id) const;

 private:
  uint64_t moved(int from, int to) const;
  int last_ = -1;
  uint64_t travel_ = 0;
  int pid_max_ = 0;
};

// A wait status as an exit code: the code itself, or 128 + the signal that ended the process.
int decode_status(int status);

// Closes `fd` when it is open and marks it closed.
void close_fd(int& fd);

}  // namespace zt::procfs
