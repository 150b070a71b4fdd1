#pragma once
// Signalling processes known by their pid and start time, so that a pid the system has handed to
// another process since is never hit; and ending a whole tree for good. Used by the job
// supervisor program and its reaper.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

#include "jobs/process_table.hpp"

namespace zt::procfs {

// Sends `sig` to `pid` only while it is still the process that started at `start`, a start time
// seen before this call. A pidfd is opened first and the start time checked after, so the pidfd
// holds that very process and the signal reaches it or nothing, never a later process that got
// its pid. Where pidfds are missing (kernels before 5.3, a sandbox that refuses them) it falls
// back to kill() right after the check. With a `parent`, the process must also still be that
// one's child (as a walk saw it), so a pid handed on between the walk and this is never hit.
// Never signals a pid <= 1 or this process. True when the signal was sent.
bool signal_process(pid_t pid, unsigned long long start, int sig, pid_t parent = 0);

// Stops a process (SIGSTOP, checked by its start time) unless it is stopped already.
using Stop = std::function<void(const ProcStat&)>;
// Looks afresh and reports the processes to end, zombies among them; nothing when it cannot
// look. It may `stop` a process as soon as it has read it, before it has read what that process
// started: a process that starts its successor and ends within one look is caught that way.
using Finder = std::function<std::optional<std::vector<ProcStat>>(const Stop& stop)>;

// Ends every process `find` reports, however fast they start others. Each one found is stopped
// first (SIGSTOP): a stopped process can start nothing more and cannot exit, so what it started
// stays below it. `find` is asked again, and what it reports now (the children those started
// before they stopped included) is stopped too, until everything it reports has stopped; then all
// of it gets SIGKILL, and so on until `find` reports nothing running and no process that died
// since it last looked. A process held in the kernel (one waiting for the child it started with
// vfork, which is stopped) counts as stopped after a short while. Each stopped process is held
// by a pidfd from its stop to its end, so nothing is ever left stopped: should `find` fail after
// some were stopped, or `give_up` come, every one of them gets SIGKILL through it (or, where no
// pidfd could be held and the process can no longer be told from a stranger, SIGCONT).
// False when `find` could not look.
bool kill_for_good(const Finder& find, std::chrono::steady_clock::time_point give_up);

// A Finder for everything below `root`, a child subreaper (which every orphan below it comes back
// to, so nothing can leave its tree), each process stopped as soon as it is read. Children of
// `root` for which `skip` holds are left alone with all below them.
Finder tree_below_subreaper(pid_t root, std::function<bool(pid_t)> skip = {});

}  // namespace zt::procfs
