// Chat-turn commands: agent_send, agent_watch, agent_cancel, agent_running, agent_codex_models.
#include "agent/turn.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"

namespace zt {

void register_agent_commands(CommandTable& table) {
  table.add("agent_send", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    AgentTurnRequest request;
    request.project_id = args.str("projectId");
    request.prompt = args.str("prompt");
    request.attachments = args.opt_str_list("attachments").value_or(std::vector<std::string>{});
    request.channel = args.channel("onEvent");
    return run_agent({app.data_dir, app.projects, app.settings, app.account, app.jobs, app.feeds}, request);
  });
  // A page loaded anew takes up a running turn: a "snapshot" of what it streamed so far, then
  // its messages to its "done"; true once it ended, false when none runs.
  table.add("agent_watch", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    const std::string key = agent_job_key(args.str("projectId"));
    return app.feeds.follow(key, args.channel("onEvent"));
  });
  table.add("agent_cancel", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    return app.jobs.cancel(agent_job_key(args.str("projectId")));
  });
  table.add("agent_running", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    return app.jobs.is_running(agent_job_key(args.str("projectId")));
  });
  table.add("agent_codex_models", CommandKind::Task, [](App&, const Args&) -> Reply {
    return codex_models_json(codex_models());
  });
}

}  // namespace zt
