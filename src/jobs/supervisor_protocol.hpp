#pragma once
// What the app and a job's supervisor (the zentrope-supervisor program beside the executable)
// say to each other. The supervisor is the app's child and the job's program is the
// supervisor's child; they talk in fixed-size records over one local socket pair of the
// sequenced-packet kind (a record arrives whole, and either side sees the other's end).
#include <cstdint>

namespace zt::supervisor {

inline constexpr const char* kProgramName = "zentrope-supervisor";

// The supervisor's descriptor besides its three streams (which it hands to the program). Its
// end means the app is gone; the app's end, that the supervisor (and so the whole job) ended.
inline constexpr int kChannelFd = 3;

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
  // supervisor -> app: the program could not be started; `value` is the system's error number.
  kNotStarted = 3,
  // supervisor -> app: the program ended; `value` is its exit code (128 + the signal).
  kExited = 4,
};

}  // namespace zt::supervisor
