#pragma once
// A job's cgroup from the systemd user manager: a transient scope per job, asked for over the
// session bus as desktops do for the apps they launch. The scope is delegated, so its cgroup is
// the user's to write, and it is used as a cgroup made in the app's own would be.
#include <optional>

#include <sys/types.h>

#include "jobs/cgroup.hpp"

namespace zt::cgroup {

// Whether the session bus has the user manager on it (looked for once per process).
bool user_manager_reachable();

// Starts a scope holding `pid` (the job's reaper, which waits for it) and gives its cgroup once
// the pid is in it; the scope is stopped when the cgroup is removed. Nothing when the user manager
// refuses, or the pid is not moved within a few seconds.
std::optional<JobCgroup> scope_for(pid_t pid);

}  // namespace zt::cgroup
