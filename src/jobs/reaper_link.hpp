#pragma once
// This process's end of its reaper (the zentrope-supervisor program beside the executable, see
// supervisor_protocol.hpp): the reaper is started with the first job and started again should it
// have ended. A process forked from this one (a test's stand-in for the app) starts its own: the
// reaper it inherited a link to is its parent's child, not its own.
#include <expected>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "jobs/supervisor_protocol.hpp"

namespace zt {

// The supervisor program, beside the running executable (the app's, or a test binary's), found
// through /proc/self/exe. Error: a sentence saying that it cannot be found, when that cannot be
// read: a bare name would be looked up in the job's working folder.
std::expected<std::filesystem::path, std::string> supervisor_program();

// Hands a job's descriptors (in the order of supervisor::Handed) to the reaper, which forks a
// supervisor with them; this process's copies stay open. The reaper's pid, or why it cannot be
// started or reached (a sentence for the job's start failure).
std::expected<pid_t, std::string> hand_to_reaper(const int (&fds)[supervisor::kHandedCount]);

// Reaps the reaper `reaper` if it is still this process's current one and has ended (waiting for
// that when it is known to be ending), so that no zombie of it stays behind; the next job starts
// another.
void collect_reaper(pid_t reaper, bool ending);

}  // namespace zt
