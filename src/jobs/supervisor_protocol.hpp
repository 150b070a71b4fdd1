#pragma once
// What the app and a job's supervisor (the zentrope-reaper program beside the executable)
// say to each other. The program runs twice over for each job: started by the app as the job's
// reaper, it forks the job's supervisor, which starts the job's program. They talk in
// fixed-size records over one local socket pair of the sequenced-packet kind (a record arrives
// whole, and either side sees the other's end); the reaper and the supervisor both hold the
// far end.
#include <cstdint>

namespace zt::supervisor {

inline constexpr const char* kProgramName = "zentrope-reaper";

// The descriptor of the channel besides the three streams (which the program gets). Its end means
// the app is gone; the app's end, that the reaper (and so the whole job) has ended.
inline constexpr int kChannelFd = 3;
// The job's cgroup folder (see cgroup.hpp), when the app made one: the reaper moves itself into it
// and makes the program's below it.
inline constexpr int kCgroupFd = 4;

// How the reaper exits: 0 once the supervisor has ended by itself (it does only when nothing of
// the job is left); this when the supervisor was killed, and what it left has been ended since.
inline constexpr int kSupervisorKilledExit = 3;

struct Record {
  int32_t kind = 0;
  int32_t value = 0;
};

enum Kind : int32_t {
  // app -> supervisor: stop every process of the job, `value` milliseconds between SIGTERM and
  // SIGKILL (a later request may only shorten it); the supervisor exits once none is left.
  kStop = 1,
  // supervisor -> app: the program runs; `value` is its process id.
  kStarted = 2,
  // supervisor (or the reaper, which could not fork one) -> app: the program could not be
  // started; `value` is the system's error number.
  kNotStarted = 3,
  // supervisor -> app: the program ended; `value` is its exit code (128 + the signal).
  kExited = 4,
  // supervisor -> app: the job is being ended from outside the app: the reaper is gone, or the
  // supervisor was told to end by a signal.
  kAbandoned = 5,
};

}  // namespace zt::supervisor
