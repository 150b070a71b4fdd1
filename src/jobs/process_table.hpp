#pragma once
// What the system tells about processes through /proc: one process's stat and the tree below a
// process. Shared by the job supervisor program (which is built from this file,
// process_signal.cpp and its own main only) and the tests. Every walk of /proc is here.
#include <charconv>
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

  // Still runs: neither a zombie nor dead. A walk (tree_below) gives a process whose first thread
  // has ended while another runs the state of that other thread, since it is no zombie yet.
  bool alive() const { return state != 'Z' && state != 'X'; }
  bool stopped() const { return state == 'T' || state == 't'; }
};

std::optional<ProcStat> parse_stat(std::string_view text);
// Read afresh; nothing for a process that is gone (or a /proc that does not show it).
std::optional<ProcStat> read_stat(pid_t pid);

// Every process below `root` (not `root` itself), found through each process's children (every
// thread's): it reads only the tree itself. A process that ended during the walk is left out;
// any other failure to read (a /proc that is not this process's own, a full descriptor table,
// a kernel without the children files) makes the whole walk fail rather than pass for a smaller
// tree. A pid whose parent is no longer the process that listed it was handed to a stranger and
// is left out. `on_read` is given each process as soon as it is read, before its children are; a child
// for which `skip` holds is neither read nor walked.
std::optional<std::vector<ProcStat>> tree_below(pid_t root, const std::function<void(const ProcStat&)>& on_read = {},
                                                const std::function<bool(pid_t)>& skip = {});

// Whether /proc is this process's own: not one mounted over, nor another pid namespace's.
bool own_proc();

// A wait status as an exit code: the code itself, or 128 + the signal that ended the process.
int decode_status(int status);

// Closes `fd` when it is open and marks it closed.
void close_fd(int& fd);

}  // namespace zt::procfs
