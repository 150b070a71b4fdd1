#pragma once
// What the app does before it exits (window closed, SIGTERM, SIGINT): nothing it started may
// outlive it.
#include <chrono>

namespace zt {

struct App;

// The stop's limits: SIGTERM to SIGKILL, and the whole wait for the tasks to record their end.
struct ShutdownLimits {
  std::chrono::milliseconds grace{2000};
  std::chrono::milliseconds wait{8000};
};

// Cancels every running job through its process group and descendants (SIGTERM, `grace`,
// SIGKILL) and waits, at most `wait`, for the tasks to end (task commands, a sign-in link's
// check), so a stopped turn is stored as stopped and a key being checked is kept. False when
// some task was still running at the limit.
bool stop_all_work(App& app, ShutdownLimits limits = {});

}  // namespace zt
