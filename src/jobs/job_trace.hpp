#pragma once
// What the app knows of one job's processes, so that they can still be found once the job's
// supervisor is gone: killed from outside, it hands its orphans on to init (or the nearest
// subreaper) with nothing that links them to the job, and a program that dies with it (its
// parent-death signal) leaves its own children there too.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"

namespace zt {

class JobTrace {
 public:
  JobTrace() = default;
  // `mark`: the environment entry ("NAME=value") every process of the job carries unless it
  // cleared its environment.
  explicit JobTrace(std::string mark) : mark_(std::move(mark)) {}

  // Walks the job's whole tree below `supervisor` (the app's child, not reaped yet) and
  // remembers each process by pid and start time, so that an orphan is always one of those or
  // below one. It also remembers the ids the job owns: its processes' pids, and the sessions it
  // made (any but the supervisor's own, which is the app's: a process can make a session but
  // never join one). A group or session whose id is one of those was made by the job, since only
  // the process of that pid can make it. No other process can take such an id while the
  // system's pid cursor has not come round to it, so each stays trusted until then. Cheap when
  // no pid was handed out since the last walk: only the cursor is read.
  void look(pid_t supervisor);

  // The job's processes now, for procfs::kill_for_good: those remembered (still the same by
  // their start times), those stopped so far, those carrying the mark, the members of the
  // trusted groups and sessions, and every process below those (zombies among them: the job's
  // dead); each stopped as soon as it is read. Nothing when /proc cannot be read.
  std::optional<std::vector<procfs::ProcStat>> find(const procfs::Stopped& stopped, const procfs::Stop& stop);

 private:
  // How far the cursor had moved when an id was last seen in the job's hands, and how much
  // further it had to go from there before it could hand the id out again.
  struct Sighting {
    uint64_t travel = 0;
    uint64_t until_reused = 0;
  };
  void note(pid_t id, int at);
  bool current(const Sighting& sighting) const;
  bool trusted(pid_t id) const;

  std::string mark_;
  procfs::PidCursor cursor_;
  int walked_at_ = -1;     // the cursor when the last walk began (-1: not known)
  bool complete_ = false;  // the last pid handed out then already showed as a process
  std::map<pid_t, unsigned long long> tree_;  // the job's running processes at the last look
  std::map<pid_t, Sighting> owned_;  // ids of the job's processes, groups and sessions
};

}  // namespace zt
