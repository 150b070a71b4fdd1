#include "lib/shutdown.hpp"

#include "lib/app.hpp"
#include "lib/dispatcher.hpp"

namespace zt {

bool stop_all_work(App& app, ShutdownLimits limits) {
  app.jobs.stop_all(limits.grace);
  return wait_for_tasks(limits.wait);
}

}  // namespace zt
