// jobs_running: the turns and renders that run now, for a page loaded anew.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"

namespace zt {

void register_job_commands(CommandTable& table) {
  // [{"kind": "agent" or "render", "projectId"}]: each is followed with agent_watch or
  // render_watch. Only the feeds' keys are read, so the page's start does not wait on it.
  table.add("jobs_running", CommandKind::Short, [](App& app, const Args&) -> Reply {
    ojson running = ojson::array();
    for (const std::string& key : app.feeds.keys()) {
      const size_t colon = key.find(':');
      if (colon == std::string::npos) continue;
      running.push_back(ojson{{"kind", key.substr(0, colon)}, {"projectId", key.substr(colon + 1)}});
    }
    return running;
  });
}

}  // namespace zt
