#pragma once
// One job's supervisor, a process the reaper forks for each job (built into the
// zentrope-supervisor program only; see supervisor_protocol.hpp).
#include <sys/resource.h>
#include <sys/types.h>

namespace zt::supervisor {

// Runs the job described by the descriptors in place (sv::Handed: the streams as 0, 1 and 2, the
// channel as 3, the job as 4, nothing else open) and never returns. `reaper` is the parent it
// must have; `files` the descriptor limit the program gets (the reaper's is raised).
[[noreturn]] void run_supervisor(pid_t reaper, const rlimit& files);

}  // namespace zt::supervisor
