/*
 * Stops every job first, then waits for the remaining tasks, each step under its own limit.
 */
#include "app/shutdown.hpp"

#include "app/app.hpp"
#include "app/dispatcher.hpp"

namespace zt {

bool stop_all_work(App& app, ShutdownLimits limits) {
  app.jobs.stop_all(limits.grace);
  return wait_for_tasks(limits.wait);
}

}  // namespace zt
