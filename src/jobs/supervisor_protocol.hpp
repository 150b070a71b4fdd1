#pragma once
// What the app, its reaper and a job's supervisor say to each other. One program,
// zentrope-supervisor (beside the executable), runs as the app's reaper: the app's child and the
// child subreaper of every job. For each job the app hands the reaper the job's descriptors, and
// the reaper forks a supervisor for it, which starts the job's program. The app talks to the
// reaper over one control socket and to each supervisor over that job's channel; both are local
// socket pairs of the sequenced-packet kind (a record arrives whole, and either side sees the
// other's end).
#include <cstdint>

namespace zt::supervisor {

inline constexpr const char* kProgramName = "zentrope-supervisor";

// The reaper's descriptor besides its three streams (all /dev/null): the control socket. Its end
// means the app is gone.
inline constexpr int kControlFd = 3;

struct Record {
  int32_t kind = 0;
  int32_t value = 0;
};

enum Kind : int32_t {
  // app -> reaper: start a supervisor for a job; the record carries the job's descriptors, in
  // the order of Handed below, as SCM_RIGHTS.
  kSpawn = 1,
  // app -> supervisor: stop every process of the job, `value` milliseconds between SIGTERM and
  // SIGKILL (a later request may only shorten it); the supervisor exits once none is left.
  kStop = 2,
  // supervisor -> app: the program runs; `value` is its process id.
  kStarted = 3,
  // supervisor (or the reaper, which could not fork one) -> app: the program could not be
  // started; `value` is the system's error number.
  kNotStarted = 4,
  // supervisor -> app: the program ended; `value` is its exit code (128 + the signal).
  kExited = 5,
  // supervisor -> app: nothing of the job is left, and the supervisor exits.
  kEnded = 6,
  // supervisor -> app: the job is being ended from outside the app (its reaper is gone, or the
  // supervisor was told to end by a signal); `value` is 1 when the reaper is gone.
  kAbandoned = 7,
};

// The descriptors a kSpawn record carries, and where the supervisor finds them.
enum Handed : int {
  kHandedStdin = 0,   // the program's standard input
  kHandedStdout = 1,  // its standard output
  kHandedStderr = 2,  // its standard error
  // The job's channel to the app. The reaper keeps a copy of it until the supervisor has ended
  // and, should the supervisor have been killed, until what it left is ended too: so the app
  // sees the channel's end only when nothing of the job is left.
  kHandedChannel = 3,
  // What to run (a memory file): texts, each ended by a NUL: the grace between SIGTERM and
  // SIGKILL in milliseconds, the working folder ("" for the reaper's), the program's path, the
  // number of arguments, the arguments, then every "NAME=value" of its environment.
  kHandedJob = 4,
  kHandedCount = 5,
};

}  // namespace zt::supervisor
