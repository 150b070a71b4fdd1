#pragma once
// A job's supervisor, forked by the job's reaper (built into the zentrope-reaper program only;
// see reaper_main.cpp).
#include <chrono>

#include <sys/types.h>

namespace zt::supervisor {

// Runs the program `argv` (its path first) as the job, with the streams as 0, 1 and 2 and the
// channel as 3, and never returns. `reaper` is the parent it must have; `grace` is the time
// between SIGTERM and SIGKILL when it stops the job because the app or the reaper is gone;
// `tree_cgroup` the cgroup the program runs in (see cgroup.hpp), -1 without.
[[noreturn]] void run_supervisor(pid_t reaper, std::chrono::milliseconds grace, int tree_cgroup, char** argv);

}  // namespace zt::supervisor
